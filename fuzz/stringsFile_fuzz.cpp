// Strings-file parser on arbitrary bytes: any encoding, any syntax error, any length.
#include <cstddef>
#include <cstdint>

#include "platform/text/stringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::StringsTable table;
  platform::StringsFileError error;
  if (!platform::ParseStringsFile(data, size, &table, &error)) {
    (void)error.Describe();
  }
  return 0;
}
