// DynArray: growable array of fixed-size items, its ID searches, sorting, walk and dump, and the raw
// memory helpers. Buffers grow by a fixed step of 40 items; every size is checked to fit 32 bits.
#include <cstdlib>
#include <cstring>

#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"
#include "support/myDebug.h"

namespace {

// The offset is computed in size_t width. Nothing here checks bounds, so callers check the index
// first.
uint8_t* ItemAt(const DynArray* array, uint32_t index) {
  return static_cast<uint8_t*>(array->items) + static_cast<size_t>(index) * array->itemSize;
}

// Block move that tolerates empty ranges and null buffers (nothing to move then).
void MoveBytes(void* to, const void* from, uint64_t length) {
  if (length != 0) std::memmove(to, from, static_cast<size_t>(length));
}

// Reallocates the buffer to count items; 22001, array unchanged, when it does not fit or fails.
OSStatus ReallocateItems(DynArray* array, uint64_t count) {
  // Keeping count within 32 bits makes count * itemSize fit in 64 bits, since both factors are
  // below 2^32.
  if (count > UINT32_MAX) return memErrNoMemory;
  void* buffer = array->items;
  // ResizeBuffer works on a local copy of the pointer, so on failure items and allocatedItems keep
  // their old values.
  if (!m2internal::ResizeBuffer(&buffer, count * array->itemSize)) return memErrNoMemory;
  array->items = buffer;
  array->allocatedItems = static_cast<uint32_t>(count);
  return noErr;
}

// Room for one more item: grows by the fixed step when the buffer is full.
OSStatus MakeRoomForOne(DynArray* array) {
  if (array->itemCount < array->allocatedItems) return noErr;
  // allocatedItems == itemCount for a well-kept array; the larger of the two guards a caller that
  // resized below the count.
  uint64_t base = array->allocatedItems > array->itemCount ? array->allocatedItems : array->itemCount;
  // With the 40-item step named in the file header, a full 40-item array grows to 80.
  return ReallocateItems(array, base + kDynArrayGrowthItems);
}

// The ID of an item in machine order; items shorter than the ID read as zero-extended.
template <typename ID>
ID ReadID(const DynArray* array, uint32_t index) {
  ID id = 0;
  // With a 2-byte item and a uint32_t ID, two bytes land in a zeroed ID. Which end they fill
  // follows the machine's byte order.
  size_t length = array->itemSize < sizeof(ID) ? array->itemSize : sizeof(ID);
  std::memcpy(&id, ItemAt(array, index), length);
  return id;
}

// Binary search over ascending unsigned IDs; on a miss *index names an item below the key (or 0).
template <typename ID>
OSStatus SearchSortedID(const DynArray* array, ID key, uint32_t* index) {
  // An empty array is refused rather than reported as a miss, and *index is left untouched.
  if (array->itemCount == 0 || !array->items) return memErrRefused;
  uint32_t lo = 0;
  uint32_t hi = array->itemCount - 1;
  for (;;) {
    // lo + (hi - lo) / 2 cannot overflow the way lo + hi could.
    uint32_t mid = hi <= lo ? lo : lo + (hi - lo) / 2;
    ID found = ReadID<ID>(array, mid);
    if (found == key) {
      *index = mid;
      return noErr;
    }
    if (hi <= lo) {
      *index = lo == 0 ? 0 : lo - 1;
      return memErrNoSuchItem;
    }
    if (found < key) {
      lo = mid + 1;
    } else {
      // The mid == 0 guard keeps hi from wrapping below zero. The next pass then has hi <= lo and
      // ends the search.
      hi = mid == 0 ? 0 : mid - 1;
    }
  }
}

// qsort_r of glibc passes the context last; the engine's comparison takes it first.
struct SortAdapter {
  MemSortCompare compare;
};

// The engine comparison's own context argument is always passed as null.
int CompareAdapted(const void* a, const void* b, void* adapter) {
  return static_cast<const SortAdapter*>(adapter)->compare(nullptr, a, b);
}

}  // namespace

