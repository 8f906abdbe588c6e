// The three readers of the photo service's answers (result code, photo address, album list) on the
// same arbitrary bytes: any encoding, truncation, nesting or count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/tavloAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);

  (void)processTavloResult(answer);

  VSTString url = getTavloResultURL(answer);
  if (url && VSTStringGetLength(url) > VSTIndex(size)) abort();  // an element's content is part of the answer
  VSTStringRelease(&url);

  std::unique_ptr<VSTStringList> albums = getAlbumListFromResult(answer);
  if (!albums != answer.empty()) abort();  // null exactly for an empty answer
  if (albums) {
    for (VSTString name : *albums) {
      if (!name) abort();
    }
  }
  return 0;
}
