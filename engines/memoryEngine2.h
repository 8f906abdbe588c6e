// memoryEngine2: the shared modules' dynamic arrays.
//
// DynArray is a growable array of fixed-size items; FlexDynArray is one contiguous data area of
// variable-size records (12-byte header ItemID, ItemSize, ItemType, then ItemSize data bytes), kept in
// ascending ItemID order, with an optional ID index. The data area is also a file format
// (docs/flex-array-format.md).
//
// Ownership: the records (DynArray, FlexDynArray) belong to the caller, who sets them up with
// memSetInvalid / memSetFlexInvalid or a mem...New... call; the engine owns only their buffers and frees
// them in memFreeDynArray / memFreeFlexDynArray. Creating over a record that still holds a buffer
// abandons that buffer. Pointers into a buffer (memGetItemPtr, memGetFlexDataInfo, walk callbacks) are
// valid until the next operation that changes or grows it.
//
// Results are 16-bit statuses widened to 32 bits: 0, the codes below, and the file engine's codes
// passed through unchanged. All sizes are 32-bit; a size or growth that does not fit 32 bits is a
// failed allocation (memErrNoMemory) that leaves the array unchanged. Data areas read from files are
// untrusted: every record is checked against TotalDataSize before it is read or moved.
//
// Thread safety: none; a record must not be used from two threads at once. No global state.
#pragma once

#include <cstdint>

#include "platform/files/fileManager.h"
#include "platform/system/macErrors.h"

constexpr OSStatus memErrNoMemory = 22001;    // a buffer cannot be allocated or grown; array unchanged
constexpr OSStatus memErrNoSuchItem = 22002;  // index not below the count, or ID/type not found
constexpr OSStatus memErrOutOfRange = 22003;  // insertion index beyond the count, or a corrupt record
constexpr OSStatus memErrRefused = -1;  // empty array, mismatched arrays, or a file range past the end
constexpr OSStatus memErrVerifyCorrupt = -403;    // a record's data runs past TotalDataSize
constexpr OSStatus memErrVerifyEmpty = -404;      // a record with type 0 and size 0
constexpr OSStatus memErrVerifyDuplicate = -405;  // a record repeats the previous ID and type

// Growth step of DynArray buffers, in items.
constexpr uint32_t kDynArrayGrowthItems = 40;
// Size of a FlexDynArray record header in bytes.
constexpr uint32_t kFlexHeaderSize = 12;
// Entries an index is built for; above this many distinct IDs the index is sparse.
constexpr uint32_t kFlexIndexEntries = 2048;

struct DynArray {
  uint32_t itemSize;        // bytes per item, fixed at creation
  uint32_t allocatedItems;  // items the buffer can hold
  uint32_t itemCount;       // items in use, at the front of the buffer
  void* items;              // allocatedItems * itemSize bytes; null without a buffer
};

// One entry of a FlexDynArray index: the first record of an ID.
struct FlexIndexEntry {
  uint32_t ItemID;
  uint32_t location;  // byte offset of the record in the data area
};

struct FlexDynArray {
  uint32_t AllocatedSize;  // capacity of the data area in bytes
  uint32_t TotalDataSize;  // bytes in use from the start of the area
  uint8_t* Data;           // the data area; null without one
  DynArray Index;          // FlexIndexEntry items; all zero when there is no index
};

// ---- DynArray: creation, validity, release -------------------------------------------------------

// Allocates itemSize * count bytes (no buffer, items null, when that is 0 bytes). 22001 when it cannot
// be allocated or does not fit 32 bits; the record is then all zero.
OSStatus memNewDynArray(DynArray* array, uint32_t itemSize, uint32_t count);
// All four fields 0; returns the record.
DynArray* memSetInvalid(DynArray* array);
// allocatedItems != 0 and items non-null.
bool memValidDynArray(const DynArray* array);
// Frees the buffer of a valid record (itemSize is kept); does nothing otherwise. Returns 0.
OSStatus memFreeDynArray(DynArray* array);
// Reallocates to newCount items; 22001 leaves all unchanged. The caller keeps newCount >= itemCount.
OSStatus memResizeMemory(DynArray* array, uint32_t newCount);
// Reallocates to exactly itemCount items; 22001 on failure, array unchanged.
OSStatus memShrinkToUsed(DynArray* array);
// Copies source into destination: -1 for a missing destination or differing item sizes, 22001 when
// the destination cannot be created or reallocated to the source's capacity.
OSStatus memCopyDynArray(const DynArray* source, DynArray* destination);

