// Whole-array transfers of DynArray items and FlexDynArray data areas to and from open forks, each as
// one read or one write through the file engine. A range that passes the end of the file is refused
// before anything is allocated.
#include "engines/fileEngine.h"
#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"

namespace {

// Whether count bytes at offset lie inside a fork of length bytes (no wrap-around).
bool RangeInside(uint64_t offset, uint64_t count, uint64_t length) {
  return count <= length && offset <= length - count;
}

}  // namespace

OSStatus memGetFileContentsMMIO(FSIORefNum file, uint64_t offset, uint32_t n, uint32_t size,
                                DynArray* array) {
  uint64_t length = 0;
  OSStatus status = feGetEOF(file, &length);
  if (status != noErr) return status;
  const uint64_t bytes = uint64_t{n} * size;
  if (!RangeInside(offset, bytes, length)) return memErrRefused;
  status = memNewDynArray(array, size, n);
  if (status != noErr) return status;
  status = feReadFromFile(file, offset, static_cast<uint32_t>(bytes), array->items);
  if (status != noErr) {
    memFreeDynArray(array);
    return status;
  }
  array->itemCount = n;
  return noErr;
}

OSStatus memWriteToFileContentsMMIO(FSIORefNum file, const DynArray* array, uint64_t offset) {
  const uint64_t bytes = uint64_t{array->itemCount} * array->itemSize;
  if (bytes > UINT32_MAX) return memErrOutOfRange;
  return feWriteToFile(file, offset, static_cast<uint32_t>(bytes), array->items);
}

OSStatus memAppendFileContentsMMIO(FSIORefNum file, const DynArray* array) {
  const uint64_t bytes = uint64_t{array->itemCount} * array->itemSize;
  if (bytes > UINT32_MAX) return memErrOutOfRange;
  return feAppendToFile(file, static_cast<uint32_t>(bytes), array->items);
}

OSStatus memGetFileContentsFlexMMIO(FSIORefNum file, uint64_t offset, uint32_t size,
                                    FlexDynArray* array) {
  uint64_t length = 0;
  OSStatus status = feGetEOF(file, &length);
  if (status != noErr) return status;
  if (!RangeInside(offset, size, length)) return memErrRefused;
  status = memNewFlexDynArray(array, size);
  if (status != noErr) return status;
  status = feReadFromFile(file, offset, size, array->Data);
  if (status != noErr) {
    memFreeFlexDynArray(array);
    return status;
  }
  array->TotalDataSize = size;
  return noErr;
}

OSStatus memWriteFlexArrayToFileMMIO(FSIORefNum file, const FlexDynArray* array, uint64_t offset) {
  return feWriteToFile(file, offset, array->TotalDataSize, array->Data);
}

OSStatus memAppendFlexArrayToFileMMIO(FSIORefNum file, const FlexDynArray* array) {
  return feAppendToFile(file, array->TotalDataSize, array->Data);
}
