/*
 * Implements the per-user password store behind Keychain::Default(), which reads
 * TAVLO_PASSWORD_STORE on every call and hands the operation to one of three backends: the Secret
 * Service through libsecret, a property-list file, or a store that always answers
 * errSecNotAvailable. Each Secret Service call first checks that a session bus can be reached,
 * then runs its blocking libsecret call under WithTimeout, which cancels the call after
 * kKeyringTimeoutMillis. Each file-backed call does a full read-modify-write of the file under a
 * mutex, and ReadStore guarantees an "items" array before any caller touches it.
 */
#include "platform/security/keychain.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/files/propertyList.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Used both when the file is written and when a file found with other permission bits is reset.
constexpr mode_t kStoreFileMode = 0600;  // the password file is the user's alone
constexpr mode_t kStoreFolderMode = 0700;

// The explicit length makes GLib reject strings that contain a NUL byte, which matters because
// service and account are later passed to libsecret as C strings.
bool IsUTF8(std::string_view s) { return g_utf8_validate(s.data(), gssize(s.size()), nullptr); }

// ---- Secret Service -----------------------------------------------------------------------------

SecretSchema MakeTavloSchema() {
  SecretSchema schema{};  // every other field (the reserved ones, the attribute list's end) zero
  schema.name = "com.vistrel.tavlo.GenericPassword";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The function-local static is built once, with thread-safe initialisation, so libsecret always
// receives the same schema address.
const SecretSchema& TavloSchema() {
  static const SecretSchema schema = MakeTavloSchema();
  return schema;
}

// Whether a session bus can be found without starting one (GDBus would otherwise try to autolaunch
// a bus through X11, which may leave a bus daemon behind).
bool SessionBusConfigured() {
  // A non-empty address counts as configured without any check that the bus answers; the
  // runtime-folder fallback needs "$XDG_RUNTIME_DIR/bus" to be a socket (stat follows symlinks).
  if (const char* address = getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return false;
}

// Runs `call` with a cancellable that is cancelled when the call takes longer than the keyring
// timeout.
template <class Call>
auto WithTimeout(Call call) {
  // The watchdog thread captures these locals by reference, so the join below must happen before
  // they go out of scope.
  GCancellable* cancellable = g_cancellable_new();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers both spurious wakeups and the case where the call finished before the
    // watchdog began waiting; only a real 10000 ms timeout cancels.
    if (!cv.wait_for(lock, std::chrono::milliseconds(kKeyringTimeoutMillis),
                     [&] { return done; })) {
      g_cancellable_cancel(cancellable);
    }
  });
  auto result = call(cancellable);
  {
    // Setting done under the lock before notifying means the wakeup cannot be lost between the
    // watchdog's check and its wait.
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  // The reference is dropped only after the join, because until then the watchdog may still cancel
  // the object.
  g_object_unref(cancellable);
  return result;
}

// Connects to the session bus, and makes sure the process is not ended when that bus goes away
// (GDBus ends the process by default when its shared session connection closes).
bool ConnectSessionBus() {
  if (!SessionBusConfigured()) return false;
  return WithTimeout([](GCancellable* cancellable) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!bus) {
      g_clear_error(&error);
      return false;
    }
    // Set on every call because g_bus_get_sync hands back the shared connection; the unref below
    // drops only this function's reference.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const bool open = !g_dbus_connection_is_closed(bus);
    g_object_unref(bus);
    return open;
  });
}

// Every failure of the keyring itself (no daemon, locked or missing collection, cancelled by the
// timeout) means that no keychain is available to us.
OSStatus StatusFromError(GError* error) {
  // Takes ownership of the error and frees it, so every keyring failure, a timeout included,
  // reaches callers as the same status.
  g_clear_error(&error);
  return macerr::errSecNotAvailable;
}

// ---- File store ---------------------------------------------------------------------------------

// Makes the folder (and its missing parents) with mode 0700.
bool MakeFolders(const fs::path& folder) {
  std::error_code ec;
  // The empty path ends the recursion for relative paths; an existing folder is accepted whatever
  // its mode.
  if (folder.empty() || fs::is_directory(folder, ec)) return true;
  if (!MakeFolders(folder.parent_path())) return false;
  // EEXIST is accepted so that a folder created meanwhile by someone else still counts as success.
  return mkdir(folder.c_str(), kStoreFolderMode) == 0 || errno == EEXIST;
}

// Reads the store into *items (an array); missing file gives an empty array.
OSStatus ReadStore(const std::string& path, PropertyValue* root) {
  struct stat st {};
  // Any group or other bit triggers the reset, e.g. mode 0644 & 077 = 044, so the file becomes
  // 0600 before it is read.
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    if (chmod(path.c_str(), kStoreFileMode) != 0) return OSErrFromErrno(errno);
  }
  OSErr fileError = macerr::noErr;
  switch (ReadDictionaryFile(path, root, &fileError)) {
    // Success guarantees "items" is an array, which the FileKeychain methods rely on when they
    // dereference it unchecked.
    case PlistStatus::kOK: {
      const PropertyValue* items = root->Find("items");
      if (!items || !items->IsArray()) return macerr::errSecDecode;
      return macerr::noErr;
    }
    case PlistStatus::kMissing:
      *root = PropertyValue::Dictionary({{"items", PropertyValue::Array()}});
      return macerr::noErr;
    case PlistStatus::kUnreadable:
      return fileError != macerr::noErr ? fileError : macerr::ioErr;
    case PlistStatus::kCorrupt:
    case PlistStatus::kNotDictionary:
      return macerr::errSecDecode;
  }
  // Reached only for a status outside the cases listed above.
  return macerr::errSecDecode;
}

