// The file engine's state, start-up, paths to references and the open-fork transfers.
#include "engines/fileEngine.h"

#include <cstdlib>
#include <string>

#include "platform/files/resourceManager.h"
#include "platform/text/bundle.h"

HFSUniStr255 forkName;

namespace {

// The process's own resource file, opened once.
platform::ResFileRefNum gAppResources = 0;

// A file engine status for a transfer that moved `actual` of `count` bytes with status `status`.
OSStatus TransferStatus(OSErr status, size_t actual, size_t count) {
  if (status != macerr::noErr) return status;
  return actual < count ? macerr::resNotFound : macerr::noErr;
}

}  // namespace

OSStatus feOpenApplicationResources(const char* forkPath) {
  if (!forkPath) return macerr::paramErr;
  platform::ResFileRefNum refNum = platform::OpenApplicationResourceFile(forkPath);
  if (refNum == -1) return platform::ResError();
  gAppResources = refNum;
  return macerr::noErr;
}

OSStatus feInitialize() {
  OSErr status = platform::Files().FSGetDataForkName(&forkName);
  if (gAppResources == 0) {
    std::string path;
    if (auto own = platform::Bundles().bundleWithIdentifier("com.vistrel.TavloUploader"))
      path = own->pathForResource("TavloUploader", "rsrc");
    if (path.empty())
      path = platform::Bundles().mainBundle()->pathForResource("TavloUploader", "rsrc");
    if (!path.empty()) feOpenApplicationResources(path.c_str());
  }
  return status;
}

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

// Transfers bypass the cache: once done, the pages they touched are dropped (noCacheMask).

OSStatus feReadFromFile(FSIORefNum fork, uint64_t position, uint32_t count, void* buffer) {
  if (count > 0 && !buffer) return macerr::paramErr;
  size_t actual = 0;
  OSErr status = platform::Files().FSReadFork(fork, position, count, buffer, &actual);
  if (actual > 0) platform::Files().FSDropForkCache(fork, position, actual);
  return TransferStatus(status, actual, count);
}

OSStatus feWriteToFile(FSIORefNum fork, uint64_t position, uint32_t count, const void* buffer) {
  if (count > 0 && !buffer) return macerr::paramErr;
  size_t actual = 0;
  OSErr status = platform::Files().FSWriteFork(fork, position, count, buffer, &actual);
  if (actual > 0) platform::Files().FSDropForkCache(fork, position, actual);
  return TransferStatus(status, actual, count);
}

OSStatus feAppendToFile(FSIORefNum fork, uint32_t count, const void* buffer) {
  if (count > 0 && !buffer) return macerr::paramErr;
  OSErr status = platform::Files().FSAppendFork(fork, buffer, count);
  uint64_t end = 0;
  if (status == macerr::noErr && count > 0 &&
      platform::Files().FSGetForkSize(fork, &end) == macerr::noErr && end >= count)
    platform::Files().FSDropForkCache(fork, end - count, count);
  return status;
}

OSStatus feGetEOF(FSIORefNum fork, uint64_t* length) {
  if (!length) return macerr::paramErr;
  return platform::Files().FSGetForkSize(fork, length);
}

OSStatus feSetEOF(FSIORefNum fork, uint64_t length) {
  return platform::Files().FSSetForkSize(fork, length);
}

OSStatus feCopyFileData(FSIORefNum source, uint64_t sourcePosition, uint64_t length,
                        FSIORefNum destination, uint64_t destinationPosition) {
  constexpr uint64_t kChunk = 16777216;  // 16 MiB: the most the copy holds at once
  if (length == 0) return macerr::noErr;
  const uint64_t chunk = length < kChunk ? length : kChunk;
  void* buffer = malloc(size_t(chunk));
  if (!buffer) return macerr::memFullErr;
  uint64_t copied = 0;
  while (copied < length) {
    uint32_t n = uint32_t(length - copied < chunk ? length - copied : chunk);
    OSStatus status = feReadFromFile(source, sourcePosition + copied, n, buffer);
    if (status == macerr::noErr)
      status = feWriteToFile(destination, destinationPosition + copied, n, buffer);
    if (status != macerr::noErr) {
      free(buffer);
      return status;
    }
    copied += n;
  }
  free(buffer);
  return macerr::noErr;
}
