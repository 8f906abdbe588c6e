// Byte-order conversion of a FlexDynArray's record headers, so that a data area written on a machine
// of one byte order can be used on the other. Item data and the index are left alone.
#include <cstring>

#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"

OSStatus memEndianConvertFlexDynArray(FlexDynArray* array, int32_t flag) {
  for (uint64_t location = 0; m2internal::HeaderFits(array, location);) {
    uint8_t* at = array->Data + location;
    const m2internal::Header read = m2internal::ReadHeader(at);
    const m2internal::Header swapped{__builtin_bswap32(read.id), __builtin_bswap32(read.size),
                                     __builtin_bswap32(read.type)};
    // Flag 1: the headers are in this machine's order now; otherwise they are after the swap.
    const uint32_t size = flag == 1 ? read.size : swapped.size;
    if (m2internal::RecordCorrupt(array, location, size)) return memErrOutOfRange;
    m2internal::WriteHeader(at, swapped.id, swapped.size, swapped.type);
    location = m2internal::RecordEnd(location, size);
  }
  return noErr;
}
