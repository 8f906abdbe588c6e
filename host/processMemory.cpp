#include "host/processMemory.h"

#include <malloc.h>

namespace host {

void ConfigureHostMemory() { mallopt(M_ARENA_MAX, kHostMallocArenas); }

}  // namespace host
