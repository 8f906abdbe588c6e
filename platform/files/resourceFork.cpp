/*
 * Converts between the bytes of a classic resource fork and a flat list of typed, numbered items.
 * Parsing reads the 16-byte header and bounds each section. It then walks the type list and each
 * type's reference list, copying names from the name list and data items from the data section
 * into owned vectors. Serializing groups items by type and lays out the map's fixed part, type
 * list and reference lists at computed offsets. Meanwhile it appends names and length-prefixed
 * data to separate buffers, then joins header block, data and map. Both directions share the
 * entry-size constants, so the two layouts stay in step.
 */
#include "platform/files/resourceFork.h"

#include <limits>
#include <map>
#include <set>

#include "platform/files/bigEndian.h"

namespace platform {

namespace {

constexpr uint64_t kForkHeaderSize = 16;   // data offset, map offset, data length, map length
constexpr uint64_t kHeaderBlockSize = 256; // header plus the block reserved for the system
constexpr uint64_t kMapFixedSize = 28;     // header copy, next map, file ref, attributes, 2 offsets
constexpr uint64_t kTypeEntrySize = 8;     // type, count - 1, offset of reference list
constexpr uint64_t kRefEntrySize = 12;     // id, name offset, attributes + 24-bit data offset, handle
// Name offset that marks a resource without a name, so serializing refuses any name that would
// start at this offset.
constexpr uint16_t kNoName = 0xFFFF;

}  // namespace

// Every offset and length is checked against its section before any read, using 64-bit values so
// that no sum of 32-bit fields can wrap.
OSErr ParseResourceFork(const uint8_t* bytes, size_t size, ResourceForkContents* out) {
  if (!out) return kMapReadErr;
  *out = ResourceForkContents();
  if (size == 0) return macerr::noErr;
  if (!bytes || size < kForkHeaderSize) return kMapReadErr;
  const uint64_t end = size;
  const uint64_t dataOffset = be::Get32(bytes);
  const uint64_t mapOffset = be::Get32(bytes + 4);
  const uint64_t dataLength = be::Get32(bytes + 8);
  const uint64_t mapLength = be::Get32(bytes + 12);
  // Written as length > end - offset so that the subtraction, guarded by offset <= end, cannot
  // underflow; e.g. size 100, offset 90 and length 20 fail because 20 > 10.
  if (dataOffset > end || dataLength > end - dataOffset) return kMapReadErr;
  if (mapOffset > end || mapLength > end - mapOffset) return kMapReadErr;
  // The fixed 28 bytes must exist before the attributes and the list offsets at 22, 24 and 26 are
  // read.
  if (mapLength < kMapFixedSize) return kMapReadErr;
  const uint8_t* map = bytes + mapOffset;
  const uint8_t* data = bytes + dataOffset;

  ResourceForkContents contents;
  contents.fileAttributes = be::Get16(map + 22);
  const uint64_t typeList = be::Get16(map + 24);
  const uint64_t nameList = be::Get16(map + 26);
  // Both list offsets are relative to the map start, and the +2 covers the type list's count word.
  if (typeList + 2 > mapLength || nameList > mapLength) return kMapReadErr;
  // The stored value is the count minus one: stored 2 gives 3 types, and stored 0xFFFF plus one
  // masked to 16 bits gives 0.
  const uint64_t typeCount = (uint64_t(be::Get16(map + typeList)) + 1) & 0xFFFF;  // 0xFFFF: none
  if (typeList + 2 + typeCount * kTypeEntrySize > mapLength) return kMapReadErr;

  std::set<uint32_t> types;
  uint64_t references = 0;
  uint64_t dataUsed = 0;
  for (uint64_t t = 0; t < typeCount; ++t) {
    const uint8_t* entry = map + typeList + 2 + t * kTypeEntrySize;
    const uint32_t type = be::Get32(entry);
    const uint64_t count = uint64_t(be::Get16(entry + 4)) + 1;
    // Reference list offsets are relative to the type list, not to the map.
    const uint64_t refList = typeList + be::Get16(entry + 6);
    if (!types.insert(type).second) return kMapReadErr;
    if (refList + count * kRefEntrySize > mapLength) return kMapReadErr;
    // Reference lists of a sound map do not overlap: more references than the map can hold means
    // lists that share entries, which could multiply the output far beyond the input.
    references += count;
    // The check covers the running total, not just this list: with mapLength 100, nine references
    // (108 bytes) fail even when each list fits alone.
    if (references * kRefEntrySize > mapLength) return kMapReadErr;
    for (uint64_t r = 0; r < count; ++r) {
      const uint8_t* ref = map + refList + r * kRefEntrySize;
      ResourceItem item;
      item.type = type;
      item.id = int16_t(be::Get16(ref));
      const uint16_t nameOffset = be::Get16(ref + 2);
      item.attributes = ref[4];
      // ref[4] is the attributes byte; the next 3 bytes are the item's offset from the start of
      // the data section.
      const uint64_t itemOffset = be::Get24(ref + 5);
      if (nameOffset != kNoName) {
        // Name offsets are relative to the name list, and the byte found there is the name's
        // length.
        const uint64_t at = nameList + nameOffset;
        if (at + 1 > mapLength) return kMapReadErr;
        const uint64_t length = map[at];
        if (at + 1 + length > mapLength) return kMapReadErr;
        item.name.assign(reinterpret_cast<const char*>(map + at + 1), size_t(length));
      }
      // The item's 4-byte length prefix must lie inside the data section before it is read.
      if (itemOffset + 4 > dataLength) return kMapReadErr;
      const uint64_t length = be::Get32(data + itemOffset);
      // The subtraction is safe because itemOffset + 4 <= dataLength was just checked.
      if (length > dataLength - itemOffset - 4) return kMapReadErr;
      // Likewise data items do not overlap; shared data could multiply the output.
      dataUsed += 4 + length;
      if (dataUsed > dataLength) return kMapReadErr;
      item.data.assign(data + itemOffset + 4, data + itemOffset + 4 + length);
      contents.items.push_back(std::move(item));
    }
  }
  *out = std::move(contents);
  return macerr::noErr;
}

// The map puts its fixed part at 0 and the type list at 28 (the count word, then the entries). The
// reference lists follow, then the names, and data offsets are relative to the data section.
OSErr SerializeResourceFork(const ResourceForkContents& contents, std::vector<uint8_t>* out) {
  if (!out) return macerr::paramErr;
  out->clear();
  // Group the items by type in order of first appearance.
  std::vector<std::pair<uint32_t, std::vector<const ResourceItem*>>> groups;
  std::map<uint32_t, size_t> groupOf;
  for (const ResourceItem& item : contents.items) {
    // emplace inserts only for a new type, so a later item of a known type joins the group that
    // its type's first item started.
    auto [it, added] = groupOf.emplace(item.type, groups.size());
    if (added) groups.push_back({item.type, {}});
    groups[it->second].second.push_back(&item);
  }
  const uint64_t typeCount = groups.size();
  const uint64_t refCount = contents.items.size();
  if (typeCount > 0xFFFF) return kAddResFailed;  // count - 1 of 0xFFFF means no types
  // Names follow the reference lists, so their offset is the size of everything before them; e.g.
  // one type with two items gives 28 + 2 + 8 + 24 = 62.
  const uint64_t nameList = kMapFixedSize + 2 + typeCount * kTypeEntrySize + refCount * kRefEntrySize;
  if (nameList > 0xFFFF) return kAddResFailed;

  std::vector<uint8_t> data;
  std::vector<uint8_t> names;
  std::vector<uint8_t> map(size_t(nameList), 0);
  be::Put16(map.data() + 22, contents.fileAttributes);
  be::Put16(map.data() + 24, uint16_t(kMapFixedSize));
  be::Put16(map.data() + 26, uint16_t(nameList));
  be::Put16(map.data() + kMapFixedSize, uint16_t(typeCount - 1));  // 0xFFFF when empty
  uint64_t refList = 2 + typeCount * kTypeEntrySize;  // from the start of the type list
  for (uint64_t t = 0; t < typeCount; ++t) {
    const auto& [type, items] = groups[size_t(t)];
    // The type entry stores the count minus one in 16 bits, so up to 65536 items of one type fit.
    if (items.size() > 0x10000) return kAddResFailed;
    uint8_t* entry = map.data() + kMapFixedSize + 2 + t * kTypeEntrySize;
    be::Put32(entry, type);
    be::Put16(entry + 4, uint16_t(items.size() - 1));
    // Stored relative to the type list, matching how parsing adds it to typeList.
    be::Put16(entry + 6, uint16_t(refList));
    for (size_t r = 0; r < items.size(); ++r) {
      const ResourceItem& item = *items[r];
      // kMapFixedSize is added because refList counts from the type list, which starts where the
      // fixed part ends.
      uint8_t* ref = map.data() + kMapFixedSize + refList + r * kRefEntrySize;
      be::Put16(ref, uint16_t(item.id));
      if (item.name.empty()) {
        be::Put16(ref + 2, kNoName);
      } else {
        // Once the names reach 0xFFFF bytes, the next offset would equal the no-name marker or
        // exceed 16 bits.
        if (item.name.size() > kResourceNameMax || names.size() >= kNoName) return kAddResFailed;
        be::Put16(ref + 2, uint16_t(names.size()));
        names.push_back(uint8_t(item.name.size()));
        names.insert(names.end(), item.name.begin(), item.name.end());
      }
      ref[4] = item.attributes;
      // Only the item's start offset must fit in 24 bits; its bytes may extend past 16 MiB.
      if (data.size() >= kResourceDataOffsetLimit) return kAddResFailed;
      be::Put24(ref + 5, uint32_t(data.size()));
      // Written as a subtraction so that the check itself cannot overflow; it keeps the data size
      // and each length prefix within 32 bits.
      if (item.data.size() > std::numeric_limits<uint32_t>::max() - 4 - data.size()) {
        return kAddResFailed;
      }
      be::Append32(&data, uint32_t(item.data.size()));
      data.insert(data.end(), item.data.begin(), item.data.end());
    }
    refList += items.size() * kRefEntrySize;  // below nameList, so it fits 16 bits
  }
  map.insert(map.end(), names.begin(), names.end());

  // The data starts right after the 256-byte header block, so the data offset is 256 and the map
  // offset is 256 plus the data size.
  const uint64_t total = kHeaderBlockSize + data.size() + map.size();
  if (total > std::numeric_limits<uint32_t>::max()) return kAddResFailed;
  uint8_t header[kForkHeaderSize];
  be::Put32(header, uint32_t(kHeaderBlockSize));
  be::Put32(header + 4, uint32_t(kHeaderBlockSize + data.size()));
  be::Put32(header + 8, uint32_t(data.size()));
  be::Put32(header + 12, uint32_t(map.size()));
  // Fills the 16 bytes that were left zero at the start of the map.
  std::copy(header, header + kForkHeaderSize, map.begin());  // the map starts with a header copy

  std::vector<uint8_t> bytes(size_t(kHeaderBlockSize), 0);
  std::copy(header, header + kForkHeaderSize, bytes.begin());
  bytes.reserve(size_t(total));
  bytes.insert(bytes.end(), data.begin(), data.end());
  bytes.insert(bytes.end(), map.begin(), map.end());
  *out = std::move(bytes);
  return macerr::noErr;
}

std::vector<uint8_t> SerializeResourceFork(const ResourceForkContents& contents) {
  std::vector<uint8_t> bytes;
  if (SerializeResourceFork(contents, &bytes) != macerr::noErr) bytes.clear();
  return bytes;
}

}  // namespace platform
