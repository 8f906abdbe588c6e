// Item information, aliases, volumes of a disk, folders, renaming and deletion by path.
#include "engines/fileEngine.h"
#include "platform/files/aliasManager.h"
#include "platform/files/resourceFileSpecs.h"
#include "platform/files/volumeTable.h"
#include "support/DUDCoreFunctions.h"
#include "support/myDebug.h"

namespace {

// Only the fields selected by which are filled; callers read no other field of info.
OSErr CatalogInfo(const FSRef& ref, uint32_t which, FSCatalogInfo* info) {
  return platform::Files().FSGetCatalogInfo(ref, which, info, nullptr, nullptr, nullptr);
}

// Reads four bytes as one big-endian value: bytes 54 45 58 54 give 0x54455854 ('TEXT').
uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr uint32_t kAliasType = 0x616c6973;  // 'alis'

}  // namespace

// Any status other than noErr counts as absent, not only a missing item; the reference made is
// thrown away.
bool feItemExists(const FSRef& parent, VSTString name) {
  HFSUniStr255 unicode;
  utMakeHFSStringFromCFString(name, &unicode);
  FSRef found;
  return platform::Files().FSMakeFSRefUnicode(parent, unicode, &found) == macerr::noErr;
}

bool feIsFolder(const FSRef& ref) {
  FSCatalogInfo info;
  return CatalogInfo(ref, kFSCatInfoNodeFlags, &info) == macerr::noErr &&
         (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
}

uint64_t feGetFileDataSize(const FSRef& ref) {
  FSCatalogInfo info;
  return CatalogInfo(ref, kFSCatInfoDataSizes, &info) == macerr::noErr ? info.dataLogicalSize : 0;
}

uint32_t feGetFileModificationDate(const FSRef& ref) {
  FSCatalogInfo info;
  return CatalogInfo(ref, kFSCatInfoContentMod, &info) == macerr::noErr
             ? info.contentModDate.lowSeconds
             : 0;
}

OSStatus feGetFileTypeAndCreator(const FSRef& ref, OSType* type, OSType* creator) {
  // Both outputs are cleared first, so a failed lookup leaves 0 in each one asked for.
  if (type) *type = 0;
  if (creator) *creator = 0;
  FSCatalogInfo info;
  if (OSErr err = CatalogInfo(ref, kFSCatInfoFinderInfo, &info)) return err;
  if (type) *type = Big32(info.finderInfo);
  if (creator) *creator = Big32(info.finderInfo + 4);
  return macerr::noErr;
}

bool feHasCustomIcon(const FSRef& ref) {
  FSCatalogInfo info;
  if (CatalogInfo(ref, kFSCatInfoFinderInfo, &info) != macerr::noErr) return false;
  // Finder flags sit big-endian in bytes 8 and 9 of the Finder information, after type and
  // creator.
  uint16_t flags = uint16_t(info.finderInfo[8] << 8 | info.finderInfo[9]);
  return (flags & kHasCustomIcon) != 0;
}

OSStatus feMakeFileInvisible(FSSpec spec, int flag) {
  FInfo info;
  // Read, change one bit, write back: every other Finder flag keeps its value.
  if (OSErr err = platform::Files().FSpGetFInfo(spec, &info)) return err;
  if (flag == 1) {
    info.fdFlags |= kIsInvisible;
  } else {
    info.fdFlags &= uint16_t(~kIsInvisible);
  }
  return platform::Files().FSpSetFInfo(spec, info);
}

bool feResolveAlias(FSSpec* spec) {
  if (!spec) return false;
  FInfo info;
  if (platform::Files().FSpGetFInfo(*spec, &info) != macerr::noErr || !(info.fdFlags & kIsAlias))
    return false;
  // With a null status, success is judged only by the reference number, -1 meaning the resource
  // fork could not be opened.
  platform::ResFileRefNum file = platform::FSpOpenResFile(*spec, platform::fsCurPerm, nullptr);
  if (file == -1) return false;
  platform::UseResFile(file);
  // The alias file's own record: a record elsewhere in the chain says nothing about this file.
  platform::Handle alias = platform::Get1Resource(kAliasType, 0);
  if (!alias || platform::ResError() != macerr::noErr) {
    platform::CloseResFile(file);
    return false;
  }
  platform::DetachResource(alias);
  // When detaching failed, the handle still belongs to the open file, so it is disposed here only
  // when it was detached.
  bool owned = platform::ResError() == macerr::noErr;
  FSSpec target;
  bool changed = false;
  OSErr err = platform::ResolveAlias(nullptr, alias, &target, &changed);
  if (owned) platform::DisposeHandle(alias);
  platform::CloseResFile(file);
  if (err != macerr::noErr) return false;
  *spec = target;
  return true;
}

int32_t feNumberOfVolumesOnDisk(int16_t volume) {
  platform::FileManager& files = platform::Files();
  std::string diskID;
  if (OSErr err = files.FSCopyDiskIDForVolume(volume, &diskID)) {
    debugAssertFailed(err, "fileEngine", __LINE__);
    return 1;
  }
  // Volumes count as on one disk when the disk parts of their IDs are equal ("disk1" of "disk1s2"),
  // so that disk1 and disk10 stay apart.
  const std::string disk = platform::WholeDiskOf(diskID);
  // An ID with no disk part cannot be matched, so the volume counts as alone.
  if (disk.empty()) return 1;
  int32_t count = 0;
  // Volume indexes run from 1 until FSGetVolumeInfo fails, and the given volume is counted like
  // any other. Example: volumes on disk1s1, disk1s2 and disk10s1, asked for the one on disk1s2,
  // give 2.
  for (int index = 1;; ++index) {
    int16_t other = 0;
    if (files.FSGetVolumeInfo(index, &other) != macerr::noErr) break;
    std::string otherID;
    if (OSErr err = files.FSCopyDiskIDForVolume(other, &otherID)) {
      // A volume whose ID cannot be read ends the scan, and the count so far is returned.
      debugAssertFailed(err, "fileEngine", __LINE__);
      break;
    }
    if (platform::WholeDiskOf(otherID) == disk) ++count;
  }
  return count;
}

OSStatus feCreateFolder(const FSRef& parent, VSTString name, FSRef* out) {
  HFSUniStr255 unicode;
  utMakeHFSStringFromCFString(name, &unicode);
  return platform::Files().FSCreateDirectoryUnicode(parent, unicode, out);
}

OSStatus feRenameFile(FSSpec spec, const uint8_t* newName) {
  return platform::Files().FSpRename(spec, newName);
}

// Same call as feRenameFile; the FSSpec alone decides what is renamed.
OSStatus feRenameFolder(FSSpec spec, const uint8_t* newName) {
  return platform::Files().FSpRename(spec, newName);
}

// Deletes at once, without the trash; a missing item gives FSPathMakeRef's status.
OSStatus feDeleteFileAtPath(const char* path) {
  if (!path) return macerr::paramErr;
  FSRef ref;
  if (OSErr err = platform::Files().FSPathMakeRef(path, &ref, nullptr)) return err;
  return platform::Files().FSDeleteObject(ref);
}