// ---- DynArray: accessors ------------------------------------------------------------------------------

uint32_t memGetItemSize(const DynArray* array);
uint32_t memGetItemCount(const DynArray* array);
uint32_t memGetAllocatedAmount(const DynArray* array);
// Pointer to item index (0), or *item = null and 22002.
OSStatus memGetItemPtr(const DynArray* array, uint32_t index, void** item);
// Copies the item's itemSize bytes to destination; 22002 for no buffer or an index not below itemCount.
OSStatus memCopyItemData(const DynArray* array, uint32_t index, void* destination);
// The first 4 (8) bytes of the item as an ID in machine order. The caller keeps index < itemCount.
uint32_t memGetItemID(const DynArray* array, uint32_t index);
uint64_t memGetItemIDUInt64(const DynArray* array, uint32_t index);
// True when length == itemSize * itemCount and the buffer equals the items byte for byte.
bool memSameData(const DynArray* array, uint32_t length, const void* buffer);

// ---- DynArray: adding, removing, moving -----------------------------------------------------------

// Appends one item (grows by 40 items when full).
OSStatus memAppendItem(DynArray* array, const void* item);
// Inserts one item at index (index == itemCount appends); 22003 for index > itemCount.
OSStatus memInsertOneItem(DynArray* array, uint32_t index, const void* item);
// Inserts n items at index; grows to allocatedItems + n + 40 when allocatedItems <= itemCount + n.
OSStatus memInsertMoreItems(DynArray* array, uint32_t index, uint32_t n, const void* items);
// 22002 for index >= itemCount.
OSStatus memDeleteOneItem(DynArray* array, uint32_t index);
// -1 for an empty array.
OSStatus memDeleteLastItem(DynArray* array);
// itemCount = 0; the buffer stays. Returns 0.
OSStatus memDeleteAllItems(DynArray* array);
// Moves item from to position to (counted after its removal): 22002 for from >= itemCount, 22003 for
// to >= itemCount (array unchanged), 22001 without memory for the temporary copy.
OSStatus memMoveItemToNewIndex(DynArray* array, uint32_t from, uint32_t to);

// ---- DynArray: searching and sorting ------------------------------------------------------------

// First item whose 32-bit ID equals id: -1 for an empty array (*item untouched), 22002 (*item null).
OSStatus memGetItemByUnsortedID(const DynArray* array, uint32_t id, void** item);
// Binary search over ascending 32-bit IDs. -1 for an empty array (*index untouched). On a miss, 22002
// and *index names an item whose ID is below id (or item 0): a safe start for a forward scan.
OSStatus memGetItemIndexFromID(const DynArray* array, uint32_t id, uint32_t* index);
// Binary search; *item is the item (0) or null (the search's -1 or 22002).
OSStatus memGetItemBySortedID(const DynArray* array, uint32_t id, void** item);
// The same binary search over ascending unsigned 64-bit IDs.
OSStatus memUInt64GetIndexFromSortedID(const DynArray* array, uint64_t id, uint32_t* index);
bool memUInt64SortedArrayHasID(const DynArray* array, uint64_t id);

// Comparison for memQuickSort: a context (always null), then the two items; negative, 0 or positive.
using MemSortCompare = int (*)(void* context, const void* a, const void* b);
// Sorts all items in place; equal items may end in any order.
void memQuickSort(DynArray* array, MemSortCompare compare);
// -1, 0 or 1 by the unsigned 64-bit IDs of a and b.
int memUInt64SortCompare(void* context, const void* a, const void* b);
void memSortUInt64ArrayByID(DynArray* array);

// ---- DynArray: walk and dump -----------------------------------------------------------------------

