// The resource fork of a file as an open fork: its bytes are copied from the sidecar into an anonymous
// memory file, so that reads, writes and lengths work as on a data fork; closing a fork opened for
// writing puts the bytes back into the sidecar. A fork opened read-only is sealed against changes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/files/appleDouble.h"
#include "platform/files/posixFileManager.h"
#include "platform/files/resourceManager.h"

namespace platform {
namespace {

OSErr LastError() { return OSErrFromErrno(errno); }

bool WriteAllAt(int fd, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, bytes + done, size - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

OSErr PosixFileManager::FSpOpenRF(const FSSpec& spec, int8_t permission, FSIORefNum* refNum) {
  if (!refNum) return macerr::paramErr;
  *refNum = 0;
  std::string path;
  if (OSErr err = SpecPath(spec, &path)) return err;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return macerr::notAFileErr;
  AppleDoubleFile sidecar;
  OSErr err = ReadAppleDoubleOf(path, &sidecar);
  if (err != macerr::noErr && err != macerr::fnfErr) return err;
  const std::vector<uint8_t>& bytes = sidecar.resourceFork;
  int fd = memfd_create("resource fork", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return LastError();
  if (!WriteAllAt(fd, bytes.data(), bytes.size())) {
    close(fd);
    return macerr::ioErr;
  }
  const bool writable = permission != fsRdPerm;
  if (!writable && fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    close(fd);
    return LastError();
  }
  return AddFork(Fork{fd, path, writable}, refNum);
}

OSErr WriteBackResourceFork(int fd, const std::string& itemPath) {
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  AppleDoubleFile sidecar;
  OSErr err = ReadAppleDoubleOf(itemPath, &sidecar);
  if (err == macerr::fnfErr) {
    sidecar = AppleDoubleFile();
  } else if (err != macerr::noErr) {
    return err;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    return macerr::memFullErr;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    done += size_t(n);
  }
  bytes.resize(done);
  // A fork that stayed empty and was not there before is not made.
  if (bytes.empty() && !sidecar.hasResourceFork) return macerr::noErr;
  sidecar.resourceFork = std::move(bytes);
  sidecar.hasResourceFork = true;
  return WriteAppleDoubleOf(itemPath, sidecar);
}

}  // namespace platform
