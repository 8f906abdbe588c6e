#include "host/commandLine.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include "host/exportSession.h"
#include "host/libraryImporter.h"
#include "host/libraryLocation.h"
#include "platform/system/preferences.h"
#include "platform/files/userLibrary.h"
#include "platform/ui/workspace.h"
#include "service/tavloApiHost.h"

namespace host {
namespace {

constexpr char kHostIdentifier[] = "com.apple.iPhoto";  // names the host's (and plug-in's) preferences
constexpr int kExitFailure = 1;
constexpr int kExitCancelled = 130;

std::atomic<bool> gCancel{false};

void OnInterrupt(int) {
  gCancel.store(true);
  signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
  signal(SIGTERM, SIG_DFL);
}

std::string DefaultLibraryFolder() { return platform::HomeFolder() + "/Pictures/Tavlo Library"; }

// The library of --library, else the one recorded as current, else the default folder.
std::string ChooseLibraryFolder(const std::string& option) {
  if (!option.empty()) return option;
  std::string current = CurrentLibraryFolder();
  return current.empty() ? DefaultLibraryFolder() : current;
}

std::unique_ptr<PhotoLibrary> OpenLibrary(const std::string& folder, bool create) {
  std::string error;
  auto library = PhotoLibrary::Open(folder, create, &error);
  if (!library) {
    std::cerr << "tavlo-export: " << error << "\n";
    if (!create) std::cerr << "  (build one with: tavlo-export --library DIR library import FOLDER)\n";
    return nullptr;
  }
  if (!RecordCurrentLibrary(library->folder(), &error))
    std::cerr << "tavlo-export: warning: " << error << "\n";
  return library;
}

std::string Position(std::optional<double> lat, std::optional<double> lon) {
  if (!lat || !lon) return "none";
  char text[64];
  snprintf(text, sizeof text, "%.6f, %.6f", *lat, *lon);
  return text;
}

// A photo's position as the export will find it: from its file, else from the library.
std::string PositionOf(const LibraryPhoto& photo) {
  PhotoMetadata metadata;
  std::string error;
  if (ReadPhotoMetadata(photo.sourcePath, &metadata, &error) && metadata.latitude)
    return Position(metadata.latitude, metadata.longitude) + " (file)";
  if (photo.latitude) return Position(photo.latitude, photo.longitude) + " (library)";
  return "none";
}

std::string Relative(const PhotoLibrary& library, const std::string& path) {
  const std::string prefix = library.folder() + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// Comment lines as the host keeps them: parts separated by carriage returns.
std::vector<std::string> CommentLines(const std::string& comment) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : comment) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

int ListLibrary(PhotoLibrary& library) {
  auto photos = library.Photos();
  auto albums = library.Albums();
  std::cout << "Library " << library.folder() << ": " << photos.size() << " photo(s), " << albums.size()
            << " album(s)\n";
  for (const LibraryPhoto& p : photos) {
    std::cout << "  " << p.key << "  " << (p.title.empty() ? "(untitled)" : p.title) << "\n"
              << "      file: " << Relative(library, p.imagePath) << "  " << p.width << "x" << p.height
              << "\n      position: " << PositionOf(p) << "\n";
    if (!p.keywords.empty()) {
      std::cout << "      keywords:";
      for (const std::string& k : p.keywords) std::cout << " [" << k << "]";
      std::cout << "\n";
    }
    auto lines = CommentLines(p.comment);
    for (size_t i = 0; i < lines.size(); ++i)
      std::cout << (i == 0 ? "      comment: " : "               ") << lines[i] << "\n";
  }
  for (const LibraryAlbum& a : albums) {
    std::cout << "  album \"" << a.name << "\":";
    for (int64_t k : a.photoKeys) std::cout << " " << k;
    std::cout << "\n";
  }
  return 0;
}

std::string ReadPassword(const std::string& account, bool fromStdin) {
  std::string password;
  if (fromStdin) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
  }
  if (!isatty(STDIN_FILENO)) return password;
  std::cerr << "Password for " << account << ": " << std::flush;
  termios old{};
  bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::getline(std::cin, password);
  if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::cerr << "\n";
  return password;
}

// Records the final page the plug-in opens, then opens it unless told not to.
class FinalPage : public platform::WorkspaceWrapper {
 public:
  explicit FinalPage(bool open) : WorkspaceWrapper(&platform::Workspace::Default()), open_(open) {}
  bool openURL(const std::string& url) override {
    urls.push_back(url);
    return open_ ? target_->openURL(url) : true;
  }
  std::vector<std::string> urls;