// ---- Creation, validity, release ---------------------------------------------------------------------

OSStatus memNewDynArray(DynArray* array, uint32_t itemSize, uint32_t count) {
  // The struct is cleared first, so a failed allocation leaves it invalid. itemCount starts at 0
  // although count items are allocated.
  memSetInvalid(array);
  void* buffer = nullptr;
  if (!m2internal::ResizeBuffer(&buffer, uint64_t{itemSize} * count)) return memErrNoMemory;
  array->items = buffer;
  array->itemSize = itemSize;
  array->allocatedItems = count;
  return noErr;
}

DynArray* memSetInvalid(DynArray* array) {
  array->itemSize = 0;
  array->allocatedItems = 0;
  array->itemCount = 0;
  array->items = nullptr;
  return array;
}

bool memValidDynArray(const DynArray* array) {
  return array->allocatedItems != 0 && array->items != nullptr;
}

OSStatus memFreeDynArray(DynArray* array) {
  // Releasing an invalid array does nothing and returns noErr. itemSize is kept after the release.
  if (!memValidDynArray(array)) return noErr;
  free(array->items);
  array->items = nullptr;
  array->allocatedItems = 0;
  array->itemCount = 0;
  return noErr;
}

OSStatus memResizeMemory(DynArray* array, uint32_t newCount) {
  return ReallocateItems(array, newCount);
}

OSStatus memShrinkToUsed(DynArray* array) { return ReallocateItems(array, array->itemCount); }

OSStatus memCopyDynArray(const DynArray* source, DynArray* destination) {
  if (!destination || !source) return memErrRefused;
  // A destination without a buffer is created with the source's item size and capacity. Otherwise
  // its itemSize must already match.
  if (!destination->items) {
    OSStatus status = memNewDynArray(destination, source->itemSize, source->allocatedItems);
    if (status != noErr) return status;
  }
  if (destination->itemSize != source->itemSize) return memErrRefused;
  // Capacity is matched exactly, so the destination ends with the source's allocatedItems, whether
  // that means growing or shrinking.
  if (destination->allocatedItems != source->allocatedItems) {
    OSStatus status = ReallocateItems(destination, source->allocatedItems);
    if (status != noErr) return status;
  }
  destination->itemCount = source->itemCount;
  // Copying an array onto itself skips the move. Only the used items' bytes are copied.
  if (destination != source) {
    MoveBytes(destination->items, source->items, uint64_t{source->itemCount} * source->itemSize);
  }
  return noErr;
}

// ---- Accessors ---------------------------------------------------------------------------------------

uint32_t memGetItemSize(const DynArray* array) { return array->itemSize; }
uint32_t memGetItemCount(const DynArray* array) { return array->itemCount; }
uint32_t memGetAllocatedAmount(const DynArray* array) { return array->allocatedItems; }

OSStatus memGetItemPtr(const DynArray* array, uint32_t index, void** item) {
  // A miss clears *item, so a caller never keeps an old pointer.
  if (index >= array->itemCount) {
    *item = nullptr;
    return memErrNoSuchItem;
  }
  *item = ItemAt(array, index);
  return noErr;
}

OSStatus memCopyItemData(const DynArray* array, uint32_t index, void* destination) {
  if (!array->items || array->itemCount == 0 || index >= array->itemCount) return memErrNoSuchItem;
  MoveBytes(destination, ItemAt(array, index), array->itemSize);
  return noErr;
}

uint32_t memGetItemID(const DynArray* array, uint32_t index) {
  return ReadID<uint32_t>(array, index);
}

uint64_t memGetItemIDUInt64(const DynArray* array, uint32_t index) {
  return ReadID<uint64_t>(array, index);
}

bool memSameData(const DynArray* array, uint32_t length, const void* buffer) {
  // The used size is computed in 64 bits before comparing. Two empty sides count as equal without
  // a memcmp.
  if (uint64_t{array->itemSize} * array->itemCount != length) return false;
  return length == 0 || std::memcmp(buffer, array->items, length) == 0;
}

