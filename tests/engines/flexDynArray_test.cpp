/*
 * Tests the memory engine's FlexDynArray: a growable byte area of records kept in ID order, each a
 * 12-byte header and its data, with an optional index for lookups. A seeded random model test
 * replays stores, deletions, lookups, extraction, replacement, appending, byte swapping and
 * clearing against a plain vector of Rec under three index modes. After every step it compares the
 * records, sizes and verification result. Focused tests then fix growth amounts, in-place
 * replacement, verification codes, the handling of corrupt sizes, allocation failures, the
 * lifecycle of invalid arrays and the diagnostic log text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The store rule on a plain vector: replace the (id, type) record, else insert before the first
// greater ID, else append.
void ModelStore(std::vector<Rec>* model, const Rec& r) {
  for (size_t i = 0; i < model->size(); i++) {
    Rec& at = (*model)[i];
    // The same ID and type is a replacement in place; position and type order stay the same.
    if (at.id == r.id && at.type == r.type) {
      at.data = r.data;
      return;
    }
    // A new type for an existing ID is not placed by type: it goes after the ID's existing
    // records, before the first greater ID.
    if (at.id > r.id) {
      model->insert(model->begin() + i, r);
      return;
    }
  }
  model->push_back(r);
}

// The run of records of id, as [first, last).
std::pair<size_t, size_t> ModelRun(const std::vector<Rec>& model, uint32_t id) {
  size_t first = 0;
  while (first < model.size() && model[first].id != id) first++;
  size_t last = first;
  while (last < model.size() && model[last].id == id) last++;
  return {first, last};
}

const Rec* ModelFind(const std::vector<Rec>& model, uint32_t id, uint32_t type) {
  for (const Rec& r : model) {
    if (r.id == id && r.type == type) return &r;
  }
  return nullptr;
}

std::string RandomData(std::mt19937& rng) {
  // Lengths from 0 to 23 bytes, so empty data is covered.
  std::string s(rng() % 24, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

void Store(FlexDynArray* a, const Rec& r) {
  // Every store must succeed; the model copy is made by the caller.
  ASSERT_EQ(memChangeFlexData(a, r.id, r.type, uint32_t(r.data.size()), r.data.data()), 0);
}

enum class IndexMode { kNone, kDense, kSparse };

class FlexModel : public ::testing::TestWithParam<IndexMode> {};

// The engine against a vector of records: every operation in a seeded random order gives the same
// status and the same records, with no index, with the index that follows every change, and with a
// forced sparse index (a step of 2 to 50 ID values) before lookups.
TEST_P(FlexModel, RandomSequencesMatchAVectorOfRecords) {
  const IndexMode mode = GetParam();
  for (uint32_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Dense mode numbers IDs closely; the others spread them over the whole 32-bit range.
    std::vector<uint32_t> pool;
    // Dense IDs are the even numbers 0 to 298. The other modes draw full 32-bit values.
    for (uint32_t i = 0; i < 150; i++) pool.push_back(mode == IndexMode::kDense ? i * 2 : uint32_t(rng()));
    // The extremes are always in the pool so both ends of the ID range get exercised.
    pool.push_back(0xFFFFFFFF);
    pool.push_back(0);
    auto randomID = [&] { return pool[rng() % pool.size()]; };
    Flex f;
    // A random starting capacity from 0 to 199 bytes, so growth starts from many sizes, including
    // none.
    ASSERT_EQ(memNewFlexDynArray(f.get(), rng() % 200), 0);
    std::vector<Rec> model;
    for (int step = 0; step < 1500; step++) {
      SCOPED_TRACE(step);
      // The index is built only once the area holds data. After that it must survive every change,
      // which is checked at the end of the step.
      if (mode != IndexMode::kNone && !memHasFlexIndex(f.get()) && f->TotalDataSize != 0) {
        ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
      }
      const bool hadIndex = memHasFlexIndex(f.get());
      const uint32_t id = randomID();
      const uint32_t type = 1 + rng() % 4;
      // Cases 0 to 3 store (a third of the steps), 4 deletes an ID, 5 and 6 look up, 7 extracts, 8
      // replaces, 9 appends, 10 swaps bytes and 11 clears now and then.
      switch (rng() % 12) {
        case 0:
        case 1:
        case 2:
        case 3: {
          Rec r{id, type, RandomData(rng)};
          ModelStore(&model, r);
          Store(f.get(), r);
          break;
        }
        case 4: {
          auto [first, last] = ModelRun(model, id);
          // Deleting an ID with no records must report memErrNoSuchItem.
          OSStatus want = first == last ? memErrNoSuchItem : 0;
          model.erase(model.begin() + first, model.begin() + last);
          ASSERT_EQ(memDeleteAllFlexData(f.get(), id), want);
          break;
        }
        case 5:
        case 6: {
          if (mode == IndexMode::kSparse) {
            // In sparse mode the index is rebuilt with a random item count, a multiple of 2048,
            // before each lookup.
            ASSERT_EQ(memBuildFlexIndexNumItems(f.get(), 2048 * (1 + rng() % 49)), 0);
          }
          // Half of the lookups ask for an item that exists.
          uint32_t wantID = id, wantType = type;
          if (!model.empty() && rng() % 2) {
            const Rec& r = model[rng() % model.size()];
            wantID = r.id;
            wantType = r.type;
          }
          const Rec* found = ModelFind(model, wantID, wantType);
          const OSStatus want = found ? 0 : memErrNoSuchItem;
          char buffer[32];
          const uint32_t capacity = rng() % 30;
          // Sentinels such as 12345: on a miss, size must be left as it was, and the offset lookup
          // must write 0xFFFFFFFF.
          uint32_t size = 12345;
          ASSERT_EQ(memGetFlexData(f.get(), wantID, wantType, buffer, &size, capacity), want);
          void* data = nullptr;
          uint32_t infoSize = 12345;
          ASSERT_EQ(memGetFlexDataInfo(f.get(), wantID, wantType, &infoSize, &data), want);
          uint32_t location = 0;
          ASSERT_EQ(m2LookupFlexDataOffset(f.get(), wantID, wantType, &location), want);
          if (found) {
            ASSERT_EQ(size, found->data.size());
            ASSERT_EQ(infoSize, found->data.size());
            // Only the first capacity bytes are copied, while size reports the full length.
            const size_t copied = std::min<size_t>(capacity, found->data.size());
            ASSERT_EQ(std::string(buffer, copied), found->data.substr(0, copied));
            ASSERT_EQ(std::string(static_cast<char*>(data), infoSize), found->data);
          } else {
            ASSERT_EQ(size, 12345u);
            ASSERT_EQ(location, 0xFFFFFFFFu);
          }
          break;
        }
        case 7: {
          auto [first, last] = ModelRun(model, id);
          Flex out;
          ASSERT_EQ(memExtractFlexItemsForSpecificID(f.get(), id, out.get()),
                    first == last ? memErrNoSuchItem : 0);
          ASSERT_EQ(Records(out.a), std::vector<Rec>(model.begin() + first, model.begin() + last));
          EXPECT_FALSE(memHasFlexIndex(out.get()));
          break;
        }
        case 8: {
          Flex source;
          std::vector<Rec> records;
          // The source is filled by the same store rule as the model, so records holds its records
          // in its own order.
          for (uint32_t n = rng() % 4; n > 0; n--) {
            Rec r{randomID(), 1 + uint32_t(rng() % 4), RandomData(rng)};
            ModelStore(&records, r);
            Store(source.get(), r);
          }
          // Replacement stores each source record's type and data under the target ID, in source
          // order, by the store rule.
          for (const Rec& r : records) ModelStore(&model, Rec{id, r.type, r.data});
          ASSERT_EQ(memReplaceFlexItemsForSpecificID(source.get(), f.get(), id), 0);
          break;
        }
        case 9: {
          // Appending keeps the order only with greater IDs: the source takes IDs above the maximum.
          const uint32_t top = model.empty() ? 0 : model.back().id;
          if (top >= 0xFFFFFF00) break;
          Flex source;
          std::vector<Rec> records;
          for (uint32_t n = rng() % 4; n > 0; n--) {
            Rec r{top + 1 + uint32_t(rng() % 200), 1 + uint32_t(rng() % 4), RandomData(rng)};
            if (rng() % 2) {
              ModelStore(&records, r);
              Store(source.get(), r);
            } else if (records.empty() || r.id > records.back().id) {
              records.push_back(r);
              ASSERT_EQ(memAddFlexDataAtEnd(source.get(), r.id, r.type, uint32_t(r.data.size()),
                                            r.data.data()),
                        0);
            }
          }
          // All source IDs exceed the model's maximum, so appending matches a plain concatenation.
          model.insert(model.end(), records.begin(), records.end());
          ASSERT_EQ(memAppendFlexDynArray(source.get(), f.get()), 0);
          // The source is consumed by the append.
          EXPECT_FALSE(memValidFlexDynArray(source.get()));
          break;
        }
        case 10: {
          // Byte-order round trip: the swapped form is the big-endian area, and back again.
          const std::string before = Bytes(f.a);
          ASSERT_EQ(memEndianConvertFlexDynArray(f.get(), 1), 0);
          // The swapped area must equal the model laid out big-endian; swapping back must restore
          // the exact bytes.
          ASSERT_EQ(Bytes(f.a), AreaBytes(model, /*bigEndian=*/true));
          ASSERT_EQ(memEndianConvertFlexDynArray(f.get(), 0), 0);
          ASSERT_EQ(Bytes(f.a), before);
          break;
        }
        case 11:
          // Clearing happens on about one in ten of these steps, so the model rarely empties.
          if (rng() % 10 == 0) {
            model.clear();
            ASSERT_EQ(memDeleteAllFlexItems(f.get()), 0);
            EXPECT_FALSE(memHasFlexIndex(f.get()));
          }
          break;
      }
      ASSERT_EQ(Records(f.a), model);
      // The used size always equals the size of the model's serialized area.
      ASSERT_EQ(f->TotalDataSize, AreaBytes(model).size());
      ASSERT_LE(f->TotalDataSize, f->AllocatedSize);
      ASSERT_EQ(memVerifyFlexDynArray(f.get()), 0);
      // An index present before the step must still be there afterwards, unless everything was
      // deleted.
      if (hadIndex && !model.empty()) {
        ASSERT_TRUE(memHasFlexIndex(f.get()));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Index, FlexModel,
                         ::testing::Values(IndexMode::kNone, IndexMode::kDense, IndexMode::kSparse),
                         [](const auto& info) {
                           // Names the instances None, Dense and Sparse.
                           return std::string(info.param == IndexMode::kNone    ? "None"
                                              : info.param == IndexMode::kDense ? "Dense"
                                                                                : "Sparse");
                         });

