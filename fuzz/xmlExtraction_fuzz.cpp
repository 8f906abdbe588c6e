// The string engine's plain-text tag extractor on arbitrary text and tag names. Its searches walk a
// growing window of the text; they must give exactly what one search of the whole rest of the text
// gives, which is checked against a direct reference here (the first elements, and the one-pass list).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/uniString.h"
#include "support/stringEngine.h"

namespace {

constexpr VSTIndex kElements = 4;

bool SameUnits(VSTString a, VSTString b) {
  if (!a || !b) return a == b;
  const VSTIndex length = VSTStringGetLength(a);
  if (length != VSTStringGetLength(b)) return false;
  for (VSTIndex i = 0; i < length; ++i) {
    if (VSTStringGetUniChar(a, i) != VSTStringGetUniChar(b, i)) return false;
  }
  return true;
}

VSTString Concat(const char* before, VSTString tag, const char* after) {
  VSTString s = VSTStringCreateMutable();
  VSTStringAppendCString(&s, before);
  VSTStringAppendVSTString(&s, tag);
  VSTStringAppendCString(&s, after);
  return s;
}

// The first match of pattern in text at or after from, searched in the whole rest of the text.
platform::unicode::Match FindFrom(VSTString text, VSTString pattern, size_t from) {
  platform::unicode::Match m =
      platform::unicode::FindNonliteralMatch(text->View().substr(from), pattern->View(), true);
  if (m.position >= 0) m.position += int64_t(from);
  return m;
}

// The n-th element's content found with whole-text searches only: each opening search starts right
// after the text the previous opening tag matched, and the content after the n-th one's.
VSTString ReferenceNth(VSTString text, VSTString open, VSTString close, VSTIndex n) {
  platform::unicode::Match opening;
  size_t from = 0;
  for (VSTIndex k = 0; k < n; ++k) {
    if (from >= text->Length()) return nullptr;
    opening = FindFrom(text, open, from);
    if (opening.position < 0) return nullptr;
    from = size_t(opening.position) + opening.length;
  }
  const platform::unicode::Match closing = FindFrom(text, close, size_t(opening.position));
  if (closing.position < 0 || from > size_t(closing.position)) return nullptr;
  return VSTStringCreateWithSubstring(text, VSTIndex(from), VSTIndex(closing.position) - VSTIndex(from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string tagBytes = provider.ConsumeRandomLengthString(16);
  const std::string textBytes = provider.ConsumeRemainingBytesAsString();
  VSTString tag = VSTStringFromUTF8(tagBytes.data(), VSTIndex(tagBytes.size()));
  VSTString text = VSTStringFromUTF8(textBytes.data(), VSTIndex(textBytes.size()));
  VSTString open = Concat("<", tag, ">");
  VSTString close = Concat("</", tag, ">");

  std::vector<VSTString> expected;
  for (VSTIndex n = 1; n <= kElements; ++n) {
    VSTString reference = ReferenceNth(text, open, close, n);
    VSTString found = VSTStringSimpleXMLParserFindNthData(text, tag, n);
    if (!SameUnits(found, reference)) __builtin_trap();
    if (n == 1) {
      VSTString first = VSTStringSimpleXMLParserFindData(text, tag);
      if (!SameUnits(first, reference)) __builtin_trap();
      VSTStringRelease(&first);
    }
    VSTStringRelease(&found);
    expected.push_back(reference);
  }

  std::vector<VSTString> all;
  const VSTIndex copied = VSTStringSimpleXMLParserCopyAllData(text, tag, kElements, &all);
  if (copied != VSTIndex(all.size()) || copied > kElements) abort();
  for (VSTIndex i = 0; i < kElements; ++i) {
    // The list holds the elements in order and stops at the first one without content.
    if (i < copied ? !expected[size_t(i)] || !SameUnits(all[size_t(i)], expected[size_t(i)])
                   : i == copied && expected[size_t(i)] != nullptr)
      __builtin_trap();
  }
  for (VSTString& s : all) VSTStringRelease(&s);
  for (VSTString& s : expected) VSTStringRelease(&s);
  VSTStringRelease(&open);
  VSTStringRelease(&close);
  VSTStringRelease(&tag);
  VSTStringRelease(&text);
  return 0;
}