// ---- Adding, removing, moving ------------------------------------------------------------------------

OSStatus memAppendItem(DynArray* array, const void* item) {
  // Appending is an insert at the end, so it shares the same growth rule.
  return memInsertOneItem(array, array->itemCount, item);
}

OSStatus memInsertOneItem(DynArray* array, uint32_t index, const void* item) {
  if (index > array->itemCount) return memErrOutOfRange;
  OSStatus status = MakeRoomForOne(array);
  if (status != noErr) return status;
  // The tail moves up one slot before the new item is written. For 3 items and index 1, items 1
  // and 2 move to slots 2 and 3.
  MoveBytes(ItemAt(array, index + 1), ItemAt(array, index),
            uint64_t{array->itemCount - index} * array->itemSize);
  MoveBytes(ItemAt(array, index), item, array->itemSize);
  array->itemCount++;
  return noErr;
}

OSStatus memInsertMoreItems(DynArray* array, uint32_t index, uint32_t n, const void* items) {
  if (index > array->itemCount) return memErrOutOfRange;
  uint64_t needed = uint64_t{array->itemCount} + n;
  if (needed > UINT32_MAX) return memErrNoMemory;
  // Grows one item earlier than strictly needed, by n plus the fixed step.
  if (array->allocatedItems <= needed) {
    uint64_t base = array->allocatedItems > array->itemCount ? array->allocatedItems : array->itemCount;
    OSStatus status = ReallocateItems(array, base + n + kDynArrayGrowthItems);
    if (status != noErr) return status;
  }
  MoveBytes(ItemAt(array, index + n), ItemAt(array, index),
            uint64_t{array->itemCount - index} * array->itemSize);
  MoveBytes(ItemAt(array, index), items, uint64_t{n} * array->itemSize);
  array->itemCount += n;
  return noErr;
}

OSStatus memDeleteOneItem(DynArray* array, uint32_t index) {
  if (index >= array->itemCount) return memErrNoSuchItem;
  // Deleting index 0 of 3 moves two items down, while deleting the last index moves zero bytes.
  MoveBytes(ItemAt(array, index), ItemAt(array, index + 1),
            uint64_t{array->itemCount - index - 1} * array->itemSize);
  array->itemCount--;
  return noErr;
}

OSStatus memDeleteLastItem(DynArray* array) {
  // Only the count drops: the buffer and the removed item's bytes stay.
  if (array->itemCount == 0) return memErrRefused;
  array->itemCount--;
  return noErr;
}

OSStatus memDeleteAllItems(DynArray* array) {
  // Capacity is kept, so the buffer is reused by later inserts.
  array->itemCount = 0;
  return noErr;
}

OSStatus memMoveItemToNewIndex(DynArray* array, uint32_t from, uint32_t to) {
  if (from == to) return noErr;
  // The item is copied out because deleting it shifts its slot. At least one byte is requested, so
  // a zero itemSize still gets a buffer.
  void* copy = malloc(array->itemSize == 0 ? 1 : array->itemSize);
  if (!copy) return memErrNoMemory;
  OSStatus status = noErr;
  if (!array->items || array->itemCount == 0 || from >= array->itemCount) {
    status = memErrNoSuchItem;
  } else if (to >= array->itemCount) {
    // Positions count after the removal: checked first so that a refused move changes nothing.
    status = memErrOutOfRange;
  } else {
    // Moving index 0 to 2 among 3 items leaves 2 after the delete, so the insert at 2 lands at the
    // end.
    MoveBytes(copy, ItemAt(array, from), array->itemSize);
    status = memDeleteOneItem(array, from);
    // The insert needs no new memory here, because the delete just freed a slot.
    if (status == noErr) status = memInsertOneItem(array, to, copy);
  }
  free(copy);
  return status;
}

// ---- Searching and sorting ---------------------------------------------------------------------------

