/*
 * Keeps the open resource files in one process-wide chain, each parsed fully into memory from the
 * item's AppleDouble sidecar or, for the application file, read straight from a fork file. Lookups
 * start at the current file and walk toward the bottom of the chain. Loading a resource copies its
 * bytes into a handle that the file owns, and the owners map ties each owned handle to its
 * resource, so release, detach, dispose and add can tell owned handles from free ones. Added
 * resources mark their file changed, and closing a writable, changed file rewrites its sidecar.
 */
#include "platform/files/resourceManager.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "platform/files/appleDouble.h"

namespace platform {

namespace {

// One resource of an open file: while unchanged, its data is stored and handle is only a loaded
// copy; for an added resource, the handle holds the only data.
struct Resource {
  ResType type = 0;
  ResID id = 0;
  std::string name;
  uint8_t attributes = 0;
  std::vector<uint8_t> stored;                   // the bytes in the fork (unused once changed)
  std::unique_ptr<std::vector<uint8_t>> handle;  // loaded data owned by the file, or null
  bool changed = false;                          // added since the file was opened
};

struct ResFile {
  ResFileRefNum refNum = 0;
  std::string itemPath;  // the item (or, for the application's file, the fork file itself)
  std::string key;       // canonical sidecar (or fork file) path: one open per fork
  bool writable = false;
  // Set by AddResource; only a file that is writable and changed is rewritten on close.
  bool changed = false;
  uint16_t fileAttributes = 0;
  std::vector<std::unique_ptr<Resource>> resources;  // in map order
  AppleDoubleFile sidecar;                           // as read at open, for the rewrite
};

// Process-wide state behind the public calls, created on first use.
struct Manager {
  std::vector<std::unique_ptr<ResFile>> chain;  // top (most recently opened) first
  // Reference number of the current file, or 0 when none is current.
  ResFileRefNum current = 0;
  OSErr error = macerr::noErr;
  // Numbering continues after the last number handed out, so a closed file's number is not reused
  // at once.
  ResFileRefNum lastNumber = kLastResFileRefNum;
  std::unordered_map<Handle, Resource*> owners;  // every handle a resource file owns
};

Manager& State() {
  static Manager manager;
  return manager;
}

void SetError(OSErr err) { State().error = err; }

ResFile* FindFile(ResFileRefNum refNum) {
  for (auto& file : State().chain) {
    if (file->refNum == refNum) return file.get();
  }
  return nullptr;
}

ResFile* FindFileByKey(const std::string& key) {
  for (auto& file : State().chain) {
    if (file->key == key) return file.get();
  }
  return nullptr;
}

// "dir/name" with the folder resolved (symbolic links, "..", relative paths), so that two spellings
// of one item find the same open fork; the name itself stays as given.
std::string CanonicalPath(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  // When the folder cannot be resolved (for example, it does not exist), the path is used as
  // given.
  if (!realpath(dir.c_str(), resolved)) return path;
  std::string out = resolved;
  if (out != "/") out += '/';
  return out + name;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Tries each number in the range once, starting after lastNumber and wrapping from
// kLastResFileRefNum to kFirstResFileRefNum; it is false only when every number is in use.
bool NextNumber(ResFileRefNum* out) {
  Manager& m = State();
  const int range = kLastResFileRefNum - kFirstResFileRefNum + 1;
  for (int tries = 0; tries < range; ++tries) {
    m.lastNumber = m.lastNumber >= kLastResFileRefNum ? kFirstResFileRefNum
                                                      : ResFileRefNum(m.lastNumber + 1);
    if (!FindFile(m.lastNumber)) {
      *out = m.lastNumber;
      return true;
    }
  }
  return false;
}

// Parses the fork bytes into a new open file, or gives the status.
OSErr LoadFork(const std::vector<uint8_t>& fork, ResFile* file) {
  // Zero bytes count as no fork at all. CreateResFileAtPath writes a serialized empty map instead,
  // so files it made still open.
  if (fork.empty()) return macerr::eofErr;
  ResourceForkContents contents;
  // Any parse failure is reported as kMapReadErr.
  if (ParseResourceFork(fork.data(), fork.size(), &contents) != macerr::noErr) return kMapReadErr;
  file->fileAttributes = contents.fileAttributes;
  for (ResourceItem& item : contents.items) {
    auto resource = std::make_unique<Resource>();
    resource->type = item.type;
    resource->id = item.id;
    resource->name = std::move(item.name);
    resource->attributes = item.attributes;
    resource->stored = std::move(item.data);
    file->resources.push_back(std::move(resource));
  }
  return macerr::noErr;
}

// An added resource's data comes from its handle, and any other resource's from stored, so a
// loaded handle of an unchanged resource is never written back.
ResourceForkContents ContentsOf(const ResFile& file) {
  ResourceForkContents contents;
  contents.fileAttributes = file.fileAttributes;
  for (const auto& r : file.resources) {
    const std::vector<uint8_t>& data = r->changed && r->handle ? *r->handle : r->stored;
    contents.items.push_back({r->type, r->id, r->name, r->attributes, data});
  }
  return contents;
}

// Whether the file's fork still fits its format with one more resource of that size and name,
// whatever order the writer puts the items in (no data item may start 16 MiB or more into the
// data, no name 64 KiB or more into the names, and the map's offsets are 16-bit).
bool FitsWith(const ResFile& file, ResType type, size_t dataSize, size_t nameSize) {
  std::set<ResType> types = {type};
  uint64_t data = 4 + uint64_t(dataSize);
  // In the worst order, the item that starts last is placed after all the others, so its start is
  // the total minus the smallest item. E.g. items of 14, 24 and 34 bytes with their prefixes total
  // 72, so the worst start is 58.
  uint64_t smallest = data;
  // Each name costs its length byte plus its bytes.
  uint64_t names = nameSize ? nameSize + 1 : 0;
  for (const auto& r : file.resources) {
    types.insert(r->type);
    const std::vector<uint8_t>& bytes = r->changed && r->handle ? *r->handle : r->stored;
    data += 4 + bytes.size();
    smallest = std::min<uint64_t>(smallest, 4 + bytes.size());
    if (!r->name.empty()) names += r->name.size() + 1;
  }
  // 30 is the fixed 28 bytes plus the type count word; the new resource is counted in both the
  // types and the references.
  const uint64_t nameList = 30 + 8 * uint64_t(types.size()) + 12 * (file.resources.size() + 1);
  // The last term keeps the whole fork, with its 256-byte header block, within 32-bit sizes.
  return data - smallest < kResourceDataOffsetLimit && nameList <= 0xFFFF && names <= 0xFFFF &&
         256 + data + nameList + names <= 0xFFFFFFFFull;
}

// The first match in map order wins when several resources share a type and id.
Resource* FindResource(ResFile* file, ResType type, ResID id) {
  for (auto& r : file->resources) {
    if (r->type == type && r->id == id) return r.get();
  }
  return nullptr;
}

// The first call copies stored into a new handle and registers it in owners; later calls return
// that same handle until it is released.
Handle Load(Resource* resource) {
  if (!resource->handle) {
    resource->handle = std::make_unique<std::vector<uint8_t>>(resource->stored);
    State().owners[resource->handle.get()] = resource;
  }
  return resource->handle.get();
}

// A normal open puts the file on top and makes it current; the application file goes to the bottom
// and becomes current only when none is.
void Push(std::unique_ptr<ResFile> file, bool atBottom) {
  Manager& m = State();
  ResFileRefNum number = file->refNum;
  if (atBottom) {
    m.chain.push_back(std::move(file));
    if (m.current == 0) m.current = number;
  } else {
    m.chain.insert(m.chain.begin(), std::move(file));
    m.current = number;
  }
}

// Serializes first, so a fork beyond the format's limits fails before the sidecar is touched.
OSErr WriteBack(const ResFile& file) {
  std::vector<uint8_t> fork;
  if (OSErr err = SerializeResourceFork(ContentsOf(file), &fork)) return err;
  struct stat st;
  // An item that no longer exists fails here, before any sidecar is written.
  if (lstat(file.itemPath.c_str(), &st) != 0) return OSErrFromErrno(errno);
  // Keep whatever else the sidecar holds now (Finder information may have changed meanwhile); a
  // sidecar that went missing or was damaged since the open is rebuilt from the one read then.
  AppleDoubleFile sidecar;
  OSErr readErr = ReadAppleDoubleOf(file.itemPath, &sidecar);
  if (readErr == macerr::fnfErr || readErr == macerr::paramErr) {
    sidecar = file.sidecar;
  } else if (readErr != macerr::noErr) {
    return readErr;
  }
  sidecar.hasResourceFork = true;
  sidecar.resourceFork = std::move(fork);
  return WriteAppleDoubleOf(file.itemPath, sidecar);
}

}  // namespace

// A fork that is already open returns its existing number, ignoring the new permission and leaving
// the chain order and the current file as they are.
ResFileRefNum OpenResFileAtPath(const std::string& path, int8_t permission) {
  if (permission < fsCurPerm || permission > fsRdWrShPerm) {
    SetError(macerr::paramErr);
    return -1;
  }
  std::string sidecarPath = AppleDoublePathFor(path);
  struct stat st;
  // The item itself must exist; the sidecar is optional.
  if (sidecarPath.empty() || stat(path.c_str(), &st) != 0) {
    SetError(sidecarPath.empty() ? macerr::bdNamErr : OSErrFromErrno(errno));
    return -1;
  }
  // Keyed by the sidecar's canonical path, so two spellings of one item share one open file.
  std::string key = CanonicalPath(sidecarPath);
  if (ResFile* open = FindFileByKey(key)) {
    SetError(macerr::noErr);
    return open->refNum;
  }

  auto file = std::make_unique<ResFile>();
  file->itemPath = path;
  file->key = key;
  if (permission == fsRdPerm) {
    file->writable = false;
  } else {
    // Writing replaces the sidecar by a rename in its folder.
    bool canWrite = access(FolderOf(sidecarPath).c_str(), W_OK) == 0;
    // fsCurPerm falls back to read-only when the folder is not writable; any other write
    // permission fails with the access status.
    if (!canWrite && permission != fsCurPerm) {
      SetError(OSErrFromErrno(errno));
      return -1;
    }
    file->writable = canWrite;
  }
  // No sidecar means no resource fork (eofErr), and a sidecar whose format is unreadable is
  // treated as a damaged map.
  OSErr err = ReadAppleDoubleOf(path, &file->sidecar);
  if (err == macerr::fnfErr) {
    err = macerr::eofErr;  // no sidecar: no resource fork
  } else if (err == macerr::paramErr) {
    err = kMapReadErr;
  } else if (err == macerr::noErr) {
    err = LoadFork(file->sidecar.resourceFork, file.get());
    file->sidecar.resourceFork.clear();  // the resources now hold the bytes
  }
  if (err == macerr::noErr && !NextNumber(&file->refNum)) err = macerr::tmfoErr;
  SetError(err);
  if (err != macerr::noErr) return -1;
  ResFileRefNum number = file->refNum;
  Push(std::move(file), false);
  return number;
}

// Creates the item when it is missing and removes it again if a later step fails. An existing
// nonempty fork is dupFNErr and is left alone.
OSErr CreateResFileAtPath(const std::string& path, uint32_t creator, uint32_t type) {
  auto finish = [](OSErr err) {
    SetError(err);
    return err;
  };
  if (AppleDoublePathFor(path).empty()) return finish(macerr::bdNamErr);
  bool created = false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return finish(OSErrFromErrno(errno));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // ENOENT at creation means the folder is missing.
    if (fd < 0) return finish(errno == ENOENT ? macerr::dirNFErr : OSErrFromErrno(errno));
    close(fd);
    created = true;
  }
  auto fail = [&](OSErr err) {
    if (created) unlink(path.c_str());
    return finish(err);
  };

