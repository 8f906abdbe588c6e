// Creating, renaming, moving and deleting items; an item's "._name" sidecar always goes along.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files/nodeIDs.h"
#include "platform/files/posixFileManager.h"

namespace platform {
namespace {

OSErr LastError() { return OSErrFromErrno(errno); }

// A move's errno as a status: a different file system, a folder into itself, a taken name.
OSErr MoveError(int err) {
  // EXDEV comes from a rename across file systems. EINVAL comes from moving a folder into itself,
  // and ENOTEMPTY or EEXIST come from a taken target name.
  switch (err) {
    case EXDEV: return macerr::diffVolErr;
    case EINVAL: return macerr::badMovErr;
    case ENOTEMPTY: case EEXIST: return macerr::dupFNErr;
    default: return OSErrFromErrno(err);
  }
}

// Renames without replacing an existing item.
int RenameNoReplace(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE the existence check and the rename happen as one step, failing with
  // EEXIST when `to` is taken.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // ENOSYS means the kernel lacks renameat2. EINVAL is treated as an unsupported flag only when
  // `to` is absent; with `to` present it is returned and MoveError reports it as badMovErr.
  if (errno != ENOSYS && !(errno == EINVAL && access(to.c_str(), F_OK) != 0)) return errno;
  // A file system without RENAME_NOREPLACE: check, then rename.
  struct stat st;
  // lstat counts a dangling symbolic link at `to` as a taken name.
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Without a '/', rfind gives npos, and npos + 1 wraps to 0, giving the whole string. "/a/b.txt"
// gives "b.txt".
std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

OSErr DeletePath(const std::string& path) {
  struct stat st;
  // lstat makes a symbolic link to a folder get unlinked rather than treated as that folder.
  if (lstat(path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) {
    // POSIX lets rmdir report a non-empty folder as ENOTEMPTY or EEXIST, so both map to fBsyErr.
    if (rmdir(path.c_str()) != 0)
      return (errno == ENOTEMPTY || errno == EEXIST) ? macerr::fBsyErr : LastError();
  } else if (unlink(path.c_str()) != 0) {
    return LastError();
  }
  // The sidecar is removed only after its item is gone, so a failed delete keeps both.
  unlink(SidecarOf(path).c_str());  // gone with its item; none is fine
  return macerr::noErr;
}

}  // namespace

OSErr PosixFileManager::MoveItem(const std::string& from, const std::string& to) {
  // Only identical strings count as the same place. Other spellings of one path go on to the
  // rename.
  if (from == to) return macerr::noErr;
  if (int err = RenameNoReplace(from, to)) return MoveError(err);
  const std::string oldSidecar = SidecarOf(from);
  struct stat st;
  // The sidecar moves only once the item has moved. rename replaces any sidecar already left at
  // the new name.
  if (lstat(oldSidecar.c_str(), &st) == 0 && rename(oldSidecar.c_str(), SidecarOf(to).c_str()) != 0) {
    // The sidecar could not follow: put the item back so that the two stay together.
    int err = errno;
    rename(to.c_str(), from.c_str());
    return OSErrFromErrno(err);
  }
  // NodeIDs learns the new path only after the item and its sidecar have both moved.
  NodeIDs::Shared().Moved(from, to);
  return macerr::noErr;
}

OSErr PosixFileManager::FSpCreate(const FSSpec& spec, uint32_t creator, uint32_t type, int16_t) {
  std::string path;
  if (OSErr err = SpecPath(spec, &path)) return err;
  // SpecPath's errors come first. Then an empty name, or parID 1 (the parent of a volume root),
  // cannot name a file to create.
  if (spec.name[0] == 0 || spec.parID == 1) return macerr::bdNamErr;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return LastError();
  close(fd);
  // With no type and no creator there is no Finder information to store, so no sidecar is written.
  if (type == 0 && creator == 0) return macerr::noErr;
  FInfo info;
  info.fdType = type;
  info.fdCreator = creator;
  OSErr err = FSpSetFInfo(spec, info);
  if (err != macerr::noErr) unlink(path.c_str());  // no half-made file
  return err;
}

OSErr PosixFileManager::FSCreateDirectoryUnicode(const FSRef& parent, const HFSUniStr255& name,
                                                 FSRef* newRef) {
  struct stat st;
  // CheckedPath rejects a parent reference whose path now names another item.
  if (OSErr err = CheckedPath(parent, &st)) return err;
  if (!S_ISDIR(st.st_mode)) return macerr::dirNFErr;
  std::string leaf = HFSNameToUTF8(name);
  if (!IsPlainName(leaf)) return macerr::bdNamErr;
  std::string path = JoinPath(parent.path, leaf);
  // mkdir fails with EEXIST when the name is taken by anything, including a file.
  if (mkdir(path.c_str(), 0777) != 0) return LastError();
  FSRef made;
  if (OSErr err = StatRef(path, &made, nullptr)) return err;
  if (newRef) *newRef = made;
  return macerr::noErr;
}

OSErr PosixFileManager::FSpRename(const FSSpec& spec, const uint8_t* newName) {
  std::string path, folder;
  if (OSErr err = SpecPath(spec, &path, &folder)) return err;
  std::string leaf = PascalToString(newName);
  if (!IsPlainName(leaf)) return macerr::bdNamErr;
  struct stat st;
  // The item must exist before MoveItem, so a missing source reports its own errno.
  if (lstat(path.c_str(), &st) != 0) return LastError();
  return MoveItem(path, JoinPath(folder, leaf));
}

OSErr PosixFileManager::FSpCatMove(const FSSpec& item, const FSSpec& dest) {
  std::string from, folder;
  if (OSErr err = SpecPath(item, &from)) return err;
  if (OSErr err = SpecPath(dest, &folder)) return err;
  FSRef itemRef, folderRef;
  if (OSErr err = StatRef(from, &itemRef, nullptr)) return err;
  bool isDir = false;
  // A missing destination is reported as a missing folder.
  if (OSErr err = StatRef(folder, &folderRef, &isDir)) return err == macerr::fnfErr ? macerr::dirNFErr : err;
  if (!isDir) return macerr::dirNFErr;
  return FSMoveObject(itemRef, folderRef, nullptr);
}

OSErr PosixFileManager::FSMoveObject(const FSRef& item, const FSRef& destFolder, FSRef* newRef) {
  struct stat st, dst;
  if (OSErr err = CheckedPath(item, &st)) return err;
  if (OSErr err = CheckedPath(destFolder, &dst)) return err;
  if (!S_ISDIR(dst.st_mode)) return macerr::dirNFErr;
  // Different devices are rejected before any rename is tried.
  if (st.st_dev != dst.st_dev) return macerr::diffVolErr;
  char resolved[PATH_MAX];
  // Resolving symbolic links gives the exact string that is compared with the trash folder below
  // and joined to the leaf.
  if (!realpath(destFolder.path.c_str(), resolved)) return LastError();
  // A move into the trash folder of the item's volume files it there with its trash information.
  VolumeInfo volume;
  std::string trash;
  std::string to;
  if (VolumeTable::Shared().VolumeOfPath(resolved, major(dst.st_dev), minor(dst.st_dev), &volume) ==
          macerr::noErr &&
      TrashFilesFolder(volume, false, &trash) == macerr::noErr && trash == resolved) {
    if (OSErr err = MoveIntoTrash(item.path, trash, &to)) return err;
  } else {
    to = JoinPath(resolved, Leaf(item.path));
    if (OSErr err = MoveItem(item.path, to)) return err;
  }
  if (newRef) return StatRef(to, newRef, nullptr);
  return macerr::noErr;
}

OSErr PosixFileManager::FSpDelete(const FSSpec& spec) {
  std::string path;
  if (OSErr err = SpecPath(spec, &path)) return err;
  return DeletePath(path);
}

OSErr PosixFileManager::FSDeleteObject(const FSRef& ref) {
  struct stat st;
  // The reference must still name the same item, so an item swapped in at its path is never
  // deleted.
  if (OSErr err = CheckedPath(ref, &st)) return err;
  return DeletePath(ref.path);
}

}  // namespace platform
