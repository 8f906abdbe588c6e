/*
 * Resolves an alias record to an FSSpec by trying, in order, absolute paths built from its extra
 * fields and then every volume whose name matches the record's, looking up the file name in the
 * record's parent directory ID; the first candidate that exists wins.
 */
#include "platform/files/aliasManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/aliasRecord.h"
#include "platform/files/volumeTable.h"

namespace platform {
namespace {

// True with *spec set only when the path names an item the File Manager can find; an empty path is
// refused before any call.
bool SpecOfExisting(const std::string& path, FSSpec* spec) {
  FSRef ref;
  if (path.empty() || Files().FSPathMakeRef(path, &ref, nullptr) != macerr::noErr) return false;
  return Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) ==
         macerr::noErr;
}

}  // namespace

OSErr ResolveAlias(const FSSpec*, Handle alias, FSSpec* target, bool* wasChanged) {
  if (wasChanged) *wasChanged = false;
  if (!alias || !target) return macerr::paramErr;
  AliasRecordInfo info;
  if (OSErr err = ParseAliasRecord(alias->data(), alias->size(), &info)) return err;

  std::vector<std::string> candidates;
  if (!info.posixPath.empty() && info.posixPath[0] == '/') candidates.push_back(info.posixPath);
  if (!info.volumeRelativePath.empty() && info.volumeRelativePath[0] == '/' &&
      !info.posixPath.empty()) {
    std::string mount = info.volumeRelativePath;
    if (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    // Joins mount point and path: "/Volumes/Disk/" trimmed to "/Volumes/Disk" plus "Docs/a.txt"
    // gives "/Volumes/Disk/Docs/a.txt"; a mount of "/" gives just "/Docs/a.txt".
    std::string rest = info.posixPath[0] == '/' ? info.posixPath : "/" + info.posixPath;
    candidates.push_back(mount == "/" ? rest : mount + rest);
  }
  for (const std::string& path : candidates) {
    if (SpecOfExisting(path, target)) return macerr::noErr;
  }
  // The volume by name, then the file in its parent folder.
  if (!info.fileName.empty() && info.fileName.size() <= 63) {
    uint8_t name[64] = {};
    // Length-prefixed name for FSMakeFSSpec; the 63-byte limit keeps the length byte plus the text
    // within the 64-byte buffer.
    name[0] = uint8_t(info.fileName.size());
    std::copy(info.fileName.begin(), info.fileName.end(), name + 1);
    // Indices start at 1 and end at the first error; several volumes may share a name, so each one
    // is tried until one holds the file.
    for (int index = 1;; ++index) {
      VolumeInfo volume;
      if (VolumeTable::Shared().VolumeAtIndex(index, &volume) != macerr::noErr) break;
      if (volume.name != info.volumeName) continue;
      FSSpec spec;
      if (Files().FSMakeFSSpec(volume.vRefNum, info.parentDirID, name, &spec) == macerr::noErr) {
        *target = spec;
        return macerr::noErr;
      }
    }
  }
  return macerr::fnfErr;
}

}  // namespace platform
