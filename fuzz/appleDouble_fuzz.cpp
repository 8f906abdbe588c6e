// AppleDouble parser on arbitrary bytes; whatever parses must survive a write and a second read
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/appleDouble.h"

namespace {

// Compares two parsed files over every field the writer carries: Finder info and its tail, the
// resource fork, and the other entries by id and bytes.
bool Same(const platform::AppleDoubleFile& a, const platform::AppleDoubleFile& b) {
  if (a.hasFinderInfo != b.hasFinderInfo || a.finderInfo != b.finderInfo ||
      a.finderInfoTail != b.finderInfoTail || a.hasResourceFork != b.hasResourceFork ||
      a.resourceFork != b.resourceFork || a.otherEntries.size() != b.otherEntries.size()) {
    return false;
  }
  // The sizes already match, so indexing b by a's positions stays in range; entries must match in
  // the same order, not as a set.
  for (size_t i = 0; i < a.otherEntries.size(); ++i) {
    if (a.otherEntries[i].id != b.otherEntries[i].id ||
        a.otherEntries[i].bytes != b.otherEntries[i].bytes) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::AppleDoubleFile first;
  if (platform::ParseAppleDouble(data, size, &first) != macerr::noErr) return 0;
  std::vector<uint8_t> bytes = platform::SerializeAppleDouble(first);
  platform::AppleDoubleFile second;
  // Bytes the writer produced from a parsed file must always parse again.
  if (platform::ParseAppleDouble(bytes.data(), bytes.size(), &second) != macerr::noErr) abort();
  if (!Same(first, second)) abort();
  // Writing the reparsed value must give identical bytes, so output is stable after one round
  // trip.
  if (platform::SerializeAppleDouble(second) != bytes) abort();
  return 0;
}
