// A reader of AppleDouble sidecars and classic resource forks written in the tests from the published
// formats (RFC 1740; Inside Macintosh: More Macintosh Toolbox), independent of the codecs under test,
// so that what the product writes is checked by other code than the code that wrote it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavlo::testing {

inline uint32_t Big32(const std::string& s, size_t at) {
  if (at + 4 > s.size()) return 0;
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
inline uint16_t Big16(const std::string& s, size_t at) {
  if (at + 2 > s.size()) return 0;
  return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1]));
}

// The bytes of entry `id` of an AppleDouble file; nullopt when the file is not one or lacks it.
inline std::optional<std::string> AppleDoubleEntryOf(const std::string& file, uint32_t id) {
  if (file.size() < 26 || Big32(file, 0) != 0x00051607) return std::nullopt;
  uint16_t count = Big16(file, 24);
  for (uint16_t i = 0; i < count; ++i) {
    size_t at = 26 + size_t(i) * 12;
    if (at + 12 > file.size()) return std::nullopt;
    if (Big32(file, at) != id) continue;
    uint64_t offset = Big32(file, at + 4), length = Big32(file, at + 8);
    if (offset + length > file.size()) return std::nullopt;
    return file.substr(size_t(offset), size_t(length));
  }
  return std::nullopt;
}

// The data of resource (type, id) in a resource fork; nullopt when missing or the fork is damaged.
inline std::optional<std::string> ResourceOf(const std::string& fork, uint32_t type, int16_t id) {
  uint32_t dataOffset = Big32(fork, 0), mapOffset = Big32(fork, 4);
  if (fork.size() < 16 || uint64_t(mapOffset) + 30 > fork.size()) return std::nullopt;
  size_t typeList = mapOffset + Big16(fork, mapOffset + 24);
  int types = int16_t(Big16(fork, typeList)) + 1;
  for (int t = 0; t < types; ++t) {
    size_t entry = typeList + 2 + size_t(t) * 8;
    if (entry + 8 > fork.size()) return std::nullopt;
    if (Big32(fork, entry) != type) continue;
    int count = Big16(fork, entry + 4) + 1;
    size_t refs = typeList + Big16(fork, entry + 6);
    for (int r = 0; r < count; ++r) {
      size_t ref = refs + size_t(r) * 12;
      if (ref + 12 > fork.size()) return std::nullopt;
      if (int16_t(Big16(fork, ref)) != id) continue;
      uint32_t dataAt = dataOffset + (Big32(fork, ref + 4) & 0x00FFFFFF);
      uint32_t length = Big32(fork, dataAt);
      if (uint64_t(dataAt) + 4 + length > fork.size()) return std::nullopt;
      return fork.substr(dataAt + 4, length);
    }
  }
  return std::nullopt;
}

}  // namespace tavlo::testing