 private:
  bool open_;
};

struct ExportOptions {
  bool all = false;
  std::string album;
  std::vector<int64_t> ids;
  std::string account;
  bool passwordStdin = false;
  std::optional<bool> remember;
  std::string size;
  std::optional<int> privacy;
  std::string intoAlbum;
  bool noAlbum = false;
  bool noOpen = false;
};

std::optional<int> SizeIndex(const std::string& size) {
  static const std::map<std::string, int> sizes = {{"own", 0}, {"1600", 1}, {"1200", 2}, {"800", 3}, {"640", 4}};
  auto it = sizes.find(size);
  return it == sizes.end() ? std::nullopt : std::optional<int>(it->second);
}

std::optional<int> PrivacyIndex(int privacy) {
  static const std::map<int, int> levels = {{0, 0}, {500, 1}, {800, 2}, {1000, 3}};
  auto it = levels.find(privacy);
  return it == levels.end() ? std::nullopt : std::optional<int>(it->second);
}

// Fills the panel from the options (unset ones keep what the stored settings gave) and asks for a
// password when none is shown. False (with a message) on bad options.
bool PreparePanel(ExportSession& session, const ExportOptions& o) {
  PanelChoices choices;
  if (!o.account.empty()) choices.account = o.account;
  choices.rememberInKeychain = o.remember;
  if (!o.size.empty()) {
    choices.sizeIndex = SizeIndex(o.size);
    if (!choices.sizeIndex) {
      std::cerr << "tavlo-export: --size must be own, 1600, 1200, 800 or 640\n";
      return false;
    }
  }
  if (o.privacy) {
    choices.privacyIndex = PrivacyIndex(*o.privacy);
    if (!choices.privacyIndex) {
      std::cerr << "tavlo-export: --privacy must be 0, 500, 800 or 1000\n";
      return false;
    }
  }
  if (!o.intoAlbum.empty()) {
    choices.albumName = o.intoAlbum;
    choices.uploadIntoAlbum = true;
  }
  if (o.noAlbum) choices.uploadIntoAlbum = false;
  const bool accountChanged = !o.account.empty() && o.account != session.AccountShown();
  if (o.passwordStdin || accountChanged || !session.PasswordShown()) {
    const std::string account = o.account.empty() ? session.AccountShown() : o.account;
    if (o.passwordStdin || isatty(STDIN_FILENO)) choices.password = ReadPassword(account, o.passwordStdin);
    else if (accountChanged) choices.password = "";
  }
  session.ApplyChoices(choices);
  return true;
}

void ShowProgress(const RunProgress& p, int total) {
  const std::string message = [&] {
    std::string out;
    platform::unicode::EncodeUTF8(p.message, &out);
    return out;
  }();
  if (message.empty()) return;
  if (isatty(STDERR_FILENO)) {
    const int width = 24;
    int done = total > 0 ? int((p.currentItem * width) / uint32_t(total)) : 0;
    std::cerr << "\r[" << std::string(size_t(done), '#') << std::string(size_t(width - done), ' ') << "] "
              << message << "   " << std::flush;
  } else {
    std::cerr << message << "\n";
  }
}

int RunExport(PhotoLibrary& library, const ExportOptions& o) {
  std::vector<int64_t> selection;
  if (!o.ids.empty()) {
    for (int64_t id : o.ids) {
      if (!library.Photo(id)) {
        std::cerr << "tavlo-export: there is no photo " << id << " in the library\n";
        return kExitFailure;
      }
      selection.push_back(id);
    }
  } else if (!o.album.empty()) {
    for (const LibraryAlbum& a : library.Albums())
      if (a.name == o.album) selection = a.photoKeys;
    if (selection.empty()) {
      std::cerr << "tavlo-export: no album \"" << o.album << "\" with photos in the library\n";
      return kExitFailure;
    }
  } else {
    for (const LibraryPhoto& p : library.Photos()) selection.push_back(p.key);
  }
  if (selection.empty()) {
    std::cerr << "tavlo-export: the library has no photos to export\n";
    return kExitFailure;
  }

  std::map<int64_t, std::string> commentsBefore;
  for (int64_t key : selection) commentsBefore[key] = library.Photo(key)->comment;

  FinalPage finalPage(!o.noOpen);
  platform::ScopedOverride<platform::Workspace> useFinalPage(&finalPage);
  ExportSession session(library, selection);
  std::string error;
  if (!session.OpenPanel(&error)) {
    std::cerr << "tavlo-export: " << error << "\n";
    return kExitFailure;
  }
  if (!PreparePanel(session, o)) return 2;
  if (!session.PressExport()) {
    std::cerr << "tavlo-export: an account name and a password are needed (--account NAME, and the "
                 "password on the terminal or with --password-stdin)\n";
    return kExitFailure;
  }

  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
  bool toldCancel = false;
  session.RunExport([&](const RunProgress& p) { ShowProgress(p, int(selection.size())); },
                    [&] {
                      if (gCancel.load() && !toldCancel) {
                        toldCancel = true;
                        std::cerr << "\ncancelling after the current photo (Ctrl-C again to stop at once)\n";
                      }
                      return gCancel.load();
                    });
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  if (isatty(STDERR_FILENO)) std::cerr << "\n";

  int uploaded = 0;
  std::cout << "Export of " << selection.size() << " photo(s) as account "
            << session.AccountShown() << ":\n";
  for (int64_t key : selection) {
    auto photo = library.Photo(key);
    const std::string& before = commentsBefore[key];
    std::string added = photo && photo->comment.size() > before.size() &&
                                photo->comment.compare(0, before.size(), before) == 0
                            ? photo->comment.substr(before.size())
                            : "";
    auto lines = CommentLines(added);
    std::cout << "  " << key << "  " << (photo && !photo->title.empty() ? photo->title : "(untitled)")
              << ": ";
    if (!lines.empty()) {
      ++uploaded;
      std::cout << "uploaded  " << lines.back();
    } else {
      std::cout << "not uploaded";
    }
    if (photo) {
      std::string position = PositionOf(*photo);
      if (position == "none" || position.rfind("0.000000,", 0) == 0) std::cout << "  (no position)";
    }
    std::cout << "\n";
  }
  for (const std::string& failure : session.manager().renderFailures())
    std::cout << "  render failed: " << failure << " (the run stopped there)\n";
  for (const std::string& url : finalPage.urls) std::cout << "Final page: " << url << "\n";
  std::cout << uploaded << " of " << selection.size() << " photo(s) uploaded.\n";
  if (gCancel.load()) {
    std::cout << "Cancelled.\n";
    return kExitCancelled;
  }
  if (uploaded == 0) {
    std::cerr << "tavlo-export: nothing could be uploaded (is the service at "
              << TavloApiHost()
              << " reachable, and the account and password right?)\n";
    return kExitFailure;
  }
  return 0;
}

int ShowAlbums(PhotoLibrary& library, const ExportOptions& o) {
  ExportSession session(library, {});
  std::string error;
  if (!session.OpenPanel(&error)) {
    std::cerr << "tavlo-export: " << error << "\n";
    return kExitFailure;
  }
  if (!PreparePanel(session, o)) return 2;
  if (session.AccountShown().empty() || !session.PasswordShown()) {
    std::cerr << "tavlo-export: an account name and a password are needed to list the albums\n";
    return kExitFailure;
  }
  for (const std::string& line : session.LoadAlbumMenu()) std::cout << line << "\n";
  return 0;
}

}  // namespace

