/*
 * Maps file references and fork I/O onto POSIX paths and descriptors. StatRef records a
 * reference's path and its (device, inode) identity, and CheckedPath re-stats that path before
 * each later use, so a path that now names another item fails with fnfErr. An open fork is an
 * entry in `forks_`, guarded by `mutex_`: AddFork hands out its number, Fd looks up its descriptor
 * for each read or write, and FSCloseFork removes it, writes a resource fork back if the entry
 * says so, and closes it. The remaining functions convert names between HFSUniStr255, Pascal
 * strings and UTF-8.
 */
#include "platform/files/fileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <new>

#include "platform/files/posixFileManager.h"
#include "platform/text/uniString.h"

namespace platform {
namespace {

OSErr LastError() { return OSErrFromErrno(errno); }

// A name that may go into a path: not empty, not "." or "..", no '/' and no NUL.
bool ChildPath(const FSRef& parent, const HFSUniStr255& name, std::string* path) {
  std::string leaf = HFSNameToUTF8(name);
  if (!IsPlainName(leaf)) return false;
  *path = JoinPath(parent.path, leaf);
  return true;
}

}  // namespace

// stat follows symbolic links, so the identity recorded is the target's, while `path` is kept as
// given. On failure `ref` is left untouched.
OSErr StatRef(const std::string& path, FSRef* ref, bool* isDirectory) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  ref->path = path;
  ref->device = uint64_t(st.st_dev);
  ref->inode = uint64_t(st.st_ino);
  if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
  return macerr::noErr;
}

// For example, if another file was renamed over `ref.path`, the path still exists but its inode
// differs, so this returns fnfErr. A default FSRef has an empty path and gets paramErr.
OSErr CheckedPath(const FSRef& ref, struct stat* st) {
  if (ref.path.empty()) return macerr::paramErr;
  if (stat(ref.path.c_str(), st) != 0) return LastError();
  if (uint64_t(st->st_dev) != ref.device || uint64_t(st->st_ino) != ref.inode)
    return macerr::fnfErr;
  return macerr::noErr;
}

