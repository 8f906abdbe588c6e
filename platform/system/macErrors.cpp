/*
 * Translates POSIX errno values into the file system's status codes, with several errno values
 * sharing one code, e.g. ENOSPC and EDQUOT both giving dskFulErr.
 */
#include "platform/system/macErrors.h"

#include <cerrno>

namespace platform {

OSErr OSErrFromErrno(int err) {
  switch (err) {
    case 0: return macerr::noErr;
    case ENOENT: return macerr::fnfErr;
    case ENOTDIR: return macerr::dirNFErr;
    case EEXIST: return macerr::dupFNErr;
    case EACCES: return macerr::afpAccessDenied;
    case EPERM: return macerr::permErr;
    case EROFS: return macerr::wPrErr;
    case ENOSPC: case EDQUOT: return macerr::dskFulErr;
    case EMFILE: case ENFILE: return macerr::tmfoErr;
    case ENAMETOOLONG: return macerr::bdNamErr;
    case EINVAL: return macerr::paramErr;
    case EBADF: return macerr::rfNumErr;
    case ENOMEM: return macerr::memFullErr;
    case EBUSY: case ETXTBSY: return macerr::fBsyErr;
    case EISDIR: return macerr::notAFileErr;
    // Any value not listed, including negative values, falls back to the generic I/O error.
    default: return macerr::ioErr;
  }
}

}  // namespace platform
