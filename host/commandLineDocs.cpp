/*
 * Turns the CLI11 application into a flat list of commands and builds three outputs from it: a
 * hint for the first mistyped option or command, a bash or zsh completion script, and a roff man
 * page. Collect walks the subcommand tree depth-first, so each command follows its parent and the
 * program itself comes first with path "". An option counts for a command when it belongs to that
 * command or to one of its ancestors.
 */
#include "host/commandLineDocs.h"

#include <algorithm>
#include <set>
#include <vector>

namespace host {
namespace {

// A command and the options it accepts (its own and, through fallthrough, its parents').
struct Command {
  std::string path;  // "" for the program itself, "library import", ...
  CLI::App* app = nullptr;
  std::vector<const CLI::Option*> options;  // own named options
  std::vector<const CLI::Option*> positionals;
  std::vector<std::string> subcommands;
};

// named true gives the dashed options, false the positionals, of this command alone and not of its
// parents.
std::vector<const CLI::Option*> Select(const CLI::App* app, bool named) {
  return app->get_options([named](const CLI::Option* o) { return o->nonpositional() == named; });
}

// Pushes each command before its children, so commands.front() is always the program itself;
// hidden subcommands (empty group) are neither listed nor walked.
void Collect(CLI::App* app, const std::string& path, std::vector<Command>* out) {
  Command c;
  c.path = path;
  c.app = app;
  c.options = Select(app, true);
  c.positionals = Select(app, false);
  auto subs = app->get_subcommands([](CLI::App* s) { return !s->get_group().empty(); });
  for (CLI::App* s : subs) c.subcommands.push_back(s->get_name());
  out->push_back(c);
  for (CLI::App* s : subs) Collect(s, path.empty() ? s->get_name() : path + " " + s->get_name(), out);
}

std::vector<Command> Commands(CLI::App& app) {
  std::vector<Command> commands;
  Collect(&app, "", &commands);
  return commands;
}

// Every spelling of an option: "--size", "-q", "--no-remember".
std::vector<std::string> Spellings(const CLI::Option* o) {
  std::vector<std::string> names;
  for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  for (const std::string& s : o->get_snames()) names.push_back("-" + s);
  // Flag names get "--" only when they are not already listed as a long name and are longer than
  // one character.
  for (const std::string& f : o->get_fnames())
    if (std::find(names.begin(), names.end(), "--" + f) == names.end() && f.size() > 1) names.push_back("--" + f);
  return names;
}

// Levenshtein distance kept in one row, where diagonal carries the previous row's row[j-1].
// Example: "ab" against "b" ends with row [2,1], so the distance is 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// All option spellings the commands along `path` accept, the program's own included.
std::vector<std::string> OptionsOf(const std::vector<Command>& commands, const Command& command) {
  // "--help" is listed once here; the options' own help spellings are skipped below, so -h is not
  // among the names.
  std::vector<std::string> names = {"--help"};
  for (const Command& c : commands) {
    const bool ancestor = c.path.empty() || command.path == c.path || command.path.rfind(c.path + " ", 0) == 0;
    if (!ancestor) continue;
    for (const CLI::Option* o : c.options)
      for (const std::string& n : Spellings(o))
        if (n != "--help" && n != "-h") names.push_back(n);
  }
  return names;
}

// Puts a backslash before each character found in specials; a bare colon would split a zsh
// name:description entry.
std::string Escaped(const std::string& text, const char* specials) {
  std::string out;
  for (char c : text) {
    if (std::string(specials).find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Backslash becomes \e, each hyphen \- so it prints as a minus, and a dot or apostrophe opening a
// line gets \& so roff does not read it as a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else if ((c == '.' || c == '\'') && lineStart) out += "\\&" + std::string(1, c);
    else out.push_back(c);
    lineStart = c == '\n';
  }
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// Empty for an option taking no value; otherwise a space and the upper-cased first long name (the
// option's name if it has none), giving "--size SIZE".
std::string ValueName(const CLI::Option* o) {
  if (o->get_expected_min() == 0) return "";
  std::string name = Upper(o->get_lnames().empty() ? o->get_name() : o->get_lnames().front());
  return " " + name;
}

}  // namespace

// Tracks a current command, starting at the program, and returns a message for the first argument
// that fails; nothing after "--" is checked.
std::string SuggestOption(CLI::App& app, int argc, char** argv) {
  const std::vector<Command> commands = Commands(app);
  const Command* command = &commands.front();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.rfind("-", 0) != 0) {
      // A command name moves into that command; anything else is an option's value or a positional.
      const Command* next = nullptr;
      for (const Command& c : commands) {
        const std::string path = command->path.empty() ? arg : command->path + " " + arg;
        if (c.path == path) next = &c;
      }
      // A subcommand name moves into that command, so later options are checked against it and its
      // ancestors.
      if (next) {
        command = next;
        continue;
      }
      // A command is guessed only where the command has visible subcommands and no positionals;
      // otherwise the word may be a positional or a value.
      if (!command->subcommands.empty() && command->positionals.empty()) {
        std::string best;
        // Starts at 3 with a strict less-than: only subcommands within two edits are suggested,
        // and the first of equal distance wins.
        size_t bestDistance = 3;
        for (const std::string& s : command->subcommands)
          if (size_t d = EditDistance(arg, s); d < bestDistance) bestDistance = d, best = s;
        if (!best.empty()) return "tavlo-export: did you mean the command " + best + "?";
      }
      continue;
    }
    arg = arg.substr(0, arg.find('='));
    const std::vector<std::string> known = OptionsOf(commands, *command);
    if (std::find(known.begin(), known.end(), arg) != known.end()) continue;
    std::string best;
    // Spellings of four characters or fewer must lie within one edit, longer ones within two;
    // "--sise" is one edit from "--size".
    size_t bestDistance = arg.size() <= 4 ? 2 : 3;
    for (const std::string& k : known) {
      const size_t d = EditDistance(arg, k);
      // A candidate exactly at the limit is also taken if nothing was found yet and it begins with
      // the typed text.
      if (d < bestDistance || (d == bestDistance && best.empty() && k.rfind(arg, 0) == 0)) {
        bestDistance = d;
        best = k;
      }
      // With nothing close yet, text of four or more characters that begins a known spelling takes
      // it; since bestDistance stays, a later candidate within the limit still replaces it.
      if (best.empty() && arg.size() >= 4 && k.rfind(arg, 0) == 0) best = k;
    }
    // Failing a near match, the loop below names the first command, in pre-order, that accepts the
    // option; an option unknown everywhere passes on to the next argument.
    if (!best.empty()) return "tavlo-export: " + arg + " is not an option here; did you mean " + best + "?";
    // Known to another command?
    for (const Command& c : commands)
      for (const std::string& k : OptionsOf(commands, c))
        if (k == arg) return "tavlo-export: " + arg + " is an option of `tavlo-export " + c.path + "`";
  }
  return "";
}

// Any shell other than "bash" gets zsh. Each script replays the words before the cursor through a
// case on "path:word" to find the current command, then completes values of --library, --size and
// --privacy from fixed lists or offers that command's words.
std::string CompletionScript(CLI::App& app, const std::string& shell) {
  const std::vector<Command> commands = Commands(app);
  std::string out;
  if (shell == "bash") {
    out += "# bash completion for tavlo-export (generated from its option definitions)\n"
           "_tavlo_export() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} path='' i w\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    w=${COMP_WORDS[i]}\n"
           "    case \"$path:$w\" in\n";
    // One label per visible subcommand, such as 'library:import') path='library import'; other
    // words leave path unchanged.
    for (const Command& c : commands)
      for (const std::string& s : c.subcommands)
        out += "      '" + c.path + ":" + s + "') path='" + (c.path.empty() ? s : c.path + " " + s) + "' ;;\n";
    out += "    esac\n"
           "  done\n"
           "  case $prev in\n"
           "    --library) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
           "    --size) COMPREPLY=($(compgen -W 'own 1600 1200 800 640' -- \"$cur\")); return ;;\n"
           "    --privacy) COMPREPLY=($(compgen -W '0 500 800 1000' -- \"$cur\")); return ;;\n"
           "  esac\n"
           "  local words\n"
           "  case $path in\n";
    // A command's words are its and its ancestors' option spellings and its subcommands, plus
    // --version at the root only.
    for (const Command& c : commands) {
      std::string words;
      for (const std::string& n : OptionsOf(commands, c)) words += n + " ";
      for (const std::string& s : c.subcommands) words += s + " ";
      if (c.path.empty()) words += "--version ";
      out += "    '" + c.path + "') words='" + words + "' ;;\n";
    }
    out += "  esac\n"
           "  if [[ $path == 'library import' && $cur != -* ]]; then\n"
           "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
           "  else\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "  fi\n"
           "}\n"
           "complete -F _tavlo_export tavlo-export\n";
  } else {
    out += "#compdef tavlo-export\n"
           "# zsh completion for tavlo-export (generated from its option definitions)\n"
           "_tavlo_export() {\n"
           "  local path='' w\n"
           "  local -a entries\n"
           "  for w in ${words[2,CURRENT-1]}; do\n"
           "    case \"$path:$w\" in\n";
    for (const Command& c : commands)
      for (const std::string& s : c.subcommands)
        out += "      '" + c.path + ":" + s + "') path='" + (c.path.empty() ? s : c.path + " " + s) + "' ;;\n";
    out += "    esac\n"
           "  done\n"
           "  case ${words[CURRENT-1]} in\n"
           "    --library) _directories; return ;;\n"
           "    --size) compadd own 1600 1200 800 640; return ;;\n"
           "    --privacy) compadd 0 500 800 1000; return ;;\n"
           "  esac\n"
           "  case $path in\n";
    for (const Command& c : commands) {
      out += "    '" + c.path + "') entries=(";
      for (const Command& a : commands) {
        const bool ancestor = a.path.empty() || c.path == a.path || c.path.rfind(a.path + " ", 0) == 0;
        if (!ancestor) continue;
        for (const CLI::Option* o : a.options)
          for (const std::string& n : Spellings(o))
            out += " '" + Escaped(n, ":") + ":" + Escaped(o->get_description(), ":'\\") + "'";
      }
      for (CLI::App* s : c.app->get_subcommands([](CLI::App* s) { return !s->get_group().empty(); }))
        out += " '" + s->get_name() + ":" + Escaped(s->get_description(), ":'\\") + "'";
      if (c.path.empty()) out += " '--version:Show the version'";
      out += ") ;;\n";
    }
    out += "  esac\n"
           "  if [[ $path == 'library import' && ${words[CURRENT]} != -* ]]; then\n"
           "    _directories\n"
           "  else\n"
           "    _describe 'tavlo-export' entries\n"
           "  fi\n"
           "}\n"
           "_tavlo_export \"$@\"\n";
  }
  // Quotes in descriptions would end the single-quoted words: replace them in the bash words too.
  return out;
}

std::string ManPage(CLI::App& app, const std::string& version) {
  const std::vector<Command> commands = Commands(app);
  std::string out = ".TH TAVLO\\-EXPORT 1 \"\" \"tavlo-export " + Roff(version) + "\" \"User Commands\"\n";
  out += ".SH NAME\ntavlo\\-export \\- export photos of a photo library to the Tavlo photo service\n";
  out += ".SH SYNOPSIS\n";
  for (const Command& c : commands) {
    // Only leaf commands, those without subcommands, get a synopsis line, followed by their
    // positionals.
    if (c.path.empty() || !c.subcommands.empty()) continue;
    out += ".B tavlo\\-export\n.RI [ global\\ options ]\n.B " + Roff(c.path) + "\n";
    for (const CLI::Option* p : c.positionals) out += ".I " + Roff(p->get_name()) + "\n";
    out += ".RI [ options ]\n.br\n";
  }
  std::string description = app.get_description();
  // Drops the first line; with no newline, npos + 1 wraps to 0 and the whole text is kept.
  out += ".SH DESCRIPTION\n" + Roff(description.substr(description.find('\n') + 1)) + "\n";
  for (const Command& c : commands) {
    if (c.options.empty() && c.positionals.empty()) continue;
    // Commands with neither options nor positionals get no section; the program's own options go
    // under GLOBAL OPTIONS.
    out += c.path.empty() ? ".SH GLOBAL OPTIONS\n" : ".SH " + Roff(Upper(c.path)) + "\n" + Roff(c.app->get_description()) + "\n";
    for (const CLI::Option* p : c.positionals)
      out += ".TP\n.I " + Roff(p->get_name()) + "\n" + Roff(p->get_description()) + "\n";
    for (const CLI::Option* o : c.options) {
      std::string names;
      for (const std::string& n : Spellings(o)) names += (names.empty() ? "" : ", ") + n;
      out += ".TP\n.B " + Roff(names + ValueName(o)) + "\n" + Roff(o->get_description()) + "\n";
    }
  }
  std::string footer = app.get_footer();
  const size_t exitAt = footer.find("Exit status:");
  if (exitAt != std::string::npos) {
    // Skips the 12 characters of "Exit status:" and the one after them; the text before the
    // heading stays for NOTES.
    out += ".SH EXIT STATUS\n" + Roff(footer.substr(exitAt + 13)) + "\n";
    footer = footer.substr(0, exitAt);
  }
  out += ".SH NOTES\n.nf\n" + Roff(footer.substr(footer.find_first_not_of('\n'))) + "\n.fi\n";
  out += ".SH ENVIRONMENT\n.TP\n.B TAVLO_API_HOST\nThe service's API host (host or host:port) for every run.\n"
         ".TP\n.B TAVLO_PASSWORD_STORE\nfile:PATH keeps remembered passwords in a file of mode 0600 "
         "instead of the keyring.\n";
  out += ".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/com.apple.iPhoto.plist\nThe settings of the host and the "
         "plug-in and the current library.\n";
  return out;
}

}  // namespace host
