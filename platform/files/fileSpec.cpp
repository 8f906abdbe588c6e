// FSSpecs and catalogue information over the volume table and the node IDs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files/appleDouble.h"
#include "platform/files/nodeIDs.h"
#include "platform/files/posixFileManager.h"

namespace platform {
namespace {

constexpr uint64_t kUnixTo1904 = 2082844800;  // seconds from 1904-01-01 to 1970-01-01 (UTC)
constexpr size_t kMaxSpecName = 63;

std::string Dirname(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool SetSpecName(const std::string& name, FSSpec* spec) {
  if (name.size() > kMaxSpecName) return false;
  std::memset(spec->name, 0, sizeof spec->name);
  spec->name[0] = uint8_t(name.size());
  std::memcpy(spec->name + 1, name.data(), name.size());
  return true;
}

// The absolute path with the folders resolved (symbolic links, "..") but the last component kept.
OSErr ResolvedPath(const std::string& path, std::string* out) {
  if (path == "/") {
    *out = path;
    return macerr::noErr;
  }
  char buffer[PATH_MAX];
  if (!realpath(Dirname(path).c_str(), buffer)) return OSErrFromErrno(errno);
  *out = JoinPath(buffer, Basename(path));
  return macerr::noErr;
}

UTCDateTime DateOf(const struct timespec& t) {
  UTCDateTime d;
  if (t.tv_sec < -int64_t(kUnixTo1904)) return d;  // before 1904: the earliest date there is
  uint64_t seconds = uint64_t(int64_t(t.tv_sec) + int64_t(kUnixTo1904));
  d.highSeconds = uint16_t(seconds >> 32);
  d.lowSeconds = uint32_t(seconds);
  d.fraction = uint16_t((uint64_t(t.tv_nsec) << 16) / 1000000000u);
  return d;
}

}  // namespace

std::string SidecarOf(const std::string& itemPath) { return AppleDoublePathFor(itemPath); }

OSErr PosixFileManager::FolderPath(int16_t vRefNum, uint32_t dirID, std::string* path,
                                   VolumeInfo* volume) {
  VolumeInfo v;
  if (OSErr err = VolumeTable::Shared().VolumeByRefNum(vRefNum, &v)) return err;
  std::string folder;
  if (NodeIDs::Shared().PathOf(v.mountPoint, dirID, &folder) != macerr::noErr)
    return macerr::dirNFErr;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return macerr::dirNFErr;
  *path = folder;
  if (volume) *volume = v;
  return macerr::noErr;
}

OSErr PosixFileManager::SpecPath(const FSSpec& spec, std::string* path, std::string* folder) {
  std::string name = PascalToString(spec.name);
  if (name.size() > kMaxSpecName) return macerr::bdNamErr;
  VolumeInfo v;
  if (spec.parID == 1) {  // the parent of a root folder: the name is the volume's
    if (OSErr err = VolumeTable::Shared().VolumeByRefNum(spec.vRefNum, &v)) return err;
    if (name != v.name) return macerr::fnfErr;
    *path = v.mountPoint;
    if (folder) *folder = Dirname(v.mountPoint);
    return macerr::noErr;
  }
  std::string parent;
  if (OSErr err = FolderPath(spec.vRefNum, spec.parID, &parent, &v)) return err;
  if (name.empty()) {
    *path = parent;
    if (folder) *folder = Dirname(parent);
    return macerr::noErr;
  }
  if (!IsPlainName(name)) return macerr::bdNamErr;
  *path = JoinPath(parent, name);
  if (folder) *folder = parent;
  return macerr::noErr;
}

OSErr PosixFileManager::SpecOfPath(const std::string& path, const struct stat& st, FSSpec* spec) {
  std::string resolved;
  if (OSErr err = ResolvedPath(path, &resolved)) return err;
  VolumeInfo v;
  if (OSErr err =
          VolumeTable::Shared().VolumeOfPath(resolved, major(st.st_dev), minor(st.st_dev), &v))
    return err;
  FSSpec out;
  out.vRefNum = v.vRefNum;
  if (resolved == v.mountPoint) {
    out.parID = 1;
    if (!SetSpecName(v.name, &out)) return macerr::bdNamErr;
  } else {
    std::string parent = Dirname(resolved);
    struct stat pst;
    if (stat(parent.c_str(), &pst) != 0) return OSErrFromErrno(errno);
    out.parID =
        NodeIDs::Shared().IDOf(v.mountPoint, parent, uint64_t(pst.st_dev), uint64_t(pst.st_ino));
    if (!SetSpecName(Basename(resolved), &out)) return macerr::bdNamErr;
  }
  *spec = out;
  return macerr::noErr;
}

OSErr PosixFileManager::FSMakeFSSpec(int16_t vRefNum, uint32_t dirID, const uint8_t* name,
                                     FSSpec* spec) {
  if (!spec) return macerr::paramErr;
  FSSpec asked;
  asked.vRefNum = vRefNum;
  asked.parID = dirID;
  std::string leaf = PascalToString(name);
  if (!SetSpecName(leaf, &asked)) return macerr::bdNamErr;  // longer than 63 bytes: never cut
  std::string path;
  if (OSErr err = SpecPath(asked, &path)) return err;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return OSErrFromErrno(errno);
    *spec = asked;  // an FSSpec of an item that does not exist yet
    return macerr::fnfErr;
  }
  if (leaf.empty() || dirID == 1) return SpecOfPath(path, st, spec);  // the folder itself
  *spec = asked;
  return macerr::noErr;
}

OSErr PosixFileManager::FSpMakePath(const FSSpec& spec, std::string* path) {
  if (!path) return macerr::paramErr;
  return SpecPath(spec, path);
}

OSErr PosixFileManager::FSpMakeFSRef(const FSSpec& spec, FSRef* ref) {
  if (!ref) return macerr::paramErr;
  std::string path;
  if (OSErr err = SpecPath(spec, &path)) return err;
  return StatRef(path, ref, nullptr);
}

OSErr PosixFileManager::FSGetCatalogInfo(const FSRef& ref, uint32_t which, FSCatalogInfo* info,
                                         HFSUniStr255* name, FSSpec* spec, FSRef* parent) {
  struct stat st;
  if (OSErr err = CheckedPath(ref, &st)) return err;
  if (info) {
    *info = FSCatalogInfo();
    info->isDirectory = S_ISDIR(st.st_mode);
    info->nodeFlags = info->isDirectory ? kFSNodeIsDirectoryMask : 0;
    info->userID = st.st_uid;
    info->groupID = st.st_gid;
    info->mode = uint16_t(st.st_mode & 07777);
    info->dataLogicalSize = info->isDirectory ? 0 : uint64_t(st.st_size);
    auto ok = [&](int mode) {
      return faccessat(AT_FDCWD, ref.path.c_str(), mode, AT_EACCESS) == 0;
    };
    uint8_t access = uint8_t((ok(R_OK) ? 0x04 : 0) | (ok(W_OK) ? 0x02 : 0) | (ok(X_OK) ? 0x01 : 0));
    info->userAccess = access;
    // Mac OS privilege bits deny: 0x01 no search, 0x02 no read, 0x04 no changes, 0x80 not owner.
    info->userPrivileges =
        uint8_t(((access & 0x01) ? 0 : 0x01) | ((access & 0x04) ? 0 : 0x02) |
                ((access & 0x02) ? 0 : 0x04) | (st.st_uid == geteuid() ? 0 : 0x80));
    info->contentModDate = DateOf(st.st_mtim);
  }
  std::string resolved;
  if (OSErr err = ResolvedPath(ref.path, &resolved)) return err;
  const bool wantsIDs =
      (which & (kFSCatInfoVolume | kFSCatInfoParentDirID | kFSCatInfoNodeID)) != 0;
  if ((info && wantsIDs) || spec || name) {
    VolumeInfo v;
    if (OSErr err =
            VolumeTable::Shared().VolumeOfPath(resolved, major(st.st_dev), minor(st.st_dev), &v))
      return err;
    FSSpec own;
    if (spec || (info && (which & kFSCatInfoParentDirID))) {
      if (OSErr err = SpecOfPath(resolved, st, &own)) return err;
      if (spec) *spec = own;
    }
    if (info) {
      info->volume = v.vRefNum;
      info->parentDirID = own.parID;
      info->nodeID =
          NodeIDs::Shared().IDOf(v.mountPoint, resolved, uint64_t(st.st_dev), uint64_t(st.st_ino));
    }
    if (name &&
        !UTF8ToHFSName(resolved == v.mountPoint ? v.name : resolved.substr(resolved.rfind('/') + 1),
                       name))
      return macerr::bdNamErr;
  }
  if (info && (which & kFSCatInfoFinderInfo)) {
    AppleDoubleFile sidecar;
    OSErr err = ReadAppleDoubleOf(resolved, &sidecar);
    if (err == macerr::noErr) {
      std::memcpy(info->finderInfo, sidecar.finderInfo.data(), sizeof info->finderInfo);
    } else if (err != macerr::fnfErr) {
      return err;
    }
  }
  if (parent) {
    *parent = FSRef();
    if (resolved != "/") {
      VolumeInfo v;
      bool root = VolumeTable::Shared().VolumeOfPath(resolved, major(st.st_dev), minor(st.st_dev),
                                                     &v) == macerr::noErr &&
                  v.mountPoint == resolved;
      // A volume's root folder has no parent folder: the reference stays empty.
      if (!root) {
        if (OSErr err = StatRef(Dirname(resolved), parent, nullptr)) return err;
      }
    }
  }
  return macerr::noErr;
}

OSErr PosixFileManager::FSGetVolumeInfo(int index, int16_t* vRefNum) {
  VolumeInfo v;
  if (OSErr err = VolumeTable::Shared().VolumeAtIndex(index, &v)) return err;
  if (vRefNum) *vRefNum = v.vRefNum;
  return macerr::noErr;
}

OSErr PosixFileManager::FSCopyDiskIDForVolume(int16_t vRefNum, std::string* diskID) {
  if (!diskID) return macerr::paramErr;
  return VolumeTable::Shared().DiskID(vRefNum, diskID);
}

}  // namespace platform
