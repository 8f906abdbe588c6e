// The File Manager in place of Carbon's: references to existing items, FSSpecs over the
// volume table and directory IDs, creation, renaming, moving and deletion of items, 16-bit fork
// reference numbers over POSIX file descriptors (the data fork is the file, the resource fork lives
// in the AppleDouble "._name" sidecar), Finder information, catalogue information, the trash and
// the desktop folder, disk IDs and volume flush. docs/file-manager.md describes the design. Every
// failure is a Mac OS status code (errno mapped by platform::OSErrFromErrno).
//
// An FSRef names an existing item by its absolute path and its identity (device, inode): operations
// on a reference whose path now names another item, or nothing, fail with fnfErr. An FSSpec names
// an item (which need not exist) by volume reference number, parent directory ID and a UTF-8 name
// of at most 63 bytes; each volume's root folder has ID 2 (fsRtDirID), other folders get IDs that
// stay theirs for the life of the process (platform/files/nodeIDs.h). Moving, renaming and deleting
// an item through this layer takes its "._name" sidecar along. Thread safety: all calls may be made
// from any thread; a fork must not be used by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/macErrors.h"
#include "platform/system/registry.h"

using FSIORefNum = int16_t;

// The file system's fixed-size name record: 16-bit length, up to 255 UTF-16 code units.
struct HFSUniStr255 {
  uint16_t length = 0;
  uint16_t unicode[255] = {};
};

struct FSRef {
  std::string path;     // absolute POSIX path when the reference was made
  uint64_t device = 0;  // identity of the item
  uint64_t inode = 0;
};

// FSSpec: volume, parent directory ID and a Pascal-string name (length byte, <= 63
// bytes).
struct FSSpec {
  int16_t vRefNum = 0;
  uint32_t parID = 0;
  uint8_t name[64] = {};
};

// Finder information of a file: the first 16 bytes of its Finder info, in host byte order.
struct FInfo {
  uint32_t fdType = 0;
  uint32_t fdCreator = 0;
  uint16_t fdFlags = 0;
  int16_t fdLocationV = 0;
  int16_t fdLocationH = 0;
  int16_t fdFldr = 0;
};

// Seconds since 1 January 1904 UTC (48 bits) and a 1/65536 fraction.
struct UTCDateTime {
  uint16_t highSeconds = 0;
  uint32_t lowSeconds = 0;
  uint16_t fraction = 0;
};

// Which parts of FSCatalogInfo a caller asks for (the Carbon bit values).
enum : uint32_t {
  kFSCatInfoNone = 0,
  kFSCatInfoNodeFlags = 0x00000002,
  kFSCatInfoVolume = 0x00000004,
  kFSCatInfoParentDirID = 0x00000008,
  kFSCatInfoNodeID = 0x00000010,
  kFSCatInfoContentMod = 0x00000040,
  kFSCatInfoPermissions = 0x00000400,
  kFSCatInfoFinderInfo = 0x00000800,
  kFSCatInfoDataSizes = 0x00004000,
};

constexpr uint32_t fsRtDirID = 2;  // every volume's root folder
constexpr uint16_t kFSNodeIsDirectoryMask = 0x10;
constexpr uint16_t kIsInvisible = 0x4000;  // Finder flags
constexpr uint16_t kIsAlias = 0x8000;
constexpr uint16_t kHasCustomIcon = 0x0400;
constexpr uint32_t kTrashFolderType = 0x74727368;    // 'trsh'
constexpr uint32_t kDesktopFolderType = 0x6465736B;  // 'desk'
constexpr int16_t kUserDomain = -32763;
constexpr int16_t kOnSystemDisk = -32768;
constexpr uint32_t kFNDirectoryModifiedMessage = 1;

namespace macerr {
constexpr OSErr diffVolErr = -1303;  // a move between two volumes
constexpr OSErr badMovErr = -122;    // a folder moved into itself or its own sub-folder
}  // namespace macerr

// The parts of an item's catalogue information that the shared modules read.
struct FSCatalogInfo {
  uint16_t nodeFlags = 0;  // 0x10 for a folder
  uint8_t userPrivileges =
      0;  // denying bits: 0x01 no search, 0x02 no read, 0x04 no changes, 0x80 not owner
  uint32_t userID = 0;
  uint32_t groupID = 0;
  uint8_t userAccess = 0;  // rwx of the caller as bits 4 (read), 2 (write), 1 (search/execute)
  uint16_t mode = 0;       // POSIX permission bits
  uint64_t dataLogicalSize = 0;  // file size in bytes
  bool isDirectory = false;
  // Filled only when asked for (the bits above); the rest are always filled.
  int16_t volume = 0;           // kFSCatInfoVolume
  uint32_t parentDirID = 0;     // kFSCatInfoParentDirID (1 for a volume's root)
  uint32_t nodeID = 0;          // kFSCatInfoNodeID (2 for a volume's root)
  UTCDateTime contentModDate;   // kFSCatInfoContentMod: the data's modification time
  uint8_t finderInfo[16] = {};  // kFSCatInfoFinderInfo: type, creator, flags, ... (big-endian)
};