// "/" + "a" gives "/a", "/x" + "a" gives "/x/a", and an empty folder also gives "/a".
std::string JoinPath(const std::string& folder, const std::string& leaf) {
  if (!folder.empty() && folder.back() == '/') return folder + leaf;
  return folder + "/" + leaf;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A relative path is only prefixed with the working folder, not normalised: "a/../b" becomes
// "<cwd>/a/../b", and that string becomes the reference's path.
OSErr PosixFileManager::FSPathMakeRef(const std::string& posixPath, FSRef* ref, bool* isDirectory) {
  if (posixPath.empty() || !ref) return macerr::paramErr;
  std::string absolute = posixPath;
  if (posixPath[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return LastError();
    absolute = std::string(cwd) + "/" + posixPath;
  }
  return StatRef(absolute, ref, isDirectory);
}

namespace {

// The path of `name` inside the folder `parent`: dirNFErr when parent is no folder, bdNamErr for a
// name that cannot be one component of a path.
OSErr ChildOfFolder(const FSRef& parent, const HFSUniStr255& name, std::string* path) {
  struct stat st;
  if (OSErr err = CheckedPath(parent, &st)) return err;
  if (!S_ISDIR(st.st_mode)) return macerr::dirNFErr;
  return ChildPath(parent, name, path) ? macerr::noErr : macerr::bdNamErr;
}

}  // namespace

OSErr PosixFileManager::FSMakeFSRefUnicode(const FSRef& parent, const HFSUniStr255& name,
                                           FSRef* ref) {
  std::string path;
  if (OSErr err = ChildOfFolder(parent, name, &path)) return err;
  return StatRef(path, ref, nullptr);
}

OSErr PosixFileManager::FSCreateFileUnicode(const FSRef& parent, const HFSUniStr255& name,
                                            FSRef* ref) {
  std::string path;
  if (OSErr err = ChildOfFolder(parent, name, &path)) return err;
  // O_EXCL makes an existing name fail with EEXIST, and O_NOFOLLOW keeps a symbolic link in its
  // place from being followed.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return LastError();
  close(fd);
  return StatRef(path, ref, nullptr);
}

OSErr PosixFileManager::FSRefMakePath(const FSRef& ref, std::string* path) {
  struct stat st;
  if (OSErr err = CheckedPath(ref, &st)) return err;
  *path = ref.path;
  return macerr::noErr;
}

OSErr PosixFileManager::FSOpenFork(const FSRef& ref, bool forWriting, FSIORefNum* refNum) {
  // Zeroed first, so every failure leaves 0, which is never a valid fork number.
  if (!refNum) return macerr::paramErr;
  *refNum = 0;
  struct stat st;
  if (OSErr err = CheckedPath(ref, &st)) return err;
  if (S_ISDIR(st.st_mode)) return macerr::notAFileErr;
  int fd = open(ref.path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LastError();
  // A data fork has no resource file behind it and nothing to write back on close.
  return AddFork(Fork{fd, "", false}, refNum);
}

// AddFork owns `fork.fd` from here on: it either stores it or closes it.
OSErr PosixFileManager::AddFork(const Fork& fork, FSIORefNum* refNum) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Forks take 1..0x3FFF; resource files take 0x4000 and up (resourceManager.h).
  for (int tries = 0; tries < 0x3FFF; ++tries) {
    // Numbers are handed out round-robin after the last one given, wrapping 0x3FFF to 1. The
    // 0x3FFF tries visit each of 1..0x3FFF exactly once before the table counts as full.
    next_ = FSIORefNum(next_ >= 0x3FFF ? 1 : next_ + 1);
    if (!forks_.count(next_)) {
      forks_[next_] = fork;
      *refNum = next_;
      return macerr::noErr;
    }
  }
  close(fork.fd);
  return macerr::tmfoErr;
}

OSErr PosixFileManager::FSReadFork(FSIORefNum refNum, uint64_t offset, size_t count, void* buffer,
                                   size_t* actual) {
  if (actual) *actual = 0;
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  // An offset that off_t cannot hold lies past any end of file, so it reads nothing and reports
  // eofErr.
  if (offset > uint64_t(std::numeric_limits<off_t>::max())) return macerr::eofErr;
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, static_cast<char*>(buffer) + done, count - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (actual) *actual = done;
      return LastError();
    }
    // pread returns 0 at end of file. The loop then stops, and the short count below becomes
    // eofErr with *actual holding the bytes that were read.
    if (n == 0) break;
    done += size_t(n);
  }
  if (actual) *actual = done;
  return done < count ? macerr::eofErr : macerr::noErr;
}

OSErr PosixFileManager::FSWriteFork(FSIORefNum refNum, uint64_t offset, size_t count,
                                    const void* bytes, size_t* actual) {
  if (actual) *actual = 0;
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  // Written as a subtraction so that offset + count cannot overflow. For example, offset = max -
  // 10 with count = 20 is rejected.
  if (offset > uint64_t(std::numeric_limits<off_t>::max()) - count) return macerr::posErr;
  size_t done = 0;
  while (done < count) {
    ssize_t n =
        pwrite(fd, static_cast<const char*>(bytes) + done, count - done, off_t(offset + done));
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

OSErr PosixFileManager::FSGetForkSize(FSIORefNum refNum, uint64_t* size) {
  if (size) *size = 0;
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  if (size) *size = uint64_t(st.st_size);
  return macerr::noErr;
}

OSErr PosixFileManager::FSSetForkSize(FSIORefNum refNum, uint64_t size) {
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  if (size > uint64_t(std::numeric_limits<off_t>::max())) return macerr::posErr;
  return ftruncate(fd, off_t(size)) == 0 ? macerr::noErr : LastError();
}

OSErr PosixFileManager::FSAppendFork(FSIORefNum refNum, const void* bytes, size_t count) {
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  // Appending through a descriptor with O_APPEND puts every write at the end as one step, so two
  // writers appending to one file never overwrite each other's bytes.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return LastError();
  if (!(flags & O_APPEND) && fcntl(fd, F_SETFL, flags | O_APPEND) != 0) return LastError();
  OSErr err = macerr::noErr;
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    // write may write only part of the buffer, so the loop continues from where it stopped. Bytes
    // written before an error stay in the file.
    ssize_t n = write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = LastError();
      break;
    }
    p += n;
    count -= size_t(n);
  }
  // Positional writes (pwrite) ignore the offset under O_APPEND on Linux: clear it again.
  if (!(flags & O_APPEND)) fcntl(fd, F_SETFL, flags);
  return err;
}

