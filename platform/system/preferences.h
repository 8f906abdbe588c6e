// The preference store of the current application (in place of CFPreferences' app domain): a
// per-user, per-application key-value store.
//
// The Linux store keeps the domain as an XML property list, in the file
// "$XDG_CONFIG_HOME/<application id>.plist" ($XDG_CONFIG_HOME defaults to ~/.config; both are read
// at each call). Every set is written through at once, atomically (temporary file, sync, rename),
// so a crash leaves either the old file or the new one. A file that is corrupt or whose root is not
// a dictionary reads as "no value" for every key and is left as it is until the next successful set
// replaces it; that set first keeps a copy of it beside it as "<file>.corrupt", synced to disk, and
// fails (leaving the file as it is) when that copy cannot be made. A file that exists but cannot be
// read is never replaced (the set fails).
// Thread safety: calls may be made from any thread; each set is one read-modify-write under a lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/system/macErrors.h"
#include "platform/files/propertyList.h"
#include "platform/system/registry.h"

namespace platform {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  // The value under key, or a kNone value when there is none (or the domain cannot be read).
  virtual PropertyValue copyAppValue(std::string_view key) = 0;
  // Sets the value under key (a kNone value removes the key) and writes the domain. Returns 0 or
  // the file system's status.
  virtual OSStatus setAppValue(std::string_view key, const PropertyValue& value) = 0;

  static PreferenceStore& Default();
};

inline PreferenceStore& Preferences() { return Registry<PreferenceStore>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class PreferenceStoreWrapper : public PreferenceStore {
 public:
  explicit PreferenceStoreWrapper(PreferenceStore* target) : target_(target) {}
  PropertyValue copyAppValue(std::string_view key) override { return target_->copyAppValue(key); }
  OSStatus setAppValue(std::string_view key, const PropertyValue& value) override {
    return target_->setAppValue(key, value);
  }

 protected:
  PreferenceStore* target_;
};

// Sets the identifier of the current application, which names its preference file (letters, digits,
// '.', '-', '_'; anything else is replaced by '_'). Without it (or after setting "") the program's
// name is used.
void SetApplicationIdentifier(const std::string& identifier);
std::string ApplicationIdentifier();

// The file-backed store. With an empty folder, the folder is $XDG_CONFIG_HOME (else ~/.config) at
// each call and the application identifier is the current one.
class PlistPreferenceStore : public PreferenceStore {
 public:
  PlistPreferenceStore() = default;
  // A store in a fixed file (tests).
  explicit PlistPreferenceStore(std::string filePath) : filePath_(std::move(filePath)) {}
  // The file the domain lives in now.
  std::string filePath() const;

  PropertyValue copyAppValue(std::string_view key) override;
  OSStatus setAppValue(std::string_view key, const PropertyValue& value) override;

 private:
  std::string filePath_;
  std::mutex mutex_;
};

// An in-memory store for tests. Fault injection: the set numbered `failWriteAt` (counting sets from
// 1) and, when `failWritesFromThenOn`, every later one fail with ioErr and change nothing.
class MemoryPreferenceStore : public PreferenceStore {
 public:
  PropertyValue copyAppValue(std::string_view key) override;
  OSStatus setAppValue(std::string_view key, const PropertyValue& value) override;
  int writes = 0;
  int failWriteAt = 0;  // 0: never
  bool failWritesFromThenOn = false;
  PropertyValue domain = PropertyValue::Dictionary();
};

}  // namespace platform
