// The ID index of a FlexDynArray: ordered entries (ItemID, location of the ID's first record), dense
// (one per ID) up to 2048 distinct IDs and sparse (a step in ID values) above; and the lookup that
// starts its scan from the entry the binary search names.
#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"
#include "support/myDebug.h"

using m2internal::HeaderFits;
using m2internal::ReadHeader;
using m2internal::RecordEnd;

namespace {

constexpr uint32_t kNoPreviousID = 0xFFFFFFFF;

uint32_t CountDistinctIDs(const FlexDynArray* array) {
  uint32_t count = 0;
  uint32_t previous = kNoPreviousID;
  for (uint64_t location = 0; HeaderFits(array, location);) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    if (header.id != previous) count++;
    previous = header.id;
    location = RecordEnd(location, header.size);
  }
  return count;
}

void AppendEntry(FlexDynArray* array, uint32_t id, uint64_t location) {
  const FlexIndexEntry entry{id, static_cast<uint32_t>(location)};
  OSStatus status = memAppendItem(&array->Index, &entry);
  // A skipped entry only makes some scans start earlier: the remaining entries stay ordered.
  if (status != noErr) M2_ASSERT_FAILED(status);
}

OSStatus BuildIndex(FlexDynArray* array, uint32_t distinctIDs) {
  if (distinctIDs <= kFlexIndexEntries) {
    uint32_t previous = kNoPreviousID;
    for (uint64_t location = 0; HeaderFits(array, location);) {
      const m2internal::Header header = ReadHeader(array->Data + location);
      if (header.id != previous) AppendEntry(array, header.id, location);
      previous = header.id;
      location = RecordEnd(location, header.size);
    }
    return noErr;
  }
  const uint32_t step = distinctIDs / kFlexIndexEntries + 1;
  uint32_t last = 0;
  bool first = true;
  for (uint64_t location = 0; HeaderFits(array, location);) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    // 64-bit sum: near the top of the ID range a wrapped sum would index every record of one ID.
    if (first || uint64_t{header.id} >= uint64_t{last} + step) {
      AppendEntry(array, header.id, location);
      last = header.id;
      first = false;
    }
    location = RecordEnd(location, header.size);
  }
  return noErr;
}

// Frees any index buffer and creates an empty one with room for the usual number of entries.
OSStatus StartIndex(FlexDynArray* array) {
  memFreeDynArray(&array->Index);
  memSetInvalid(&array->Index);
  OSStatus status = memNewDynArray(&array->Index, sizeof(FlexIndexEntry), kFlexIndexEntries);
  if (status != noErr) {
    M2_ASSERT_FAILED(status);
    memSetInvalid(&array->Index);
  }
  return status;
}

}  // namespace

bool memHasFlexIndex(const FlexDynArray* array) {
  const DynArray& index = array->Index;
  return index.allocatedItems != 0 && index.items != nullptr && index.itemCount != 0;
}

OSStatus memBuildFlexIndex(FlexDynArray* array) {
  OSStatus status = StartIndex(array);
  if (status != noErr) return status;
  return BuildIndex(array, CountDistinctIDs(array));
}

OSStatus memBuildFlexIndexNumItems(FlexDynArray* array, uint32_t distinctIDs) {
  OSStatus status = StartIndex(array);
  if (status != noErr) return status;
  return BuildIndex(array, distinctIDs);
}

OSStatus memRemoveFlexIndex(FlexDynArray* array) {
  if (!memHasFlexIndex(array)) return memErrNoSuchItem;
  memFreeDynArray(&array->Index);
  return noErr;
}

OSStatus m2LookupFlexDataOffset(const FlexDynArray* array, uint32_t id, uint32_t type,
                                uint32_t* location) {
  *location = 0xFFFFFFFF;
  if (array->AllocatedSize == 0 || array->TotalDataSize == 0 || !array->Data) return memErrNoSuchItem;
  uint64_t at = 0;
  if (memHasFlexIndex(array)) {
    uint32_t entry = 0;
    OSStatus status = memGetItemIndexFromID(&array->Index, id, &entry);
    if (status != noErr && status != memErrNoSuchItem) return status;
    at = static_cast<const FlexIndexEntry*>(array->Index.items)[entry].location;
  }
  while (HeaderFits(array, at)) {
    const m2internal::Header header = ReadHeader(array->Data + at);
    if (header.id == id && header.type == type) {
      *location = static_cast<uint32_t>(at);
      return noErr;
    }
    if (header.id > id) return memErrNoSuchItem;
    at = RecordEnd(at, header.size);
  }
  return memErrNoSuchItem;
}
