// The Resource Manager over item paths, in the classic model: open resource files form the resource
// chain, most recently opened first and the application's own resource file at the bottom; one of
// them is the current resource file; GetResource searches the chain from the current file down,
// Get1Resource the current file alone. Each call leaves its status for ResError.
//
// Storage. An item's resource fork lives in its AppleDouble sidecar "._name" (appleDouble.h), in the
// classic resource-fork format (resourceFork.h). A file opened for writing is written back when it
// is closed, atomically, keeping the sidecar's Finder information and other entries as they are
// then. The application's own resources are a plain file whose bytes are the fork itself
// (resources/TavloUploader.rsrc, opened at start-up with OpenApplicationResourceFile): it ships
// with the program and is never written.
//
// Reference numbers of resource files are 0x4000..0x7FFF; the File Manager hands out data-fork
// reference numbers below 0x4000 (fileManager.cpp), so the two never meet.
//
// Handles. A Handle points to resource data (a byte vector). GetResource and Get1Resource return a
// handle owned by its resource file: the same handle for the same resource until ReleaseResource,
// or CloseResFile of its file, frees it (the caller must not delete or DisposeHandle it). After
// DetachResource the caller owns the handle and frees it with DisposeHandle, or gives it to
// AddResource, which makes it a resource of the current file (owned by that file again). NewHandle
// makes a handle the caller owns. As on Mac OS: ReleaseResource leaves a changed (added) resource
// alone and DetachResource refuses one (resAttrErr), so that an addition is never lost before its
// file is closed. AddResource does not check that the ID is free (a second resource of the same
// type and ID is stored; lookups find the first).
//
// Thread safety: none. The chain and the current file are process-wide state, as on Mac OS; one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/resourceFork.h"
#include "platform/system/macErrors.h"

namespace platform {

using ResFileRefNum = int16_t;
using ResType = uint32_t;  // four characters, big-endian ('vers' is 0x76657273)
using ResID = int16_t;
using Handle = std::vector<uint8_t>*;

// Open permissions (the File Manager's values).
constexpr int8_t fsCurPerm = 0;     // read-write when the sidecar can be written, else read-only
constexpr int8_t fsRdPerm = 1;      // read-only
constexpr int8_t fsWrPerm = 2;      // read-write
constexpr int8_t fsRdWrPerm = 3;    // read-write
constexpr int8_t fsRdWrShPerm = 4;  // read-write

constexpr ResFileRefNum kFirstResFileRefNum = 0x4000;
constexpr ResFileRefNum kLastResFileRefNum = 0x7FFF;

// Statuses of the Resource Manager besides those of the codecs (kMapReadErr, kAddResFailed).
constexpr OSErr kResFNotFound = -193;  // resFNotFound: no open resource file with that number
constexpr OSErr kResAttrErr = -198;    // resAttrErr: the resource's attributes forbid the operation
// resNotFound (-192, macerr::resNotFound): no such resource, or a handle that is not a resource.

// Opens the resource fork of the item at `path` (a file or folder), puts it at the top of the chain
// and makes it current. Returns its reference number, or -1 with ResError: fnfErr when the item is
// missing, eofErr when it has no resource fork (no sidecar, or none or an empty one in it, as Mac OS
// answers for a fork of length 0), kMapReadErr when the sidecar or the fork in it is damaged, the
// file system's status when the sidecar cannot be read or (for write permissions) its folder is not
// writable, paramErr for an unknown permission. A fork already open gives its reference number
// again, with its first permission, and does not become current.
ResFileRefNum OpenResFileAtPath(const std::string& path, int8_t permission);

// Gives the item at `path` an empty resource fork, creating the item (an empty file) when it is
// missing. The type and creator go into its Finder information when the item is new or has none
// (both 0); existing ones are kept. Returns the status, also left for ResError: dupFNErr when the
// item already has a non-empty resource fork, kMapReadErr when its "._name" is not an AppleDouble
// file (it is left alone), dirNFErr for a missing folder, else the file system's status. An item
// created here is removed again when its sidecar cannot be written.
OSErr CreateResFileAtPath(const std::string& path, uint32_t creator, uint32_t type);

// Opens the plain resource-fork file at `forkPath` read-only at the bottom of the chain (current
// when nothing else is open). Returns its reference number or -1 with ResError: fnfErr, eofErr for
// an empty file, kMapReadErr for a damaged fork.
ResFileRefNum OpenApplicationResourceFile(const std::string& forkPath);

// Writes the file's changes when it was opened for writing, frees its resource handles and takes
// it off the chain; when it was current, the next file down the chain (else the bottom one)
// becomes current. kResFNotFound for an unknown number. When the changes cannot be written the
// file stays open and unchanged in memory, with the status in ResError (nothing is lost; closing
// again retries); when the item itself is gone, the changes are dropped and ResError is fnfErr.
void CloseResFile(ResFileRefNum refNum);

// Makes an open file current (0: the bottom of the chain); kResFNotFound leaves the current file.
void UseResFile(ResFileRefNum refNum);
// The current file's reference number; 0 when no resource file is open.
ResFileRefNum CurResFile();

// The resource of that type and ID from the current file down the chain (GetResource) or in the
// current file only (Get1Resource); null with resNotFound when there is none.
Handle GetResource(ResType type, ResID id);
Handle Get1Resource(ResType type, ResID id);

// Hands a resource's handle to the caller (see Handles). resNotFound for a handle that is not a
// resource, kResAttrErr for a changed one.
void DetachResource(Handle resource);

// Makes the caller's handle resource (type, id, name) of the current file, which then owns it.
// kAddResFailed when the handle is null or already a resource, the current file is missing or
// read-only, the name is longer than 255 bytes, or the fork would exceed its format's limits.
void AddResource(Handle data, ResType type, ResID id, const std::string& name);

// Frees a resource's data; its handle is invalid afterwards. resNotFound for a handle that is not a
// resource; a changed resource is left as it is (noErr).
void ReleaseResource(Handle resource);

// A zero-filled handle of `size` bytes, owned by the caller.
Handle NewHandle(size_t size);
// Frees a handle the caller owns. nilHandleErr for null; paramErr (nothing freed) for a handle
// that still belongs to a resource file. Does not change ResError.
OSErr DisposeHandle(Handle handle);

// The status of the last Resource Manager call.
OSErr ResError();

// The open resource files from the top of the chain to the bottom (for diagnostics and tests).
std::vector<ResFileRefNum> ResFileChain();

}  // namespace platform
