/*
 * Stores the application's preferences as a dictionary in one property-list file per user and
 * application, with an in-memory store for tests. The path is rebuilt at each call from
 * UserConfigFolder() and the application identifier, which is either set explicitly or taken from
 * the process name, then reduced to one file name. Each set reads, changes and rewrites the whole
 * file under the store's mutex, first keeping a synced copy of a file that does not parse.
 */
#include "platform/system/preferences.h"

#include "platform/files/userLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr mode_t kPreferenceFileMode = 0600;  // the user's settings are the user's own
constexpr mode_t kConfigFolderMode = 0700;

std::mutex& IdentifierMutex() {
  static std::mutex m;
  return m;
}
std::string& IdentifierStorage() {
  static std::string id;
  return id;
}

// Each byte outside ASCII letters, digits and . - _ becomes '_', so one UTF-8 character becomes
// several: "My App!" gives "My_App_". Empty, "." and ".." become "tavlo", so the result is always
// one ordinary file name.
std::string Sanitize(std::string_view id) {
  std::string out;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    out += ok ? c : '_';
  }
  if (out.empty() || out == "." || out == "..") out = "tavlo";
  return out;
}

std::string ProgramName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string ConfigFolder() { return UserConfigFolder(); }

// Creates the folder and its missing parents (new ones with mode 0700).
OSErr MakeFolders(const std::string& folder) {
  std::error_code ec;
  // An existing folder ends the recursion, so only missing levels are created, top down; the
  // root's parent is itself, which stops it at "/".
  if (fs::is_directory(folder, ec)) return macerr::noErr;
  const fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty() && parent != fs::path(folder)) {
    if (OSErr err = MakeFolders(parent.string()); err != macerr::noErr) return err;
  }
  // EEXIST counts as success, since another process or thread may make the folder meanwhile.
  if (mkdir(folder.c_str(), kConfigFolderMode) != 0 && errno != EEXIST)
    return OSErrFromErrno(errno);
  return macerr::noErr;
}

// Keeps a copy of the file at `path` as "<path>.corrupt", durably: written to a temporary file
// beside it, synced, renamed into place and the folder synced. 0, or the file system's code (and no
// temporary left behind) when the copy is not safely on disk.
OSErr KeepCorruptCopy(const std::string& path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return macerr::ioErr;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return macerr::ioErr;
  }
  const std::string copy = path + ".corrupt";
  std::string temp = copy + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return OSErrFromErrno(errno);
  int err = 0;
  // write may write fewer bytes than asked, so it loops; EINTR retries, and a zero-byte write ends
  // the loop as ENOSPC.
  for (size_t done = 0; err == 0 && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) err = n < 0 ? errno : ENOSPC;
    else done += size_t(n);
  }
  if (err == 0 && (fchmod(fd, kPreferenceFileMode) != 0 || fsync(fd) != 0)) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(temp.c_str(), copy.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(temp.c_str());
    return OSErrFromErrno(err);
  }
  // Syncing the folder makes the rename itself durable.
  const int dirFd = open(fs::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return macerr::noErr;
}

}  // namespace

void SetApplicationIdentifier(const std::string& identifier) {
  std::lock_guard<std::mutex> lock(IdentifierMutex());
  // Empty stays empty rather than being sanitised: Sanitize would give "tavlo", while an empty
  // value is what makes ApplicationIdentifier use the program name.
  IdentifierStorage() = identifier.empty() ? std::string() : Sanitize(identifier);
}

std::string ApplicationIdentifier() {
  std::lock_guard<std::mutex> lock(IdentifierMutex());
  if (IdentifierStorage().empty()) return Sanitize(ProgramName());
  return IdentifierStorage();
}

std::string PlistPreferenceStore::filePath() const {
  // A fixed path wins; otherwise an empty folder gives an empty path, which both accessors treat
  // as having no store.
  if (!filePath_.empty()) return filePath_;
  const std::string folder = ConfigFolder();
  if (folder.empty()) return "";
  return folder + "/" + ApplicationIdentifier() + ".plist";
}

PropertyValue PlistPreferenceStore::copyAppValue(std::string_view key) {
  const std::string path = filePath();
  if (path.empty()) return PropertyValue();
  std::lock_guard<std::mutex> lock(mutex_);
  PropertyValue domain;
  // Every status but kOK reads as no value.
  if (ReadDictionaryFile(path, &domain) != PlistStatus::kOK) return PropertyValue();
  const PropertyValue* value = domain.Find(key);
  return value ? *value : PropertyValue();
}

OSStatus PlistPreferenceStore::setAppValue(std::string_view key, const PropertyValue& value) {
  const std::string path = filePath();
  if (path.empty()) return macerr::dirNFErr;
  std::lock_guard<std::mutex> lock(mutex_);
  PropertyValue domain;
  OSErr fileError = macerr::noErr;
  const PlistStatus status = ReadDictionaryFile(path, &domain, &fileError);
  switch (status) {
    case PlistStatus::kOK:
      break;
    case PlistStatus::kMissing:
      domain = PropertyValue::Dictionary();
      break;
    case PlistStatus::kUnreadable:
      // An unreadable file is never overwritten; ioErr is returned when the reader gave no
      // file-system code.
      return fileError != macerr::noErr ? fileError : macerr::ioErr;
    case PlistStatus::kCorrupt:
    case PlistStatus::kNotDictionary: {
      // Keep what was there for the user to inspect; the domain starts afresh. Without that copy
      // safely on disk the original is not replaced.
      if (OSErr err = KeepCorruptCopy(path); err != macerr::noErr) return err;
      domain = PropertyValue::Dictionary();
      break;
    }
  }
  if (value.IsNone()) {
    domain.Remove(key);
  } else {
    domain.Set(std::string(key), value);
  }
  if (OSErr err = MakeFolders(fs::path(path).parent_path().string()); err != macerr::noErr)
    return err;
  return PropertyLists().WriteDictionaryFile(path, domain, kPreferenceFileMode);
}

PropertyValue MemoryPreferenceStore::copyAppValue(std::string_view key) {
  const PropertyValue* value = domain.Find(key);
  return value ? *value : PropertyValue();
}

OSStatus MemoryPreferenceStore::setAppValue(std::string_view key, const PropertyValue& value) {
  // Counted before the check, so failing sets count too: with failWriteAt 2, set 2 fails and set 3
  // succeeds, unless failWritesFromThenOn makes set 3 and every later one fail as well.
  ++writes;
  if (failWriteAt > 0 &&
      (writes == failWriteAt || (failWritesFromThenOn && writes > failWriteAt))) {
    return macerr::ioErr;
  }
  if (value.IsNone()) {
    domain.Remove(key);
  } else {
    domain.Set(std::string(key), value);
  }
  return macerr::noErr;
}

PreferenceStore& PreferenceStore::Default() {
  static PlistPreferenceStore store;
  return store;
}

}  // namespace platform