int RunTavloExport(int argc, char** argv) {
  platform::SetApplicationIdentifier(kHostIdentifier);
  CLI::App app{
      "tavlo-export: the photo library host of the Tavlo Uploader plug-in.\n"
      "Builds a photo library from a folder of photos and exports photos to the Tavlo photo\n"
      "service through the plug-in: each photo is uploaded with its title, comment, keywords and\n"
      "position, and its web address is written back into its comment."};
  app.require_subcommand(1);
  app.footer(
      "\nExamples:\n"
      "  tavlo-export --library ~/Pictures/Lib library import ~/Photos/Trip\n"
      "  tavlo-export library list\n"
      "  tavlo-export --service 127.0.0.1:8080 export --account demo --remember --size 1600 \\\n"
      "      --privacy 500 --into-album \"Trip 2026\"\n"
      "  tavlo-export --service 127.0.0.1:8080 albums\n"
      "Run `tavlo-export COMMAND --help` for a command's options. The password is asked on the\n"
      "terminal, read with --password-stdin, or taken from the keyring when remembered\n"
      "(TAVLO_PASSWORD_STORE=file:PATH keeps it in a 0600 file instead). TAVLO_API_HOST sets the\n"
      "service for every run.");
  std::string libraryOption, service;
  app.add_option("--library", libraryOption,
                 "Photo library folder (default: the library used last, else ~/Pictures/Tavlo Library)");
  app.add_option("--service", service, "Photo service API host for this run (host or host:port)");

  CLI::App* libraryCmd = app.add_subcommand("library", "Build or show the photo library");
  libraryCmd->require_subcommand(1);
  std::string importFolder;
  CLI::App* importCmd = libraryCmd->add_subcommand(
      "import", "Import every JPEG below FOLDER (titles, captions, keywords from IPTC/XMP; GPS; one "
                "album per sub-folder)");
  importCmd->add_option("FOLDER", importFolder, "Folder of photos")->required()->check(CLI::ExistingDirectory);
  CLI::App* listCmd = libraryCmd->add_subcommand("list", "Show the photos and albums of the library");
  int64_t locateId = 0;
  double locateLat = 0, locateLon = 0;
  CLI::App* locateCmd = libraryCmd->add_subcommand(
      "locate", "Record a position for a photo in the library only (its file is not changed)");
  locateCmd->add_option("PHOTO", locateId, "Photo id (see library list)")->required();
  locateCmd->add_option("LATITUDE", locateLat, "Degrees, south negative")->required()->check(CLI::Range(-90.0, 90.0));
  locateCmd->add_option("LONGITUDE", locateLon, "Degrees, west negative")->required()->check(CLI::Range(-180.0, 180.0));

  ExportOptions o;
  CLI::App* exportCmd = app.add_subcommand(
      "export", "Export photos to the service (all photos unless --album or --ids is given)");
  auto* allOpt = exportCmd->add_flag("--all", o.all, "Export every photo of the library (default)");
  auto* albumOpt = exportCmd->add_option("--album", o.album, "Export the photos of this library album");
  auto* idsOpt = exportCmd->add_option("--ids", o.ids, "Export these photo ids")->delimiter(',');
  allOpt->excludes(albumOpt)->excludes(idsOpt);
  albumOpt->excludes(idsOpt);
  CLI::App* albumsCmd = app.add_subcommand(
      "albums", "Run the plug-in's album chooser and print its menu (service and library albums)");
  for (CLI::App* cmd : {exportCmd, albumsCmd}) {
    cmd->add_option("--account", o.account, "Tavlo account name (default: the one stored last)");
    cmd->add_flag("--password-stdin", o.passwordStdin,
                  "Read the password from standard input (else it is asked on the terminal, or the "
                  "stored one is used)");
    cmd->add_flag("--remember,!--no-remember", o.remember,
                  "Store account and password (keyring, or the file of TAVLO_PASSWORD_STORE=file:PATH)");
  }
  exportCmd->add_option("--size", o.size, "Size limit: own, 1600, 1200, 800 or 640 (default: as stored)");
  exportCmd->add_option("--privacy", o.privacy, "Privacy level: 0, 500, 800 or 1000 (default: as stored)");
  auto* intoOpt = exportCmd->add_option("--into-album", o.intoAlbum,
                                        "Upload into this service album (created first)");
  auto* noAlbumOpt = exportCmd->add_flag("--no-album", o.noAlbum, "Upload without an album");
  intoOpt->excludes(noAlbumOpt);
  exportCmd->add_flag("--no-open", o.noOpen, "Print the final web page instead of opening it");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (!service.empty()) setenv("TAVLO_API_HOST", service.c_str(), 1);
  const std::string folder = ChooseLibraryFolder(libraryOption);

  if (importCmd->parsed()) {
    auto library = OpenLibrary(folder, true);
    if (!library) return kExitFailure;
    ImportResult result = ImportFolder(*library, importFolder, [](const std::string& path) {
      if (isatty(STDERR_FILENO)) std::cerr << "\rimporting " << path << "\x1b[K" << std::flush;
    });
    if (isatty(STDERR_FILENO)) std::cerr << "\r\x1b[K";
    for (const std::string& s : result.skipped) std::cerr << "skipped " << s << "\n";
    std::cout << "Imported " << result.imported << " photo(s) into " << library->folder() << " ("
              << result.albums << " new album(s)).\n";
    return result.imported > 0 || result.skipped.empty() ? 0 : kExitFailure;
  }
  auto library = OpenLibrary(folder, false);
  if (!library) return kExitFailure;
  if (listCmd->parsed()) return ListLibrary(*library);
  if (locateCmd->parsed()) {
    std::string error;
    if (!library->SetPosition(locateId, locateLat, locateLon, &error)) {
      std::cerr << "tavlo-export: " << error << "\n";
      return kExitFailure;
    }
    std::cout << "Photo " << locateId << " is at " << Position(locateLat, locateLon) << " in the library.\n";
    return 0;
  }
  if (exportCmd->parsed()) return RunExport(*library, o);
  if (albumsCmd->parsed()) return ShowAlbums(*library, o);
  return 2;
}

}  // namespace host
