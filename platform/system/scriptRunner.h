// The script runner in place of AppleScript (NSAppleScript): compiles a script text and runs it by
// handing the request it makes to the application it names, which must have registered itself as a
// running, scriptable application.
//
// The runner reads the script text as AppleScript does: lines end with CR, LF or CRLF ("¬" before a
// line end continues the line), "--" starts a comment, words are matched without regard to case, and a
// string literal runs from one unescaped double quote to the next, with the escapes \" \\ \r \n \t
// (any other backslash is a syntax error) and raw line breaks kept as they stand. So text inside a
// literal can never end the literal or start another statement.
//
// Two script forms compile (anything else is errOSASyntaxError):
//
//   tell application "APP" to id of first photo whose image path is "PATH"
//     -> kPhotoIDForImagePath; the result's text is the photo's id.
//
//   tell application "APP"
//   tell photo id NUMBER
//   set VAR to comment
//   set comment to VAR & PART & PART ...      (PART: a string literal, return, linefeed, tab, space
//   end tell                                    or quote)
//   end tell
//     -> kAppendToPhotoComment; appendedText is the concatenation of the parts: the photo's comment
//        becomes its old comment followed by appendedText.
//
// A run fails with procNotFound when no application of that name (ignoring ASCII case) is registered,
// and with the application's own error otherwise (errAEEventNotHandled for a request it does not
// understand, errAENoSuchObject for a photo it does not have).
//
// Threads: ExecuteScript may be called from any thread and calls the handler on that thread, so a
// handler guards its own data. UnregisterApplication waits until running requests of that application
// are done; a handler must not unregister itself or run scripts addressed to itself.
#pragma once

#include <string>

#include "platform/system/macErrors.h"
#include "platform/system/registry.h"

namespace platform {

// What a compiled script asks of its application.
struct ScriptRequest {
  enum class Kind { kPhotoIDForImagePath, kAppendToPhotoComment };
  Kind kind = Kind::kPhotoIDForImagePath;
  std::string application;   // the application's name as the script writes it (UTF-8)
  std::string imagePath;     // kPhotoIDForImagePath: the image path, escapes resolved (UTF-8)
  std::string photoID;       // kAppendToPhotoComment: the photo id as written (a number literal)
  std::string appendedText;  // kAppendToPhotoComment: text to add after the old comment (UTF-8)
};

struct ScriptResult {
  OSErr error = macerr::noErr;  // 0 when the script ran; else an error number
  std::string text;             // the result's text value when it ran (UTF-8)
  std::string message;          // what went wrong, for people
};

// A running application that answers scripts.
class ScriptableApplication {
 public:
  virtual ~ScriptableApplication() = default;
  virtual ScriptResult HandleScriptRequest(const ScriptRequest& request) = 0;
};

// Compiles a script text (UTF-8) into the request it makes. False, with *error filled (errOSASyntaxError
// and a message), when the text does not compile or is of neither form.
bool CompileScript(const std::string& source, ScriptRequest* request, ScriptResult* error);

class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  // Compiles and runs a script text (UTF-8). Blocks until the application has answered.
  virtual ScriptResult ExecuteScript(const std::string& source) = 0;
  // Makes `app` (not owned; must stay alive until unregistered) answer scripts addressed to `name`.
  // False when another application is registered under that name.
  virtual bool RegisterApplication(const std::string& name, ScriptableApplication* app) = 0;
  // Removes the registration of `app` under `name` (nothing when it is not registered), after
  // waiting for its running requests.
  virtual void UnregisterApplication(const std::string& name, ScriptableApplication* app) = 0;

  static ScriptRunner& Default();
};

inline ScriptRunner& Scripts() { return Registry<ScriptRunner>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class ScriptRunnerWrapper : public ScriptRunner {
 public:
  explicit ScriptRunnerWrapper(ScriptRunner* target) : target_(target) {}
  ScriptResult ExecuteScript(const std::string& source) override {
    return target_->ExecuteScript(source);
  }
  bool RegisterApplication(const std::string& name, ScriptableApplication* app) override {
    return target_->RegisterApplication(name, app);
  }
  void UnregisterApplication(const std::string& name, ScriptableApplication* app) override {
    target_->UnregisterApplication(name, app);
  }

 protected:
  ScriptRunner* target_;
};

// Registers an application with Scripts() for the lifetime of this object.
class ScopedScriptableApplication {
 public:
  ScopedScriptableApplication(std::string name, ScriptableApplication* app)
      : name_(std::move(name)), app_(app), registered_(Scripts().RegisterApplication(name_, app)) {}
  ~ScopedScriptableApplication() {
    if (registered_) Scripts().UnregisterApplication(name_, app_);
  }
  ScopedScriptableApplication(const ScopedScriptableApplication&) = delete;
  ScopedScriptableApplication& operator=(const ScopedScriptableApplication&) = delete;
  bool registered() const { return registered_; }

 private:
  std::string name_;
  ScriptableApplication* app_;
  bool registered_;
};

}  // namespace platform
