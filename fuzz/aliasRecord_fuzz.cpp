// Alias-record parser on arbitrary bytes; whatever parses must survive a write and a second read
// unchanged (or be refused by the writer only for the record's 16-bit size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/aliasRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::AliasRecordInfo first;
  if (platform::ParseAliasRecord(data, size, &first) != macerr::noErr) return 0;
  std::vector<uint8_t> bytes;
  OSErr err = platform::MakeAliasRecord(first, &bytes);
  if (err == macerr::paramErr && size > 0xFFFF - 8) return 0;  // an added end tag may not fit
  if (err != macerr::noErr) abort();
  platform::AliasRecordInfo second;
  if (platform::ParseAliasRecord(bytes.data(), bytes.size(), &second) != macerr::noErr) abort();
  if (!(first == second)) abort();
  return 0;
}
