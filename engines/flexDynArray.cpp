// FlexDynArray: one data area of variable-size records kept in ascending ItemID order. Every record is
// checked against TotalDataSize (in 64-bit arithmetic) before it is read, moved or copied, so a
// corrupt area is reported and never read or written out of bounds.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"
#include "support/myDebug.h"

using m2internal::HeaderFits;
using m2internal::ReadHeader;
using m2internal::RecordCorrupt;
using m2internal::RecordEnd;
using m2internal::WriteHeader;

namespace {

// Extra capacity added by InsertRecord and ReplaceRecord when they grow, so that a run of stores
// does not reallocate for every record.
constexpr uint32_t kStoreSlack = 4096;  // bytes a store grows beyond what it needs

void MoveBytes(void* to, const void* from, uint64_t length) {
  // memmove, because insertion and removal move bytes within one area where the source and
  // destination ranges overlap; a zero length skips the call entirely.
  if (length != 0) std::memmove(to, from, static_cast<size_t>(length));
}

// Reallocates the data area to size bytes; 22001, array unchanged, when it does not fit or fails.
OSStatus ResizeArea(FlexDynArray* array, uint64_t size) {
  // Works on a copy of the pointer: ResizeBuffer writes it back only on success, so after a
  // failure Data and AllocatedSize are unchanged. A size of 0 frees the area, leaving Data null
  // and AllocatedSize 0.
  void* area = array->Data;
  if (!m2internal::ResizeBuffer(&area, size)) return memErrNoMemory;
  array->Data = static_cast<uint8_t*>(area);
  array->AllocatedSize = static_cast<uint32_t>(size);
  return noErr;
}

void RebuildIndexIfPresent(FlexDynArray* array) {
  // Rebuilds only an existing index; an array without one stays without. The build's status is
  // dropped, and a failed build leaves no index.
  if (memHasFlexIndex(array)) memBuildFlexIndex(array);
}

// Writes a new record at location, moving the bytes from there to the end up to make room.
OSStatus InsertRecord(FlexDynArray* array, uint32_t location, uint32_t id, uint32_t type,
                      uint32_t size, const void* data) {
  // 64-bit sum, checked before anything changes: TotalDataSize 100 and size 20 give needed 132.
  const uint64_t needed = uint64_t{array->TotalDataSize} + kFlexHeaderSize + size;
  if (needed > UINT32_MAX) return memErrNoMemory;
  if (array->AllocatedSize < needed) {
    OSStatus status =
        ResizeArea(array, uint64_t{array->AllocatedSize} + kFlexHeaderSize + size + kStoreSlack);
    if (status != noErr) return status;
  }
  uint8_t* at = array->Data + location;
  // The tail moves up first; writing the header before it would overwrite the bytes being moved.
  // At location == TotalDataSize the length is 0 and nothing moves.
  MoveBytes(at + kFlexHeaderSize + size, at, array->TotalDataSize - location);
  WriteHeader(at, id, size, type);
  MoveBytes(at + kFlexHeaderSize, data, size);
  array->TotalDataSize = static_cast<uint32_t>(needed);
  // Every record from location on now sits 12 + size bytes later, so the index offsets are stale.
  RebuildIndexIfPresent(array);
  return noErr;
}

// Replaces the data of the (intact) record at location, moving what follows by the size difference.
OSStatus ReplaceRecord(FlexDynArray* array, uint32_t location, uint32_t oldSize, uint32_t size,
                       const void* data) {
  // Signed so that a smaller record gives a negative shift: oldSize 10 and size 4 give delta -6,
  // and TotalDataSize 100 becomes 94.
  const int64_t delta = int64_t{size} - int64_t{oldSize};
  const uint64_t newTotal = uint64_t(int64_t{array->TotalDataSize} + delta);
  if (newTotal > UINT32_MAX) return memErrNoMemory;
  // Only growth can need room; a shrinking record keeps the capacity as it is.
  if (delta > 0 && array->AllocatedSize < newTotal) {
    OSStatus status = ResizeArea(array, uint64_t{array->AllocatedSize} + uint64_t(delta) + kStoreSlack);
    if (status != noErr) return status;
  }
  uint8_t* at = array->Data + location;
  if (delta != 0) {
    const uint64_t tail = RecordEnd(location, oldSize);
    // The bytes after the old record move by delta, in either direction, before the data is
    // written, so growing data never overwrites the next record. A record at 20 with oldSize 10
    // ends at 42; with delta -6 the tail moves to 36.
    MoveBytes(array->Data + tail + delta, array->Data + tail, array->TotalDataSize - tail);
    array->TotalDataSize = static_cast<uint32_t>(newTotal);
  }
  MoveBytes(at + kFlexHeaderSize, data, size);
  // Bytes 4 to 7 of the header are ItemSize, written in machine order; ID and type stay as they
  // were.
  std::memcpy(at + 4, &size, sizeof size);
  // Same size: nothing moved, so the index still points right.
  if (delta != 0) RebuildIndexIfPresent(array);
  return noErr;
}

}  // namespace

