// Special folders: the desktop and the trash in the freedesktop.org Trash layout. The home trash is
// $XDG_DATA_HOME/Trash (default ~/.local/share/Trash) and takes the items of the volume it is on;
// any other volume's items go to $topdir/.Trash/$uid (when an administrator made $topdir/.Trash,
// sticky and not a link) or else $topdir/.Trash-$uid. A trashed item lies in files/ under a name
// that is free there (the number goes before the first dot, as GLib does: "a.2.txt"), with
// info/<name>.trashinfo holding its original path and the deletion date, so that file managers list
// and restore it.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/files/fileURL.h"
#include "platform/files/nodeIDs.h"
#include "platform/files/posixFileManager.h"
#include "platform/system/systemInfo.h"

namespace platform {
namespace {

OSErr LastError() { return OSErrFromErrno(errno); }

std::string HomeTrash() {
  const char* data = getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + "/.local/share/Trash";
}

// Makes the folder (and its parents, mode 0700 for the ones made here) unless it exists as a
// folder.
OSErr MakeFolders(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? macerr::noErr : macerr::dupFNErr;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (OSErr err = MakeFolders(path.substr(0, slash))) return err;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? macerr::noErr : macerr::dupFNErr;
}

// A trash folder with its files/ and info/, made when asked; fnfErr when it is missing otherwise.
OSErr ReadyTrash(const std::string& trash, bool create) {
  for (const char* sub : {"/files", "/info"}) {
    std::string folder = trash + sub;
    struct stat st;
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (!create) return macerr::fnfErr;
    if (OSErr err = MakeFolders(folder)) return err;
  }
  return macerr::noErr;
}

// The nearest existing folder at or above path.
std::string ExistingAncestor(std::string path) {
  struct stat st;
  while (!path.empty() && stat(path.c_str(), &st) != 0) {
    size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash == std::string::npos ? 0 : slash);
  }
  return path;
}

// "name" for the first try, then "name.2", with the number before the first dot ("a.2.txt").
std::string TrashName(const std::string& base, int n) {
  if (n == 1) return base;
  size_t dot = base.find('.');
  if (dot == std::string::npos) return base + "." + std::to_string(n);
  return base.substr(0, dot) + "." + std::to_string(n) + base.substr(dot);
}

std::string Leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Cuts a name to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutName(const std::string& name, size_t max) {
  if (name.size() <= max) return name;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Files one item (not its sidecar) into the trash whose files/ folder is given.
OSErr FileOne(const std::string& itemPath, const std::string& filesFolder, std::string* trashed) {
  const std::string trash = filesFolder.substr(0, filesFolder.rfind('/'));
  // The volume's top folder: above $topdir/.Trash-$uid, or two above $topdir/.Trash/$uid.
  std::string topdir = trash.substr(0, trash.rfind('/'));
  if (topdir.size() >= 7 && topdir.compare(topdir.size() - 7, 7, "/.Trash") == 0)
    topdir.resize(topdir.size() - 7);
  char parent[PATH_MAX];
  std::string folder = itemPath.substr(0, itemPath.rfind('/'));
  if (!realpath(folder.empty() ? "/" : folder.c_str(), parent)) return LastError();
  std::string original = std::string(parent) == "/" ? "/" + Leaf(itemPath)
                                                    : std::string(parent) + "/" + Leaf(itemPath);
  // The home trash keeps absolute paths; a volume's own trash keeps them relative to its top
  // folder, as the layout asks, so that the volume can be mounted elsewhere.
  char homeResolved[PATH_MAX];
  const std::string homeTrash = HomeTrash();
  const bool home =
      !homeTrash.empty() && realpath(homeTrash.c_str(), homeResolved) && trash == homeResolved;
  std::string recorded = original;
  // topdir is "" for the root file system's own trash: paths are then relative to "/".
  if (!home && original.compare(0, topdir.size() + 1, topdir + "/") == 0)
    recorded = original.substr(topdir.size() + 1);
  char date[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string info =
      "[Trash Info]\nPath=" + PercentEscapePath(recorded) + "\nDeletionDate=" + date + "\n";

  // Room for the number and ".trashinfo" within the 255 bytes of a name.
  const std::string base = CutName(Leaf(itemPath), 200);
  for (int n = 1; n < 100000; ++n) {
    std::string name = TrashName(base, n);
    std::string infoPath = trash + "/info/" + name + ".trashinfo";
    // Creating the info file first, exclusively, claims the name against other trashing programs.
    int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LastError();
    }
    bool written = WriteAll(fd, info);
    close(fd);
    if (!written) {
      unlink(infoPath.c_str());
      return macerr::ioErr;
    }
    std::string target = filesFolder + "/" + name;
    if (renameat2(AT_FDCWD, itemPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      if (trashed) *trashed = target;
      NodeIDs::Shared().Moved(itemPath, target);
      return macerr::noErr;
    }
    int err = errno;
    unlink(infoPath.c_str());
    if (err == EEXIST) continue;  // a file without its info: leave it, take the next name
    return err == EXDEV ? macerr::diffVolErr : OSErrFromErrno(err);
  }
  return macerr::dupFNErr;
}

}  // namespace

OSErr PosixFileManager::TrashFilesFolder(const VolumeInfo& volume, bool create, std::string* path) {
  const std::string home = HomeTrash();
  if (!home.empty()) {
    std::string anchor = ExistingAncestor(home);
    struct stat st;
    VolumeInfo homeVolume;
    if (stat(anchor.c_str(), &st) == 0 &&
        VolumeTable::Shared().VolumeOfPath(anchor, major(st.st_dev), minor(st.st_dev),
                                           &homeVolume) == macerr::noErr &&
        homeVolume.vRefNum == volume.vRefNum) {
      if (OSErr err = ReadyTrash(home, create)) return err;
      char resolved[PATH_MAX];
      if (!realpath((home + "/files").c_str(), resolved)) return LastError();
      *path = resolved;
      return macerr::noErr;
    }
  }
  const std::string top = volume.mountPoint == "/" ? "" : volume.mountPoint;
  const std::string uid = std::to_string(geteuid());
  std::string trash;
  struct stat st;
  std::string shared = top + "/.Trash";
  // An administrator's shared trash counts only as a real sticky folder, never through a link.
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    trash = shared + "/" + uid;
    if (ReadyTrash(trash, create) != macerr::noErr) trash.clear();
  }
  if (trash.empty()) {
    trash = top + "/.Trash-" + uid;
    if (lstat(trash.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()))
      return macerr::fnfErr;  // something else has the trash's name: this volume has no trash
    if (OSErr err = ReadyTrash(trash, create)) return err;
  }
  *path = trash + "/files";
  return macerr::noErr;
}

OSErr PosixFileManager::MoveIntoTrash(const std::string& itemPath, const std::string& filesFolder,
                                      std::string* trashedPath) {
  const std::string sidecar = SidecarOf(itemPath);
  if (OSErr err = FileOne(itemPath, filesFolder, trashedPath)) return err;
  // The sidecar is filed as an item of its own, so that restoring brings both back.
  struct stat st;
  if (lstat(sidecar.c_str(), &st) == 0) FileOne(sidecar, filesFolder, nullptr);
  return macerr::noErr;
}

OSErr PosixFileManager::FindFolder(int16_t vRefNum, uint32_t folderType, bool create,
                                   int16_t* foundVRefNum, uint32_t* foundDirID) {
  FSRef folder;
  if (OSErr err = FSFindFolder(vRefNum, folderType, create, &folder)) return err;
  FSCatalogInfo info;
  if (OSErr err = FSGetCatalogInfo(folder, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr,
                                   nullptr, nullptr))
    return err;
  if (foundVRefNum) *foundVRefNum = info.volume;
  if (foundDirID) *foundDirID = info.nodeID;
  return macerr::noErr;
}

OSErr PosixFileManager::FSFindFolder(int16_t vRefNum, uint32_t folderType, bool create,
                                     FSRef* found) {
  if (!found) return macerr::paramErr;
  *found = FSRef();
  std::string path;
  if (folderType == kDesktopFolderType) {
    path = System().DesktopFolder();
    if (path.empty()) return macerr::fnfErr;
  } else if (folderType == kTrashFolderType) {
    VolumeInfo volume;
    if (vRefNum == kUserDomain || vRefNum == kOnSystemDisk) {
      std::string home = HomeTrash();
      if (home.empty()) return macerr::fnfErr;
      if (OSErr err = ReadyTrash(home, create)) return err;
      path = home + "/files";
    } else {
      if (OSErr err = VolumeTable::Shared().VolumeByRefNum(vRefNum, &volume)) return err;
      if (OSErr err = TrashFilesFolder(volume, create, &path)) return err;
    }
  } else {
    return macerr::fnfErr;
  }
  return StatRef(path, found, nullptr);
}

}  // namespace platform
