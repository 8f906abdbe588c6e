// Checked reallocation and the source path of the memory engine's log entries.
#include <cstdlib>
#include <string>

#include "engines/memoryEngineInternal.h"

namespace m2internal {

namespace {
uint64_t allocationLimit = UINT32_MAX;
}  // namespace

const char* SourcePath() {
  // The folder of this file, then the module's name: the log shows where the engine lives.
  static const std::string path = [] {
    std::string file = __FILE__;
    size_t slash = file.find_last_of('/');
    return (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + "memoryEngine2";
  }();
  return path.c_str();
}

bool ResizeBuffer(void** buffer, uint64_t bytes) {
  if (bytes > UINT32_MAX || bytes > allocationLimit) return false;
  if (bytes == 0) {
    // realloc(p, 0) may free and return null, which would read as a failure: free explicitly.
    free(*buffer);
    *buffer = nullptr;
    return true;
  }
  void* grown = realloc(*buffer, static_cast<size_t>(bytes));
  if (!grown) return false;
  *buffer = grown;
  return true;
}

uint64_t SetAllocationLimitForTesting(uint64_t bytes) {
  uint64_t previous = allocationLimit;
  allocationLimit = bytes;
  return previous;
}

}  // namespace m2internal