namespace platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Reference to the existing item at a POSIX path (relative paths are taken from the working
  // folder).
  virtual OSErr FSPathMakeRef(const std::string& posixPath, FSRef* ref, bool* isDirectory) = 0;
  // Reference to the existing item `name` inside folder `parent`; fnfErr when missing.
  virtual OSErr FSMakeFSRefUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) = 0;
  // Creates the empty file `name` in `parent` (dupFNErr when it exists) and returns its reference.
  virtual OSErr FSCreateFileUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) = 0;
  // The item's current POSIX path (fnfErr when the item is gone or was replaced).
  virtual OSErr FSRefMakePath(const FSRef& ref, std::string* path) = 0;
  // The catalogue information `which` asks for, and optionally the item's name, FSSpec
  // and parent folder (each pointer may be null).
  virtual OSErr FSGetCatalogInfo(const FSRef& ref, uint32_t which, FSCatalogInfo* info,
                                 HFSUniStr255* name, FSSpec* spec, FSRef* parent) = 0;
  // Everything but the volume, IDs, dates and Finder information.
  OSErr FSGetCatalogInfo(const FSRef& ref, FSCatalogInfo* info) {
    return FSGetCatalogInfo(ref, kFSCatInfoNone, info, nullptr, nullptr, nullptr);
  }
  // Opens the data fork of a file; refNum receives a reference number in 1..0x3FFF (resource files
  // of the Resource Manager have their own numbers above).
  virtual OSErr FSOpenFork(const FSRef& ref, bool forWriting, FSIORefNum* refNum) = 0;
  virtual OSErr FSReadFork(FSIORefNum refNum, uint64_t offset, size_t count, void* buffer,
                           size_t* actual) = 0;
  // Writes count bytes at offset; *actual (when given) receives the bytes written.
  virtual OSErr FSWriteFork(FSIORefNum refNum, uint64_t offset, size_t count, const void* bytes,
                            size_t* actual) = 0;
  // Appends count bytes at the end of the fork.
  virtual OSErr FSAppendFork(FSIORefNum refNum, const void* bytes, size_t count) = 0;
  // Logical length of the fork.
  virtual OSErr FSGetForkSize(FSIORefNum refNum, uint64_t* size) = 0;
  // Cuts or extends the fork to `size` bytes.
  virtual OSErr FSSetForkSize(FSIORefNum refNum, uint64_t size) = 0;
  virtual OSErr FSCloseFork(FSIORefNum refNum) = 0;
  // Writes the buffers of the file behind refNum (or all file systems for 0) to disk.
  virtual OSErr FlushVol(FSIORefNum refNum) = 0;
  // Drops the cached pages of [offset, offset + count) of an open fork (count 0: to the end), for
  // transfers that bypass the cache; pages still being written stay until they are on disk.
  virtual OSErr FSDropForkCache(FSIORefNum refNum, uint64_t offset, uint64_t count) = 0;
  // The name of the data fork (empty: the data fork is the file itself).
  virtual OSErr FSGetDataForkName(HFSUniStr255* name) = 0;

  // ---- FSSpecs and items ----
  // FSSpec of `name` (Pascal string; null or empty: the folder dirID itself) in folder dirID
  // of volume vRefNum. 0 when the item exists; fnfErr when only the folder exists (*spec is still
  // made); nsvErr, dirNFErr, or bdNamErr for a name over 63 bytes or with '/' or NUL.
  virtual OSErr FSMakeFSSpec(int16_t vRefNum, uint32_t dirID, const uint8_t* name,
                             FSSpec* spec) = 0;
  // The POSIX path an FSSpec names (the item need not exist, its folder must).
  virtual OSErr FSpMakePath(const FSSpec& spec, std::string* path) = 0;
  // Reference of the existing item an FSSpec names (an empty name: the folder parID itself).
  virtual OSErr FSpMakeFSRef(const FSSpec& spec, FSRef* ref) = 0;
  // Sets catalogue information of an existing item; only kFSCatInfoFinderInfo (the first 16 bytes
  // of its Finder information, kept in its sidecar) can be set, other bits are paramErr.
  virtual OSErr FSSetCatalogInfo(const FSRef& ref, uint32_t which, const FSCatalogInfo& info) = 0;
  // Finder information from the item's sidecar (zeros when it has none).
  virtual OSErr FSpGetFInfo(const FSSpec& spec, FInfo* info) = 0;
  // Writes the Finder information into the item's sidecar (kept with its resource fork).
  virtual OSErr FSpSetFInfo(const FSSpec& spec, const FInfo& info) = 0;
  // Creates an empty file with that type and creator; dupFNErr when the name exists.
  virtual OSErr FSpCreate(const FSSpec& spec, uint32_t creator, uint32_t type, int16_t script) = 0;
  // Creates a folder `name` in `parent`; dupFNErr when the name exists.
  virtual OSErr FSCreateDirectoryUnicode(const FSRef& parent, const HFSUniStr255& name,
                                         FSRef* newRef) = 0;
  // Renames an item in its folder (newName a Pascal string); dupFNErr when the new name exists.
  virtual OSErr FSpRename(const FSSpec& spec, const uint8_t* newName) = 0;
  // Moves an item into the folder `dest` names, keeping its name; diffVolErr across volumes. A move
  // into a trash folder (FindFolder kTrashFolderType) files it there as the trash layout wants.
  virtual OSErr FSpCatMove(const FSSpec& item, const FSSpec& dest) = 0;
  virtual OSErr FSMoveObject(const FSRef& item, const FSRef& destFolder, FSRef* newRef) = 0;
  // Deletes a file or an empty folder (fBsyErr for one that is not empty).
  virtual OSErr FSpDelete(const FSSpec& spec) = 0;
  virtual OSErr FSDeleteObject(const FSRef& ref) = 0;

  // ---- Volumes and special folders ----
  // The index-th mounted volume (from 1); nsvErr past the last.
  virtual OSErr FSGetVolumeInfo(int index, int16_t* vRefNum) = 0;
  // The disk ID of a volume ("disk1s2"; see platform/files/volumeTable.h).
  virtual OSErr FSCopyDiskIDForVolume(int16_t vRefNum, std::string* diskID) = 0;
  // A special folder: kTrashFolderType for a volume (the freedesktop.org trash that holds that
  // volume's items; vRefNum kUserDomain or kOnSystemDisk for the home trash) or kDesktopFolderType.
  // With create the folder is made when missing. fnfErr when there is none.
  virtual OSErr FindFolder(int16_t vRefNum, uint32_t folderType, bool create, int16_t* foundVRefNum,
                           uint32_t* foundDirID) = 0;
  virtual OSErr FSFindFolder(int16_t vRefNum, uint32_t folderType, bool create, FSRef* found) = 0;
  // Announces a change to a folder; nothing listens on this system, so it only checks the
  // reference.
  virtual OSErr FNNotify(const FSRef& ref, uint32_t message, uint32_t flags) = 0;

  // ---- Resource forks ----
  // Opens the resource fork of a file (its bytes in the sidecar) as a fork reference number (with
  // the permissions of platform/files/resourceManager.h; fsRdPerm read-only, any other read-write):
  // reads, writes, lengths work as on a data fork; closing a fork opened for writing writes the
  // bytes back into the sidecar. fnfErr when the file is missing.
  virtual OSErr FSpOpenRF(const FSSpec& spec, int8_t permission, FSIORefNum* refNum) = 0;

  static FileManager& Default();
};

