#include "service/tavloAnswers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "support/ownedString.h"

namespace {

// The answer as text: UTF-8, else read as Mac OS Roman, so that an error element in a body with a
// stray byte still counts. Null only when memory runs out.
VSTString CopyAnswerText(std::string_view answer) {
  return VSTStringFromUTF8(answer.data(), VSTIndex(answer.size()));
}

bool IsDecimalDigit(UniChar c) { return c >= u'0' && c <= u'9'; }

// The value of a character reference's digits ("233" or, with hex, "E9"), or -1 when it names no
// character that XML text may hold (NUL and other control characters but tab, LF and CR,
// surrogates, U+FFFE, U+FFFF, beyond U+10FFFF) or has no digits.
long CharacterReferenceValue(std::u16string_view digits, bool hex) {
  if (digits.empty()) return -1;
  long value = 0;
  for (char16_t c : digits) {
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return -1;
    value = value * (hex ? 16 : 10) + d;
    if (value > 0x10FFFF) return -1;
  }
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD ||
                       (value >= 0x20 && value <= 0xD7FF) || (value >= 0xE000 && value <= 0xFFFD) ||
                       value >= 0x10000;
  return allowed ? value : -1;
}

// The text with the five predefined entities (&amp; &lt; &gt; &quot; &apos;) and the decimal and
// hexadecimal character references decoded, once. A reference that is unknown, unterminated or names
// no allowed character stays as it stands. Null for null; takes no reference on the input.
VSTString CopyDecodedEntities(VSTString text) {
  if (!text) return nullptr;
  const std::u16string_view in = text->View();
  if (in.find(u'&') == std::u16string_view::npos) return VSTStringGetCopy(text);
  static constexpr struct {
    std::u16string_view name;
    char16_t unit;
  } kPredefined[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}};
  std::u16string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const size_t semicolon = in[i] == u'&' ? in.find(u';', i + 1) : std::u16string_view::npos;
    if (semicolon == std::u16string_view::npos || semicolon - i > 12) {  // longest: "&#x10FFFF;"
      out.push_back(in[i]);
      continue;
    }
    const std::u16string_view name = in.substr(i + 1, semicolon - i - 1);
    long value = -1;
    if (name.size() > 1 && name[0] == u'#') {
      const bool hex = name[1] == u'x';
      value = CharacterReferenceValue(name.substr(hex ? 2 : 1), hex);
    } else {
      for (const auto& entity : kPredefined)
        if (name == entity.name) value = entity.unit;
    }
    if (value < 0) {
      out.push_back(in[i]);
      continue;
    }
    if (value >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((value - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(value));
    }
    i = semicolon;
  }
  return platform::UniString::Create(std::move(out), false);
}

// Replaces the string in *h by its entity-decoded form (nothing for null).
void DecodeEntitiesInPlace(VSTString* h) {
  if (!*h) return;
  const OwnedString encoded(*h);
  *h = CopyDecodedEntities(encoded);
}

}  // namespace

int32_t processTavloResult(std::string_view answer) {
  if (answer.empty()) return kTavloResultNoAnswer;
  const OwnedString text(CopyAnswerText(answer));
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
  const OwnedString text(CopyAnswerText(answer));
  OwnedString url(VSTStringSimpleXMLParserFindData(text, VSTSTR("url")));
  DecodeEntitiesInPlace(url.addr());
  if (VSTStringGetLength(url) == 0) url.reset();  // an empty address is no address
  return url.release();
}

std::unique_ptr<VSTStringList> getAlbumListFromResult(std::string_view answer) {
  if (answer.empty()) return nullptr;
  auto list = std::make_unique<VSTStringList>();
  const OwnedString text(CopyAnswerText(answer));
  const int32_t count =
      VSTStringGetIntValue(OwnedString(VSTStringSimpleXMLParserFindData(text, VSTSTR("albums_count"))));
  if (count > 0) {
    // Room for the announced entries, but never more than the text could hold: the count is the
    // service's word, not a promise.
    const size_t plausible = size_t(VSTStringGetLength(text)) / 13 + 1;  // "<name></name>"
    list->MutableStrings()->reserve(std::min(size_t(count), plausible));
    VSTStringSimpleXMLParserCopyAllData(text, VSTSTR("name"), count, list->MutableStrings());
    for (VSTString& name : *list->MutableStrings()) DecodeEntitiesInPlace(&name);
  }
  return list;
}
