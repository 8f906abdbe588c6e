// URL escaping and unescaping of the string engine. Escaping any string without unpaired surrogates
// must give only unreserved characters and upper-case percent escapes, and unescaping that must give
// the original code units back; unescaping arbitrary text must never misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/stringEngine.h"

namespace {

bool IsUnreserved(UniChar c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
         c == '(' || c == ')';
}

bool IsUpperHex(UniChar c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool SameUnits(VSTString a, VSTString b) {
  const VSTIndex length = VSTStringGetLength(a);
  if (length != VSTStringGetLength(b)) return false;
  for (VSTIndex i = 0; i < length; ++i) {
    if (VSTStringGetUniChar(a, i) != VSTStringGetUniChar(b, i)) return false;
  }
  return true;
}

bool HasUnpairedSurrogate(VSTString h) {
  const VSTIndex length = VSTStringGetLength(h);
  for (VSTIndex i = 0; i < length; ++i) {
    const UniChar c = VSTStringGetUniChar(h, i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < length && VSTStringGetUniChar(h, i + 1) >= 0xDC00 &&
          VSTStringGetUniChar(h, i + 1) <= 0xDFFF) {
        ++i;
        continue;
      }
      return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how the rest becomes text: UTF-8 (with the Mac OS Roman fallback) or raw
  // UTF-16 code units, which also reach unpaired surrogates.
  const uint8_t* bytes = data + 1;
  const size_t count = size - 1;
  VSTString text = nullptr;
  if (data[0] & 1) {
    std::u16string units(count / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    text = VSTStringFromUTF16(reinterpret_cast<const UniChar*>(units.data()), VSTIndex(units.size()));
  } else {
    text = VSTStringFromUTF8(bytes, VSTIndex(count));
  }
  if (!text) return 0;

  VSTString escaped = VSTStringConvertToURL(text);
  if (!escaped != HasUnpairedSurrogate(text)) abort();
  if (escaped) {
    const VSTIndex length = VSTStringGetLength(escaped);
    for (VSTIndex i = 0; i < length; ++i) {
      const UniChar c = VSTStringGetUniChar(escaped, i);
      if (c == '%') {
        if (i + 2 >= length || !IsUpperHex(VSTStringGetUniChar(escaped, i + 1)) ||
            !IsUpperHex(VSTStringGetUniChar(escaped, i + 2)))
          abort();
        i += 2;
      } else if (!IsUnreserved(c)) {
        abort();
      }
    }
    VSTString back = VSTStringConvertFromURL(escaped);
    if (!back || !SameUnits(back, text)) __builtin_trap();  // the round trip lost or changed text
    VSTStringRelease(&back);
    VSTStringRelease(&escaped);
  }

  VSTString unescaped = VSTStringConvertFromURL(text);
  VSTStringRelease(&unescaped);
  VSTStringRelease(&text);
  return 0;
}
