// csGetCheckSum: MD5 of a file's data fork, window by window (see checkSum.h).
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "engines/fileEngine.h"
#include "support/checkSum.h"
#include "support/guardedMapping.h"
#include "support/md5Digest.h"
#include "support/myDebug.h"

namespace {

// Assertion entries of this module carry its source name and fixed line numbers.
constexpr char kLogSource[] = "checkSum";
// Line number written with kLogSource in the assertion entry for a failed mapping, whatever line
// the call is on.
constexpr int32_t kMapFailedLine = 77;

// Adapts Md5Digest::Update to the consumer signature; it runs under the mapping guard, so a fault
// inside it ends in kCsFileShrank and the half-fed digest is dropped.
void FeedDigest(void* digest, const uint8_t* bytes, size_t count) {
  static_cast<Md5Digest*>(digest)->Update(bytes, count);
}

// Closes the descriptor on every way out.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

OSStatus csGetCheckSum(FSRef file, Checksum* sum, CSProgressProc progress, void* argument) {
  if (!sum) return macerr::paramErr;
  std::string path;
  if (const OSErr err = platform::Files().FSRefMakePath(file, &path); err != macerr::noErr) {
    return err;
  }
  const uint64_t size = feGetFileDataSize(file);
  Md5Digest digest;
  if (!digest.ok()) return kCsDigestUnavailable;
  FileDescriptor file_fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file_fd.fd < 0) return kCsOpenFailed;

  // Only the last window is shorter: a size of two windows plus r bytes is mapped as two full
  // windows and then r bytes, so each offset stays a multiple of kCsWindowSize. A size of 0
  // finishes the digest of no bytes.
  uint64_t window = kCsWindowSize;
  uint64_t processed = 0;
  uint64_t offset = 0;
  while (processed < size) {
    if (size - processed < window) window = size - processed;
    if (window == 0) break;
    int sysError = 0;
    const int status =
        MapWindowAndConsume(file_fd.fd, offset, size_t(window), FeedDigest, &digest, &sysError);
    if (status == kMappedWindowMapFailed) {
      debugAssertFailed(int16_t(sysError), kLogSource, kMapFailedLine);
      return kCsMapFailed;
    }
    if (status == kMappedWindowShrank) return kCsFileShrank;
    offset += window;
    processed += window;
    // Progress is reported after each window except the last one.
    if (progress && processed != size) progress(argument);
  }
  if (!digest.Finish(sum)) return kCsDigestUnavailable;
  return 0;
}
