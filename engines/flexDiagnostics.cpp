// Diagnostics of a FlexDynArray: verification of every record, and log listings (dump, check).
#include <cstdio>

#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"
#include "support/myDebug.h"

using m2internal::HeaderFits;
using m2internal::ReadHeader;
using m2internal::RecordCorrupt;
using m2internal::RecordEnd;

// Checks each record in turn and returns at the first failure, in the order duplicate, empty,
// corrupt. A first record with ID 0, type 0 and size 0 therefore yields -405, not -404.
OSStatus memVerifyFlexDynArray(const FlexDynArray* array) {
  // The first record is compared with ID 0 and type 0.
  uint32_t previousID = 0;
  uint32_t previousType = 0;
  for (uint64_t location = 0; HeaderFits(array, location);) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    // Only the record directly before is compared, so an equal ID and type separated by another
    // record pass.
    if (header.id == previousID && header.type == previousType) return memErrVerifyDuplicate;
    if (header.type == 0 && header.size == 0) return memErrVerifyEmpty;
    // Tested before RecordEnd, so the walk never advances by a size that has not been checked.
    if (RecordCorrupt(array, location, header.size)) return memErrVerifyCorrupt;
    previousID = header.id;
    previousType = header.type;
    location = RecordEnd(location, header.size);
  }
  return noErr;
}

void memDumpFlexDynArray(const FlexDynArray* array) {
  debugFormat("\nDump FlexDynArray:  TotalDataSize %lu Bytes",
              static_cast<unsigned long>(array->TotalDataSize));
  for (uint64_t location = 0; HeaderFits(array, location);) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    // Logged before the size check, so a corrupt record's header values appear just above its
    // error line.
    debugFormat("Location: %lu, ItemID: %lu, ItemType: %lu, ItemSize: %lu",
                static_cast<unsigned long>(location), static_cast<unsigned long>(header.id),
                static_cast<unsigned long>(header.type), static_cast<unsigned long>(header.size));
    if (RecordCorrupt(array, location, header.size)) {
      debugProtocoll("Error in Datasize", m2internal::SourcePath(), __LINE__);
      // Returning here keeps the walk from stepping by the bad size.
      return;
    }
    location = RecordEnd(location, header.size);
  }
}

void memCheckFlexDynArray(const FlexDynArray* array) {
  char text[1024];
  snprintf(text, sizeof text, "\nCheck FlexDynArray:  TotalDataSize %lu Bytes",
           static_cast<unsigned long>(array->TotalDataSize));
  debugProtocoll(text, m2internal::SourcePath(), __LINE__);
  for (uint64_t location = 0; HeaderFits(array, location);) {
    const m2internal::Header header = ReadHeader(array->Data + location);
    if (RecordCorrupt(array, location, header.size)) {
      debugProtocoll("Error in Datasize, log the whole array", m2internal::SourcePath(), __LINE__);
      // The dump walks again from offset 0 and lists every record up to this same corrupt one,
      // where it stops.
      memDumpFlexDynArray(array);
      return;
    }
    location = RecordEnd(location, header.size);
  }
}
