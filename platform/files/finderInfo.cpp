// Finder information (type, creator, flags) kept in the item's AppleDouble sidecar.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/files/appleDouble.h"
#include "platform/files/posixFileManager.h"

namespace platform {
namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, uint16_t(v >> 16));
  Put16(p + 2, uint16_t(v));
}

// The sidecar of an existing item; an empty record when it has none.
OSErr ReadSidecar(const std::string& path, AppleDoubleFile* sidecar) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return OSErrFromErrno(errno);
  OSErr err = ReadAppleDoubleOf(path, sidecar);
  if (err == macerr::fnfErr) {
    *sidecar = AppleDoubleFile();
    return macerr::noErr;
  }
  return err;
}

// Replaces the first 16 bytes of the Finder information of the item at path, keeping the rest of
// its sidecar (extended information, resource fork, other entries).
OSErr WriteFinderInfo(const std::string& path, const uint8_t bytes[16]) {
  AppleDoubleFile sidecar;
  if (OSErr err = ReadSidecar(path, &sidecar)) return err;
  std::copy(bytes, bytes + 16, sidecar.finderInfo.begin());
  sidecar.hasFinderInfo = true;
  return WriteAppleDoubleOf(path, sidecar);
}

}  // namespace

OSErr PosixFileManager::FSSetCatalogInfo(const FSRef& ref, uint32_t which, const FSCatalogInfo& info) {
  if (which & ~kFSCatInfoFinderInfo) return macerr::paramErr;
  struct stat st;
  if (OSErr err = CheckedPath(ref, &st)) return err;
  if (!(which & kFSCatInfoFinderInfo)) return macerr::noErr;
  return WriteFinderInfo(ref.path, info.finderInfo);
}

OSErr PosixFileManager::FSpGetFInfo(const FSSpec& spec, FInfo* info) {
  if (!info) return macerr::paramErr;
  *info = FInfo();
  std::string path;
  if (OSErr err = SpecPath(spec, &path)) return err;
  AppleDoubleFile sidecar;
  if (OSErr err = ReadSidecar(path, &sidecar)) return err;
  const uint8_t* f = sidecar.finderInfo.data();
  info->fdType = Get32(f);
  info->fdCreator = Get32(f + 4);
  info->fdFlags = Get16(f + 8);
  info->fdLocationV = int16_t(Get16(f + 10));
  info->fdLocationH = int16_t(Get16(f + 12));
  info->fdFldr = int16_t(Get16(f + 14));
  return macerr::noErr;
}

OSErr PosixFileManager::FSpSetFInfo(const FSSpec& spec, const FInfo& info) {
  std::string path;
  if (OSErr err = SpecPath(spec, &path)) return err;
  uint8_t f[16];
  Put32(f, info.fdType);
  Put32(f + 4, info.fdCreator);
  Put16(f + 8, info.fdFlags);
  Put16(f + 10, uint16_t(info.fdLocationV));
  Put16(f + 12, uint16_t(info.fdLocationH));
  Put16(f + 14, uint16_t(info.fdFldr));
  return WriteFinderInfo(path, f);
}

}  // namespace platform
