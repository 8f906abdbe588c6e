/*
 * Turns a script text into a ScriptRequest and hands it to a registered application. Tokenize
 * splits the text into words, strings, numbers, ampersands and line-end tokens; Parser accepts
 * exactly two statement shapes from that list and fills the request; CompileScript joins the two
 * and resets the request on any failure. LocalScriptRunner keeps registered applications by
 * lower-cased name and counts the requests each one is handling, so UnregisterApplication can wait
 * on a condition variable until none is left.
 */
#include "platform/system/scriptRunner.h"

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {
namespace {

// ---- Tokens ------------------------------------------------------------------------------------------

struct Token {
  enum class Kind { kWord, kString, kNumber, kAmpersand, kLineEnd };
  Kind kind;
  std::string text;  // a word as written, a string's value (escapes resolved), a number as written
};

bool IsWordStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(unsigned char c) { return IsWordStart(c) || IsDigit(c); }

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// ASCII case only, and both strings must end together: "Tell" matches "tell", but "tel" does not.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

std::string LowerCopy(const std::string& s) {
  std::string out(s);
  for (char& c : out) c = LowerASCII(c);
  return out;
}

// Splits the source into tokens; false with a message on anything AppleScript would not accept.
bool Tokenize(const std::string& src, std::vector<Token>* tokens, std::string* message) {
  const size_t n = src.size();
  size_t i = 0;
  // Consecutive line breaks, blank lines and comment-only lines collapse into one kLineEnd token,
  // so the parser never sees two in a row.
  auto lineEnd = [&] {
    if (tokens->empty() || tokens->back().kind != Token::Kind::kLineEnd) {
      tokens->push_back({Token::Kind::kLineEnd, ""});
    }
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '\r' || c == '\n') {
      lineEnd();
      i += (c == '\r' && i + 1 < n && src[i + 1] == '\n') ? 2 : 1;
    } else if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(src[i + 1]) == 0xAC) {
      // "¬" (U+00AC): the statement continues on the next line.
      i += 2;
      while (i < n && (src[i] == ' ' || src[i] == '\t')) ++i;
      // At most one line break after the "¬" is skipped, and no kLineEnd is pushed for it, which
      // joins the two lines.
      if (i < n && src[i] == '\r') ++i;
      if (i < n && src[i] == '\n') ++i;
    } else if (c == '-' && i + 1 < n && src[i + 1] == '-') {
      while (i < n && src[i] != '\r' && src[i] != '\n') ++i;
    } else if (c == '&') {
      tokens->push_back({Token::Kind::kAmpersand, "&"});
      ++i;
    } else if (c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = src[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\') {
          // A backslash as the last byte leaves the literal unclosed, which gives the
          // end-of-script error below.
          if (i + 1 >= n) break;
          char e = src[i + 1];
          switch (e) {
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case 'r': value += '\r'; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            default:
              *message = "Expected \"\"\" but found unknown token.";
              return false;
          }
          i += 2;
          continue;
        }
        value += d;
        ++i;
      }
      if (!closed) {
        *message = "Expected \"\"\" but found end of script.";
        return false;
      }
      tokens->push_back({Token::Kind::kString, std::move(value)});
    } else if (IsDigit(c)) {
      size_t start = i;
      while (i < n && IsDigit(static_cast<unsigned char>(src[i]))) ++i;
      // A fraction is taken only when a digit follows the dot, so "1." stops before the dot, which
      // then fails as an unknown token.
      if (i + 1 < n && src[i] == '.' && IsDigit(static_cast<unsigned char>(src[i + 1]))) {
        ++i;
        while (i < n && IsDigit(static_cast<unsigned char>(src[i]))) ++i;
      }
      // The exponent is taken only when digits follow: in "2e" the e stays, and the word check
      // below rejects it.
      if (i < n && (src[i] == 'E' || src[i] == 'e')) {
        size_t j = i + 1;
        if (j < n && (src[j] == '+' || src[j] == '-')) ++j;
        if (j < n && IsDigit(static_cast<unsigned char>(src[j]))) {
          i = j;
          while (i < n && IsDigit(static_cast<unsigned char>(src[i]))) ++i;
        }
      }
      // A number run into letters, as in "12abc", is an error rather than two tokens.
      if (i < n && IsWordChar(static_cast<unsigned char>(src[i]))) {
        *message = "A number can't go after this identifier.";
        return false;
      }
      tokens->push_back({Token::Kind::kNumber, src.substr(start, i - start)});
    } else if (IsWordStart(c)) {
      size_t start = i;
      while (i < n && IsWordChar(static_cast<unsigned char>(src[i]))) ++i;
      tokens->push_back({Token::Kind::kWord, src.substr(start, i - start)});
    } else {
      *message = "Expected expression but found unknown token.";
      return false;
    }
  }
  // The list always ends with a kLineEnd, even for empty source, which the parser's final LineEnd
  // checks rely on.
  lineEnd();
  return true;
}