inline FileManager& Files() { return Registry<FileManager>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class FileManagerWrapper : public FileManager {
 public:
  explicit FileManagerWrapper(FileManager* target) : target_(target) {}
  OSErr FSPathMakeRef(const std::string& p, FSRef* r, bool* d) override {
    return target_->FSPathMakeRef(p, r, d);
  }
  OSErr FSMakeFSRefUnicode(const FSRef& p, const HFSUniStr255& n, FSRef* r) override {
    return target_->FSMakeFSRefUnicode(p, n, r);
  }
  OSErr FSCreateFileUnicode(const FSRef& p, const HFSUniStr255& n, FSRef* r) override {
    return target_->FSCreateFileUnicode(p, n, r);
  }
  OSErr FSRefMakePath(const FSRef& r, std::string* p) override {
    return target_->FSRefMakePath(r, p);
  }
  using FileManager::FSGetCatalogInfo;
  OSErr FSGetCatalogInfo(const FSRef& r, uint32_t w, FSCatalogInfo* i, HFSUniStr255* n, FSSpec* s,
                         FSRef* p) override {
    return target_->FSGetCatalogInfo(r, w, i, n, s, p);
  }
  OSErr FSOpenFork(const FSRef& r, bool w, FSIORefNum* n) override {
    return target_->FSOpenFork(r, w, n);
  }
  OSErr FSReadFork(FSIORefNum n, uint64_t o, size_t c, void* b, size_t* a) override {
    return target_->FSReadFork(n, o, c, b, a);
  }
  OSErr FSWriteFork(FSIORefNum n, uint64_t o, size_t c, const void* b, size_t* a) override {
    return target_->FSWriteFork(n, o, c, b, a);
  }
  OSErr FSAppendFork(FSIORefNum n, const void* b, size_t c) override {
    return target_->FSAppendFork(n, b, c);
  }
  OSErr FSGetForkSize(FSIORefNum n, uint64_t* s) override { return target_->FSGetForkSize(n, s); }
  OSErr FSSetForkSize(FSIORefNum n, uint64_t s) override { return target_->FSSetForkSize(n, s); }
  OSErr FSCloseFork(FSIORefNum n) override { return target_->FSCloseFork(n); }
  OSErr FlushVol(FSIORefNum n) override { return target_->FlushVol(n); }
  OSErr FSDropForkCache(FSIORefNum n, uint64_t o, uint64_t c) override {
    return target_->FSDropForkCache(n, o, c);
  }
  OSErr FSGetDataForkName(HFSUniStr255* n) override { return target_->FSGetDataForkName(n); }
  OSErr FSMakeFSSpec(int16_t v, uint32_t d, const uint8_t* n, FSSpec* s) override {
    return target_->FSMakeFSSpec(v, d, n, s);
  }
  OSErr FSpMakeFSRef(const FSSpec& s, FSRef* r) override { return target_->FSpMakeFSRef(s, r); }
  OSErr FSpMakePath(const FSSpec& s, std::string* p) override { return target_->FSpMakePath(s, p); }
  OSErr FSSetCatalogInfo(const FSRef& r, uint32_t w, const FSCatalogInfo& i) override {
    return target_->FSSetCatalogInfo(r, w, i);
  }
  OSErr FSpGetFInfo(const FSSpec& s, FInfo* i) override { return target_->FSpGetFInfo(s, i); }
  OSErr FSpSetFInfo(const FSSpec& s, const FInfo& i) override { return target_->FSpSetFInfo(s, i); }
  OSErr FSpCreate(const FSSpec& s, uint32_t c, uint32_t t, int16_t sc) override {
    return target_->FSpCreate(s, c, t, sc);
  }
  OSErr FSCreateDirectoryUnicode(const FSRef& p, const HFSUniStr255& n, FSRef* r) override {
    return target_->FSCreateDirectoryUnicode(p, n, r);
  }
  OSErr FSpRename(const FSSpec& s, const uint8_t* n) override { return target_->FSpRename(s, n); }
  OSErr FSpCatMove(const FSSpec& i, const FSSpec& d) override { return target_->FSpCatMove(i, d); }
  OSErr FSMoveObject(const FSRef& i, const FSRef& d, FSRef* r) override {
    return target_->FSMoveObject(i, d, r);
  }
  OSErr FSpDelete(const FSSpec& s) override { return target_->FSpDelete(s); }
  OSErr FSDeleteObject(const FSRef& r) override { return target_->FSDeleteObject(r); }
  OSErr FSGetVolumeInfo(int i, int16_t* v) override { return target_->FSGetVolumeInfo(i, v); }
  OSErr FSCopyDiskIDForVolume(int16_t v, std::string* d) override {
    return target_->FSCopyDiskIDForVolume(v, d);
  }
  OSErr FindFolder(int16_t v, uint32_t t, bool c, int16_t* fv, uint32_t* fd) override {
    return target_->FindFolder(v, t, c, fv, fd);
  }
  OSErr FSFindFolder(int16_t v, uint32_t t, bool c, FSRef* r) override {
    return target_->FSFindFolder(v, t, c, r);
  }
  OSErr FNNotify(const FSRef& r, uint32_t m, uint32_t f) override {
    return target_->FNNotify(r, m, f);
  }
  OSErr FSpOpenRF(const FSSpec& s, int8_t p, FSIORefNum* n) override {
    return target_->FSpOpenRF(s, p, n);
  }

 protected:
  FileManager* target_;
};

// UTF-8 form of an HFS name (bad surrogates become U+FFFD); "" for length 0.
std::string HFSNameToUTF8(const HFSUniStr255& name);
// HFS name of UTF-8 text; false (and *name empty) when it is longer than 255 code units.
bool UTF8ToHFSName(const std::string& utf8, HFSUniStr255* name);
// The name bytes of a Pascal string ("" for null).
std::string PascalToString(const uint8_t* pascal);

}  // namespace platform