TEST(FlexStore, KeepsIDOrderAndTheOrderTypesWereFirstStored) {
  Flex f;
  for (Rec r : {Rec{5, 1, "a"}, Rec{3, 1, "b"}, Rec{5, 2, "c"}, Rec{4, 7, "d"}}) Store(f.get(), r);
  // IDs are sorted, but within ID 5 the types keep the order they were first stored (1, then 2).
  EXPECT_EQ(Records(f.a), (std::vector<Rec>{{3, 1, "b"}, {4, 7, "d"}, {5, 1, "a"}, {5, 2, "c"}}));
}

TEST(FlexStore, ReplacingMovesTheFollowingRecordsByTheSizeDifference) {
  struct Case {
    std::string data;
  } cases[] = {{"1234"}, {"123456789"}, {"1"}, {""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    Flex f;
    Store(f.get(), {5, 1, "abcd"});
    Store(f.get(), {6, 1, "xyz"});
    ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
    uint8_t* const area = f->Data;
    const uint32_t allocated = f->AllocatedSize;
    Store(f.get(), {5, 1, c.data});
    EXPECT_EQ(Records(f.a), (std::vector<Rec>{{5, 1, c.data}, {6, 1, "xyz"}}));
    uint32_t location = 0;
    ASSERT_EQ(m2LookupFlexDataOffset(f.get(), 6, 1, &location), 0);
    // The next record starts after the 12-byte header and the new data: 16 for "1234", 21 for nine
    // bytes, 12 for "".
    EXPECT_EQ(location, 12 + c.data.size());
    // A same-size replacement keeps both the area pointer and the capacity.
    if (c.data.size() == 4) {  // same size: rewritten in place
      EXPECT_EQ(f->Data, area);
      EXPECT_EQ(f->AllocatedSize, allocated);
    }
  }
}

TEST(FlexStore, GrowthFollowsTheStoreAndAppendRules) {
  Flex f;
  ASSERT_EQ(memNewFlexDynArray(f.get(), 0), 0);
  ASSERT_EQ(memAddFlexDataAtEnd(f.get(), 1, 1, 10, "0123456789"), 0);
  // 10 bytes of data plus a 12-byte header is 22, and twice that is 44.
  EXPECT_EQ(f->AllocatedSize, 2u * 10 + 24);  // from 0 bytes: twice the new record
  Flex g;
  ASSERT_EQ(memNewFlexDynArray(g.get(), 1000), 0);
  ASSERT_EQ(memAddFlexDataAtEnd(g.get(), 1, 1, 990, std::string(990, 'x').data()), 0);
  // The 1002-byte record exceeds 1000. Growth takes the larger of 2 × 990 + 24 = 2004 and 12 per
  // cent of 1000 = 120, giving 3004.
  EXPECT_EQ(g->AllocatedSize, 1000u + 2004);  // 2 * 990 + 24 > 12 per cent of 1000
  Flex h;
  ASSERT_EQ(memNewFlexDynArray(h.get(), 100000), 0);
  ASSERT_EQ(memAddFlexDataAtEnd(h.get(), 1, 1, 99000, std::string(99000, 'x').data()), 0);
  // 99000 + 12 = 99012 still fits, so there is no growth.
  EXPECT_EQ(h->AllocatedSize, 100000u);
  ASSERT_EQ(memAddFlexDataAtEnd(h.get(), 2, 1, 1000, std::string(1000, 'x').data()), 0);
  // 100024 bytes would be needed. 12 per cent of 100000 is 12000, larger than 2024, so the
  // capacity becomes 112000.
  EXPECT_EQ(h->AllocatedSize, 112000u);  // 12 per cent of the capacity > 2 * 1000 + 24
  // A store grows by what it needs plus 4096 bytes.
  Flex s;
  ASSERT_EQ(memNewFlexDynArray(s.get(), 10), 0);
  Store(s.get(), {1, 1, "abc"});
  // The store needs its whole 15-byte record, so 10 + 15 + 4096 = 4121, even though only 5 bytes
  // were missing.
  EXPECT_EQ(s->AllocatedSize, 10u + 15 + 4096);
  Store(s.get(), {1, 1, std::string(5000, 'y')});
  // Replacing 3 bytes with 5000 needs 4997 more: 4121 + 4997 + 4096 = 13214.
  EXPECT_EQ(s->AllocatedSize, 4121u + 4997 + 4096);
}

TEST(FlexItems, SizeZeroItemsCapacityAndMissingTypes) {
  Flex f;
  Store(f.get(), {2, 1, "hello"});
  Store(f.get(), {2, 3, ""});  // size 0, last record
  uint32_t size = 99;
  void* data = reinterpret_cast<void*>(1);
  ASSERT_EQ(memGetFlexDataInfo(f.get(), 2, 3, &size, &data), 0);
  EXPECT_EQ(size, 0u);
  // Data of size 0 in the last record points at the end of the used area.
  EXPECT_EQ(data, f->Data + f->TotalDataSize);
  // A small capacity copies only the capacity and reports the full size.
  char buffer[8] = "-------";
  ASSERT_EQ(memGetFlexData(f.get(), 2, 1, buffer, &size, 3), 0);
  EXPECT_EQ(size, 5u);
  // Only "hel" is copied; the rest of the buffer is untouched.
  EXPECT_EQ(std::string(buffer), "hel----");
  // A type the ID lacks: 22002, out arguments untouched.
  size = 99;
  data = reinterpret_cast<void*>(1);
  EXPECT_EQ(memGetFlexDataInfo(f.get(), 2, 2, &size, &data), memErrNoSuchItem);
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(data, reinterpret_cast<void*>(1));
  Flex empty;
  ASSERT_EQ(memNewFlexDynArray(empty.get(), 64), 0);
  EXPECT_EQ(memGetFlexDataInfo(empty.get(), 2, 1, &size, nullptr), memErrNoSuchItem);
  uint32_t location = 0;
  EXPECT_EQ(m2LookupFlexDataOffset(empty.get(), 2, 1, &location), memErrNoSuchItem);
  // Even on an empty array a failed offset lookup writes 0xFFFFFFFF.
  EXPECT_EQ(location, 0xFFFFFFFFu);
}

TEST(FlexItems, DeletingAnIDClosesTheGapOrCutsTheEnd) {
  const std::vector<Rec> records = {{1, 1, "a"}, {2, 1, "bb"}, {2, 2, "ccc"}, {3, 1, "d"}};
  struct Case {
    uint32_t id;
    OSStatus status;
    std::vector<Rec> left;
  } cases[] = {
      {2, 0, {{1, 1, "a"}, {3, 1, "d"}}},
      {3, 0, {{1, 1, "a"}, {2, 1, "bb"}, {2, 2, "ccc"}}},
      {1, 0, {{2, 1, "bb"}, {2, 2, "ccc"}, {3, 1, "d"}}},
      {4, memErrNoSuchItem, records},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Flex f;
    Load(f.get(), AreaBytes(records));
    const uint32_t allocated = f->AllocatedSize;
    EXPECT_EQ(memDeleteAllFlexData(f.get(), c.id), c.status);
    EXPECT_EQ(Records(f.a), c.left);
    EXPECT_EQ(f->TotalDataSize, AreaBytes(c.left).size());
    EXPECT_EQ(f->AllocatedSize, allocated);  // never shrunk
  }
}

// Walk callback: it collects each record and returns true to go on.
bool CollectRecords(uint32_t id, uint32_t type, uint32_t size, const void* data, void* out) {
  static_cast<std::vector<Rec>*>(out)->push_back(
      Rec{id, type, std::string(static_cast<const char*>(data), size)});
  return true;
}
// Returns false, so the walk stops after the first record and still reports 0.
bool StopAtOnce(uint32_t, uint32_t, uint32_t, const void*, void* calls) {
  ++*static_cast<int*>(calls);
  return false;
}

TEST(FlexGroups, WalkExtractReplaceAppendAndAdjust) {
  Flex f;
  const std::vector<Rec> records = {{1, 1, "a"}, {7, 1, "bb"}, {7, 2, "ccc"}, {9, 1, "d"}};
  Load(f.get(), AreaBytes(records));
  std::vector<Rec> walked;
  EXPECT_EQ(memWalkFlexDynArray(f.get(), &walked, CollectRecords), 0);
  EXPECT_EQ(walked, records);
  int calls = 0;
  EXPECT_EQ(memWalkFlexDynArray(f.get(), &calls, StopAtOnce), 0);
  EXPECT_EQ(calls, 1);

  Flex run;
  ASSERT_EQ(memExtractFlexItemsForSpecificID(f.get(), 7, run.get()), 0);
  EXPECT_EQ(Records(run.a), (std::vector<Rec>{{7, 1, "bb"}, {7, 2, "ccc"}}));
  // An extracted run is allocated at exactly its used size.
  EXPECT_EQ(run->AllocatedSize, run->TotalDataSize);

  // Replace: the destination's items of the ID take the source's data; types the source lacks stay.
  Flex target;
  Store(target.get(), {7, 3, "keep"});
  Store(target.get(), {7, 2, "old"});
  ASSERT_EQ(memReplaceFlexItemsForSpecificID(run.get(), target.get(), 7), 0);
  // Type 2 is replaced in place, type 3 stays, and type 1, new to the target, goes after ID 7's
  // existing records.
  EXPECT_EQ(Records(target.a), (std::vector<Rec>{{7, 3, "keep"}, {7, 2, "ccc"}, {7, 1, "bb"}}));
  // Into itself under another ID.
  ASSERT_EQ(memReplaceFlexItemsForSpecificID(run.get(), run.get(), 8), 0);
  // Replacing into itself under ID 8 copies the two ID 7 records after them, giving four records.
  EXPECT_EQ(Records(run.a), (std::vector<Rec>{{7, 1, "bb"}, {7, 2, "ccc"}, {8, 1, "bb"}, {8, 2, "ccc"}}));

  // Append consumes the source, also an empty one.
  Flex empty;
  ASSERT_EQ(memNewFlexDynArray(empty.get(), 32), 0);
  ASSERT_EQ(memAppendFlexDynArray(empty.get(), f.get()), 0);
  EXPECT_FALSE(memValidFlexDynArray(empty.get()));
  EXPECT_EQ(Records(f.a), records);
  // f's 4 records plus run's 4 give the 8 checked below.
  ASSERT_EQ(memAppendFlexDynArray(run.get(), f.get()), 0);
  EXPECT_FALSE(memValidFlexDynArray(run.get()));
  EXPECT_EQ(Records(f.a).size(), 8u);
  EXPECT_EQ(memAppendFlexDynArray(f.get(), f.get()), memErrRefused);  // would lose the array
  EXPECT_EQ(Records(f.a).size(), 8u);

  // Every record takes the new ID, whatever ID it had.
  ASSERT_EQ(memAdjustIDinFlexDynArray(f.get(), 42), 0);
  for (const Rec& r : Records(f.a)) EXPECT_EQ(r.id, 42u);
}

TEST(FlexGroups, AdjustingIDsRebuildsTheIndexSoLookupsStillFindEveryItem) {
  Flex f;
  for (Rec r : {Rec{1, 1, "a"}, Rec{2, 2, "b"}, Rec{3, 3, "c"}}) Store(f.get(), r);
  ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
  ASSERT_EQ(memAdjustIDinFlexDynArray(f.get(), 2), 0);
  for (uint32_t type : {1u, 2u, 3u}) {
    uint32_t size = 0;
    // After the rebuild, each of the three types is found under ID 2.
    EXPECT_EQ(memGetFlexDataInfo(f.get(), 2, type, &size, nullptr), 0) << type;
  }
}

TEST(FlexVerify, CodesForDuplicatesEmptyAndCorruptRecords) {
  struct Case {
    const char* name;
    std::string area;
    OSStatus status;
  } cases[] = {
      {"well formed", AreaBytes({{1, 1, "a"}, {1, 2, ""}, {2, 1, "b"}}), 0},
      {"empty area", "", 0},
      {"first record ID 0 type 0", AreaBytes({{0, 0, "x"}}), memErrVerifyDuplicate},
      {"ID 0 with a type", AreaBytes({{0, 4, "x"}}), 0},
      {"type and size 0", AreaBytes({{1, 1, "a"}, {3, 0, ""}}), memErrVerifyEmpty},
      {"repeated ID and type", AreaBytes({{1, 2, "a"}, {1, 3, "b"}, {1, 3, "c"}}),
       memErrVerifyDuplicate},
      {"adjacent duplicate at the start of a run", AreaBytes({{4, 1, "a"}, {6, 2, "b"}, {6, 2, "c"}}),
       memErrVerifyDuplicate},
      {"data past the end", AreaBytes({{1, 1, "abc"}}).substr(0, 14), memErrVerifyCorrupt},
      {"trailing bytes shorter than a header", AreaBytes({{1, 1, "abc"}}) + "12345", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flex f;
    Load(f.get(), c.area);
    EXPECT_EQ(memVerifyFlexDynArray(f.get()), c.status);
  }
}

// Corrupt or hostile areas: sizes that run past the end, also those that would wrap a 32-bit sum.
TEST(FlexHostile, CorruptRecordsAreReportedAndNeverReadPastTheArea) {
  // Size 4 is one byte short. 0xFFFFFFF4 wraps the 32-bit end: 14 + 12 + 0xFFFFFFF4 = 0x100000006,
  // which becomes 6. The other two are far past the area.
  for (uint32_t badSize : {4u, 0xFFFFFFF4u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(badSize);
    std::string area = AreaBytes({{1, 1, "ok"}, {5, 2, "abcd"}});
    std::string corrupt = area;
    corrupt[14 + 4] = char(badSize & 0xFF);  // ItemSize of the second record
    corrupt[14 + 5] = char((badSize >> 8) & 0xFF);
    corrupt[14 + 6] = char((badSize >> 16) & 0xFF);
    corrupt[14 + 7] = char((badSize >> 24) & 0xFF);
    // With size 4 the record would fit exactly, so one byte is dropped to make it run past the
    // end.
    corrupt.resize(corrupt.size() - (badSize == 4 ? 1 : 0));  // size 4: one data byte missing
    Flex f;
    Load(f.get(), corrupt);
    std::vector<Rec> walked;
    EXPECT_EQ(memWalkFlexDynArray(f.get(), &walked, CollectRecords), memErrOutOfRange);
    EXPECT_EQ(walked, (std::vector<Rec>{{1, 1, "ok"}}));  // not called for the corrupt record
    EXPECT_EQ(memVerifyFlexDynArray(f.get()), memErrVerifyCorrupt);
    char buffer[16];
    uint32_t size = 0;
    EXPECT_EQ(memGetFlexData(f.get(), 5, 2, buffer, &size, sizeof buffer), memErrOutOfRange);
    EXPECT_EQ(memGetFlexDataInfo(f.get(), 5, 2, &size, nullptr), memErrOutOfRange);
    // A lookup of an ID past the corrupt record reports no item, while a store of that ID below
    // reports out of range.
    EXPECT_EQ(memGetFlexData(f.get(), 9, 1, buffer, &size, sizeof buffer), memErrNoSuchItem);
    Flex run;
    EXPECT_EQ(memExtractFlexItemsForSpecificID(f.get(), 5, run.get()), memErrOutOfRange);
    EXPECT_FALSE(memValidFlexDynArray(run.get()));
    // Stores that reach the corrupt record change nothing; one before it is fine.
    const std::string before = Bytes(f.a);
    EXPECT_EQ(memChangeFlexData(f.get(), 5, 2, 3, "xyz"), memErrOutOfRange);
    EXPECT_EQ(memChangeFlexData(f.get(), 9, 1, 3, "xyz"), memErrOutOfRange);
    EXPECT_EQ(Bytes(f.a), before);
    Flex target;
    EXPECT_EQ(memReplaceFlexItemsForSpecificID(f.get(), target.get(), 3), memErrOutOfRange);
    // The first source record is stored under ID 3 before the corrupt one stops the replacement.
    EXPECT_EQ(Records(target.a), (std::vector<Rec>{{3, 1, "ok"}}));
    ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
    // ID 0 goes before every other record, so the store never reaches the corrupt record and
    // succeeds.
    EXPECT_EQ(memChangeFlexData(f.get(), 0, 1, 3, "xyz"), 0);
    EXPECT_EQ(memGetFlexDataInfo(f.get(), 0, 1, &size, nullptr), 0);
    EXPECT_EQ(memGetFlexDataInfo(f.get(), 5, 2, &size, nullptr), memErrOutOfRange);
    // Adjust stops at it, endian conversion too (the records before are done).
    EXPECT_EQ(memAdjustIDinFlexDynArray(f.get(), 8), memErrOutOfRange);
    // The inserted 15-byte record moved the "ok" record to offset 15. Its ID word reads 8, showing
    // the adjust changed the records before the corrupt one.
    EXPECT_EQ(m2test::GetWord(Bytes(f.a), 15), 8u);
    EXPECT_EQ(memEndianConvertFlexDynArray(f.get(), 1), memErrOutOfRange);
    // Deleting the corrupt record's ID cuts the area where it starts.
    EXPECT_EQ(memEndianConvertFlexDynArray(f.get(), 0), memErrOutOfRange);
    Flex g;
    Load(g.get(), corrupt);
    // On a fresh corrupt copy, deleting ID 5 succeeds and leaves only the first record.
    EXPECT_EQ(memDeleteAllFlexData(g.get(), 5), 0);
    EXPECT_EQ(Records(g.a), (std::vector<Rec>{{1, 1, "ok"}}));
  }
}

TEST(FlexLimits, GrowthThatDoesNotFitOrCannotBeAllocatedChangesNothing) {
  Flex f;
  Store(f.get(), {1, 1, "abc"});
  Store(f.get(), {3, 1, "def"});
  const std::string before = Bytes(f.a);
  const uint32_t allocated = f->AllocatedSize;
  std::string data(6000, 'z');
  Flex source;
  Load(source.get(), std::string(5000, '\0'));
  // Sizes whose record would not fit 32 bits: refused before any byte is read from data.
  EXPECT_EQ(memAddFlexDataAtEnd(f.get(), 4, 1, 0xFFFFFFF0, data.data()), memErrNoMemory);
  EXPECT_EQ(memChangeFlexData(f.get(), 2, 1, 0xFFFFFFF0, data.data()), memErrNoMemory);
  EXPECT_EQ(memChangeFlexData(f.get(), 1, 1, 0xFFFFFFF0, data.data()), memErrNoMemory);
  EXPECT_EQ(memChangeFlexData(f.get(), 4, 1, 0xFFFFFFFF, data.data()), memErrNoMemory);
  {
    // With allocations limited to the current capacity, every growth past it fails with
    // memErrNoMemory and changes nothing.
    ScopedAllocationLimit limit(allocated);
    EXPECT_EQ(memAddFlexDataAtEnd(f.get(), 4, 1, 5000, data.data()), memErrNoMemory);
    EXPECT_EQ(memChangeFlexData(f.get(), 2, 1, 5000, data.data()), memErrNoMemory);
    EXPECT_EQ(memChangeFlexData(f.get(), 1, 1, 5000, data.data()), memErrNoMemory);
    EXPECT_EQ(memAppendFlexDynArray(source.get(), f.get()), memErrNoMemory);
    EXPECT_EQ(source->TotalDataSize, 5000u);  // both unchanged
    Flex run;
    // With a limit of 0 even the extracted copy cannot be allocated.
    ScopedAllocationLimit none(0);
    EXPECT_EQ(memExtractFlexItemsForSpecificID(f.get(), 1, run.get()), memErrNoMemory);
  }
  EXPECT_EQ(Bytes(f.a), before);
  EXPECT_EQ(f->AllocatedSize, allocated);
}

TEST(FlexLifecycle, InvalidEmptiedAndFreedRecords) {
  FlexDynArray a;
  // Filled with 0x5A, so memSetFlexInvalid must work on uninitialised memory.
  std::memset(&a, 0x5A, sizeof a);
  memSetFlexInvalid(&a);
  EXPECT_FALSE(memValidFlexDynArray(&a));
  EXPECT_EQ(a.Index.items, nullptr);
  // Freeing an invalid array reports success.
  EXPECT_EQ(memFreeFlexDynArray(&a), 0);
  Store(&a, {1, 1, "x"});  // a store creates the area
  EXPECT_TRUE(memValidFlexDynArray(&a));
  ASSERT_EQ(memBuildFlexIndex(&a), 0);
  ASSERT_EQ(memShrinkFlexToUsed(&a), 0);
  // After shrinking, the capacity is the 12-byte header plus one data byte, and so is the count.
  EXPECT_EQ(memGetFlexAllocatedAmount(&a), 13u);
  EXPECT_EQ(memGetFlexCount(&a), 13u);
  ASSERT_EQ(m2ResizeFlexDynArray(&a, 100), 0);
  EXPECT_EQ(memGetFlexAllocatedAmount(&a), 100u);
  // Deleting all items drops the index but keeps the array valid.
  EXPECT_EQ(memDeleteAllFlexItems(&a), 0);
  EXPECT_FALSE(memHasFlexIndex(&a));
  EXPECT_TRUE(memValidFlexDynArray(&a));
  EXPECT_EQ(memFreeFlexDynArray(&a), 0);
  EXPECT_FALSE(memValidFlexDynArray(&a));
  EXPECT_EQ(a.Index.items, nullptr);
}

TEST(FlexDiagnostics, DumpAndCheckWriteTheRecordsAndTheFirstError) {
  tavlo::testing::TempDir dir;
  m2test::LogInFolder log(dir.path());
  Flex f;
  Load(f.get(), AreaBytes({{3, 1, "abc"}, {4, 2, ""}}));
  memDumpFlexDynArray(f.get());
  memCheckFlexDynArray(f.get());
  std::string text = log.Log();
  // 27 bytes are (12 + 3) + (12 + 0). The second record starts at 15, and each line ends with \r.
  EXPECT_NE(text.find("\nDump FlexDynArray:  TotalDataSize 27 Bytes\r"
                      "Location: 0, ItemID: 3, ItemType: 1, ItemSize: 3\r"
                      "Location: 15, ItemID: 4, ItemType: 2, ItemSize: 0\r"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("memoryEngine2\t"), std::string::npos);
  EXPECT_NE(text.find("\nCheck FlexDynArray:  TotalDataSize 27 Bytes\r"), std::string::npos);
  EXPECT_EQ(text.find("Error in Datasize"), std::string::npos);
  Flex bad;
  // 28 of the 30 bytes, which cuts two data bytes off the second record.
  Load(bad.get(), AreaBytes({{3, 1, "abc"}, {4, 2, "xyz"}}).substr(0, 28));
  memCheckFlexDynArray(bad.get());
  text = log.Log();
  EXPECT_NE(text.find("Error in Datasize, log the whole array\r"), std::string::npos);
  EXPECT_NE(text.find("Location: 15, ItemID: 4, ItemType: 2, ItemSize: 3\r"), std::string::npos);
  EXPECT_NE(text.find("\tError in Datasize\r"), std::string::npos);
}

}  // namespace
