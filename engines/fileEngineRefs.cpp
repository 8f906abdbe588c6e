// References, FSSpecs, names and paths.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engines/fileEngine.h"
#include "platform/files/fileURL.h"
#include "platform/files/volumeTable.h"
#include "support/DUDCoreFunctions.h"

namespace {

// Sizes the buffer by the UTF-8 byte count, then trims it to the bytes actually copied.
std::string UTF8Of(VSTString s) {
  std::string out(size_t(VSTStringGetUTF8Size(s)), '\0');
  VSTIndex count = 0;
  VSTStringCopyToUTF8(s, out.data(), &count);
  out.resize(size_t(count));
  return out;
}

VSTString StringOf(const std::string& utf8) {
  return VSTStringFromUTF8(utf8.data(), VSTIndex(utf8.size()));
}

// "Volume:folder:file" for the item at path on that volume; ':' in names is written as '/'.
std::string HFSPath(const platform::VolumeInfo& volume, const std::string& path) {
  // Cuts the mount point off the front; a root mount "/" removes only the leading slash. Example:
  // volume Data at /Volumes/Data with path /Volumes/Data/a/b:c gives "Data:a:b/c"; volume Disk
  // mounted at / with path /Users/x gives "Disk:Users:x".
  std::string rest = path.substr(volume.mountPoint == "/" ? 1 : volume.mountPoint.size());
  // Below a mount point other than "/", the rest still starts with the separator.
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::string out;
  for (char c : volume.name) out += c == ':' ? '/' : c;
  out += ':';
  // Separators swap: POSIX '/' becomes HFS ':', and a ':' inside a name becomes '/'.
  for (char c : rest) out += c == '/' ? ':' : (c == ':' ? '/' : c);
  return out;
}

}  // namespace

OSStatus feMakeFSRefFromParent(const FSRef& parent, VSTString name, FSRef* out) {
  if (!out) return macerr::paramErr;
  HFSUniStr255 unicode;
  utMakeHFSStringFromCFString(name, &unicode);
  return platform::Files().FSMakeFSRefUnicode(parent, unicode, out);
}

OSStatus feMakeFSRefFromNodeID(int16_t volume, uint32_t dirID, FSRef* out) {
  if (!out) return macerr::paramErr;
  FSSpec spec;  // zero-filled: the folder itself
  spec.vRefNum = volume;
  spec.parID = dirID;
  return platform::Files().FSpMakeFSRef(spec, out);
}

OSStatus feGetFSRefFromCFURL(VSTString url, FSRef* out) {
  if (!out) return macerr::paramErr;
  // Any failure to find an item becomes paramErr; no finer status is passed on.
  return platform::CFURLGetFSRef(UTF8Of(url), out) ? macerr::noErr : macerr::paramErr;
}

OSStatus feMakeFSSpec(int16_t volume, uint32_t dirID, const uint8_t* name, FSSpec* out) {
  return platform::Files().FSMakeFSSpec(volume, dirID, name, out);
}

void feMakeFastFSSpec(int16_t volume, uint32_t dirID, const uint8_t name[64], FSSpec* out) {
  if (!out) return;
  out->vRefNum = volume;
  out->parID = dirID;
  // A null name leaves out->name as it was; the 64 bytes are copied without looking at the length
  // byte.
  if (name) std::memcpy(out->name, name, sizeof out->name);
}

OSStatus feMakeFSSpecFromFSRef(const FSRef& ref, FSSpec* out) {
  return platform::Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, out, nullptr);
}

OSStatus feGetParentRef(const FSRef& ref, FSRef* parent) {
  return platform::Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, nullptr, parent);
}

OSStatus feGetDirID(FSSpec spec, uint32_t* dirID) {
  FSRef ref;
  FSCatalogInfo info;
  OSErr err = platform::Files().FSpMakeFSRef(spec, &ref);
  if (err == macerr::noErr)
    err =
        platform::Files().FSGetCatalogInfo(ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
  // info is read only when both calls succeeded; otherwise the root's ID 2 is written along with
  // the status.
  if (dirID) *dirID = err == macerr::noErr ? info.nodeID : fsRtDirID;
  return err;
}

OSStatus feGetVolRefAndDirIDFromPath(const char* path, int16_t* volume, uint32_t* nodeID) {
  if (!path) return macerr::paramErr;
  FSRef ref;
  if (OSErr err = platform::Files().FSPathMakeRef(path, &ref, nullptr)) return err;
  FSCatalogInfo info;
  if (OSErr err = platform::Files().FSGetCatalogInfo(ref, kFSCatInfoVolume | kFSCatInfoNodeID,
                                                     &info, nullptr, nullptr, nullptr))
    return err;
  if (volume) *volume = info.volume;
  if (nodeID) *nodeID = info.nodeID;
  return macerr::noErr;
}

int16_t feGetVolumeRefFromFSRef(const FSRef& ref) {
  FSCatalogInfo info;
  if (platform::Files().FSGetCatalogInfo(ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr))
    return 0;
  return info.volume;
}

VSTString feGetItemNameFromRef(const FSRef& ref) {
  HFSUniStr255 name;
  if (platform::Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr))
    return nullptr;
  VSTString out = nullptr;
  return utMakeCFStringFromHFSString(&name, &out);
}

