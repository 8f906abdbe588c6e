// fileEngine: the shared modules' status-returning layer over the file system. Items are reached by
// file-system references (FSRef, platform/files/fileManager.h): a reference names one existing item by its
// path and its identity, so later opens, sizes and names reach that same item or fail with fnfErr.
//
// Results are 16-bit file system status codes widened to 32 bits, passed through unchanged, plus the
// engine's own (-108 memFullErr when a working buffer cannot be allocated).
// Thread safety: no state; callers run one operation on a reference at a time.
#pragma once

#include <cstdint>

#include "platform/files/fileManager.h"
#include "support/stringEngine.h"

// Makes a reference to the existing item at a POSIX path (a string handle; a relative path is taken
// from the working folder). 0 when made; -108 when the UTF-8 buffer cannot be allocated; otherwise the
// file system's code (-43 for a missing item, -120 when a folder on the way is missing), and *ref is
// then left unusable (cleared).
OSStatus feMakeFSRefFromPath(VSTString path, FSRef* ref);
