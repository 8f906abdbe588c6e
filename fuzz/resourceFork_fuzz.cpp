// Resource-fork parser on arbitrary bytes; whatever parses must survive a write and a second read
// unchanged (or be refused by the writer only for the format's own limits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/resourceFork.h"

namespace {

bool Same(const platform::ResourceForkContents& a, const platform::ResourceForkContents& b) {
  if (a.fileAttributes != b.fileAttributes || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    const platform::ResourceItem& x = a.items[i];
    const platform::ResourceItem& y = b.items[i];
    if (x.type != y.type || x.id != y.id || x.name != y.name || x.attributes != y.attributes ||
        x.data != y.data) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ResourceForkContents first;
  if (platform::ParseResourceFork(data, size, &first) != macerr::noErr) return 0;
  std::vector<uint8_t> bytes;
  OSErr err = platform::SerializeResourceFork(first, &bytes);
  if (err == platform::kAddResFailed) return 0;  // e.g. more references than 16-bit offsets reach
  if (err != macerr::noErr) abort();
  platform::ResourceForkContents second;
  if (platform::ParseResourceFork(bytes.data(), bytes.size(), &second) != macerr::noErr) abort();
  if (!Same(first, second)) abort();
  return 0;
}
