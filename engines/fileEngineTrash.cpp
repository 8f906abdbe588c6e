// Removing items: into their volume's trash, deleted only where that cannot be done.
#include "engines/fileEngine.h"

OSStatus feDeleteFile(FSSpec spec) {
  platform::FileManager& files = platform::Files();
  int16_t trashVolume = 0;
  uint32_t trashDirID = 0;
  FSSpec trash;
  // Each step runs only when the one before succeeded; the first failure, including a failed move,
  // deletes the file instead.
  OSErr err = files.FindFolder(spec.vRefNum, kTrashFolderType, true, &trashVolume, &trashDirID);
  if (err == macerr::noErr) err = files.FSMakeFSSpec(trashVolume, trashDirID, nullptr, &trash);
  if (err == macerr::noErr) err = files.FSpCatMove(spec, trash);
  if (err != macerr::noErr) return files.FSpDelete(spec);
  FSRef folder;
  // Tells observers that the trash folder changed; if its reference cannot be made, this is
  // skipped and noErr is still returned.
  if (files.FSpMakeFSRef(trash, &folder) == macerr::noErr)
    files.FNNotify(folder, kFNDirectoryModifiedMessage, 0);
  return macerr::noErr;
}

namespace {

OSStatus MoveToTrash(const FSRef& ref, bool deleteWithoutTrash) {
  platform::FileManager& files = platform::Files();
  FSCatalogInfo info;
  int16_t volume = 0;
  // volume stays 0 when the item's volume cannot be read, and that 0 is passed to FSFindFolder.
  if (files.FSGetCatalogInfo(ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) ==
      macerr::noErr)
    volume = info.volume;
  FSRef trash;
  if (OSErr err = files.FSFindFolder(volume, kTrashFolderType, true, &trash)) {
    return deleteWithoutTrash ? files.FSDeleteObject(ref) : err;
  }
  // A failed move deletes the item whatever deleteWithoutTrash says.
  if (files.FSMoveObject(ref, trash, nullptr) == macerr::noErr) return macerr::noErr;
  return files.FSDeleteObject(ref);
}

}  // namespace

OSStatus feMoveFileToTrash(const FSRef& ref) { return MoveToTrash(ref, false); }

OSStatus feMoveFolderToTrash(const FSRef& ref) { return MoveToTrash(ref, true); }