// Callback of memWalkDynArray: false stops the walk.
using MemWalkCallback = bool (*)(uint32_t index, void* item, void* context1, void* context2);
// -1 for an empty array; otherwise calls back for items 0, 1, ... (itemCount read once; the walk also
// stops where a callback has shrunk the buffer below the next index) and returns 0.
OSStatus memWalkDynArray(DynArray* array, void* context1, void* context2, MemWalkCallback callback);
// Writes the count and every item's index and 32-bit ID to the debug log.
void memDumpDynArray(const DynArray* array);

// ---- DynArray: file transfer (file = open fork reference number, offsets in bytes) -------------------

// Creates the array from n * size bytes at offset: the file engine's status for a failed length or
// read (the array is then freed), -1 when the range passes the end of the file (record untouched,
// nothing allocated), 22001 when it cannot be allocated.
OSStatus memGetFileContentsMMIO(FSIORefNum file, uint64_t offset, uint32_t n, uint32_t size,
                                DynArray* array);
// Writes the itemCount * itemSize item bytes at offset / at the end of the file.
OSStatus memWriteToFileContentsMMIO(FSIORefNum file, const DynArray* array, uint64_t offset);
OSStatus memAppendFileContentsMMIO(FSIORefNum file, const DynArray* array);

// ---- Raw memory helpers ------------------------------------------------------------------------------

void memFillZero(void* pointer, uint32_t length);
// Copies byte by byte from the lowest address up; source first. Not for overlapping ranges whose
// destination lies above the source.
void memCopy(const void* source, void* destination, uint32_t length);

// ---- FlexDynArray: creation, release, capacity ----------------------------------------------------

// All fields 0, then a data area of size bytes (none when size is 0); 22001 on failure.
OSStatus memNewFlexDynArray(FlexDynArray* array, uint32_t size);
// All fields, the index's included, 0; returns the record.
FlexDynArray* memSetFlexInvalid(FlexDynArray* array);
bool memValidFlexDynArray(const FlexDynArray* array);
// Frees the data area and the index buffer. Returns 0.
OSStatus memFreeFlexDynArray(FlexDynArray* array);
// Reallocates the area to size bytes; 22001 leaves all unchanged. The caller keeps size >= TotalDataSize.
OSStatus m2ResizeFlexDynArray(FlexDynArray* array, uint32_t size);
// Reallocates the area to TotalDataSize; 22001 on failure.
OSStatus memShrinkFlexToUsed(FlexDynArray* array);
uint32_t memGetFlexAllocatedAmount(const FlexDynArray* array);
// Bytes in use (not a number of items).
uint32_t memGetFlexCount(const FlexDynArray* array);

// ---- FlexDynArray: items ----------------------------------------------------------------------------

// Appends one record at TotalDataSize without looking at the order or touching the index.
OSStatus memAddFlexDataAtEnd(FlexDynArray* array, uint32_t id, uint32_t type, uint32_t size,
                             const void* data);
// Stores the item (id, type): replaces its data in place, or inserts a record in ID order; rebuilds
// the index when records moved. 22003 when the scan meets a corrupt record (nothing changed).
OSStatus memChangeFlexData(FlexDynArray* array, uint32_t id, uint32_t type, uint32_t size,
                           const void* data);
// Copies at most capacity bytes of the item to destination; *size is its full size. 22002 when
// missing, 22003 when the record is corrupt (nothing copied).
OSStatus memGetFlexData(const FlexDynArray* array, uint32_t id, uint32_t type, void* destination,
                        uint32_t* size, uint32_t capacity);
// *size and (when data is given) a pointer to the item's bytes inside the area. 22002 when missing
// (out arguments untouched), 22003 when the record is corrupt.
OSStatus memGetFlexDataInfo(const FlexDynArray* array, uint32_t id, uint32_t type, uint32_t* size,
                            void** data);