  AppleDoubleFile sidecar;
  OSErr err = ReadAppleDoubleOf(path, &sidecar);
  if (err == macerr::paramErr) return fail(kMapReadErr);  // someone's own "._name": keep it
  if (err != macerr::noErr && err != macerr::fnfErr) return fail(err);
  if (err == macerr::noErr && sidecar.hasResourceFork && !sidecar.resourceFork.empty()) {
    return fail(macerr::dupFNErr);
  }
  // Existing Finder type and creator are kept unless the item is new or has no Finder info, or
  // both are zero.
  if (created || !sidecar.hasFinderInfo || (sidecar.FileType() == 0 && sidecar.Creator() == 0)) {
    sidecar.SetTypeAndCreator(type, creator);
  }
  sidecar.hasResourceFork = true;
  // A serialized empty map rather than zero bytes, so the fork later opens without eofErr.
  sidecar.resourceFork = SerializeResourceFork(ResourceForkContents());
  err = WriteAppleDoubleOf(path, sidecar);
  return err == macerr::noErr ? finish(err) : fail(err);
}

// Reads a raw fork file directly, without a sidecar, never writable, and places it at the bottom
// of the chain.
ResFileRefNum OpenApplicationResourceFile(const std::string& forkPath) {
  std::string key = CanonicalPath(forkPath);
  if (ResFile* open = FindFileByKey(key)) {
    SetError(macerr::noErr);
    return open->refNum;
  }
  auto file = std::make_unique<ResFile>();
  file->itemPath = forkPath;
  file->key = key;
  file->writable = false;
  int fd = open(forkPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(OSErrFromErrno(errno));
    return -1;
  }
  std::vector<uint8_t> fork;
  struct stat st;
  OSErr err = macerr::noErr;
  if (fstat(fd, &st) != 0) {
    err = OSErrFromErrno(errno);
  } else if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > kAppleDoubleMaxFileSize) {
    err = kMapReadErr;
  } else {
    fork.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < fork.size()) {
      ssize_t n = read(fd, fork.data() + got, fork.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read error or early end stops the loop; the fork is cut to what was read, and parsing
      // judges it.
      if (n <= 0) break;
      got += size_t(n);
    }
    fork.resize(got);
  }
  close(fd);
  if (err == macerr::noErr) err = LoadFork(fork, file.get());
  if (err == macerr::noErr && !NextNumber(&file->refNum)) err = macerr::tmfoErr;
  SetError(err);
  if (err != macerr::noErr) return -1;
  ResFileRefNum number = file->refNum;
  Push(std::move(file), true);
  return number;
}

