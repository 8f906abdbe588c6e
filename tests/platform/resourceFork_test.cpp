/*
 * Tests the conversion between ResourceForkContents and classic resource-fork bytes: round trips,
 * empty forks, every truncation, hand-damaged fields and the limits the writer enforces. The Get
 * and Set helpers read and patch big-endian fields of serialized bytes, so a test can find the
 * map, type list, reference list and names through the header and then damage one field. Parsing
 * refuses with kMapReadErr and leaves no items; serializing refuses with kAddResFailed and an
 * empty byte vector.
 */
#include "platform/files/resourceFork.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::ResourceForkContents;
using platform::ResourceItem;

constexpr uint32_t kVers = 0x76657273;  // 'vers'
constexpr uint32_t kStr = 0x53545220;   // 'STR '

// Big-endian reads with no bounds check; callers pass offsets inside the vector.
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  return (uint32_t(v[at]) << 24) | (uint32_t(v[at + 1]) << 16) | (uint32_t(v[at + 2]) << 8) | v[at + 3];
}
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t((v[at] << 8) | v[at + 1]); }
void Set32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) (*v)[at + i] = uint8_t(x >> (24 - 8 * i));
}
void Set16(std::vector<uint8_t>* v, size_t at, uint16_t x) {
  (*v)[at] = uint8_t(x >> 8);
  (*v)[at + 1] = uint8_t(x);
}

// Two types interleaved so the round trip shows regrouping, plus a negative ID, the longest name
// (255 bytes; 256 is refused below), empty data and a 1000-byte item.
ResourceForkContents Sample() {
  ResourceForkContents c;
  c.fileAttributes = 0x0020;
  c.items.push_back({kVers, 1, "", 0, {0x01, 0x00, 0x80, 0x00, 0x00, 0x00}});
  c.items.push_back({kStr, -16396, "Greeting", 0x20, {5, 'h', 'e', 'l', 'l', 'o'}});
  c.items.push_back({kVers, 2, std::string(255, 'n'), 0x04, {}});
  c.items.push_back({kStr, 128, "", 0, std::vector<uint8_t>(1000, 0xAB)});
  return c;
}

void ExpectSame(const ResourceForkContents& a, const ResourceForkContents& b) {
  EXPECT_EQ(a.fileAttributes, b.fileAttributes);
  ASSERT_EQ(a.items.size(), b.items.size());
  for (size_t i = 0; i < a.items.size(); ++i) {
    EXPECT_EQ(a.items[i].type, b.items[i].type) << i;
    EXPECT_EQ(a.items[i].id, b.items[i].id) << i;
    EXPECT_EQ(a.items[i].name, b.items[i].name) << i;
    EXPECT_EQ(a.items[i].attributes, b.items[i].attributes) << i;
    EXPECT_EQ(a.items[i].data, b.items[i].data) << i;
  }
}

// Parsing must give the items grouped by type, and serializing the parsed result must give the
// very same bytes.
TEST(ResourceFork, RoundTripGroupsItemsByType) {
  ResourceForkContents c = Sample();
  std::vector<uint8_t> bytes;
  ASSERT_EQ(platform::SerializeResourceFork(c, &bytes), macerr::noErr);
  ResourceForkContents back;
  ASSERT_EQ(platform::ParseResourceFork(bytes.data(), bytes.size(), &back), macerr::noErr);
  // Map order: the two 'vers' first, then the two 'STR '.
  ResourceForkContents grouped = c;
  // Map order: types as first met, each keeping its items' insertion order.
  grouped.items = {c.items[0], c.items[2], c.items[1], c.items[3]};
  ExpectSame(grouped, back);
  EXPECT_EQ(platform::SerializeResourceFork(back), bytes);
}

// A null pointer with length 0 is accepted as an empty fork and clears the item already in back.
TEST(ResourceFork, EmptyForks) {
  ResourceForkContents back;
  back.items.push_back({});
  ASSERT_EQ(platform::ParseResourceFork(nullptr, 0, &back), macerr::noErr);
  EXPECT_TRUE(back.items.empty());

  // The empty fork as Mac OS writes it: 256-byte header block, no data, a 30-byte map whose type
  // list holds a count of 0xFFFF (no types).
  std::vector<uint8_t> bytes = platform::SerializeResourceFork(ResourceForkContents());
  // 286 bytes = the 256-byte header block + 0 data bytes + the 30-byte map.
  ASSERT_EQ(bytes.size(), 286u);
  // Header: data offset 256, map offset 256, data length 0, map length 30.
  EXPECT_EQ(Get32(bytes, 0), 256u);
  EXPECT_EQ(Get32(bytes, 4), 256u);
  EXPECT_EQ(Get32(bytes, 8), 0u);
  EXPECT_EQ(Get32(bytes, 12), 30u);
  // In the map: type list at offset 28, name list at 30 (the map's end), and the type count stored
  // as count minus one.
  EXPECT_EQ(Get16(bytes, 256 + 24), 28);
  EXPECT_EQ(Get16(bytes, 256 + 26), 30);
  EXPECT_EQ(Get16(bytes, 256 + 28), 0xFFFF);
  ASSERT_EQ(platform::ParseResourceFork(bytes.data(), bytes.size(), &back), macerr::noErr);
  EXPECT_TRUE(back.items.empty());
}

