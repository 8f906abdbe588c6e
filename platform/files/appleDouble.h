// AppleDouble sidecar files (RFC 1740, version 2): the resource fork and the Finder information of an
// item kept in a "._name" file beside it, the form Mac OS itself writes on file systems without forks
// and that Mac zip archives carry under "__MACOSX/". Header: magic 0x00051607, version 0x00020000,
// 16 filler bytes, entry count, then 12-byte entry descriptors (id, offset, length), all big-endian.
// Entry 9 is the Finder information (32 bytes: type, creator, flags, ... then 16 extended bytes),
// entry 2 the resource fork; other entries are kept as they are so that a rewrite loses nothing.
//
// Parsing distrusts its input: every offset and length is checked against the end of the bytes with
// 64-bit arithmetic; a malformed file is a status, never a read out of bounds.
// Thread safety: no state; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/macErrors.h"

namespace platform {

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion2 = 0x00020000;
constexpr uint32_t kAppleDoubleResourceFork = 2;
constexpr uint32_t kAppleDoubleFinderInfo = 9;
constexpr uint64_t kAppleDoubleMaxFileSize = uint64_t(1) << 30;  // larger sidecars are refused

struct AppleDoubleEntry {
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
};

struct AppleDoubleFile {
  bool hasFinderInfo = false;
  std::array<uint8_t, 32> finderInfo{};  // type(4) creator(4) flags(2 BE) location(4) folder(2), extended(16)
  // Bytes of the Finder information entry after its first 32 (Mac OS X keeps extended attributes
  // there); written back after the 32 bytes unchanged. A shorter entry is padded with zeros.
  std::vector<uint8_t> finderInfoTail;
  bool hasResourceFork = false;
  std::vector<uint8_t> resourceFork;
  std::vector<AppleDoubleEntry> otherEntries;  // in file order, kept untouched

  uint32_t FileType() const;     // big-endian bytes 0..3 of the Finder information
  uint32_t Creator() const;      // bytes 4..7
  uint16_t FinderFlags() const;  // bytes 8..9
  void SetTypeAndCreator(uint32_t type, uint32_t creator);  // also sets hasFinderInfo
  void SetFinderFlags(uint16_t flags);                       // also sets hasFinderInfo
};

// Parses the bytes of an AppleDouble file (version 1 and 2; AppleSingle is refused). 0 on success;
// paramErr when the bytes are not an AppleDouble header, an entry lies outside the bytes, or the
// resource fork or Finder information entry appears twice (which copy counts would be a guess).
// A resource fork entry of length 0 counts as present (hasResourceFork) and empty.
OSErr ParseAppleDouble(const uint8_t* bytes, size_t size, AppleDoubleFile* out);

// The bytes of an AppleDouble version 2 file: Finder information first (when present), then the
// other entries, then the resource fork last (so that it can grow), as Mac OS lays them out.
std::vector<uint8_t> SerializeAppleDouble(const AppleDoubleFile& file);

// "dir/._name" for the item "dir/name" ("._name" for a bare name); "" for a path ending in "/".
std::string AppleDoublePathFor(const std::string& itemPath);

// Reads the sidecar of the item at itemPath. fnfErr when there is none (the item has no resource
// fork and no Finder information), paramErr when it is malformed, not a regular file or larger than
// kAppleDoubleMaxFileSize, another file-system code when it cannot be read.
OSErr ReadAppleDoubleOf(const std::string& itemPath, AppleDoubleFile* out);

// Writes the sidecar of the item at itemPath atomically (a temporary file in the same folder, synced,
// then a rename), or removes it when the record holds nothing (no Finder information, no resource
// fork, no other entries). A new sidecar gets the item's permission bits (read and write only), an
// existing one keeps its own. 0 or the file system's code (paramErr for a record too large for the
// format's 32-bit offsets or above kAppleDoubleMaxFileSize); on failure the old sidecar is untouched.
OSErr WriteAppleDoubleOf(const std::string& itemPath, const AppleDoubleFile& file);

}  // namespace platform
