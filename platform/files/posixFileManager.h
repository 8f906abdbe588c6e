// The Linux implementation of platform::FileManager, split by concern over several files:
// fileManager.cpp (references, data forks), fileSpec.cpp (FSSpecs, catalogue information),
// fileItems.cpp (create, rename, move, delete), finderInfo.cpp, resourceForkFile.cpp (FSpOpenRF),
// trash.cpp (special folders and the trash). Internal to platform/files.
#pragma once

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/files/fileManager.h"
#include "platform/files/volumeTable.h"

namespace platform {

class PosixFileManager final : public FileManager {
 public:
  using FileManager::FSGetCatalogInfo;
  OSErr FSPathMakeRef(const std::string& posixPath, FSRef* ref, bool* isDirectory) override;
  OSErr FSMakeFSRefUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) override;
  OSErr FSCreateFileUnicode(const FSRef& parent, const HFSUniStr255& name, FSRef* ref) override;
  OSErr FSRefMakePath(const FSRef& ref, std::string* path) override;
  OSErr FSGetCatalogInfo(const FSRef& ref, uint32_t which, FSCatalogInfo* info, HFSUniStr255* name,
                         FSSpec* spec, FSRef* parent) override;
  OSErr FSOpenFork(const FSRef& ref, bool forWriting, FSIORefNum* refNum) override;
  OSErr FSReadFork(FSIORefNum refNum, uint64_t offset, size_t count, void* buffer,
                   size_t* actual) override;
  OSErr FSWriteFork(FSIORefNum refNum, uint64_t offset, size_t count, const void* bytes,
                    size_t* actual) override;
  OSErr FSAppendFork(FSIORefNum refNum, const void* bytes, size_t count) override;
  OSErr FSGetForkSize(FSIORefNum refNum, uint64_t* size) override;
  OSErr FSSetForkSize(FSIORefNum refNum, uint64_t size) override;
  OSErr FSCloseFork(FSIORefNum refNum) override;
  OSErr FlushVol(FSIORefNum refNum) override;
  OSErr FSDropForkCache(FSIORefNum refNum, uint64_t offset, uint64_t count) override;
  OSErr FSGetDataForkName(HFSUniStr255* name) override;

  OSErr FSMakeFSSpec(int16_t vRefNum, uint32_t dirID, const uint8_t* name, FSSpec* spec) override;
  OSErr FSpMakeFSRef(const FSSpec& spec, FSRef* ref) override;
  OSErr FSpMakePath(const FSSpec& spec, std::string* path) override;
  OSErr FSSetCatalogInfo(const FSRef& ref, uint32_t which, const FSCatalogInfo& info) override;
  OSErr FSpGetFInfo(const FSSpec& spec, FInfo* info) override;
  OSErr FSpSetFInfo(const FSSpec& spec, const FInfo& info) override;
  OSErr FSpCreate(const FSSpec& spec, uint32_t creator, uint32_t type, int16_t script) override;
  OSErr FSCreateDirectoryUnicode(const FSRef& parent, const HFSUniStr255& name,
                                 FSRef* newRef) override;
  OSErr FSpRename(const FSSpec& spec, const uint8_t* newName) override;
  OSErr FSpCatMove(const FSSpec& item, const FSSpec& dest) override;
  OSErr FSMoveObject(const FSRef& item, const FSRef& destFolder, FSRef* newRef) override;
  OSErr FSpDelete(const FSSpec& spec) override;
  OSErr FSDeleteObject(const FSRef& ref) override;

  OSErr FSGetVolumeInfo(int index, int16_t* vRefNum) override;
  OSErr FSCopyDiskIDForVolume(int16_t vRefNum, std::string* diskID) override;
  OSErr FindFolder(int16_t vRefNum, uint32_t folderType, bool create, int16_t* foundVRefNum,
                   uint32_t* foundDirID) override;
  OSErr FSFindFolder(int16_t vRefNum, uint32_t folderType, bool create, FSRef* found) override;
  OSErr FNNotify(const FSRef& ref, uint32_t message, uint32_t flags) override;

  OSErr FSpOpenRF(const FSSpec& spec, int8_t permission, FSIORefNum* refNum) override;

 private:
  struct Fork {
    int fd = -1;
    std::string resourceForkOf;  // the item whose sidecar receives the bytes on close; "" data fork
    bool writeBack = false;
  };
  // Registers an open descriptor under a new fork reference number (tmfoErr when none is free; the
  // descriptor is then closed).
  OSErr AddFork(const Fork& fork, FSIORefNum* refNum);
  int Fd(FSIORefNum refNum);
  // Moves the item at `from` to `to` (which must not exist), its sidecar along.
  OSErr MoveItem(const std::string& from, const std::string& to);
  // The path the FSSpec names (the item need not exist); *folder the parent folder's path.
  OSErr SpecPath(const FSSpec& spec, std::string* path, std::string* folder = nullptr);
  // The path of folder dirID on volume vRefNum and that volume.
  OSErr FolderPath(int16_t vRefNum, uint32_t dirID, std::string* path, VolumeInfo* volume);
  // FSSpec of the existing item at path (its volume, its parent's ID, its name).
  OSErr SpecOfPath(const std::string& path, const struct stat& st, FSSpec* spec);
  // The path of the trash folder that takes items of this volume (created when asked).
  OSErr TrashFilesFolder(const VolumeInfo& volume, bool create, std::string* path);
  // Files an item into the trash whose "files" folder is filesFolder.
  OSErr MoveIntoTrash(const std::string& itemPath, const std::string& filesFolder,
                      std::string* trashedPath);

  std::mutex mutex_;
  std::map<FSIORefNum, Fork> forks_;
  FSIORefNum next_ = 0;
};

// Helpers shared by the implementation files.
OSErr StatRef(const std::string& path, FSRef* ref, bool* isDirectory);
// The item's path when it still is the item the reference was made for.
OSErr CheckedPath(const FSRef& ref, struct stat* st);
// "folder/leaf" without a doubled slash.
std::string JoinPath(const std::string& folder, const std::string& leaf);
// A name usable as one path component: not empty, ".", "..", and without '/' or NUL.
bool IsPlainName(const std::string& name);
// Writes the bytes of an open resource-fork descriptor into the sidecar of the item at itemPath.
OSErr WriteBackResourceFork(int fd, const std::string& itemPath);
// The sidecar path of an item ("dir/._name").
std::string SidecarOf(const std::string& itemPath);

}  // namespace platform
