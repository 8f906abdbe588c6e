// Shared helpers for the tests: temporary folders, file contents, and the per-run sandbox that the test
// main sets up (HOME and the XDG folders point into a fresh temporary folder for the whole run).
#pragma once

#include <optional>
#include <stdlib.h>
#include <string>

#include "support/ownedString.h"
#include "support/stringEngine.h"

namespace tavlo::testing {

// A fresh folder under the run's sandbox, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The sandbox folder the test main made (also $HOME for the run).
const std::string& SandboxDir();
// Whole file as bytes; empty when it can't be read.
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
// UTF-8 of a handle ("" for null), and a handle owned by the caller from UTF-8.
std::string UTF8(VSTString h);
VSTString Str(const std::string& utf8);

// Sets (or, with nullopt, removes) an environment variable for one scope and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Owns a handle for the length of a test: `Owned s(VSTStringFromUTF8(...));`.
using Owned = OwnedString;

}  // namespace tavlo::testing
