#include "service/tavloAnswers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "support/ownedString.h"

namespace {

bool IsDecimalDigit(UniChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int32_t processTavloResult(std::string_view answer) {
  if (answer.empty()) return kTavloResultNoAnswer;
  const OwnedString text(VSTStringFromUTF8Strict(answer));
  if (!text) return kTavloResultOK;
  static const VSTString kErrorCode = VSTSTR("error code=\"");
  int32_t result = kTavloResultOK;
  const VSTIndex found = VSTStringPosition(text, kErrorCode, 0, false);
  if (found >= 0) {
    const VSTIndex length = VSTStringGetLength(text);
    const VSTIndex start = found + VSTStringGetLength(kErrorCode);
    VSTIndex i = start;
    while (i < length && IsDecimalDigit(VSTStringGetUniChar(text, i))) ++i;
    if (i >= length) {
      result = kTavloResultNoAnswer;  // cut off inside the code (or right after the quote)
    } else {
      const OwnedString digits(VSTStringCreateWithSubstring(text, start, i - start));
      result = VSTStringGetIntValue(digits);
    }
  }
  return result;
}

VSTString getTavloResultURL(std::string_view answer) {
  if (answer.empty()) return nullptr;
  const OwnedString text(VSTStringFromUTF8Strict(answer));
  return VSTStringSimpleXMLParserFindData(text, VSTSTR("url"));
}

std::unique_ptr<VSTStringList> getAlbumListFromResult(std::string_view answer) {
  if (answer.empty()) return nullptr;
  auto list = std::make_unique<VSTStringList>();
  const OwnedString text(VSTStringFromUTF8Strict(answer));
  const int32_t count =
      VSTStringGetIntValue(OwnedString(VSTStringSimpleXMLParserFindData(text, VSTSTR("albums_count"))));
  if (count > 0) {
    // Room for the announced entries, but never more than the text could hold: the count is the
    // service's word, not a promise.
    const size_t plausible = size_t(VSTStringGetLength(text)) / 13 + 1;  // "<name></name>"
    list->MutableStrings()->reserve(std::min(size_t(count), plausible));
    VSTStringSimpleXMLParserCopyAllData(text, VSTSTR("name"), count, list->MutableStrings());
  }
  return list;
}
