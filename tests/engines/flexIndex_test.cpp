#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engines/memoryEngine2.h"
#include "tests/engines/memoryEngineTesting.h"

using m2test::AreaBytes;
using m2test::Bytes;
using m2test::Flex;
using m2test::Load;
using m2test::Rec;
using m2test::Records;
using m2test::ScopedAllocationLimit;

namespace {

std::vector<FlexIndexEntry> Entries(const FlexDynArray& a) {
  const auto* e = static_cast<const FlexIndexEntry*>(a.Index.items);
  return std::vector<FlexIndexEntry>(e, e + a.Index.itemCount);
}

std::vector<uint32_t> EntryIDs(const FlexDynArray& a) {
  std::vector<uint32_t> ids;
  for (const FlexIndexEntry& e : Entries(a)) ids.push_back(e.ItemID);
  return ids;
}

// Two records (types 1 and 2) for each ID.
std::vector<Rec> TwoPerID(const std::vector<uint32_t>& ids) {
  std::vector<Rec> out;
  for (uint32_t id : ids) {
    out.push_back({id, 1, std::to_string(id)});
    out.push_back({id, 2, ""});
  }
  return out;
}

void ExpectEveryItemFound(const FlexDynArray* a, const std::vector<Rec>& records) {
  uint32_t at = 0;
  for (const Rec& r : records) {
    uint32_t location = 0;
    ASSERT_EQ(m2LookupFlexDataOffset(a, r.id, r.type, &location), 0) << r.id << "/" << r.type;
    ASSERT_EQ(location, at);
    at += 12 + uint32_t(r.data.size());
  }
}

TEST(FlexIndex, DenseIndexHasOneEntryPerIDAtItsFirstRecord) {
  Flex f;
  Load(f.get(), AreaBytes({{1, 1, "aa"}, {1, 2, "b"}, {2, 1, ""}, {5, 3, "cccc"}}));
  EXPECT_FALSE(memHasFlexIndex(f.get()));
  EXPECT_EQ(memRemoveFlexIndex(f.get()), memErrNoSuchItem);
  ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
  EXPECT_TRUE(memHasFlexIndex(f.get()));
  std::vector<FlexIndexEntry> e = Entries(f.a);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].ItemID, 1u);
  EXPECT_EQ(e[0].location, 0u);
  EXPECT_EQ(e[1].ItemID, 2u);
  EXPECT_EQ(e[1].location, 27u);
  EXPECT_EQ(e[2].ItemID, 5u);
  EXPECT_EQ(e[2].location, 39u);
  EXPECT_EQ(f->Index.allocatedItems, 2048u);
  EXPECT_EQ(f->Index.itemSize, 8u);
  // Smaller than every indexed ID, between entries, above all: not found.
  uint32_t location = 0;
  for (uint32_t id : {0u, 3u, 4u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(m2LookupFlexDataOffset(f.get(), id, 1, &location), memErrNoSuchItem) << id;
    EXPECT_EQ(location, 0xFFFFFFFFu);
  }
  EXPECT_EQ(m2LookupFlexDataOffset(f.get(), 1, 2, &location), 0);
  EXPECT_EQ(location, 14u);
  EXPECT_EQ(memRemoveFlexIndex(f.get()), 0);
  EXPECT_FALSE(memHasFlexIndex(f.get()));
  EXPECT_EQ(f->Index.items, nullptr);
}

TEST(FlexIndex, SparseIndexStepsInIDValues) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;
    size_t entries;
  };
  std::vector<uint32_t> consecutive, spread, top;
  for (uint32_t i = 0; i < 4096; i++) consecutive.push_back(1000 + i);
  std::mt19937 rng(5);
  for (uint32_t i = 0, id = 0; i < 5000; i++) spread.push_back(id += 3 + rng() % 500000);
  for (uint32_t i = 0; i < 3000; i++) top.push_back(0xFFFFFFFF - 2999 + i);
  Case cases[] = {
      // 4096 distinct IDs: step 3, the first ID and every third after it.
      {"consecutive", consecutive, 1366},
      // Widely spread IDs: every ID is at least one step above the last indexed.
      {"spread", spread, 5000},
      // At the top of the ID range the step never wraps around to index every record.
      {"top of range", top, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flex f;
    const std::vector<Rec> records = TwoPerID(c.ids);
    Load(f.get(), AreaBytes(records));
    ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
    const std::vector<uint32_t> ids = EntryIDs(f.a);
    EXPECT_EQ(ids.size(), c.entries);
    EXPECT_EQ(ids.front(), c.ids.front());
    for (size_t i = 1; i < ids.size(); i++) ASSERT_LT(ids[i - 1], ids[i]);  // one entry per ID
    if (c.ids == consecutive) {
      for (size_t i = 0; i < ids.size(); i++) ASSERT_EQ(ids[i], 1000 + 3 * i);
    }
    EXPECT_GT(f->Index.allocatedItems, 2048u - 1);
    ExpectEveryItemFound(f.get(), records);
    uint32_t location = 0;
    EXPECT_EQ(m2LookupFlexDataOffset(f.get(), c.ids.front() - 1, 1, &location), memErrNoSuchItem);
    EXPECT_EQ(m2LookupFlexDataOffset(f.get(), c.ids[10], 3, &location), memErrNoSuchItem);
  }
}

