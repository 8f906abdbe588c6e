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

// The open-fork half: a fork is named by the 16-bit reference number of an open fork, which the caller
// closes. Reads and writes bypass the page cache once done. A read or write that moved fewer bytes
// than asked without the file system reporting an error gives -192 (resNotFound); an error of the
// file system (eofErr for a read past the end, rfNumErr for a reference that is not open) is passed
// through unchanged.

// Reads count bytes at position into buffer.
OSStatus feReadFromFile(FSIORefNum fork, uint64_t position, uint32_t count, void* buffer);
// Writes count bytes from buffer at position.
OSStatus feWriteToFile(FSIORefNum fork, uint64_t position, uint32_t count, const void* buffer);
// Writes count bytes from buffer at the end of the fork.
OSStatus feAppendToFile(FSIORefNum fork, uint32_t count, const void* buffer);
// The fork's logical length into *length.
OSStatus feGetEOF(FSIORefNum fork, uint64_t* length);
// Cuts or extends the fork to length bytes.
OSStatus feSetEOF(FSIORefNum fork, uint64_t length);