bool Matches(const PropertyValue& item, std::string_view service, std::string_view account) {
  const PropertyValue* s = item.Find("service");
  const PropertyValue* a = item.Find("account");
  // Entries whose service or account is missing or not a string never match, so they are skipped
  // rather than reported; the comparison is byte for byte.
  return s && a && s->IsString() && a->IsString() && s->StringUTF8() == service &&
         a->StringUTF8() == account;
}

OSStatus WriteStore(const std::string& path, const PropertyValue& root) {
  if (!MakeFolders(fs::path(path).parent_path())) return OSErrFromErrno(errno);
  const OSErr err = PropertyLists().WriteDictionaryFile(path, root, kStoreFileMode);
  if (err != macerr::noErr) return err;
  struct stat st {};
  // The bits are checked again after writing, because the written file's mode may differ from the
  // one requested (e.g. 0664 is reset to 0600).
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != kStoreFileMode) {
    if (chmod(path.c_str(), kStoreFileMode) != 0) return OSErrFromErrno(errno);
  }
  return macerr::noErr;
}

// ---- Selection ----------------------------------------------------------------------------------

class UnavailableKeychain : public Keychain {
 public:
  // All three operations refuse without touching their arguments, so find leaves *password
  // unchanged.
  OSStatus addGenericPassword(std::string_view, std::string_view, std::string_view) override {
    return macerr::errSecNotAvailable;
  }
  OSStatus findGenericPassword(std::string_view, std::string_view, std::string*) override {
    return macerr::errSecNotAvailable;
  }
  OSStatus deleteGenericPassword(std::string_view, std::string_view) override {
    return macerr::errSecNotAvailable;
  }
};

class SelectingKeychain : public Keychain {
 public:
  OSStatus addGenericPassword(std::string_view service, std::string_view account,
                              std::string_view password) override {
    return WithStore([&](Keychain& k) { return k.addGenericPassword(service, account, password); });
  }
  OSStatus findGenericPassword(std::string_view service, std::string_view account,
                               std::string* password) override {
    return WithStore(
        [&](Keychain& k) { return k.findGenericPassword(service, account, password); });
  }
  OSStatus deleteGenericPassword(std::string_view service, std::string_view account) override {
    return WithStore([&](Keychain& k) { return k.deleteGenericPassword(service, account); });
  }

 private:
  template <class Op>
  OSStatus WithStore(Op op) {
    const char* choice = getenv("TAVLO_PASSWORD_STORE");
    const std::string_view c = choice ? choice : "";
    if (c.empty() || c == "secret-service") return op(secretService_);
    // "file:" must be followed by "/" and at least one more character: "file:/tmp/k.plist" gives
    // "/tmp/k.plist", while "file:/" alone falls through to the unavailable store.
    if (c.substr(0, 5) == "file:" && c.size() > 6 && c[5] == '/') {
      // The lock stays held while op runs, so file-store calls from all threads are serialised and
      // the cached FileKeychain cannot be replaced while it is in use.
      std::lock_guard<std::mutex> lock(mutex_);
      const std::string path(c.substr(5));
      // A changed path replaces the cached store; calls on the same path reuse it.
      if (!file_ || filePath_ != path) {
        file_ = std::make_unique<FileKeychain>(path);
        filePath_ = path;
      }
      return op(*file_);
    }
    return op(unavailable_);
  }

  SecretServiceKeychain secretService_;
  UnavailableKeychain unavailable_;
  std::mutex mutex_;
  std::unique_ptr<FileKeychain> file_;
  std::string filePath_;
};

}  // namespace

// ---- SecretServiceKeychain ----------------------------------------------------------------------

OSStatus SecretServiceKeychain::addGenericPassword(std::string_view service,
                                                   std::string_view account,
                                                   std::string_view password) {
  if (!IsUTF8(service) || !IsUTF8(account)) return macerr::paramErr;
  if (!ConnectSessionBus()) return macerr::errSecNotAvailable;
  // The check and the store are two separate keyring calls, each bounded by its own timeout.
  const OSStatus existing = findGenericPassword(service, account, nullptr);
  if (existing == macerr::noErr) return macerr::errSecDuplicateItem;
  if (existing != macerr::errSecItemNotFound) return existing;
  // An empty service would give the item an empty label, so a fixed label stands in for it.
  const std::string s(service), a(account), label = s.empty() ? "Tavlo password" : s;
  return WithTimeout([&](GCancellable* cancellable) -> OSStatus {
    SecretValue* value = secret_value_new(password.data(), gssize(password.size()), "text/plain");
    GError* error = nullptr;
    const gboolean ok = secret_password_store_binary_sync(
        &TavloSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, cancellable, &error,
        "service", s.c_str(), "account", a.c_str(), nullptr);
    secret_value_unref(value);
    // The value is released whether or not the store succeeded.
    return ok ? macerr::noErr : StatusFromError(error);
  });
}