// ---- Creation, release, capacity ---------------------------------------------------------------------

OSStatus memNewFlexDynArray(FlexDynArray* array, uint32_t size) {
  // Cleared first, so the index and TotalDataSize are zero even when allocation fails; a previous
  // area is not freed.
  memSetFlexInvalid(array);
  void* area = nullptr;
  // Size 0 succeeds with Data null and AllocatedSize 0, which memValidFlexDynArray reports as
  // invalid.
  if (!m2internal::ResizeBuffer(&area, size)) return memErrNoMemory;
  array->Data = static_cast<uint8_t*>(area);
  array->AllocatedSize = size;
  return noErr;
}

FlexDynArray* memSetFlexInvalid(FlexDynArray* array) {
  array->AllocatedSize = 0;
  array->TotalDataSize = 0;
  array->Data = nullptr;
  memSetInvalid(&array->Index);
  return array;
}

bool memValidFlexDynArray(const FlexDynArray* array) {
  return array->AllocatedSize != 0 && array->Data != nullptr;
}

OSStatus memFreeFlexDynArray(FlexDynArray* array) {
  if (memValidFlexDynArray(array)) {
    free(array->Data);
    array->Data = nullptr;
    array->AllocatedSize = 0;
    array->TotalDataSize = 0;
  }
  memFreeDynArray(&array->Index);
  return noErr;
}

OSStatus m2ResizeFlexDynArray(FlexDynArray* array, uint32_t size) { return ResizeArea(array, size); }

OSStatus memShrinkFlexToUsed(FlexDynArray* array) { return ResizeArea(array, array->TotalDataSize); }

uint32_t memGetFlexAllocatedAmount(const FlexDynArray* array) { return array->AllocatedSize; }

uint32_t memGetFlexCount(const FlexDynArray* array) { return array->TotalDataSize; }

// ---- Items -------------------------------------------------------------------------------------------

OSStatus memAddFlexDataAtEnd(FlexDynArray* array, uint32_t id, uint32_t type, uint32_t size,
                             const void* data) {
  const uint64_t needed = uint64_t{array->TotalDataSize} + kFlexHeaderSize + size;
  if (needed > UINT32_MAX) return memErrNoMemory;
  if (array->AllocatedSize <= needed) {
    // The larger of 12 per cent of the capacity and twice the new record.
    const uint64_t byShare = uint64_t{array->AllocatedSize} * 12 / 100;
    const uint64_t byRecord = 2 * (uint64_t{size} + kFlexHeaderSize);
    OSStatus status =
        ResizeArea(array, uint64_t{array->AllocatedSize} + (byShare > byRecord ? byShare : byRecord));
    if (status != noErr) return status;
  }
  // No order check and no index rebuild: a present index does not list the appended record.
  uint8_t* at = array->Data + array->TotalDataSize;
  WriteHeader(at, id, size, type);
  MoveBytes(at + kFlexHeaderSize, data, size);
  array->TotalDataSize = static_cast<uint32_t>(needed);
  return noErr;
}

