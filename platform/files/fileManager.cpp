#include "platform/files/fileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <limits>
#include <mutex>
#include <new>

#include "platform/text/uniString.h"

namespace platform {
namespace {

OSErr LastError() { return OSErrFromErrno(errno); }

OSErr StatRef(const std::string& path, FSRef* ref, bool* isDirectory) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  ref->path = path;
  ref->device = uint64_t(st.st_dev);
  ref->inode = uint64_t(st.st_ino);
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return macerr::noErr;
}

// The item's path when it still is the item the reference was made for.
OSErr CheckedPath(const FSRef& ref, struct stat* st) {
  if (ref.path.empty()) return macerr::paramErr;
  if (stat(ref.path.c_str(), st) != 0) return LastError();
  if (uint64_t(st->st_dev) != ref.device || uint64_t(st->st_ino) != ref.inode)
    return macerr::fnfErr;
  return macerr::noErr;
}

// A name that may go into a path: not empty, not "." or "..", no '/' and no NUL.
bool ChildPath(const FSRef& parent, const HFSUniStr255& name, std::string* path) {
  std::string leaf = HFSNameToUTF8(name);
  if (leaf.empty() || leaf == "." || leaf == ".." || leaf.find('/') != std::string::npos ||
      leaf.find('\0') != std::string::npos)
    return false;
  *path = parent.path == "/" ? "/" + leaf : parent.path + "/" + leaf;
  return true;
}

class PosixFileManager final : public FileManager {
 public:
  OSErr FSPathMakeRef(const std::string& posixPath, FSRef* ref, bool* isDirectory) override {
    if (posixPath.empty() || !ref) return macerr::paramErr;
    std::string absolute = posixPath;
    if (posixPath[0] != '/') {
      char cwd[PATH_MAX];
      if (!getcwd(cwd, sizeof cwd)) return LastError();
      absolute = std::string(cwd) + "/" + posixPath;
    }
    return StatRef(absolute, ref, isDirectory);
  }

  OSErr FSMakeFSRefUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) override {
    struct stat st;
    if (OSErr err = CheckedPath(parent, &st)) return err;
    if (!S_ISDIR(st.st_mode)) return macerr::dirNFErr;
    std::string path;
    if (!ChildPath(parent, name, &path)) return macerr::bdNamErr;
    return StatRef(path, ref, nullptr);
  }

