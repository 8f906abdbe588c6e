#include "host/processMemory.h"

#include <malloc.h>

namespace host {

void ConfigureHostMemory() {
  mallopt(M_ARENA_MAX, kHostMallocArenas);
  mallopt(M_MMAP_THRESHOLD, int(kHostMmapThreshold));  // also turns the dynamic threshold off
}

}  // namespace host