OSStatus memChangeFlexData(FlexDynArray* array, uint32_t id, uint32_t type, uint32_t size,
                           const void* data) {
  uint64_t location = 0;
  while (HeaderFits(array, location)) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    // The scan stops at a corrupt record before anything is changed.
    if (RecordCorrupt(array, location, header.size)) return memErrOutOfRange;
    const auto at = static_cast<uint32_t>(location);
    if (header.id == id && header.type == type) return ReplaceRecord(array, at, header.size, size, data);
    // The first higher ID marks the insertion point, keeping IDs ascending. With records (5,1),
    // (5,2), (9,1), storing (5,3) passes both ID-5 records and is inserted where (9,1) was.
    if (header.id > id) return InsertRecord(array, at, id, type, size, data);
    location = RecordEnd(location, header.size);
  }
  return InsertRecord(array, array->TotalDataSize, id, type, size, data);
}

OSStatus memGetFlexData(const FlexDynArray* array, uint32_t id, uint32_t type, void* destination,
                        uint32_t* size, uint32_t capacity) {
  uint32_t location = 0;
  OSStatus status = m2LookupFlexDataOffset(array, id, type, &location);
  if (status != noErr) return status;
  const m2internal::Header header = ReadHeader(array->Data + location);
  // The lookup only walks headers, so the size is checked here before any byte is copied.
  if (RecordCorrupt(array, location, header.size)) return memErrOutOfRange;
  *size = header.size;
  // Copies the smaller of size and capacity, while *size reports the full size: a 50-byte record
  // with capacity 32 copies 32 bytes and sets *size to 50.
  MoveBytes(destination, array->Data + location + kFlexHeaderSize,
            header.size < capacity ? header.size : capacity);
  return noErr;
}

OSStatus memGetFlexDataInfo(const FlexDynArray* array, uint32_t id, uint32_t type, uint32_t* size,
                            void** data) {
  if (array->TotalDataSize == 0) return memErrNoSuchItem;
  uint32_t location = 0;
  OSStatus status = m2LookupFlexDataOffset(array, id, type, &location);
  if (status != noErr) return status;
  const m2internal::Header header = ReadHeader(array->Data + location);
  if (RecordCorrupt(array, location, header.size)) return memErrOutOfRange;
  *size = header.size;
  if (data) *data = array->Data + location + kFlexHeaderSize;
  return noErr;
}

OSStatus memDeleteAllFlexData(FlexDynArray* array, uint32_t id) {
  uint64_t start = 0;
  bool found = false;
  while (HeaderFits(array, start)) {
    const m2internal::Header header = ReadHeader(array->Data + start);
    if (header.id == id) {
      found = true;
      break;
    }
    start = RecordEnd(start, header.size);
  }
  if (!found) return memErrNoSuchItem;
  // The run: this record and those directly after it with the same ID.
  uint64_t end = RecordEnd(start, ReadHeader(array->Data + start).size);
  // The run continues while consecutive records share the ID; the first other ID ends it.
  while (HeaderFits(array, end)) {
    const m2internal::Header header = ReadHeader(array->Data + end);
    if (header.id != id) break;
    end = RecordEnd(end, header.size);
  }
  if (!HeaderFits(array, end)) {
    // The run reaches the end (a corrupt last record included): cut there.
    array->TotalDataSize = static_cast<uint32_t>(start);
  } else {
    // A run from 40 to 100 with TotalDataSize 160 moves the 60 following bytes down to 40 and
    // leaves TotalDataSize 100.
    MoveBytes(array->Data + start, array->Data + end, array->TotalDataSize - end);
    array->TotalDataSize -= static_cast<uint32_t>(end - start);
  }
  RebuildIndexIfPresent(array);
  return noErr;
}

OSStatus memDeleteAllFlexItems(FlexDynArray* array) {
  array->TotalDataSize = 0;
  // The index is removed, not rebuilt: with no records, its offsets would all point past the data.
  if (memHasFlexIndex(array)) memRemoveFlexIndex(array);
  return noErr;
}

OSStatus memAdjustIDinFlexDynArray(FlexDynArray* array, uint32_t id) {
  OSStatus status = noErr;
  uint64_t location = 0;
  while (HeaderFits(array, location)) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    if (RecordCorrupt(array, location, header.size)) {
      status = memErrOutOfRange;
      break;
    }
    // Written after the size check, so a corrupt record keeps its ID and the walk stops there.
    m2internal::WriteID(array->Data + location, id);
    location = RecordEnd(location, header.size);
  }
  // The entries name the old IDs: an index left as it was would send lookups past the records.
  RebuildIndexIfPresent(array);
  return status;
}

