// processMemory: start-up settings of the host programs' memory allocator. glibc gives each thread
// that allocates at the same time as another an arena of its own (up to 8 per core) and rarely
// returns freed arena memory, so a run whose render and upload threads meet differently for each
// photo grew its peak with the number of photos. Two arenas keep the peak flat at no measurable cost
// in speed (the threads spend their time decoding, not allocating).
// Call once, first thing in main, before any thread starts.
#pragma once

namespace host {

// The number of malloc arenas the host's programs use.
inline constexpr int kHostMallocArenas = 2;

// Applies the allocator settings above (glibc's mallopt).
void ConfigureHostMemory();

}  // namespace host