// Every prefix from 1 byte up to one short of the whole is refused; length 0 is left out, since an
// empty fork parses.
TEST(ResourceFork, EveryTruncationIsRefused) {
  std::vector<uint8_t> bytes = platform::SerializeResourceFork(Sample());
  for (size_t n = 1; n < bytes.size(); ++n) {
    ResourceForkContents back;
    EXPECT_EQ(platform::ParseResourceFork(bytes.data(), n, &back), platform::kMapReadErr) << n;
    EXPECT_TRUE(back.items.empty());
  }
}

// One resource 'vers' 1 named "n" with 4 data bytes, for hand-made damage.
struct Layout {
  std::vector<uint8_t> bytes;
  size_t map = 0;  // start of the map
  // Absolute offsets of the type list, the one reference entry and the name list.
  size_t typeList = 0, ref = 0, names = 0;
};

// Finds the map through the header, the type list through the map's offset at +24, the reference
// list through the type entry at typeList + 2 whose list offset sits 6 bytes in, and the names
// through the map's offset at +26.
Layout OneResource() {
  ResourceForkContents c;
  c.items.push_back({kVers, 1, "n", 0, {1, 2, 3, 4}});
  Layout l;
  l.bytes = platform::SerializeResourceFork(c);
  l.map = Get32(l.bytes, 4);
  l.typeList = l.map + Get16(l.bytes, l.map + 24);
  l.ref = l.typeList + Get16(l.bytes, l.typeList + 2 + 6);
  l.names = l.map + Get16(l.bytes, l.map + 26);
  return l;
}

TEST(ResourceFork, HostileForksAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Layout&)> damage;
  };
  // Each case changes one field. The wrap case makes 0xFFFFFF00 + 0x200 overflow 32 bits; 27 is
  // below the map's 28 fixed bytes; ref + 7 is the last byte of the 24-bit data offset, moving the
  // item past the 8 data bytes; offset 256 is the item's length prefix.
  const std::vector<Case> cases = {
      {"data offset past end", [](Layout& l) { Set32(&l.bytes, 0, 0x7FFFFFFF); }},
      {"data length past end", [](Layout& l) { Set32(&l.bytes, 8, uint32_t(l.bytes.size())); }},
      {"data offset and length wrap", [](Layout& l) { Set32(&l.bytes, 0, 0xFFFFFF00); Set32(&l.bytes, 8, 0x200); }},
      {"map offset past end", [](Layout& l) { Set32(&l.bytes, 4, uint32_t(l.bytes.size())); }},
      {"map length lies", [](Layout& l) { Set32(&l.bytes, 12, 0xFFFFFFFF); }},
      {"map shorter than its fixed part", [](Layout& l) { Set32(&l.bytes, 12, 27); }},
      {"type list past map", [](Layout& l) { Set16(&l.bytes, l.map + 24, 0xFFF0); }},
      {"name list past map", [](Layout& l) { Set16(&l.bytes, l.map + 26, 0xFFF0); }},
      {"type count lies", [](Layout& l) { Set16(&l.bytes, l.typeList, 0x00FF); }},
      {"reference count lies", [](Layout& l) { Set16(&l.bytes, l.typeList + 2 + 4, 0x7FFF); }},
      {"reference list past map", [](Layout& l) { Set16(&l.bytes, l.typeList + 2 + 6, 0xFF00); }},
      {"name offset past map", [](Layout& l) { Set16(&l.bytes, l.ref + 2, 0x0100); }},
      {"name length past map", [](Layout& l) { l.bytes[l.names] = 200; }},
      {"data item past data", [](Layout& l) { l.bytes[l.ref + 7] = 0x10; }},
      {"data length past data", [](Layout& l) { Set32(&l.bytes, 256, 5); }},
      {"data length wraps", [](Layout& l) { Set32(&l.bytes, 256, 0xFFFFFFFE); }},
  };
  // Each case starts from a fresh layout, and the undamaged one must parse, so each refusal comes
  // from its damage.
  for (const Case& c : cases) {
    Layout l = OneResource();
    c.damage(l);
    ResourceForkContents back;
    EXPECT_EQ(platform::ParseResourceFork(l.bytes.data(), l.bytes.size(), &back), platform::kMapReadErr)
        << c.what;
  }
  Layout l = OneResource();
  ResourceForkContents back;
  ASSERT_EQ(platform::ParseResourceFork(l.bytes.data(), l.bytes.size(), &back), macerr::noErr);
  EXPECT_EQ(back.items[0].name, "n");
}

