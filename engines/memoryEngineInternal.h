// memoryEngineInternal: helpers shared by the memory engine's source files (not for other modules):
// checked buffer reallocation, unaligned record-header access, the record bounds rules of the data
// area, and the source path the engine's log entries name.
#pragma once

#include <cstdint>
#include <cstring>

#include "engines/memoryEngine2.h"

using macerr::noErr;

namespace m2internal {

// Path that log entries of the memory engine name as their source: this folder's memoryEngine2.
const char* SourcePath();

// Reallocates *buffer to bytes (frees it and stores null for 0 bytes). False, with *buffer unchanged,
// when bytes does not fit 32 bits, passes the allocation limit, or the allocator refuses.
bool ResizeBuffer(void** buffer, uint64_t bytes);

// Largest buffer the engine asks for (default 0xFFFFFFFF). Tests lower it to make growth fail; the
// previous limit is returned. Not thread-safe; meant for test set-up only.
uint64_t SetAllocationLimitForTesting(uint64_t bytes);

// A record header as three host-order words; the data area keeps them unaligned.
struct Header {
  uint32_t id;
  uint32_t size;
  uint32_t type;
};

inline Header ReadHeader(const uint8_t* at) {
  uint32_t w[3];
  std::memcpy(w, at, sizeof w);
  return Header{w[0], w[1], w[2]};
}

inline void WriteHeader(uint8_t* at, uint32_t id, uint32_t size, uint32_t type) {
  const uint32_t w[3] = {id, size, type};
  std::memcpy(at, w, sizeof w);
}

inline void WriteID(uint8_t* at, uint32_t id) { std::memcpy(at, &id, sizeof id); }

// A walk visits a record only while its whole header fits before TotalDataSize.
inline bool HeaderFits(const FlexDynArray* array, uint64_t location) {
  return location + kFlexHeaderSize <= array->TotalDataSize;
}

// Where the record after one at location with size data bytes starts (64-bit: never wraps).
inline uint64_t RecordEnd(uint64_t location, uint32_t size) {
  return location + kFlexHeaderSize + size;
}

// A record is corrupt when its data would end past TotalDataSize.
inline bool RecordCorrupt(const FlexDynArray* array, uint64_t location, uint32_t size) {
  return RecordEnd(location, size) > array->TotalDataSize;
}

}  // namespace m2internal

// Assertion entry naming the memory engine and the calling line.
#define M2_ASSERT_FAILED(code) debugAssertFailed(int16_t(code), m2internal::SourcePath(), __LINE__)