// A failed write keeps the file open, except fnfErr, which still closes it and is reported.
void CloseResFile(ResFileRefNum refNum) {
  Manager& m = State();
  auto it = std::find_if(m.chain.begin(), m.chain.end(),
                         [&](const auto& f) { return f->refNum == refNum; });
  if (it == m.chain.end()) {
    SetError(kResFNotFound);
    return;
  }
  ResFile& file = **it;
  OSErr err = macerr::noErr;
  if (file.writable && file.changed) {
    err = WriteBack(file);
    if (err != macerr::noErr && err != macerr::fnfErr) {
      SetError(err);  // stays open: the changes are still here
      return;
    }
  }
  // Owned handles are destroyed with the file, so their owners entries go first.
  for (auto& r : file.resources) {
    if (r->handle) m.owners.erase(r->handle.get());
  }
  size_t index = size_t(it - m.chain.begin());
  m.chain.erase(it);
  if (m.current == refNum) {
    if (m.chain.empty()) {
      m.current = 0;
    } else {
      // The file now at the closed one's position becomes current, or the new bottom when the
      // closed file was last; e.g. closing B in [A,B,C] makes C current.
      m.current = m.chain[std::min(index, m.chain.size() - 1)]->refNum;
    }
  }
  SetError(err);
}

// 0 selects the bottom of the chain.
void UseResFile(ResFileRefNum refNum) {
  Manager& m = State();
  if (refNum == 0 && !m.chain.empty()) {
    m.current = m.chain.back()->refNum;
  } else if (refNum != 0 && FindFile(refNum)) {
    m.current = refNum;
  } else {
    SetError(kResFNotFound);
    return;
  }
  SetError(macerr::noErr);
}

