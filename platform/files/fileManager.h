// The File Manager in place of Carbon's: references to existing items, creation of files in a folder,
// 16-bit fork reference numbers over POSIX file descriptors, catalogue information, and volume flush.
// Every failure is a Mac OS status code (errno mapped by platform::OSErrFromErrno).
//
// An FSRef names an existing item by its absolute path and its identity (device, inode): operations on
// a reference whose path now names another item, or nothing, fail with fnfErr.
// Thread safety: all calls may be made from any thread; a fork must not be used by two threads at once.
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

// The parts of an item's catalogue information that the shared modules read.
struct FSCatalogInfo {
  uint16_t nodeFlags = 0;       // 0x10 for a folder
  uint8_t userPrivileges = 0;   // denying bits: 0x01 no search, 0x02 no read, 0x04 no changes, 0x80 not owner
  uint32_t userID = 0;
  uint32_t groupID = 0;
  uint8_t userAccess = 0;       // rwx of the caller as bits 4 (read), 2 (write), 1 (search/execute)
  uint16_t mode = 0;            // POSIX permission bits
  uint64_t dataLogicalSize = 0; // file size in bytes
  bool isDirectory = false;
};

namespace platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Reference to the existing item at a POSIX path (relative paths are taken from the working folder).
  virtual OSErr FSPathMakeRef(const std::string& posixPath, FSRef* ref, bool* isDirectory) = 0;
  // Reference to the existing item `name` inside folder `parent`; fnfErr when missing.
  virtual OSErr FSMakeFSRefUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) = 0;
  // Creates the empty file `name` in `parent` (dupFNErr when it exists) and returns its reference.
  virtual OSErr FSCreateFileUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) = 0;
  // The item's current POSIX path (fnfErr when the item is gone or was replaced).
  virtual OSErr FSRefMakePath(const FSRef& ref, std::string* path) = 0;
  virtual OSErr FSGetCatalogInfo(const FSRef& ref, FSCatalogInfo* info) = 0;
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
  OSErr FSRefMakePath(const FSRef& r, std::string* p) override { return target_->FSRefMakePath(r, p); }
  OSErr FSGetCatalogInfo(const FSRef& r, FSCatalogInfo* i) override {
    return target_->FSGetCatalogInfo(r, i);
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

 protected:
  FileManager* target_;
};

// Reads the whole regular file at `path` into *bytes and then removes it, for a file this process
// had another program write into a shared folder: a symbolic link is never followed, and a file
// that is not a regular file owned by the effective user is neither read nor removed (permErr).
// Other failures give the file system's code; *bytes is then empty.
OSErr ReadOwnFileAndRemove(const std::string& path, std::vector<uint8_t>* bytes);

// UTF-8 form of an HFS name (bad surrogates become U+FFFD); "" for length 0.
std::string HFSNameToUTF8(const HFSUniStr255& name);

}  // namespace platform
