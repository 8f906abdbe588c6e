// The Resource Manager's calls that take a FSSpec, over its path-based core
// (resourceManager.h): the FSSpec is turned into a path by the File Manager first.
// Thread safety: as the Resource Manager (one thread at a time).
#pragma once

#include "platform/files/fileManager.h"
#include "platform/files/resourceManager.h"

namespace platform {

// Gives the file an empty resource fork, creating it when missing (CreateResFileAtPath). Returns
// the status, which is also ResError() after any call the Resource Manager made; an FSSpec
// that names no usable path (bdNamErr, dirNFErr, nsvErr) is returned without a Resource Manager
// call.
OSErr FSpCreateResFile(const FSSpec& spec, uint32_t creator, uint32_t type, int16_t scriptTag);

// Opens the file's resource fork as a resource file (OpenResFileAtPath): its reference number, or
// -1. *status (may be null) receives ResError() of that call, or the File Manager's status when the
// FSSpec names no usable path (then no Resource Manager call is made).
ResFileRefNum FSpOpenResFile(const FSSpec& spec, int8_t permission, OSErr* status);

}  // namespace platform
