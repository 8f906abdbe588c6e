// Creating and opening files: version resources, data and resource forks, and the fork copies.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engines/fileEngine.h"
#include "platform/files/resourceFileSpecs.h"
#include "support/myDebug.h"

namespace {

using platform::Handle;

constexpr uint32_t kVersType = 0x76657273;  // 'vers'
constexpr int16_t smSystemScript = -1;
constexpr int8_t fsCurPerm = platform::fsCurPerm;
constexpr int8_t fsRdPerm = platform::fsRdPerm;
constexpr int8_t fsRdWrPerm = platform::fsRdWrPerm;

// A free copy of a resource of the current chain (null when there is none).
Handle DetachedCopy(int16_t id) {
  Handle h = platform::GetResource(kVersType, id);
  if (!h) return nullptr;
  platform::DetachResource(h);
  if (platform::ResError() != macerr::noErr) return nullptr;  // still the file's: not ours to keep
  return h;
}

// Adds a free handle as a resource of the current file and releases it; a handle the file did not
// take is freed instead, so that none is lost.
void AddAndRelease(Handle h, int16_t id) {
  if (!h) return;
  platform::AddResource(h, kVersType, id, "");
  if (platform::ResError() != macerr::noErr) {
    platform::DisposeHandle(h);
    return;
  }
  platform::ReleaseResource(h);
}

void Dispose(Handle h) {
  if (h) platform::DisposeHandle(h);
}

}  // namespace

void feAddVersRessource(FSSpec spec, OSType type, OSType creator) {
  OSErr err = platform::FSpCreateResFile(spec, creator, type, smSystemScript);
  if (err != macerr::noErr && err != macerr::dupFNErr) return;
  const platform::ResFileRefNum current = platform::CurResFile();
  Handle vers1 = DetachedCopy(1);
  Handle vers3 = DetachedCopy(3);
  OSErr status = macerr::noErr;
  platform::ResFileRefNum file = platform::FSpOpenResFile(spec, fsCurPerm, &status);
  if (file == -1 || status != macerr::noErr) {
    Dispose(vers1);
    Dispose(vers3);
    platform::UseResFile(current);
    return;
  }
  platform::UseResFile(file);
  if (Handle own = platform::Get1Resource(kVersType, 1)) {
    platform::ReleaseResource(own);
    Dispose(vers1);
    Dispose(vers3);
  } else {
    AddAndRelease(vers1, 1);
    AddAndRelease(vers3, 2);
  }
  platform::CloseResFile(file);
  platform::UseResFile(current);
}

OSStatus feCreateNewFile(FSSpec spec, FSIORefNum* fork, int dataFork, OSType type, OSType creator) {
  if (!fork) return macerr::paramErr;
  platform::FileManager& files = platform::Files();
  if (dataFork != 0) {
    OSErr err = files.FSpCreate(spec, creator, type, smSystemScript);
    if (err != macerr::noErr && err != macerr::dupFNErr) return err;
    feAddVersRessource(spec, type, creator);
    if (err == macerr::dupFNErr) return err;  // an existing file is not opened
    FSRef ref;
    if (OSErr made = files.FSpMakeFSRef(spec, &ref)) return made;
    return files.FSOpenFork(ref, true, fork);
  }
  OSErr err = platform::FSpCreateResFile(spec, creator, type, smSystemScript);
  if (err != macerr::noErr && err != macerr::dupFNErr) return err;
  Handle vers1 = DetachedCopy(1);
  Handle vers3 = DetachedCopy(3);
  OSErr status = macerr::noErr;
  platform::ResFileRefNum file = platform::FSpOpenResFile(spec, fsRdWrPerm, &status);
  *fork = file;
  if (status != macerr::noErr) {
    Dispose(vers1);
    Dispose(vers3);
    return status;
  }
  // Also for an existing file, without looking for version resources already there.
  AddAndRelease(vers1, 1);
  AddAndRelease(vers3, 2);
  return macerr::noErr;
}

OSStatus feCreateAndOpenDataFileUnicode(const FSRef& parent, const HFSUniStr255& name,
                                        FSIORefNum* fork, FSRef* newRef, OSType type,
                                        OSType creator) {
  if (!fork) return macerr::paramErr;
  platform::FileManager& files = platform::Files();
  FSCatalogInfo info;
  const uint8_t typeAndCreator[8] = {
      uint8_t(type >> 24),    uint8_t(type >> 16),    uint8_t(type >> 8),    uint8_t(type),
      uint8_t(creator >> 24), uint8_t(creator >> 16), uint8_t(creator >> 8), uint8_t(creator)};
  std::copy(typeAndCreator, typeAndCreator + 8, info.finderInfo);
  FSRef made;
  if (OSErr err = files.FSCreateFileUnicode(parent, name, &made)) return err;
  if (type != 0 || creator != 0) {
    if (OSErr err = files.FSSetCatalogInfo(made, kFSCatInfoFinderInfo, info)) {
      files.FSDeleteObject(made);  // no file without the type it was created with
      return err;
    }
  }
  if (newRef) *newRef = made;
  OSErr err = files.FSOpenFork(made, true, fork);
  if (err != macerr::noErr) {
    debugAssertFailed(err, "fileEngine", __LINE__);
    return err;
  }
  return macerr::noErr;
}

