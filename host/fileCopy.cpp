#include "host/fileCopy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

bool CopyFileBytes(int inFd, int outFd, const std::string& what, std::string* error) {
  if (ioctl(outFd, FICLONE, inFd) == 0) return true;
  // copy_file_range moves the bytes in the kernel; file systems (or kernels) that cannot do it for
  // this pair say so before any byte is copied, and the plain loop below takes over.
  off_t inOffset = 0, outOffset = 0;
  for (;;) {
    const ssize_t n = copy_file_range(inFd, &inOffset, outFd, &outOffset, size_t(1) << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (inOffset == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF))
      break;
    *error = "cannot copy " + what + ": " + strerror(errno);
    return false;
  }
  // The offsets above were explicit: both files are still at their start.
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    ssize_t got = read(inFd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read " + what + ": " + strerror(errno);
      return false;
    }
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(outFd, buffer.data() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        *error = "cannot write " + what + ": " + strerror(errno);
        return false;
      }
      done += put;
    }
  }
}

}  // namespace host
