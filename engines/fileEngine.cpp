#include "engines/fileEngine.h"

#include <cstdlib>
#include <string>

OSStatus feMakeFSRefFromPath(VSTString path, FSRef* ref) {
  if (!ref) return macerr::paramErr;
  *ref = FSRef();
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