VSTString feGetPathFromFSRef(const FSRef& ref, int pathStyle) {
  std::string path;
  if (platform::Files().FSRefMakePath(ref, &path) != macerr::noErr) return nullptr;
  // Style 0 hands back the File Manager's path string as it is.
  if (pathStyle == 0) return StringOf(path);
  if (pathStyle != 1) return nullptr;
  FSCatalogInfo info;
  platform::VolumeInfo volume;
  // The volume's name and mount point come from the shared volume table; a non-zero result of
  // either lookup gives null.
  if (platform::Files().FSGetCatalogInfo(ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) ||
      platform::VolumeTable::Shared().VolumeByRefNum(info.volume, &volume))
    return nullptr;
  char resolved[4096];
  // realpath puts the path in canonical form, with symbolic links resolved, before HFSPath cuts
  // the mount point's length off its front; a path it cannot resolve gives null.
  if (!realpath(path.c_str(), resolved)) return nullptr;
  return StringOf(HFSPath(volume, resolved));
}

VSTString feGetPathCFString(int16_t volume, uint32_t dirID) {
  FSRef ref;
  if (feMakeFSRefFromNodeID(volume, dirID, &ref) != macerr::noErr) return nullptr;
  return feGetPathFromFSRef(ref, 1);
}

VSTString feGetPathOfSpecialFolder(int32_t selector) {
  if (selector != 13) return nullptr;
  FSRef ref;
  if (platform::Files().FSFindFolder(kUserDomain, kDesktopFolderType, true, &ref)) return nullptr;
  return feGetPathFromFSRef(ref, 0);
}

OSStatus feCheckFileNameRef(HFSUniStr255* name) {
  if (!name || name->length == 0) return -1;
  // Names longer than 255 units are cut to 255.
  const uint16_t length = name->length > 255 ? 255 : name->length;
  // Example: "a:b/c." becomes "a;b-c-": ':' turns to ';', the other listed characters turn to '-',
  // and afterwards a trailing '.' turns to '-'.
  for (uint16_t i = 0; i < length; ++i) {
    uint16_t& c = name->unicode[i];
    if (c == 0) {  // the name ends here, as it is
      name->length = i;
      return macerr::noErr;
    }
    if (c == ':') {
      c = ';';
    } else if (c == '/' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"') {
      c = '-';
    }
  }
  name->length = length;
  // A leading '.' becomes ',' and a trailing space or '.' becomes '-'; a name cut short at a NUL
  // has already returned without these two changes.
  if (name->unicode[0] == '.') name->unicode[0] = ',';
  if (name->unicode[length - 1] == ' ' || name->unicode[length - 1] == '.')
    name->unicode[length - 1] = '-';
  return macerr::noErr;
}

VSTString feGetUniqueFileName(const FSRef& parent, VSTString base, VSTString extension) {
  // The number follows base after one space, and extension follows the number directly: base
  // "Report", extension ".txt" and n 1 give "Report 1.txt".
  static const char kFormat[] = "%@ %li%@";
  VSTString format = VSTStringFromUTF8(kFormat, VSTIndex(sizeof kFormat - 1));
  VSTString candidate = nullptr;
  for (long n = 1; n <= 100; ++n) {
    // Releases the previous try before making the next, so only the returned candidate stays
    // alive.
    VSTStringRelease(&candidate);
    candidate = VSTStringCreateWithFormat(format, base, n, extension);
    FSRef existing;
    // Any lookup failure ends the search with that candidate, not only a missing name.
    if (feMakeFSRefFromParent(parent, candidate, &existing) != macerr::noErr) break;
  }
  VSTStringRelease(&format);
  return candidate;
}