// Removes the first run of records of id; 22002 when there is none.
OSStatus memDeleteAllFlexData(FlexDynArray* array, uint32_t id);
// TotalDataSize = 0 and no index; the area stays. Returns 0.
OSStatus memDeleteAllFlexItems(FlexDynArray* array);
// Sets every record's ItemID to id; 22003 at a corrupt record (those before it are changed).
OSStatus memAdjustIDinFlexDynArray(FlexDynArray* array, uint32_t id);

// ---- FlexDynArray: groups and whole arrays ---------------------------------------------------------

// Copies the first run of records of id into destination, created anew (its old area is not freed).
// 22002 without such records, 22003 when the run is corrupt, 22001 without memory.
OSStatus memExtractFlexItemsForSpecificID(const FlexDynArray* source, uint32_t id,
                                          FlexDynArray* destination);
// memChangeFlexData(destination, id, type, size, data) for every source record in order; the first
// failure is logged and returned (22003 for a corrupt source record).
OSStatus memReplaceFlexItemsForSpecificID(const FlexDynArray* source, FlexDynArray* destination,
                                          uint32_t id);
// Appends the source's area to destination and frees the source. 22001 leaves both unchanged; -1 when
// source and destination are the same record.
OSStatus memAppendFlexDynArray(FlexDynArray* source, FlexDynArray* destination);

// Callback of memWalkFlexDynArray: false stops the walk.
using MemFlexWalkCallback = bool (*)(uint32_t id, uint32_t type, uint32_t size, const void* data,
                                     void* context);
// Calls back for each record; 22003 at a corrupt record (not called for it); otherwise 0.
OSStatus memWalkFlexDynArray(const FlexDynArray* array, void* context, MemFlexWalkCallback callback);

// ---- FlexDynArray: diagnostics ----------------------------------------------------------------------

// 0, or -405 (ID and type repeat), -404 (type and size 0), -403 (corrupt) for the first failing record.
OSStatus memVerifyFlexDynArray(const FlexDynArray* array);
// Log listing of every record; stops with "Error in Datasize" at a corrupt one.
void memDumpFlexDynArray(const FlexDynArray* array);
// Logs the size; at the first corrupt record logs the whole array.
void memCheckFlexDynArray(const FlexDynArray* array);

// ---- FlexDynArray: index ----------------------------------------------------------------------------

// The index's allocatedItems, items and itemCount are all non-zero.
bool memHasFlexIndex(const FlexDynArray* array);
// Builds the index anew (dense up to 2048 distinct IDs, sparse above). 22001 (logged) when its buffer
// cannot be created: the array then has no index.
OSStatus memBuildFlexIndex(FlexDynArray* array);
// The same with the caller's count of distinct IDs (it only chooses dense or sparse and the step).
OSStatus memBuildFlexIndexNumItems(FlexDynArray* array, uint32_t distinctIDs);
// 22002 without an index; otherwise frees it and returns 0.
OSStatus memRemoveFlexIndex(FlexDynArray* array);
// Looks up (id, type): *location is the record's offset (0) or 0xFFFFFFFF (22002).
OSStatus m2LookupFlexDataOffset(const FlexDynArray* array, uint32_t id, uint32_t type,
                                uint32_t* location);

// ---- FlexDynArray: byte order and files -------------------------------------------------------------

// Swaps the byte order of every record header. flag 1: the headers are in this machine's order and
// leave it; any other value: they come into it. 22003 at a corrupt record (those before it are
// converted). Item data and the index are not touched.
OSStatus memEndianConvertFlexDynArray(FlexDynArray* array, int32_t flag);
// Creates the array from size bytes at offset: the file engine's status (array freed), -1 when the
// range passes the end of the file (record untouched, nothing allocated), 22001 without memory. The
// array has no index and its headers are as stored.
OSStatus memGetFileContentsFlexMMIO(FSIORefNum file, uint64_t offset, uint32_t size,
                                    FlexDynArray* array);
// Writes the TotalDataSize bytes of the area at offset / at the end of the file.
OSStatus memWriteFlexArrayToFileMMIO(FSIORefNum file, const FlexDynArray* array, uint64_t offset);
OSStatus memAppendFlexArrayToFileMMIO(FSIORefNum file, const FlexDynArray* array);