// ---- Groups of items and whole arrays ----------------------------------------------------------------

OSStatus memExtractFlexItemsForSpecificID(const FlexDynArray* source, uint32_t id,
                                          FlexDynArray* destination) {
  uint64_t start = 0;
  bool found = false;
  while (HeaderFits(source, start)) {
    const m2internal::Header header = ReadHeader(source->Data + start);
    if (header.id == id) {
      found = true;
      break;
    }
    start = RecordEnd(start, header.size);
  }
  if (!found) return memErrNoSuchItem;
  uint64_t end = start;
  do {
    const m2internal::Header header = ReadHeader(source->Data + end);
    // A corrupt record in the run returns before anything is allocated, leaving destination
    // untouched.
    if (RecordCorrupt(source, end, header.size)) return memErrOutOfRange;
    end = RecordEnd(end, header.size);
  } while (HeaderFits(source, end) && ReadHeader(source->Data + end).id == id);
  // Built aside and then stored, so that a destination that is the source still reads intact bytes.
  FlexDynArray run;
  OSStatus status = memNewFlexDynArray(&run, static_cast<uint32_t>(end - start));
  if (status != noErr) return status;
  MoveBytes(run.Data, source->Data + start, end - start);
  // The area holds exactly the run's bytes, so the used size equals the capacity; the new array
  // has no index.
  run.TotalDataSize = run.AllocatedSize;
  *destination = run;
  return noErr;
}

OSStatus memReplaceFlexItemsForSpecificID(const FlexDynArray* source, FlexDynArray* destination,
                                          uint32_t id) {
  // Storing into the same area moves it under the walk: walk a copy then.
  std::vector<uint8_t> copy;
  FlexDynArray view = *source;
  if (source->Data && source->Data == destination->Data) {
    copy.assign(source->Data, source->Data + source->TotalDataSize);
    view.Data = copy.data();
  }
  uint64_t location = 0;
  while (HeaderFits(&view, location)) {
    const m2internal::Header header = ReadHeader(view.Data + location);
    OSStatus status = memErrOutOfRange;
    if (!RecordCorrupt(&view, location, header.size)) {
      // Every source record is stored under the given id with its own type, and stores done before
      // a failure remain. Source types 1, 2, 1 leave the data of the last type-1 record.
      status = memChangeFlexData(destination, id, header.type, header.size,
                                 view.Data + location + kFlexHeaderSize);
    }
    if (status != noErr) {
      M2_ASSERT_FAILED(status);
      return status;
    }
    location = RecordEnd(location, header.size);
  }
  return noErr;
}

OSStatus memAppendFlexDynArray(FlexDynArray* source, FlexDynArray* destination) {
  // Appending a record to itself and then consuming it would lose the array.
  if (source == destination) return memErrRefused;
  const uint32_t n = source->TotalDataSize;
  if (n != 0) {
    const uint64_t needed = uint64_t{destination->TotalDataSize} + n;
    if (needed > UINT32_MAX) return memErrNoMemory;
    // <= grows also when the result would fill the area exactly; the new capacity is AllocatedSize
    // + n.
    if (destination->AllocatedSize <= needed) {
      OSStatus status = ResizeArea(destination, uint64_t{destination->AllocatedSize} + n);
      // Failing here returns before the source is freed, so both arrays are unchanged.
      if (status != noErr) return status;
    }
    MoveBytes(destination->Data + destination->TotalDataSize, source->Data, n);
    destination->TotalDataSize = static_cast<uint32_t>(needed);
    RebuildIndexIfPresent(destination);
  }
  memFreeFlexDynArray(source);
  return noErr;
}

OSStatus memWalkFlexDynArray(const FlexDynArray* array, void* context, MemFlexWalkCallback callback) {
  if (!callback) return memErrRefused;
  uint64_t location = 0;
  while (HeaderFits(array, location)) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    if (RecordCorrupt(array, location, header.size)) return memErrOutOfRange;
    if (!callback(header.id, header.type, header.size, array->Data + location + kFlexHeaderSize,
                  context)) {
      break;
    }
    location = RecordEnd(location, header.size);
  }
  return noErr;
}
