/*
 * Tests the memory engine's DynArray, a record of item size, capacity, count and buffer, against
 * plain C++ models. A seeded random run checks every call's status, count and capacity against a
 * std::vector. The other tests pin down growth by a fixed step of 40, searching, sorting, walking,
 * copying, the record's lifecycle and the 32-bit size limits. Most tests store Item, a twelve-byte
 * element whose id is compared as the item's ID. ScopedAllocationLimit caps what the engine may
 * allocate, which lets the tests check that a failed growth leaves every field as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engines/memoryEngine2.h"
#include "tests/engines/memoryEngineTesting.h"

using m2test::Dyn;
using m2test::ScopedAllocationLimit;

namespace {

// Twelve bytes with the id first; memGetItemID and the sorted searches are checked against this id
// field.
struct Item {
  uint32_t id;
  uint32_t a;
  uint32_t b;
  bool operator==(const Item&) const = default;
};

// The guard matters for an empty array, whose buffer may be null after a shrink or a failed
// creation.
std::vector<Item> Contents(const DynArray* array) {
  std::vector<Item> out(array->itemCount);
  if (!out.empty()) std::memcpy(out.data(), array->items, out.size() * sizeof(Item));
  return out;
}

struct Fields {
  uint32_t itemSize, allocatedItems, itemCount;
  void* items;
  bool operator==(const Fields&) const = default;
};
// Fields follow the record's order: item size, capacity, count, buffer. Comparing all four shows
// whether a failed call touched anything.
Fields FieldsOf(const DynArray* a) { return {a->itemSize, a->allocatedItems, a->itemCount, a->items}; }

std::vector<Item> MakeItems(std::initializer_list<uint32_t> ids) {
  std::vector<Item> out;
  for (uint32_t id : ids) out.push_back({id, id * 2, id * 3});
  return out;
}

// The array is created with exactly items.size() slots, so after Fill it is full and the next
// append must grow.
void Fill(DynArray* array, const std::vector<Item>& items) {
  ASSERT_EQ(memNewDynArray(array, sizeof(Item), uint32_t(items.size())), 0);
  for (const Item& it : items) ASSERT_EQ(memAppendItem(array, &it), 0);
}

// The engine against std::vector: every operation in a seeded random order gives the same status,
// contents and capacity (the fixed growth step of 40).
TEST(DynArrayModel, RandomSequencesMatchAVector) {
  for (uint32_t seed : {1u, 2u, 3u, 42u, 1234u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Dyn d;
    // About a third of the seeds start from capacity 0, so the first append has to create the
    // buffer.
    const uint32_t initial = rng() % 3 == 0 ? 0 : rng() % 60;
    ASSERT_EQ(memNewDynArray(d.get(), sizeof(Item), initial), 0);
    std::vector<Item> model;
    uint64_t capacity = initial;
    uint32_t next = 1;
    for (int step = 0; step < 3000; step++) {
      const uint32_t n = uint32_t(model.size());
      const uint32_t index = rng() % (n + 3);  // sometimes out of range
      Item item{next++, uint32_t(rng()), uint32_t(step)};
      OSStatus want = 0;
      OSStatus got = 0;
      switch (rng() % 9) {
        case 0:
        case 1:
          // Model of the engine's growth: an append grows only when the array is full, and then by
          // 40.
          if (model.size() == capacity) capacity += 40;
          model.push_back(item);
          got = memAppendItem(d.get(), &item);
          break;
        case 2:
          if (index > n) {
            want = memErrOutOfRange;
          } else {
            // A single insert grows under the same rule as an append, but only when the index is
            // valid; a refused insert leaves the capacity alone.
            if (model.size() >= capacity) capacity += 40;
            model.insert(model.begin() + index, item);
          }
          got = memInsertOneItem(d.get(), index, &item);
          break;
        case 3: {
          const uint32_t count = rng() % 5;
          std::vector<Item> more(count, item);
          for (uint32_t i = 0; i < count; i++) more[i].id = next++;
          if (index > n) {
            want = memErrOutOfRange;
          } else {
            // A multi-item insert grows one item early, when capacity is at most size + count, and
            // then by count + 40. For example, with capacity 10, size 7 and count 3 the capacity
            // becomes 53.
            if (capacity <= model.size() + count) capacity += count + 40;
            model.insert(model.begin() + index, more.begin(), more.end());
          }
          got = memInsertMoreItems(d.get(), index, count, more.data());
          break;
        }
        case 4:
          if (index >= n) {
            want = memErrNoSuchItem;
          } else {
            model.erase(model.begin() + index);
          }
          got = memDeleteOneItem(d.get(), index);
          break;
        case 5:
          if (model.empty()) {
            want = memErrRefused;
          } else {
            model.pop_back();
          }
          got = memDeleteLastItem(d.get());
          break;
        case 6: {
          const uint32_t to = rng() % (n + 2);
          // Moving an item onto its own index succeeds even when the index is out of range.
          // Otherwise a bad source (NoSuchItem) is checked before a bad target (OutOfRange).
          if (index == to) {
          } else if (index >= n) {
            want = memErrNoSuchItem;
          } else if (to >= n) {
            want = memErrOutOfRange;
          } else {
            Item moved = model[index];
            model.erase(model.begin() + index);
            model.insert(model.begin() + to, moved);
          }
          got = memMoveItemToNewIndex(d.get(), index, to);
          break;
        }
        case 7: {
          Item out{};
          void* ptr = nullptr;
          if (index >= n) want = memErrNoSuchItem;
          got = memCopyItemData(d.get(), index, &out);
          // memGetItemPtr must fail exactly when memCopyItemData does, and must null the pointer
          // on failure.
          ASSERT_EQ(memGetItemPtr(d.get(), index, &ptr), want);
          if (want == 0) {
            EXPECT_EQ(out, model[index]);
            EXPECT_EQ(std::memcmp(ptr, &model[index], sizeof(Item)), 0);
            EXPECT_EQ(memGetItemID(d.get(), index), model[index].id);
          } else {
            EXPECT_EQ(ptr, nullptr);
          }
          break;
        }
        case 8:
          if (rng() % 20 == 0) {
            model.clear();
            // Emptying keeps the capacity, so the model leaves capacity alone here; only a shrink
            // sets it to the count.
            got = memDeleteAllItems(d.get());
          } else if (rng() % 4 == 0) {
            capacity = model.size();
            got = memShrinkToUsed(d.get());
          }
          break;
      }
      ASSERT_EQ(got, want) << "step " << step;
      ASSERT_EQ(d->itemCount, model.size()) << "step " << step;
      ASSERT_EQ(d->allocatedItems, capacity) << "step " << step;
    }
    EXPECT_EQ(Contents(d.get()), model);
    EXPECT_TRUE(memSameData(d.get(), uint32_t(model.size() * sizeof(Item)), model.data()));
  }
}

TEST(DynArrayGrowth, GrowsByFortyItemsNeverByDoubling) {
  struct Case {
    uint32_t created, appended, capacity;
  } cases[] = {{40, 41, 80}, {0, 1, 40}, {0, 40, 40}, {0, 41, 80}, {3, 4, 43}, {10, 1000, 1010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.created << " + " << c.appended);
    Dyn d;
    ASSERT_EQ(memNewDynArray(d.get(), sizeof(Item), c.created), 0);
    for (uint32_t i = 0; i < c.appended; i++) {
      Item it{i, 0, 0};
      ASSERT_EQ(memAppendItem(d.get(), &it), 0);
    }
    EXPECT_EQ(memGetAllocatedAmount(d.get()), c.capacity);
    EXPECT_EQ(memGetItemCount(d.get()), c.appended);
  }
  // Several at once: grows one item early, by n plus the step.
  Dyn d;
  ASSERT_EQ(memNewDynArray(d.get(), sizeof(Item), 10), 0);
  std::vector<Item> seven = MakeItems({1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(memInsertMoreItems(d.get(), 0, 7, seven.data()), 0);
  // 10 <= 0 + 7 is false, so seven items fit into the ten slots without growing.
  EXPECT_EQ(d->allocatedItems, 10u);
  ASSERT_EQ(memInsertMoreItems(d.get(), 7, 3, seven.data()), 0);  // 10 <= 7 + 3
  EXPECT_EQ(d->allocatedItems, 53u);
  EXPECT_EQ(d->itemCount, 10u);
}

TEST(DynArrayEdges, InsertAtCountAppendsAndBeyondChangesNothing) {
  Dyn d;
  Fill(d.get(), MakeItems({1, 2, 3}));
  Item four{4, 0, 0};
  // Index 4 is one past the count of 3, and both insert calls refuse it; index 3 appends.
  EXPECT_EQ(memInsertOneItem(d.get(), 4, &four), memErrOutOfRange);
  EXPECT_EQ(memInsertMoreItems(d.get(), 4, 1, &four), memErrOutOfRange);
  EXPECT_EQ(Contents(d.get()), MakeItems({1, 2, 3}));
  EXPECT_EQ(memInsertOneItem(d.get(), 3, &four), 0);
  EXPECT_EQ(Contents(d.get()).back().id, 4u);
  // Deleting the last index only decrements the count; deleting from an empty array is refused.
  EXPECT_EQ(memDeleteOneItem(d.get(), 3), 0);
  EXPECT_EQ(Contents(d.get()), MakeItems({1, 2, 3}));
  memDeleteAllItems(d.get());
  EXPECT_EQ(memDeleteLastItem(d.get()), memErrRefused);
  EXPECT_EQ(memDeleteOneItem(d.get(), 0), memErrNoSuchItem);
  // Deleting every item keeps the buffer and the item size, so the record stays valid.
  EXPECT_TRUE(memValidDynArray(d.get()));  // emptied, not freed
}

TEST(DynArrayEdges, MoveItemToNewIndex) {
  struct Case {
    uint32_t from, to;
    OSStatus status;
    std::vector<uint32_t> ids;
  } cases[] = {
      {0, 2, 0, {2, 3, 1, 4}},       {3, 0, 0, {4, 1, 2, 3}},      {1, 1, 0, {1, 2, 3, 4}},
      {1, 3, 0, {1, 3, 4, 2}},       {1, 4, memErrOutOfRange, {1, 2, 3, 4}},
      {4, 0, memErrNoSuchItem, {1, 2, 3, 4}}, {9, 9, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    Dyn d;
    Fill(d.get(), MakeItems({1, 2, 3, 4}));
    EXPECT_EQ(memMoveItemToNewIndex(d.get(), c.from, c.to), c.status);
    std::vector<uint32_t> ids;
    for (const Item& it : Contents(d.get())) ids.push_back(it.id);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST(DynArraySearch, BinarySearchNamesAnItemBelowTheKeyOnAMiss) {
  Dyn d;
  Fill(d.get(), MakeItems({10, 20, 30}));
  struct Case {
    uint32_t key;
    OSStatus status;
    uint32_t index;
  } cases[] = {{20, 0, 1}, {10, 0, 0}, {30, 0, 2}, {25, memErrNoSuchItem, 1},
               {5, memErrNoSuchItem, 0}, {35, memErrNoSuchItem, 1}, {15, memErrNoSuchItem, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    uint32_t index = 77;
    EXPECT_EQ(memGetItemIndexFromID(d.get(), c.key, &index), c.status);
    EXPECT_EQ(index, c.index);
    void* item = reinterpret_cast<void*>(1);
    EXPECT_EQ(memGetItemBySortedID(d.get(), c.key, &item), c.status);
    if (c.status == 0) {
      EXPECT_EQ(static_cast<Item*>(item)->id, c.key);
    } else {
      EXPECT_EQ(item, nullptr);
    }
  }
  // Every key of a longer array is found; every gap names an item below it.
  Dyn big;
  std::vector<Item> items;
  // Ids are 3, 10, …, 6996 (i × 7 + 3), so every key from 0 to 7099 is either one of them or falls
  // in a gap between them or beyond either end.
  for (uint32_t i = 0; i < 1000; i++) items.push_back({i * 7 + 3, 0, 0});
  Fill(big.get(), items);
  for (uint32_t key = 0; key < 7100; key++) {
    uint32_t index = 0;
    OSStatus s = memGetItemIndexFromID(big.get(), key, &index);
    ASSERT_EQ(s, key >= 3 && key % 7 == 3 && key <= 6996 ? 0 : memErrNoSuchItem) << key;
    ASSERT_TRUE(index == 0 || items[index].id <= key) << key;
  }
  Dyn empty;
  ASSERT_EQ(memNewDynArray(empty.get(), sizeof(Item), 4), 0);
  uint32_t untouched = 99;
  void* p = reinterpret_cast<void*>(2);
  // An array with slots but no items is refused before the search writes to either output.
  EXPECT_EQ(memGetItemIndexFromID(empty.get(), 1, &untouched), memErrRefused);
  EXPECT_EQ(untouched, 99u);
  EXPECT_EQ(memGetItemByUnsortedID(empty.get(), 1, &p), memErrRefused);
  EXPECT_EQ(p, reinterpret_cast<void*>(2));
}

TEST(DynArraySearch, UnsortedScanFindsTheFirstMatch) {
  Dyn d;
  Fill(d.get(), MakeItems({30, 10, 20, 10}));
  void* item = nullptr;
  ASSERT_EQ(memGetItemByUnsortedID(d.get(), 10, &item), 0);
  // Ids 10 appear at indexes 1 and 3; the scan must return the first, at index 1.
  EXPECT_EQ(item, static_cast<Item*>(d->items) + 1);
  EXPECT_EQ(memGetItemByUnsortedID(d.get(), 11, &item), memErrNoSuchItem);
  EXPECT_EQ(item, nullptr);
}

TEST(DynArraySearch, SixtyFourBitIDsSortAndDifferInTheHighWord) {
  Dyn d;
  ASSERT_EQ(memNewDynArray(d.get(), sizeof(uint64_t) * 2, 0), 0);
  std::mt19937_64 rng(7);
  // These ids differ only in the high word, only in the low word, or sit at the extremes 0 and 1
  // << 63, so a comparison of only 32 bits would misorder or confuse them.
  std::vector<uint64_t> ids = {5, 5ull << 32, (5ull << 32) | 5, 0xFFFFFFFFull, 1ull << 63, 0};
  for (int i = 0; i < 500; i++) ids.push_back(rng());
  for (uint64_t id : ids) {
    // The second word is the complement of the id, which lets the later loop check that each
    // 16-byte item moved as a whole.
    uint64_t item[2] = {id, ~id};
    ASSERT_EQ(memAppendItem(d.get(), item), 0);
  }
  memSortUInt64ArrayByID(d.get());
  for (uint32_t i = 1; i < d->itemCount; i++) {
    ASSERT_LE(memGetItemIDUInt64(d.get(), i - 1), memGetItemIDUInt64(d.get(), i));
  }
  for (uint32_t i = 0; i < d->itemCount; i++) {  // items moved whole
    auto* item = static_cast<uint64_t*>(d->items) + 2 * i;
    ASSERT_EQ(item[1], ~item[0]);
  }
  for (uint64_t id : ids) EXPECT_TRUE(memUInt64SortedArrayHasID(d.get(), id));
  EXPECT_FALSE(memUInt64SortedArrayHasID(d.get(), 6ull << 32));
  EXPECT_FALSE(memUInt64SortedArrayHasID(d.get(), (5ull << 32) | 6));
  uint32_t index = 0;
  ASSERT_EQ(memUInt64GetIndexFromSortedID(d.get(), 5ull << 32, &index), 0);
  EXPECT_EQ(memGetItemIDUInt64(d.get(), index), 5ull << 32);
}

int descendingCalls = 0;
// Returning -1 when x > y puts larger ids first. The test also checks that the engine passes a
// null context and that the comparison is really called.
int Descending(void* context, const void* a, const void* b) {
  EXPECT_EQ(context, nullptr);
  descendingCalls++;
  uint32_t x = static_cast<const Item*>(a)->id;
  uint32_t y = static_cast<const Item*>(b)->id;
  return x > y ? -1 : (x < y ? 1 : 0);
}

TEST(DynArraySort, TheCallersComparisonGetsANullContextThenTheItems) {
  Dyn d;
  Fill(d.get(), MakeItems({4, 9, 1, 7, 3, 3, 8}));
  memQuickSort(d.get(), Descending);
  EXPECT_GT(descendingCalls, 0);
  std::vector<uint32_t> ids;
  for (const Item& it : Contents(d.get())) ids.push_back(it.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{9, 8, 7, 4, 3, 3, 1}));
  // Item 9 keeps its other fields, 18 and 27, so whole items moved, not just their ids.
  EXPECT_EQ(Contents(d.get())[0], (Item{9, 18, 27}));
}

// A walk callback gets the index, the item and the two context pointers, and returns false to stop
// the walk.
bool StopAtFirst(uint32_t, void*, void* calls, void*) {
  ++*static_cast<int*>(calls);
  return false;
}
bool Collect(uint32_t index, void* item, void* ids, void* indexes) {
  static_cast<std::vector<uint32_t>*>(ids)->push_back(static_cast<Item*>(item)->id);
  static_cast<std::vector<uint32_t>*>(indexes)->push_back(index);
  return true;
}
// Each call deletes the last item and shrinks the buffer. With {5, 6, 7}, visiting 5 leaves {5,
// 6}, and visiting 6 leaves {5}, so index 2 no longer exists and the walk ends.
bool ShrinkWhileWalking(uint32_t, void* item, void* array, void* seen) {
  static_cast<std::vector<uint32_t>*>(seen)->push_back(static_cast<Item*>(item)->id);
  auto* a = static_cast<DynArray*>(array);
  memDeleteLastItem(a);
  memShrinkToUsed(a);
  return true;
}

TEST(DynArrayWalk, VisitsInOrderStopsOnFalseAndRefusesAnEmptyArray) {
  Dyn d;
  Fill(d.get(), MakeItems({5, 6, 7}));
  int calls = 0;
  EXPECT_EQ(memWalkDynArray(d.get(), &calls, nullptr, StopAtFirst), 0);
  EXPECT_EQ(calls, 1);
  std::vector<uint32_t> ids, indexes;
  EXPECT_EQ(memWalkDynArray(d.get(), &ids, &indexes, Collect), 0);
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2}));
  // A callback that shrinks the buffer ends the walk instead of reading freed memory.
  std::vector<uint32_t> seen;
  EXPECT_EQ(memWalkDynArray(d.get(), d.get(), &seen, ShrinkWhileWalking), 0);
  EXPECT_EQ(seen, (std::vector<uint32_t>{5, 6}));
  memDeleteAllItems(d.get());
  EXPECT_EQ(memWalkDynArray(d.get(), &calls, nullptr, StopAtFirst), memErrRefused);
}

TEST(DynArrayCopy, CreatesResizesAndRefuses) {
  Dyn source;
  Fill(source.get(), MakeItems({1, 2, 3}));
  // The source's capacity is set to 50 so that a copy can be seen taking the source's capacity
  // rather than its count.
  ASSERT_EQ(memResizeMemory(source.get(), 50), 0);
  // Into an invalid record: created with the source's capacity.
  Dyn fresh;
  ASSERT_EQ(memCopyDynArray(source.get(), fresh.get()), 0);
  EXPECT_EQ(fresh->allocatedItems, 50u);
  EXPECT_EQ(Contents(fresh.get()), MakeItems({1, 2, 3}));
  // Into an array of another capacity: reallocated to the source's.
  Dyn other;
  Fill(other.get(), MakeItems({9, 9, 9, 9, 9, 9, 9, 9}));
  ASSERT_EQ(memCopyDynArray(source.get(), other.get()), 0);
  EXPECT_EQ(other->allocatedItems, 50u);
  EXPECT_EQ(Contents(other.get()), MakeItems({1, 2, 3}));
  // Missing destination, differing item sizes.
  EXPECT_EQ(memCopyDynArray(source.get(), nullptr), memErrRefused);
  Dyn wide;
  ASSERT_EQ(memNewDynArray(wide.get(), 16, 2), 0);
  EXPECT_EQ(memCopyDynArray(source.get(), wide.get()), memErrRefused);
  // When the item sizes differ the copy is refused before anything is reallocated, so the
  // destination keeps its 2 slots.
  EXPECT_EQ(wide->allocatedItems, 2u);
}

TEST(DynArrayData, SameDataComparesLengthFirstThenBytes) {
  Dyn d;
  std::vector<Item> items = MakeItems({1, 2});
  Fill(d.get(), items);
  // 24 bytes is two 12-byte items. A shorter length fails even though its bytes match a prefix of
  // the data.
  EXPECT_TRUE(memSameData(d.get(), 24, items.data()));
  EXPECT_FALSE(memSameData(d.get(), 12, items.data()));
  EXPECT_FALSE(memSameData(d.get(), 36, nullptr));  // the length differs: no bytes are read
  items[1].b = 0;
  EXPECT_FALSE(memSameData(d.get(), 24, items.data()));
}

TEST(DynArrayLifecycle, InvalidFreedAndEmptyRecordsAreSafe) {
  // A record with arbitrary field values stands for uninitialised memory. memSetInvalid zeroes all
  // four fields, the item size included.
  DynArray a{7, 8, 9, reinterpret_cast<void*>(1)};
  memSetInvalid(&a);
  EXPECT_EQ(FieldsOf(&a), (Fields{0, 0, 0, nullptr}));
  EXPECT_FALSE(memValidDynArray(&a));
  EXPECT_EQ(memFreeDynArray(&a), 0);  // freeing an invalid record is harmless
  ASSERT_EQ(memNewDynArray(&a, sizeof(Item), 5), 0);
  EXPECT_TRUE(memValidDynArray(&a));
  // Shrinking to zero items frees the buffer, which makes the record invalid; an append then
  // allocates a new buffer of the 40-item step.
  EXPECT_EQ(memShrinkToUsed(&a), 0);  // to zero items: no buffer left
  EXPECT_FALSE(memValidDynArray(&a));
  Item one{1, 2, 3};
  ASSERT_EQ(memAppendItem(&a, &one), 0);
  EXPECT_EQ(a.allocatedItems, 40u);
  EXPECT_EQ(memFreeDynArray(&a), 0);
  EXPECT_EQ(FieldsOf(&a), (Fields{sizeof(Item), 0, 0, nullptr}));  // the item size stays
  EXPECT_EQ(memFreeDynArray(&a), 0);
  EXPECT_EQ(memCopyItemData(&a, 0, &one), memErrNoSuchItem);
}

// Sizes computed from the record never wrap: what does not fit 32 bits is a failed growth.
TEST(DynArrayLimits, SizesBeyondThirtyTwoBitsFailAndChangeNothing) {
  DynArray a{1, 2, 3, reinterpret_cast<void*>(4)};
  // 0x10000 items of 0x10000 bytes is 2^32 bytes. The failure leaves the record zeroed, which is
  // the invalid state.
  EXPECT_EQ(memNewDynArray(&a, 0x10000, 0x10000), memErrNoMemory);
  EXPECT_EQ(FieldsOf(&a), (Fields{0, 0, 0, nullptr}));

  Dyn big;  // 40 items of 110 MB would be 4.4 GB
  // Creating with capacity 0 allocates nothing, so it succeeds; the resize and the append below
  // both need 40 items, which is 4.4 GB and more than 2^32.
  ASSERT_EQ(memNewDynArray(big.get(), 110'000'000, 0), 0);
  std::vector<uint8_t> item(16, 1);
  const Fields before = FieldsOf(big.get());
  EXPECT_EQ(memResizeMemory(big.get(), 40), memErrNoMemory);
  EXPECT_EQ(memAppendItem(big.get(), item.data()), memErrNoMemory);
  EXPECT_EQ(FieldsOf(big.get()), before);

  Dyn d;
  Fill(d.get(), MakeItems({1, 2, 3}));
  const Fields small = FieldsOf(d.get());
  // count alone, and count plus the existing items plus the growth step, would pass 32 bits, so
  // both inserts must fail without writing.
  EXPECT_EQ(memInsertMoreItems(d.get(), 0, 0xFFFFFFFF, item.data()), memErrNoMemory);
  EXPECT_EQ(memInsertMoreItems(d.get(), 1, 0xFFFFFFFF - 20, item.data()), memErrNoMemory);
  EXPECT_EQ(memResizeMemory(d.get(), 0xFFFFFFFF), memErrNoMemory);
  EXPECT_EQ(FieldsOf(d.get()), small);
  EXPECT_EQ(Contents(d.get()), MakeItems({1, 2, 3}));
}

TEST(DynArrayLimits, FailedAllocationsLeaveTheArrayUnchanged) {
  Dyn d;
  Fill(d.get(), MakeItems({1, 2, 3}));  // exactly full: the next append must grow
  const Fields before = FieldsOf(d.get());
  Dyn source;
  Fill(source.get(), MakeItems({4, 5, 6, 7, 8}));
  // The limit is three items' worth of bytes. Any growth here needs at least 43 items, and a new
  // array of 4 items needs 48 bytes, so every allocation below fails.
  ScopedAllocationLimit limit(3 * sizeof(Item));
  Item item{9, 9, 9};
  EXPECT_EQ(memAppendItem(d.get(), &item), memErrNoMemory);
  EXPECT_EQ(memInsertOneItem(d.get(), 0, &item), memErrNoMemory);
  EXPECT_EQ(memInsertMoreItems(d.get(), 1, 1, &item), memErrNoMemory);
  EXPECT_EQ(memResizeMemory(d.get(), 4), memErrNoMemory);
  // The copy must allocate 5 items into the full 3-item array, so it fails too and leaves the
  // destination's fields and contents intact.
  EXPECT_EQ(memCopyDynArray(source.get(), d.get()), memErrNoMemory);
  EXPECT_EQ(FieldsOf(d.get()), before);
  EXPECT_EQ(Contents(d.get()), MakeItems({1, 2, 3}));
  Dyn fresh;
  EXPECT_EQ(memNewDynArray(fresh.get(), sizeof(Item), 4), memErrNoMemory);
  EXPECT_EQ(memCopyDynArray(source.get(), fresh.get()), memErrNoMemory);
  EXPECT_FALSE(memValidDynArray(fresh.get()));
}

TEST(DynArrayDump, WritesTheCountAndEveryID) {
  tavlo::testing::TempDir dir;
  m2test::LogInFolder log(dir.path());
  Dyn d;
  Fill(d.get(), MakeItems({10, 4000000000u}));
  memDumpDynArray(d.get());
  const std::string text = log.Log();
  // The dump writes the count, then one line per item with its index and ID. 4000000000 is above
  // the signed 32-bit range, so it checks that IDs print as unsigned.
  EXPECT_NE(text.find("\nDump DynArray:  items 2\r\nitem index: 0:    ID: 10\r"
                      "\nitem index: 1:    ID: 4000000000\r"),
            std::string::npos)
      << text;
}

TEST(RawMemory, CopyGoesUpwardsAndFillZeroClears) {
  char buffer[10] = "abcdefghi";
  // memCopy takes the source first and then the destination, and copies upwards one byte at a
  // time. Position 2 gets 'a', 3 gets 'b', and 4 gets the 'a' just written to position 2, so
  // "abab" repeats.
  memCopy(buffer, buffer + 2, 5);  // destination above the source: the low bytes repeat
  EXPECT_EQ(std::string(buffer, 9), "abababahi");
  // From "abababahi", the four bytes at 3 ("baba") go to 0, giving "babaabahi"; reading upwards
  // with the source above the destination copies each byte before it is overwritten.
  memCopy(buffer + 3, buffer, 4);  // destination below: a plain copy
  EXPECT_EQ(std::string(buffer, 9), "babaabahi");
  memFillZero(buffer + 1, 3);
  EXPECT_EQ(std::string(buffer, 9), std::string("b\0\0\0abahi", 9));
  // A zero length with null pointers must do nothing and must not crash.
  memFillZero(nullptr, 0);
  memCopy(nullptr, nullptr, 0);
}

}  // namespace