// Lists and data items that share bytes could turn a small input into a huge output.
TEST(ResourceFork, SharedListsAndDataAreRefused) {
  ResourceForkContents c;
  c.items.push_back({kVers, 1, "", 0, std::vector<uint8_t>(64, 1)});
  c.items.push_back({kStr, 1, "", 0, std::vector<uint8_t>(4, 2)});
  std::vector<uint8_t> bytes = platform::SerializeResourceFork(c);
  // The serializer puts the type list straight after the map's 28 fixed bytes.
  size_t map = Get32(bytes, 4), typeList = map + 28;
  ResourceForkContents back;

  // The second reference points at the first, larger item's data: more data than the section holds.
  std::vector<uint8_t> sharedData = bytes;
  // The second type entry is 8 bytes after the first; its reference list offset sits 6 bytes in.
  size_t secondRef = typeList + Get16(bytes, typeList + 2 + 8 + 6);
  // Zeroing the 24-bit data offset points the 4-byte item at the 64-byte item's data, so the items
  // would claim more bytes than the data section holds.
  sharedData[secondRef + 5] = sharedData[secondRef + 6] = sharedData[secondRef + 7] = 0;
  EXPECT_EQ(platform::ParseResourceFork(sharedData.data(), sharedData.size(), &back), platform::kMapReadErr);

  // Keeps only the fixed map, then sets a type count of 999 (1000 types), each entry naming the
  // one reference list 2 + 8000 bytes into the type list.
  std::vector<uint8_t> manyTypes = bytes;  // 1000 types pointing at one reference list
  manyTypes.resize(map + 30);
  Set32(&manyTypes, 12, 30 + 1000 * 8 + 12);
  Set16(&manyTypes, map + 26, uint16_t(30 + 1000 * 8 + 12));
  Set16(&manyTypes, typeList, 999);
  for (uint32_t t = 0; t < 1000; ++t) {
    // Per entry: the type t, then a 32-bit word whose high half is the reference count minus one
    // (0) and low half the list offset.
    for (uint32_t x : {t, 0x0000u + uint32_t(2 + 1000 * 8)}) {
      manyTypes.push_back(uint8_t(x >> 24)), manyTypes.push_back(uint8_t(x >> 16));
      manyTypes.push_back(uint8_t(x >> 8)), manyTypes.push_back(uint8_t(x));
    }
  }
  // The single reference: ID 1, no name (0xFFFF), attributes and data offset 0, then 4 zero bytes.
  manyTypes.insert(manyTypes.end(), {0, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(platform::ParseResourceFork(manyTypes.data(), manyTypes.size(), &back), platform::kMapReadErr);

  std::vector<uint8_t> twice = bytes;  // the second type entry says 'vers' again
  // Two entries for one type are refused rather than merged.
  Set32(&twice, typeList + 2 + 8, kVers);
  EXPECT_EQ(platform::ParseResourceFork(twice.data(), twice.size(), &back), platform::kMapReadErr);
}

TEST(ResourceFork, SerializeRefusesWhatTheFormatCannotHold) {
  // Starts non-empty so the refusal is seen to clear the output.
  std::vector<uint8_t> bytes = {1};
  ResourceForkContents longName;
  longName.items.push_back({kStr, 1, std::string(256, 'x'), 0, {}});
  EXPECT_EQ(platform::SerializeResourceFork(longName, &bytes), platform::kAddResFailed);
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(platform::SerializeResourceFork(longName).empty());

  // The second item would start 16 MiB + 4 bytes into the data: beyond its 24-bit offset.
  ResourceForkContents big;
  // One item of exactly kResourceDataOffsetLimit bytes is accepted; a second would start at the
  // limit plus the 4-byte length prefix.
  big.items.push_back({kStr, 1, "", 0, std::vector<uint8_t>(platform::kResourceDataOffsetLimit, 0)});
  ASSERT_EQ(platform::SerializeResourceFork(big, &bytes), macerr::noErr);  // one item may be large
  big.items.push_back({kStr, 2, "", 0, {1}});
  EXPECT_EQ(platform::SerializeResourceFork(big, &bytes), platform::kAddResFailed);

  // More references than the 16-bit map offsets can reach.
  ResourceForkContents many;
  // 6000 references of 12 bytes each are 72000 bytes, past what a 16-bit map offset reaches.
  for (int i = 0; i < 6000; ++i) many.items.push_back({kStr, int16_t(i), "", 0, {}});
  EXPECT_EQ(platform::SerializeResourceFork(many, &bytes), platform::kAddResFailed);
}

}  // namespace