// ---- Parser for the two forms ------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool Parse(ScriptRequest* request) {
    SkipLineEnds();
    if (!Words({"tell", "application"}) || !String(&request->application)) return false;
    // "to" right after the application name selects the one-line form; otherwise the block form
    // must follow on the next line.
    if (Words({"to"})) {
      // tell application "A" to id of first photo whose image path is "P"
      request->kind = ScriptRequest::Kind::kPhotoIDForImagePath;
      if (!Words({"id", "of", "first", "photo", "whose", "image", "path", "is"}) ||
          !String(&request->imagePath)) {
        return false;
      }
      return AtEnd();
    }
    request->kind = ScriptRequest::Kind::kAppendToPhotoComment;
    if (!LineEnd() || !Words({"tell", "photo", "id"}) || !Number(&request->photoID) || !LineEnd()) {
      return false;
    }
    std::string variable, used;
    if (!Words({"set"}) || !Word(&variable) || !Words({"to", "comment"}) || !LineEnd()) return false;
    // The variable may not be named comment in any case, so "set comment to comment" does not
    // compile.
    if (EqualsIgnoringCase(variable, "comment")) return false;
    // The variable used must be the one just set, compared without regard to case.
    if (!Words({"set", "comment", "to"}) || !Word(&used) || LowerCopy(used) != LowerCopy(variable)) {
      return false;
    }
    // The parts appended to the old comment.
    while (Is(Token::Kind::kAmpersand)) {
      // Each "&" must be followed by exactly one part; with no "&" at all appendedText stays
      // empty. Example: & "x" & return gives "x\r".
      ++pos_;
      std::string part;
      if (String(&part)) {
        request->appendedText += part;
      } else if (Words({"return"})) {
        request->appendedText += '\r';
      } else if (Words({"linefeed"})) {
        request->appendedText += '\n';
      } else if (Words({"tab"})) {
        request->appendedText += '\t';
      } else if (Words({"space"})) {
        request->appendedText += ' ';
      } else if (Words({"quote"})) {
        request->appendedText += '"';
      } else {
        return false;
      }
    }
    // Each end needs a line end after it, which the trailing kLineEnd token always supplies after
    // the last one.
    return LineEnd() && EndTell() && LineEnd() && EndTell() && AtEnd();
  }

 private:
  bool Is(Token::Kind kind) const { return pos_ < tokens_.size() && tokens_[pos_].kind == kind; }

  // All or nothing: pos_ moves only when every word matches, so after a failed try another form
  // can be tried at the same place.
  bool Words(std::initializer_list<const char*> words) {
    size_t p = pos_;
    for (const char* w : words) {
      if (p >= tokens_.size() || tokens_[p].kind != Token::Kind::kWord ||
          !EqualsIgnoringCase(tokens_[p].text, w)) {
        return false;
      }
      ++p;
    }
    pos_ = p;
    return true;
  }
  bool Take(Token::Kind kind, std::string* text) {
    if (!Is(kind)) return false;
    *text = tokens_[pos_++].text;
    return true;
  }
  bool String(std::string* text) { return Take(Token::Kind::kString, text); }
  bool Number(std::string* text) { return Take(Token::Kind::kNumber, text); }
  bool Word(std::string* text) { return Take(Token::Kind::kWord, text); }
  bool LineEnd() {
    if (!Is(Token::Kind::kLineEnd)) return false;
    SkipLineEnds();
    return true;
  }
  void SkipLineEnds() {
    while (Is(Token::Kind::kLineEnd)) ++pos_;
  }
  // "end tell" or "end".
  bool EndTell() {
    if (!Words({"end"})) return false;
    // "tell" is optional, so its result is ignored.
    Words({"tell"});
    return true;
  }
  bool AtEnd() {
    SkipLineEnds();
    return pos_ == tokens_.size();
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

// ---- The runner --------------------------------------------------------------------------------------

class LocalScriptRunner : public ScriptRunner {
 public:
  ScriptResult ExecuteScript(const std::string& source) override {
    ScriptRequest request;
    ScriptResult result;
    // A text that does not compile returns the syntax error without looking up any application.
    if (!CompileScript(source, &request, &result)) return result;

    ScriptableApplication* app = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = apps_.find(LowerCopy(request.application));
      if (it != apps_.end()) {
        app = it->second.app;
        // Raising the running count under the lock keeps UnregisterApplication from removing the
        // entry while this request is in flight.
        ++it->second.running;
      }
    }
    if (!app) {
      result.error = macerr::procNotFound;
      result.message = "Application isn't running.";
      return result;
    }
    // The handler runs outside the lock, so requests to the same or other applications run
    // concurrently on their callers' threads.
    result = app->HandleScriptRequest(request);
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = apps_.find(LowerCopy(request.application));
      // Decremented only when the same application is still under that name, so the count of
      // another registration is never touched.
      if (it != apps_.end() && it->second.app == app) --it->second.running;
    }
    // Wakes any UnregisterApplication waiting for the count to reach zero.
    idle_.notify_all();
    // A failed run never carries result text.
    if (result.error != macerr::noErr) result.text.clear();
    return result;
  }

  bool RegisterApplication(const std::string& name, ScriptableApplication* app) override {
    if (!app || name.empty()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    // Names that differ only in case collide, so registering "Photos" after "photos" fails.
    return apps_.emplace(LowerCopy(name), Entry{app, 0}).second;
  }

  void UnregisterApplication(const std::string& name, ScriptableApplication* app) override {
    std::unique_lock<std::mutex> hold(lock_);
    const std::string key = LowerCopy(name);
    auto it = apps_.find(key);
    // Only the registered pointer can remove its entry; another application or an unknown name
    // returns at once.
    if (it == apps_.end() || it->second.app != app) return;
    // The predicate looks the key up again each time, because the map can change while the lock is
    // released during the wait.
    idle_.wait(hold, [&] {
      auto again = apps_.find(key);
      return again == apps_.end() || again->second.running == 0;
    });
    apps_.erase(key);
  }

 private:
  struct Entry {
    ScriptableApplication* app;
    int running;  // requests being handled right now
  };
  std::mutex lock_;
  std::condition_variable idle_;
  std::map<std::string, Entry> apps_;  // by lower-case name
};

}  // namespace

// The request is reset before and after parsing, so a caller never sees fields from an earlier or
// partial parse.
bool CompileScript(const std::string& source, ScriptRequest* request, ScriptResult* error) {
  *request = ScriptRequest();
  std::vector<Token> tokens;
  std::string message;
  if (Tokenize(source, &tokens, &message)) {
    Parser parser(std::move(tokens));
    if (parser.Parse(request)) return true;
    // A tokenizer message is kept; every parse failure gets this one generic message.
    message = "The script is not one that can be run here.";
  }
  *request = ScriptRequest();
  error->error = macerr::errOSASyntaxError;
  error->text.clear();
  error->message = std::move(message);
  return false;
}

ScriptRunner& ScriptRunner::Default() {
  static LocalScriptRunner runner;
  return runner;
}

}  // namespace platform
