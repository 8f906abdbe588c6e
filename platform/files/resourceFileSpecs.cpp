/*
 * Converts each FSSpec to a path through the File Manager and passes it to the path-based Resource
 * Manager calls; a path failure returns early.
 */
#include "platform/files/resourceFileSpecs.h"

#include <string>

namespace platform {

OSErr FSpCreateResFile(const FSSpec& spec, uint32_t creator, uint32_t type, int16_t) {
  std::string path;
  if (OSErr err = Files().FSpMakePath(spec, &path)) return err;
  // An empty Pascal name (length byte 0) is refused here, and the script tag is ignored.
  if (spec.name[0] == 0) return macerr::bdNamErr;
  return CreateResFileAtPath(path, creator, type);
}

ResFileRefNum FSpOpenResFile(const FSSpec& spec, int8_t permission, OSErr* status) {
  std::string path;
  if (OSErr err = Files().FSpMakePath(spec, &path)) {
    if (status) *status = err;
    return -1;
  }
  ResFileRefNum refNum = OpenResFileAtPath(path, permission);
  if (status) *status = ResError();
  return refNum;
}

}  // namespace platform