// The entry is removed under the lock before the write-back and close, so Fd in another thread
// cannot return this descriptor once it is being closed. The slow I/O runs outside the lock.
OSErr PosixFileManager::FSCloseFork(FSIORefNum refNum) {
  Fork fork;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = forks_.find(refNum);
    if (it == forks_.end()) return macerr::rfNumErr;
    fork = it->second;
    forks_.erase(it);
  }
  OSErr err = macerr::noErr;
  if (fork.writeBack) err = WriteBackResourceFork(fork.fd, fork.resourceForkOf);
  // A close failure is reported only when the write-back succeeded, so the first error wins.
  if (close(fork.fd) != 0 && err == macerr::noErr) err = LastError();
  return err;
}

OSErr PosixFileManager::FlushVol(FSIORefNum refNum) {
  if (refNum == 0) {
    // 0 means every file system. sync has no failure status, so this is always noErr.
    sync();
    return macerr::noErr;
  }
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  // fdatasync writes the file's data and the metadata needed to read it back, such as its size.
  return fdatasync(fd) == 0 ? macerr::noErr : LastError();
}

OSErr PosixFileManager::FSDropForkCache(FSIORefNum refNum, uint64_t offset, uint64_t count) {
  int fd = Fd(refNum);
  if (fd < 0) return macerr::rfNumErr;
  // An offset past anything off_t can address has no cached pages, so there is nothing to drop.
  if (offset > uint64_t(std::numeric_limits<off_t>::max())) return macerr::noErr;
  uint64_t room = uint64_t(std::numeric_limits<off_t>::max()) - offset;
  // count is clamped so that offset + length fits off_t. A count of 0 is passed through, and
  // posix_fadvise reads a length of 0 as "to the end of the file".
  int rc =
      posix_fadvise(fd, off_t(offset), off_t(count > room ? room : count), POSIX_FADV_DONTNEED);
  // posix_fadvise returns its error number instead of setting errno, so rc is mapped directly.
  return OSErrFromErrno(rc);
}

OSErr PosixFileManager::FSGetDataForkName(HFSUniStr255* name) {
  if (!name) return macerr::paramErr;
  *name = HFSUniStr255();  // the data fork is the file itself: its name is empty
  return macerr::noErr;
}

OSErr PosixFileManager::FNNotify(const FSRef& ref, uint32_t, uint32_t) {
  struct stat st;
  return CheckedPath(ref, &st);
}

int PosixFileManager::Fd(FSIORefNum refNum) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = forks_.find(refNum);
  return it == forks_.end() ? -1 : it->second.fd;
}

FileManager& FileManager::Default() {
  // Never deleted, so no destructor runs while other code may still use it at exit.
  static PosixFileManager* manager = new PosixFileManager;  // lives until exit
  return *manager;
}


bool UTF8ToHFSName(const std::string& utf8, HFSUniStr255* name) {
  *name = HFSUniStr255();
  std::u16string units;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // Characters outside the Basic Multilingual Plane take two code units each, so the 255 limit
  // counts UTF-16 units, not characters.
  if (!unicode::DecodeUTF8(bytes, utf8.size(), &units) || units.size() > 255) return false;
  name->length = uint16_t(units.size());
  for (size_t i = 0; i < units.size(); ++i) name->unicode[i] = units[i];
  return true;
}

std::string PascalToString(const uint8_t* pascal) {
  if (!pascal) return {};
  // The first byte is the length, so at most 255 name bytes follow it.
  return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

std::string HFSNameToUTF8(const HFSUniStr255& name) {
  // A length above 255 would read past `unicode`, so it is clamped.
  size_t length = name.length > 255 ? 255 : name.length;
  std::u16string_view units(reinterpret_cast<const char16_t*>(name.unicode), length);
  std::string out;
  if (unicode::EncodeUTF8(units, &out)) return out;
  std::u16string repaired(units);  // unpaired surrogates become U+FFFD
  for (size_t i = 0; i < repaired.size(); ++i) {
    char16_t c = repaired[i];
    // A high surrogate directly followed by a low one is a valid pair, and both are skipped. For
    // example, D83D DE00 is kept, while a lone D83D or DE00 becomes FFFD.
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