ResFileRefNum CurResFile() { return State().current; }

// Searches from the current file toward the bottom and skips files above it; a current number not
// in the chain finds nothing.
Handle GetResource(ResType type, ResID id) {
  Manager& m = State();
  auto it = std::find_if(m.chain.begin(), m.chain.end(),
                         [&](const auto& f) { return f->refNum == m.current; });
  for (; it != m.chain.end(); ++it) {
    if (Resource* r = FindResource(it->get(), type, id)) {
      SetError(macerr::noErr);
      return Load(r);
    }
  }
  SetError(macerr::resNotFound);
  return nullptr;
}

Handle Get1Resource(ResType type, ResID id) {
  ResFile* file = FindFile(State().current);
  Resource* r = file ? FindResource(file, type, id) : nullptr;
  if (!r) {
    SetError(macerr::resNotFound);
    return nullptr;
  }
  SetError(macerr::noErr);
  return Load(r);
}

// An added resource's handle holds its only data, so it cannot be detached (kResAttrErr).
void DetachResource(Handle resource) {
  Manager& m = State();
  auto it = m.owners.find(resource);
  if (!resource || it == m.owners.end()) {
    SetError(macerr::resNotFound);
    return;
  }
  if (it->second->changed) {
    SetError(kResAttrErr);
    return;
  }
  (void)it->second->handle.release();  // the caller owns it now
  m.owners.erase(it);
  SetError(macerr::noErr);
}

