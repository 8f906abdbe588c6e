#include "engines/fileEngine.h"

#include <cstdlib>
#include <string>

OSStatus feMakeFSRefFromPath(VSTString path, FSRef* ref) {
  if (!ref) return macerr::paramErr;
  *ref = FSRef();
  // A U+0000 would end the path early and name another item.
  if (VSTStringCountCharAppearances(path, 0) > 0) return macerr::paramErr;
  // A zero-filled buffer two bytes longer than the UTF-8 form, so it always ends with a NUL.
  VSTIndex size = VSTStringGetUTF8Size(path);
  auto* buffer = static_cast<char*>(calloc(static_cast<size_t>(size) + 2, 1));
  if (!buffer) return macerr::memFullErr;
  VSTIndex count = 0;
  VSTStringCopyToUTF8(path, buffer, &count);
  OSErr status = platform::Files().FSPathMakeRef(std::string(buffer), ref, nullptr);
  free(buffer);
  if (status != macerr::noErr) *ref = FSRef();
  return status;
}

namespace {

// A file engine status for a transfer that moved `actual` of `count` bytes with status `status`.
OSStatus TransferStatus(OSErr status, size_t actual, size_t count) {
  if (status != macerr::noErr) return status;
  return actual < count ? macerr::resNotFound : macerr::noErr;
}

}  // namespace

OSStatus feReadFromFile(FSIORefNum fork, uint64_t position, uint32_t count, void* buffer) {
  if (count > 0 && !buffer) return macerr::paramErr;
  size_t actual = 0;
  OSErr status = platform::Files().FSReadFork(fork, position, count, buffer, &actual);
  return TransferStatus(status, actual, count);
}

OSStatus feWriteToFile(FSIORefNum fork, uint64_t position, uint32_t count, const void* buffer) {
  if (count > 0 && !buffer) return macerr::paramErr;
  size_t actual = 0;
  OSErr status = platform::Files().FSWriteFork(fork, position, count, buffer, &actual);
  return TransferStatus(status, actual, count);
}

OSStatus feAppendToFile(FSIORefNum fork, uint32_t count, const void* buffer) {
  if (count > 0 && !buffer) return macerr::paramErr;
  return platform::Files().FSAppendFork(fork, buffer, count);
}

OSStatus feGetEOF(FSIORefNum fork, uint64_t* length) {
  if (!length) return macerr::paramErr;
  return platform::Files().FSGetForkSize(fork, length);
}

OSStatus feSetEOF(FSIORefNum fork, uint64_t length) {
  return platform::Files().FSSetForkSize(fork, length);
}
