// The keychain (in place of Keychain Services' generic passwords): a per-user secret store keyed by
// (service, account) whose secret is a byte string that can be added, looked up, deleted and read
// back. Service and account are UTF-8 byte strings; the password is any byte string.
//
// Backends, chosen by the environment variable TAVLO_PASSWORD_STORE at each call:
// - unset, empty or "secret-service": the user's keyring through the Secret Service (libsecret),
//   items of the schema "com.vistrel.tavlo.GenericPassword" with the attributes "service" and
//   "account";
// - "file:/absolute/path": a property list file of mode 0600 (folder created 0700) holding the
//   items, for machines without a keyring; it is written atomically, and a file found with looser
//   permissions is set back to 0600 before it is used;
// - "none", or anything else: no store (errSecNotAvailable).
// When no D-Bus session bus is reachable, or the keyring cannot be reached or unlocked without
// asking the user, the Secret Service backend answers errSecNotAvailable at once, without prompting
// and without starting a bus; each call is bounded in time (kKeyringTimeoutMillis).
// Passwords are never logged and never written anywhere but the chosen store.
// Thread safety: calls may be made from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system/macErrors.h"
#include "platform/system/registry.h"

namespace platform {

constexpr int kKeyringTimeoutMillis = 10000;  // longest wait for the keyring daemon per call

class Keychain {
 public:
  virtual ~Keychain() = default;
  // Adds an item: 0, errSecDuplicateItem when one exists for (service, account), errSecNotAvailable
  // when there is no store, errSecParam (paramErr) for service or account that are not UTF-8, or
  // another store status.
  virtual OSStatus addGenericPassword(std::string_view service, std::string_view account,
                                      std::string_view password) = 0;
  // Looks the item up: 0 and the password in *password (may be null), errSecItemNotFound, or
  // another status (*password is then left unchanged).
  virtual OSStatus findGenericPassword(std::string_view service, std::string_view account,
                                       std::string* password) = 0;
  // Deletes the item: 0, errSecItemNotFound or another status.
  virtual OSStatus deleteGenericPassword(std::string_view service, std::string_view account) = 0;

  // The backend TAVLO_PASSWORD_STORE selects (see above).
  static Keychain& Default();
};

inline Keychain& Keychains() { return Registry<Keychain>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class KeychainWrapper : public Keychain {
 public:
  explicit KeychainWrapper(Keychain* target) : target_(target) {}
  OSStatus addGenericPassword(std::string_view service, std::string_view account,
                              std::string_view password) override {
    return target_->addGenericPassword(service, account, password);
  }
  OSStatus findGenericPassword(std::string_view service, std::string_view account,
                               std::string* password) override {
    return target_->findGenericPassword(service, account, password);
  }
  OSStatus deleteGenericPassword(std::string_view service, std::string_view account) override {
    return target_->deleteGenericPassword(service, account);
  }

 protected:
  Keychain* target_;
};

// The file-backed store at `path`.
class FileKeychain : public Keychain {
 public:
  explicit FileKeychain(std::string path) : path_(std::move(path)) {}
  OSStatus addGenericPassword(std::string_view service, std::string_view account,
                              std::string_view password) override;
  OSStatus findGenericPassword(std::string_view service, std::string_view account,
                               std::string* password) override;
  OSStatus deleteGenericPassword(std::string_view service, std::string_view account) override;

 private:
  std::string path_;
  std::mutex mutex_;
};

// The user's keyring through the Secret Service.
class SecretServiceKeychain : public Keychain {
 public:
  OSStatus addGenericPassword(std::string_view service, std::string_view account,
                              std::string_view password) override;
  OSStatus findGenericPassword(std::string_view service, std::string_view account,
                               std::string* password) override;
  OSStatus deleteGenericPassword(std::string_view service, std::string_view account) override;
  // Drops the process's cached connection to the Secret Service (used when the bus it was made on
  // goes away, e.g. between tests).
  static void Disconnect();
};

}  // namespace platform