OSStatus memGetItemByUnsortedID(const DynArray* array, uint32_t id, void** item) {
  if (array->itemCount == 0 || !array->items) return memErrRefused;
  for (uint32_t i = 0; i < array->itemCount; i++) {
    // The scan is linear, and the first match wins when IDs repeat.
    if (ReadID<uint32_t>(array, i) == id) {
      *item = ItemAt(array, i);
      return noErr;
    }
  }
  *item = nullptr;
  return memErrNoSuchItem;
}

OSStatus memGetItemIndexFromID(const DynArray* array, uint32_t id, uint32_t* index) {
  return SearchSortedID<uint32_t>(array, id, index);
}

OSStatus memGetItemBySortedID(const DynArray* array, uint32_t id, void** item) {
  uint32_t index = 0;
  OSStatus status = SearchSortedID<uint32_t>(array, id, &index);
  *item = status == noErr ? ItemAt(array, index) : nullptr;
  return status;
}

OSStatus memUInt64GetIndexFromSortedID(const DynArray* array, uint64_t id, uint32_t* index) {
  return SearchSortedID<uint64_t>(array, id, index);
}

bool memUInt64SortedArrayHasID(const DynArray* array, uint64_t id) {
  uint32_t index = 0;
  // The index is discarded; only an exact match counts.
  return memUInt64GetIndexFromSortedID(array, id, &index) == noErr;
}

void memQuickSort(DynArray* array, MemSortCompare compare) {
  // Fewer than two items, a missing comparison or a zero item size return without sorting or any
  // status.
  if (!compare || !array->items || array->itemCount < 2 || array->itemSize == 0) return;
  SortAdapter adapter{compare};
  // This argument order is glibc's qsort_r. Equal items may change their relative order.
  qsort_r(array->items, array->itemCount, array->itemSize, CompareAdapted, &adapter);
}

int memUInt64SortCompare(void*, const void* a, const void* b) {
  uint64_t idA = 0;
  uint64_t idB = 0;
  // The first eight bytes of each item are read in machine order, the same way ReadID<uint64_t>
  // reads them.
  std::memcpy(&idA, a, sizeof idA);
  std::memcpy(&idB, b, sizeof idB);
  // Explicit comparisons avoid narrowing an unsigned difference to int.
  return idA < idB ? -1 : (idA > idB ? 1 : 0);
}

void memSortUInt64ArrayByID(DynArray* array) {
  // The comparison reads 8 bytes of each item.
  if (array->itemSize < sizeof(uint64_t)) return;
  memQuickSort(array, memUInt64SortCompare);
}

// ---- Walk and dump -----------------------------------------------------------------------------------

OSStatus memWalkDynArray(DynArray* array, void* context1, void* context2, MemWalkCallback callback) {
  // A callback returning false stops the walk early, and the status is still noErr.
  if (array->itemCount == 0 || !callback) return memErrRefused;
  // The count is taken once, so items appended by the callback are not visited.
  const uint32_t count = array->itemCount;
  for (uint32_t i = 0; i < count; i++) {
    // The buffer is re-read every time: a callback may have grown or shrunk it.
    if (!array->items || i >= array->allocatedItems) break;
    if (!callback(i, ItemAt(array, i), context1, context2)) break;
  }
  return noErr;
}

void memDumpDynArray(const DynArray* array) {
  debugFormat("\nDump DynArray:  items %lu", static_cast<unsigned long>(array->itemCount));
  for (uint32_t i = 0; i < array->itemCount; i++) {
    debugFormat("\nitem index: %lu:    ID: %lu", static_cast<unsigned long>(i),
                static_cast<unsigned long>(ReadID<uint32_t>(array, i)));
  }
}

// ---- Raw memory helpers ------------------------------------------------------------------------------

void memFillZero(void* pointer, uint32_t length) {
  if (length != 0) std::memset(pointer, 0, length);
}

void memCopy(const void* source, void* destination, uint32_t length) {
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  // Unlike memcpy, the source comes first here. Bytes are copied one at a time from low to high
  // addresses.
  for (uint32_t i = 0; i < length; i++) to[i] = from[i];
}