OSStatus SecretServiceKeychain::findGenericPassword(std::string_view service,
                                                    std::string_view account,
                                                    std::string* password) {
  if (!IsUTF8(service) || !IsUTF8(account)) return macerr::paramErr;
  if (!ConnectSessionBus()) return macerr::errSecNotAvailable;
  const std::string s(service), a(account);
  return WithTimeout([&](GCancellable* cancellable) -> OSStatus {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        &TavloSchema(), cancellable, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    // The error is checked first because libsecret returns a null value without an error when
    // nothing matches.
    if (error) return StatusFromError(error);
    if (!value) return macerr::errSecItemNotFound;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The explicit length keeps passwords that contain NUL bytes intact.
    if (password) password->assign(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return macerr::noErr;
  });
}

OSStatus SecretServiceKeychain::deleteGenericPassword(std::string_view service,
                                                      std::string_view account) {
  if (!IsUTF8(service) || !IsUTF8(account)) return macerr::paramErr;
  if (!ConnectSessionBus()) return macerr::errSecNotAvailable;
  const std::string s(service), a(account);
  return WithTimeout([&](GCancellable* cancellable) -> OSStatus {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        &TavloSchema(), cancellable, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) return StatusFromError(error);
    // FALSE without an error means that no item matched.
    return removed ? macerr::noErr : macerr::errSecItemNotFound;
  });
}

// Acts on libsecret's process-wide connection, not on any one keychain object.
void SecretServiceKeychain::Disconnect() { secret_service_disconnect(); }

// ---- FileKeychain -------------------------------------------------------------------------------

OSStatus FileKeychain::addGenericPassword(std::string_view service, std::string_view account,
                                          std::string_view password) {
  if (!IsUTF8(service) || !IsUTF8(account)) return macerr::paramErr;
  // This mutex serialises calls on this object only; SelectingKeychain keeps one object per path.
  std::lock_guard<std::mutex> lock(mutex_);
  PropertyValue root;
  if (OSStatus err = ReadStore(path_, &root); err != macerr::noErr) return err;
  // ReadStore has already guaranteed the "items" entry and its type.
  PropertyArray* items = root.AsDictionary()->find("items")->second.AsArray();
  for (const PropertyValue& item : *items) {
    if (Matches(item, service, account)) return macerr::errSecDuplicateItem;
  }
  // The password is stored as data rather than as a string, so any bytes survive.
  items->push_back(PropertyValue::Dictionary(
      {{"service", PropertyValue::String(service)},
       {"account", PropertyValue::String(account)},
       {"password", PropertyValue::Data(std::vector<uint8_t>(password.begin(), password.end()))}}));
  return WriteStore(path_, root);
}

OSStatus FileKeychain::findGenericPassword(std::string_view service, std::string_view account,
                                           std::string* password) {
  if (!IsUTF8(service) || !IsUTF8(account)) return macerr::paramErr;
  std::lock_guard<std::mutex> lock(mutex_);
  PropertyValue root;
  if (OSStatus err = ReadStore(path_, &root); err != macerr::noErr) return err;
  // The first matching entry wins; any later duplicates are never reached.
  for (const PropertyValue& item : *root.Find("items")->AsArray()) {
    if (!Matches(item, service, account)) continue;
    const PropertyValue* secret = item.Find("password");
    // A matching entry without a data password is reported as undecodable, and *password is left
    // unchanged.
    if (!secret || !secret->AsData()) return macerr::errSecDecode;
    if (password) password->assign(secret->AsData()->begin(), secret->AsData()->end());
    return macerr::noErr;
  }
  return macerr::errSecItemNotFound;
}

OSStatus FileKeychain::deleteGenericPassword(std::string_view service, std::string_view account) {
  if (!IsUTF8(service) || !IsUTF8(account)) return macerr::paramErr;
  std::lock_guard<std::mutex> lock(mutex_);
  PropertyValue root;
  if (OSStatus err = ReadStore(path_, &root); err != macerr::noErr) return err;
  PropertyArray* items = root.AsDictionary()->find("items")->second.AsArray();
  for (auto it = items->begin(); it != items->end(); ++it) {
    if (Matches(*it, service, account)) {
      // Returns right after the erase, so the invalidated iterator is never advanced; only the
      // first match is removed.
      items->erase(it);
      return WriteStore(path_, root);
    }
  }
  // When nothing matched the file is not rewritten, and a missing file is not created.
  return macerr::errSecItemNotFound;
}

Keychain& Keychain::Default() {
  // One selecting object serves the whole process and is built on the first call.
  static SelectingKeychain keychain;
  return keychain;
}

}  // namespace platform