  OSErr FSCreateFileUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) override {
    struct stat st;
    if (OSErr err = CheckedPath(parent, &st)) return err;
    if (!S_ISDIR(st.st_mode)) return macerr::dirNFErr;
    std::string path;
    if (!ChildPath(parent, name, &path)) return macerr::bdNamErr;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return LastError();
    close(fd);
    return StatRef(path, ref, nullptr);
  }

  OSErr FSRefMakePath(const FSRef& ref, std::string* path) override {
    struct stat st;
    if (OSErr err = CheckedPath(ref, &st)) return err;
    *path = ref.path;
    return macerr::noErr;
  }

  OSErr FSGetCatalogInfo(const FSRef& ref, FSCatalogInfo* info) override {
    struct stat st;
    if (OSErr err = CheckedPath(ref, &st)) return err;
    *info = FSCatalogInfo();
    info->isDirectory = S_ISDIR(st.st_mode);
    info->nodeFlags = info->isDirectory ? 0x10 : 0;
    info->userID = st.st_uid;
    info->groupID = st.st_gid;
    info->mode = uint16_t(st.st_mode & 07777);
    info->dataLogicalSize = info->isDirectory ? 0 : uint64_t(st.st_size);
    uint8_t access = 0;
    if (access_ok(ref.path, R_OK)) access |= 0x04;
    if (access_ok(ref.path, W_OK)) access |= 0x02;
    if (access_ok(ref.path, X_OK)) access |= 0x01;
    info->userAccess = access;
    // Mac OS privilege bits deny: 0x01 no search, 0x02 no read, 0x04 no changes, 0x80 not owner.
    info->userPrivileges = uint8_t(((access & 0x01) ? 0 : 0x01) | ((access & 0x04) ? 0 : 0x02) |
                                   ((access & 0x02) ? 0 : 0x04) | (st.st_uid == geteuid() ? 0 : 0x80));
    return macerr::noErr;
  }

  OSErr FSOpenFork(const FSRef& ref, bool forWriting, FSIORefNum* refNum) override {
    if (!refNum) return macerr::paramErr;
    *refNum = 0;
    struct stat st;
    if (OSErr err = CheckedPath(ref, &st)) return err;
    if (S_ISDIR(st.st_mode)) return macerr::notAFileErr;
    int fd = open(ref.path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return LastError();
    std::lock_guard<std::mutex> lock(mutex_);
    // Data forks take 1..0x3FFF; resource files take 0x4000 and up (resourceManager.h).
    for (int tries = 0; tries < 0x3FFF; ++tries) {
      next_ = FSIORefNum(next_ >= 0x3FFF ? 1 : next_ + 1);
      if (!forks_.count(next_)) {
        forks_[next_] = fd;
        *refNum = next_;
        return macerr::noErr;
      }
    }
    close(fd);
    return macerr::tmfoErr;
  }

  OSErr FSReadFork(FSIORefNum refNum, uint64_t offset, size_t count, void* buffer,
                   size_t* actual) override {
    if (actual) *actual = 0;
    int fd = Fd(refNum);
    if (fd < 0) return macerr::rfNumErr;
    size_t done = 0;
    while (done < count) {
      ssize_t n = pread(fd, static_cast<char*>(buffer) + done, count - done, off_t(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (actual) *actual = done;
        return LastError();
      }
      if (n == 0) break;
      done += size_t(n);
    }
    if (actual) *actual = done;
    return done < count ? macerr::eofErr : macerr::noErr;
  }

  OSErr FSWriteFork(FSIORefNum refNum, uint64_t offset, size_t count, const void* bytes,
                    size_t* actual) override {
    if (actual) *actual = 0;
    int fd = Fd(refNum);
    if (fd < 0) return macerr::rfNumErr;
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) - count) return macerr::posErr;
    size_t done = 0;
    while (done < count) {
      ssize_t n = pwrite(fd, static_cast<const char*>(bytes) + done, count - done,
                         off_t(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (actual) *actual = done;
        return LastError();
      }
      if (n == 0) break;
      done += size_t(n);
    }
    if (actual) *actual = done;
    return macerr::noErr;
  }

  OSErr FSGetForkSize(FSIORefNum refNum, uint64_t* size) override {
    if (size) *size = 0;
    int fd = Fd(refNum);
    if (fd < 0) return macerr::rfNumErr;
    struct stat st;
    if (fstat(fd, &st) != 0) return LastError();
    if (size) *size = uint64_t(st.st_size);
    return macerr::noErr;
  }

  OSErr FSSetForkSize(FSIORefNum refNum, uint64_t size) override {
    int fd = Fd(refNum);
    if (fd < 0) return macerr::rfNumErr;
    if (size > uint64_t(std::numeric_limits<off_t>::max())) return macerr::posErr;
    return ftruncate(fd, off_t(size)) == 0 ? macerr::noErr : LastError();
  }

  OSErr FSAppendFork(FSIORefNum refNum, const void* bytes, size_t count) override {
    int fd = Fd(refNum);
    if (fd < 0) return macerr::rfNumErr;
    if (lseek(fd, 0, SEEK_END) < 0) return LastError();
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
      ssize_t n = write(fd, p, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return LastError();
      }
      p += n;
      count -= size_t(n);
    }
    return macerr::noErr;
  }

  OSErr FSCloseFork(FSIORefNum refNum) override {
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = forks_.find(refNum);
      if (it == forks_.end()) return macerr::rfNumErr;
      fd = it->second;
      forks_.erase(it);
    }
    return close(fd) == 0 ? macerr::noErr : LastError();
  }

  OSErr FlushVol(FSIORefNum refNum) override {
    if (refNum == 0) {
      sync();
      return macerr::noErr;
    }
    int fd = Fd(refNum);
    if (fd < 0) return macerr::rfNumErr;
    return fdatasync(fd) == 0 ? macerr::noErr : LastError();
  }

 private:
  static bool access_ok(const std::string& path, int mode) {
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
  }

  int Fd(FSIORefNum refNum) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = forks_.find(refNum);
    return it == forks_.end() ? -1 : it->second;
  }

  std::mutex mutex_;
  std::map<FSIORefNum, int> forks_;
  FSIORefNum next_ = 0;
};

}  // namespace

FileManager& FileManager::Default() {
  static PosixFileManager* manager = new PosixFileManager;  // lives until exit
  return *manager;
}

OSErr ReadOwnFileAndRemove(const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? macerr::permErr : LastError();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return macerr::permErr;
  }
  OSErr err = macerr::noErr;
  try {
    bytes->resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    close(fd);
    return macerr::memFullErr;
  }
  size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = LastError();
      break;
    }
    if (n == 0) break;  // the file shrank while being read: keep what is there
    done += size_t(n);
  }
  close(fd);
  bytes->resize(done);
  if (err != macerr::noErr) bytes->clear();
  unlink(path.c_str());
  return err;
}

std::string HFSNameToUTF8(const HFSUniStr255& name) {
  size_t length = name.length > 255 ? 255 : name.length;
  std::u16string_view units(reinterpret_cast<const char16_t*>(name.unicode), length);
  std::string out;
  if (unicode::EncodeUTF8(units, &out)) return out;
  std::u16string repaired(units);  // unpaired surrogates become U+FFFD
  for (size_t i = 0; i < repaired.size(); ++i) {
    char16_t c = repaired[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < repaired.size() && repaired[i + 1] >= 0xDC00 &&
        repaired[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      repaired[i] = 0xFFFD;
    }
  }
  unicode::EncodeUTF8(repaired, &out);
  return out;
}

}  // namespace platform
