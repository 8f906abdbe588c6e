/*
 * Reads and writes AppleDouble sidecar files. ParseAppleDouble checks the header and each
 * descriptor against the buffer end, placing the Finder information and resource fork in their own
 * members and keeping other entries. SerializeAppleDouble rebuilds a version 2 file from an
 * AppleDoubleFile. ReadAppleDoubleOf and WriteAppleDoubleOf map an item path to its "._name"
 * sidecar with AppleDoublePathFor and handle the file I/O. A write goes through a temporary file
 * and a rename, so readers see either the old sidecar or the new one.
 */
#include "platform/files/appleDouble.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/bigEndian.h"

namespace platform {

namespace {

constexpr uint64_t kHeaderSize = 26;      // magic, version, 16 filler bytes, entry count
constexpr uint64_t kDescriptorSize = 12;  // id, offset, length
constexpr uint32_t kAppleDoubleVersion1 = 0x00010000;

// Must run right after the failing call; a later close could change errno.
OSErr LastError() { return OSErrFromErrno(errno); }

// Loops because write may store fewer bytes than asked, and it retries when a signal interrupts
// it.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

// Reads the array whether or not hasFinderInfo is set; a fresh record gives 0.
uint32_t AppleDoubleFile::FileType() const { return be::Get32(finderInfo.data()); }
uint32_t AppleDoubleFile::Creator() const { return be::Get32(finderInfo.data() + 4); }
uint16_t AppleDoubleFile::FinderFlags() const { return be::Get16(finderInfo.data() + 8); }

void AppleDoubleFile::SetTypeAndCreator(uint32_t type, uint32_t creator) {
  be::Put32(finderInfo.data(), type);
  be::Put32(finderInfo.data() + 4, creator);
  hasFinderInfo = true;
}

void AppleDoubleFile::SetFinderFlags(uint16_t flags) {
  be::Put16(finderInfo.data() + 8, flags);
  hasFinderInfo = true;
}

OSErr ParseAppleDouble(const uint8_t* bytes, size_t size, AppleDoubleFile* out) {
  // A null pointer is allowed only with size 0, which then fails the header-length check.
  if (!out || (!bytes && size > 0)) return macerr::paramErr;
  *out = AppleDoubleFile();
  const uint64_t end = size;
  if (end < kHeaderSize) return macerr::paramErr;
  uint32_t magic = be::Get32(bytes);
  uint32_t version = be::Get32(bytes + 4);
  if (magic != kAppleDoubleMagic) return macerr::paramErr;  // AppleSingle (0x00051600) included
  if (version != kAppleDoubleVersion2 && version != kAppleDoubleVersion1) return macerr::paramErr;
  uint64_t count = be::Get16(bytes + 24);
  // count is at most 65535, so 26 + count × 12 cannot overflow 64 bits.
  if (kHeaderSize + count * kDescriptorSize > end) return macerr::paramErr;

  AppleDoubleFile file;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* d = bytes + kHeaderSize + i * kDescriptorSize;
    uint32_t id = be::Get32(d);
    uint64_t offset = be::Get32(d + 4);
    uint64_t length = be::Get32(d + 8);
    // offset is checked first so that end − offset cannot wrap; a zero-length entry at the very
    // end is accepted.
    if (offset > end || length > end - offset) return macerr::paramErr;
    const uint8_t* data = bytes + offset;
    if (id == kAppleDoubleResourceFork) {
      if (file.hasResourceFork) return macerr::paramErr;
      file.hasResourceFork = true;
      file.resourceFork.assign(data, data + length);
    } else if (id == kAppleDoubleFinderInfo) {
      if (file.hasFinderInfo) return macerr::paramErr;
      file.hasFinderInfo = true;
      // A Finder information entry shorter than 32 bytes fills only its prefix; the rest stays
      // zero from the fresh record. Bytes past 32 go to the tail.
      uint64_t head = length < 32 ? length : 32;
      std::memcpy(file.finderInfo.data(), data, size_t(head));
      file.finderInfoTail.assign(data + head, data + length);
    } else {
      file.otherEntries.push_back(AppleDoubleEntry{id, std::vector<uint8_t>(data, data + length)});
    }
  }
  *out = std::move(file);
  return macerr::noErr;
}

std::vector<uint8_t> SerializeAppleDouble(const AppleDoubleFile& file) {
  struct Part {
    uint32_t id;
    const uint8_t* head;
    size_t headSize;
    const std::vector<uint8_t>* tail;
  };
  std::vector<Part> parts;
  if (file.hasFinderInfo) {
    parts.push_back({kAppleDoubleFinderInfo, file.finderInfo.data(), 32, &file.finderInfoTail});
  }
  for (const AppleDoubleEntry& e : file.otherEntries) parts.push_back({e.id, nullptr, 0, &e.bytes});
  if (file.hasResourceFork) parts.push_back({kAppleDoubleResourceFork, nullptr, 0, &file.resourceFork});

  // The header and all descriptors come first. Each entry's offset is then the output size just
  // before its data is appended. Example: Finder information alone gives 26 + 12 = 38, offset 38,
  // length 32 plus the tail.
  std::vector<uint8_t> out(size_t(kHeaderSize + parts.size() * kDescriptorSize), 0);
  be::Put32(out.data(), kAppleDoubleMagic);
  be::Put32(out.data() + 4, kAppleDoubleVersion2);
  be::Put16(out.data() + 24, uint16_t(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    uint8_t* d = out.data() + kHeaderSize + i * kDescriptorSize;
    size_t length = part.headSize + part.tail->size();
    be::Put32(d, part.id);
    // The offset is cast to 32 bits without a check here; WriteAppleDoubleOf's size limit is what
    // keeps it in range.
    be::Put32(d + 4, uint32_t(out.size()));
    be::Put32(d + 8, uint32_t(length));
    if (part.head) out.insert(out.end(), part.head, part.head + part.headSize);
    out.insert(out.end(), part.tail->begin(), part.tail->end());
  }
  return out;
}

std::string AppleDoublePathFor(const std::string& itemPath) {
  size_t slash = itemPath.rfind('/');
  std::string dir = slash == std::string::npos ? "" : itemPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? itemPath : itemPath.substr(slash + 1);
  // "dir/" and bare "." or ".." have no name to prefix, so no sidecar path exists for them.
  if (name.empty() || name == "." || name == "..") return "";
  return dir + "._" + name;
}

OSErr ReadAppleDoubleOf(const std::string& itemPath, AppleDoubleFile* out) {
  if (!out) return macerr::paramErr;
  *out = AppleDoubleFile();
  std::string sidecar = AppleDoublePathFor(itemPath);
  if (sidecar.empty()) return macerr::paramErr;
  int fd = open(sidecar.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st;
  // fstat on the open descriptor, so the type and size checked belong to the file actually read.
  if (fstat(fd, &st) != 0) {
    OSErr err = LastError();
    close(fd);
    return err;
  }
  // The size is checked before it is allocated; FIFOs and directories are refused.
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > kAppleDoubleMaxFileSize) {
    close(fd);
    return macerr::paramErr;
  }
  std::vector<uint8_t> bytes(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      OSErr err = LastError();
      close(fd);
      return err;
    }
    if (n == 0) break;  // the file shrank while being read: parse what is there
    got += size_t(n);
  }
  close(fd);
  bytes.resize(got);
  return ParseAppleDouble(bytes.data(), bytes.size(), out);
}

OSErr WriteAppleDoubleOf(const std::string& itemPath, const AppleDoubleFile& file) {
  std::string sidecar = AppleDoublePathFor(itemPath);
  if (sidecar.empty()) return macerr::paramErr;
  if (!file.hasFinderInfo && !file.hasResourceFork && file.otherEntries.empty()) {
    // An empty record means no sidecar at all; a missing one already satisfies that.
    if (unlink(sidecar.c_str()) != 0 && errno != ENOENT) return LastError();
    return macerr::noErr;
  }
  // An upper bound: it counts slots for both the Finder information and the resource fork whether
  // present or not, and keeps every offset well below 2^32.
  uint64_t total = kHeaderSize + 3 * kDescriptorSize + 32 + file.finderInfoTail.size() +
                   file.resourceFork.size();
  for (const AppleDoubleEntry& e : file.otherEntries) total += kDescriptorSize + e.bytes.size();
  if (total > kAppleDoubleMaxFileSize) return macerr::paramErr;
  std::vector<uint8_t> bytes = SerializeAppleDouble(file);

  mode_t mode;
  struct stat st;
  if (stat(sidecar.c_str(), &st) == 0) {
    // An existing sidecar keeps all its permission bits.
    mode = st.st_mode & 07777;
  } else if (stat(itemPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    // Only read and write bits come from the item, so a sidecar of an executable is not
    // executable.
    mode = st.st_mode & 0666;
  } else {
    // The umask can be read only by setting it, so it is restored at once.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  size_t slash = sidecar.rfind('/');
  std::string dir = slash == std::string::npos ? "" : sidecar.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? sidecar : sidecar.substr(slash + 1);
  // The temporary name does not start with "._", so no reader takes it for a sidecar.
  std::string temp = dir + ".~" + name + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return LastError();
  // mkstemp creates the file with mode 0600, hence fchmod. fsync makes the data durable before the
  // name points at it.
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  OSErr err = ok ? macerr::noErr : LastError();
  // A close failure counts only if nothing failed earlier, so err keeps the first error.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = LastError();
  }
  if (ok && rename(temp.c_str(), sidecar.c_str()) != 0) {
    ok = false;
    err = LastError();
  }
  // On any failure the temporary file is removed and the old sidecar is left as it was.
  if (!ok) unlink(temp.c_str());
  return err;
}

}  // namespace platform