// Takes ownership of data, which must be a free handle, for a writable current file within the
// format limits; an existing type and id is not checked.
void AddResource(Handle data, ResType type, ResID id, const std::string& name) {
  Manager& m = State();
  ResFile* file = FindFile(m.current);
  if (!data || m.owners.count(data) || !file || !file->writable || name.size() > kResourceNameMax ||
      !FitsWith(*file, type, data->size(), name.size())) {
    SetError(kAddResFailed);
    return;
  }
  auto resource = std::make_unique<Resource>();
  resource->type = type;
  resource->id = id;
  resource->name = name;
  resource->changed = true;
  resource->handle.reset(data);
  m.owners[data] = resource.get();
  file->resources.push_back(std::move(resource));
  file->changed = true;
  SetError(macerr::noErr);
}

// Frees the loaded copy of an unchanged resource; an added resource keeps its handle, which holds
// its only data, yet the call still reports noErr.
void ReleaseResource(Handle resource) {
  Manager& m = State();
  auto it = m.owners.find(resource);
  if (!resource || it == m.owners.end()) {
    SetError(macerr::resNotFound);
    return;
  }
  Resource* r = it->second;
  if (!r->changed) {
    m.owners.erase(it);
    r->handle.reset();
  }
  SetError(macerr::noErr);
}

Handle NewHandle(size_t size) { return new std::vector<uint8_t>(size, 0); }

// Handles that a resource file owns are refused, so they are never freed under it.
OSErr DisposeHandle(Handle handle) {
  if (!handle) return macerr::nilHandleErr;
  if (State().owners.count(handle)) return macerr::paramErr;
  delete handle;
  return macerr::noErr;
}

OSErr ResError() { return State().error; }

// Top first, matching the search order.
std::vector<ResFileRefNum> ResFileChain() {
  std::vector<ResFileRefNum> numbers;
  for (const auto& file : State().chain) numbers.push_back(file->refNum);
  return numbers;
}

}  // namespace platform
