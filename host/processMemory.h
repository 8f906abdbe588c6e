// processMemory: start-up settings of the host programs' memory allocator, so that the peak memory of
// an export does not grow with the number of photos.
// - glibc gives each thread that allocates at the same time as another an arena of its own (up to 8
//   per core) and rarely returns freed arena memory; two arenas are enough for the render workers and
//   the export thread, which spend their time decoding, not allocating.
// - glibc raises its mmap threshold to the size of every large block freed (up to 32 MB), after which
//   the decoders' large buffers come from the arenas and stay there, fragmented, photo after photo. A
//   fixed threshold keeps such buffers in mappings of their own, returned when freed.
// Call once, first thing in main, before any thread starts.
#pragma once

#include <cstddef>

namespace host {

// The number of malloc arenas the host's programs use.
inline constexpr int kHostMallocArenas = 2;
// Blocks from this size on are mapped on their own and unmapped when freed.
inline constexpr size_t kHostMmapThreshold = size_t(1) << 20;

// Applies the allocator settings above (glibc's mallopt).
void ConfigureHostMemory();

}  // namespace host