TEST(FlexIndex, CallersCountChoosesDenseOrSparse) {
  Flex f;
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 100; i++) ids.push_back(i * 10);
  const std::vector<Rec> records = TwoPerID(ids);
  Load(f.get(), AreaBytes(records));
  struct Case {
    uint32_t count;
    size_t entries;
  } cases[] = {
      {0, 100}, {2048, 100},
      {2049, 100},       // step 2 in ID values: IDs 10 apart are all indexed
      {2048 * 10, 50},   // step 11: every second ID
      {2048 * 20, 34},   // step 21: every third
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ASSERT_EQ(memBuildFlexIndexNumItems(f.get(), c.count), 0);
    EXPECT_EQ(Entries(f.a).size(), c.entries);
    ExpectEveryItemFound(f.get(), records);
  }
}

TEST(FlexIndex, FollowsEveryChangeThatMovesRecords) {
  Flex f;
  std::vector<Rec> model = TwoPerID({10, 20, 30});
  Load(f.get(), AreaBytes(model));
  ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
  ASSERT_EQ(memChangeFlexData(f.get(), 15, 1, 3, "new"), 0);  // insertion
  EXPECT_EQ(EntryIDs(f.a), (std::vector<uint32_t>{10, 15, 20, 30}));
  ASSERT_EQ(memChangeFlexData(f.get(), 10, 1, 30, std::string(30, 'x').data()), 0);  // larger
  ASSERT_EQ(memDeleteAllFlexData(f.get(), 20), 0);
  EXPECT_EQ(EntryIDs(f.a), (std::vector<uint32_t>{10, 15, 30}));
  Flex tail;
  Load(tail.get(), AreaBytes(TwoPerID({40, 50})));
  ASSERT_EQ(memAppendFlexDynArray(tail.get(), f.get()), 0);
  EXPECT_EQ(EntryIDs(f.a), (std::vector<uint32_t>{10, 15, 30, 40, 50}));
  ExpectEveryItemFound(f.get(), Records(f.a));
  // Adding at the end leaves the index as it was; the scan from the last entry still finds it.
  ASSERT_EQ(memAddFlexDataAtEnd(f.get(), 60, 1, 0, nullptr), 0);
  EXPECT_EQ(EntryIDs(f.a).back(), 50u);
  ExpectEveryItemFound(f.get(), Records(f.a));
  ASSERT_EQ(memDeleteAllFlexItems(f.get()), 0);
  EXPECT_FALSE(memHasFlexIndex(f.get()));
}

TEST(FlexIndex, AnIndexThatCannotBeCreatedIsLoggedAndLookupsScanFromTheStart) {
  tavlo::testing::TempDir dir;
  m2test::LogInFolder log(dir.path());
  Flex f;
  const std::vector<Rec> records = TwoPerID({1, 2, 3});
  Load(f.get(), AreaBytes(records));
  ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
  {
    ScopedAllocationLimit limit(2048 * 8 - 1);
    EXPECT_EQ(memBuildFlexIndex(f.get()), memErrNoMemory);
  }
  EXPECT_FALSE(memHasFlexIndex(f.get()));
  EXPECT_EQ(f->Index.items, nullptr);
  ExpectEveryItemFound(f.get(), records);
  EXPECT_NE(log.Log().find("memoryEngine2\t"), std::string::npos);
  EXPECT_NE(log.Log().find("\t22001\n"), std::string::npos);
  // Entries beyond the first 2048 that cannot be added are skipped; the rest still serve.
  std::vector<uint32_t> many;
  for (uint32_t i = 0; i < 2048 + 20; i++) many.push_back(i * 4096);
  Flex g;
  const std::vector<Rec> big = TwoPerID(many);
  Load(g.get(), AreaBytes(big));
  ASSERT_EQ(memBuildFlexIndexNumItems(g.get(), 100), 0);  // dense: one entry per ID
  {
    ScopedAllocationLimit limit(2048 * 8);
    ASSERT_EQ(memBuildFlexIndexNumItems(g.get(), 100), 0);
  }
  EXPECT_EQ(Entries(g.a).size(), 2048u);
  ExpectEveryItemFound(g.get(), big);
}

TEST(FlexEndian, SwapsHeadersOnlyAndRoundTrips) {
  const std::vector<Rec> records = {{1, 7, "data"}, {0x01020304, 0xA0B0C0D0, ""}, {9, 1, "xyz"}};
  Flex f;
  Load(f.get(), AreaBytes(records));
  ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
  const std::vector<FlexIndexEntry> entries = Entries(f.a);
  ASSERT_EQ(memEndianConvertFlexDynArray(f.get(), 1), 0);
  EXPECT_EQ(Bytes(f.a), AreaBytes(records, /*bigEndian=*/true));  // data bytes unchanged
  EXPECT_EQ(EntryIDs(f.a).size(), entries.size());                // index untouched
  ASSERT_EQ(memEndianConvertFlexDynArray(f.get(), 0), 0);
  EXPECT_EQ(Bytes(f.a), AreaBytes(records));
  // An area written in the other byte order comes in with any flag but 1.
  Flex foreign;
  Load(foreign.get(), AreaBytes(records, true));
  ASSERT_EQ(memEndianConvertFlexDynArray(foreign.get(), 2), 0);
  EXPECT_EQ(Records(foreign.a), records);
  // Converting with the wrong flag reads sizes in the wrong order: a corrupt record stops it.
  Flex wrong;
  Load(wrong.get(), AreaBytes(records));
  EXPECT_EQ(memEndianConvertFlexDynArray(wrong.get(), 0), memErrOutOfRange);
  EXPECT_EQ(Bytes(wrong.a), AreaBytes(records));  // size 4 swapped runs past the end: nothing done
  Flex empty;
  EXPECT_EQ(memEndianConvertFlexDynArray(empty.get(), 1), 0);
}

}  // namespace