OSStatus feCreateAndOpenTextFile(VSTString path, FSIORefNum* fork) {
  VSTIndex size = VSTStringGetUTF8Size(path);
  auto* buffer = static_cast<char*>(calloc(static_cast<size_t>(size) + 2, 1));
  if (!buffer) return macerr::memFullErr;
  VSTIndex count = 0;
  VSTStringCopyToUTF8(path, buffer, &count);
  // Creates the file when missing; an existing file keeps its contents.
  int fd = open(buffer, O_CREAT | O_CLOEXEC, 0777);
  if (fd >= 0) close(fd);
  FSRef ref;
  OSErr err = platform::Files().FSPathMakeRef(buffer, &ref, nullptr);
  if (err != macerr::noErr) {
    free(buffer);
    return err;
  }
  OSStatus status = feOpenExistingFileRef(ref, fork, 1, 1);
  free(buffer);
  return status;
}

namespace {

OSStatus OpenResourceFork(const FSSpec& spec, FSIORefNum* fork, int8_t permission) {
  OSErr status = macerr::noErr;
  platform::ResFileRefNum file = platform::FSpOpenResFile(spec, permission, &status);
  *fork = file;
  if (status != macerr::noErr) return status;
  return file == -1 ? -1 : macerr::noErr;
}

}  // namespace

OSStatus feOpenExistingFile(FSSpec spec, FSIORefNum* fork, int write, int dataFork) {
  if (!fork) return macerr::paramErr;
  const int8_t permission = write == 1 ? fsRdWrPerm : fsRdPerm;
  if (dataFork == 1) {
    FSRef ref;
    if (OSErr err = platform::Files().FSpMakeFSRef(spec, &ref)) return err;
    return platform::Files().FSOpenFork(ref, permission == fsRdWrPerm, fork);
  }
  return OpenResourceFork(spec, fork, permission);
}

OSStatus feOpenExistingFileRef(const FSRef& ref, FSIORefNum* fork, int write, int dataFork) {
  if (!fork) return macerr::paramErr;
  const int8_t permission = write == 1 ? fsRdWrPerm : fsRdPerm;
  if (dataFork == 1) return platform::Files().FSOpenFork(ref, permission == fsRdWrPerm, fork);
  FSSpec spec;
  if (OSErr err = platform::Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, &spec,
                                                     nullptr))
    return err;
  return OpenResourceFork(spec, fork, permission);
}

OSStatus feCopyRessourceFile(FSSpec source, FSSpec destination) {
  platform::FileManager& files = platform::Files();
  FInfo info;
  if (OSErr err = files.FSpGetFInfo(source, &info)) return err;
  if (OSErr err = platform::FSpCreateResFile(destination, info.fdCreator, info.fdType,
                                             smSystemScript))
    return err;  // dupFNErr too: the destination must not have a resource fork yet
  FSIORefNum from = 0, to = 0;
  if (OSErr err = files.FSpOpenRF(source, fsRdPerm, &from)) return err;
  if (OSErr err = files.FSpOpenRF(destination, fsRdWrPerm, &to)) {
    files.FSCloseFork(from);
    return err;
  }
  uint64_t length = 0;
  OSErr status = files.FSGetForkSize(from, &length);
  // The fork is held in memory whole; one as large as the biggest sidecar is the most there is.
  void* buffer = status == macerr::noErr && length <= (uint64_t(1) << 30)
                     ? calloc(length > 0 ? size_t(length) : 1, 1)
                     : nullptr;
  if (!buffer) {
    files.FSCloseFork(from);
    files.FSCloseFork(to);
    return macerr::nilHandleErr;
  }
  size_t actual = 0;
  status = files.FSReadFork(from, 0, size_t(length), buffer, &actual);
  if (status == macerr::noErr) status = files.FSWriteFork(to, 0, size_t(length), buffer, &actual);
  // The destination's new empty fork may be longer than the copy: cut what is left of it.
  if (status == macerr::noErr) status = files.FSSetForkSize(to, length);
  files.FSCloseFork(from);
  OSErr closed = files.FSCloseFork(to);  // writes the fork into the destination's sidecar
  free(buffer);
  return status != macerr::noErr ? status : closed;
}
