#include "support/stringEngine.h"

#include <locale.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "support/myDebug.h"

namespace {

using platform::UniString;
namespace uni = platform::unicode;

std::u16string_view View(VSTString h) { return h ? h->View() : std::u16string_view(); }

VSTString MakeFrom(std::u16string&& units, bool isMutable = false) {
  return UniString::Create(std::move(units), isMutable);
}

std::u16string MacRomanUnits(const char* bytes, size_t count) {
  std::u16string units;
  uni::DecodeMacRoman(reinterpret_cast<const uint8_t*>(bytes), count, &units);
  return units;
}

// UTF-8 form measured up to its first NUL byte, as the fixed scratch-buffer conversion gives it:
// a string holding U+0000 ends there. Empty when the string cannot be converted.
bool UTF8Form(VSTString h, std::string* out) {
  out->clear();
  if (!h || h->Length() == 0) return false;
  if (!uni::EncodeUTF8(h->View(), out)) return false;
  size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

// Mac OS Roman form, else UTF-8, with the same NUL rule.
bool MacRomanOrUTF8Form(VSTString h, std::string* out) {
  out->clear();
  if (!h || h->Length() == 0) return false;
  if (uni::EncodeMacRoman(h->View(), out)) {
    size_t nul = out->find('\0');
    if (nul != std::string::npos) out->resize(nul);
    return true;
  }
  return UTF8Form(h, out);
}

bool IsWhite(char16_t c) { return u_isUWhiteSpace(c); }

locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// printf of one numeric conversion in the C locale.
template <class T>
void AppendPrintf(std::u16string* out, const std::string& spec, T value) {
  locale_t previous = uselocale(CLocale());
  char small[128];
  int n = snprintf(small, sizeof small, spec.c_str(), value);
  std::string text;
  if (n >= int(sizeof small)) {
    text.resize(size_t(n) + 1);
    snprintf(text.data(), text.size(), spec.c_str(), value);
    text.resize(size_t(n));
  } else if (n > 0) {
    text.assign(small, size_t(n));
  }
  uselocale(previous);
  for (char ch : text) out->push_back(char16_t(uint8_t(ch)));
}

void AppendPadded(std::u16string* out, std::u16string_view text, bool leftAlign, long width,
                  long precision) {
  if (precision >= 0 && size_t(precision) < text.size()) text = text.substr(0, size_t(precision));
  size_t pad = (width > 0 && size_t(width) > text.size()) ? size_t(width) - text.size() : 0;
  if (!leftAlign) out->append(pad, u' ');
  out->append(text);
  if (leftAlign) out->append(pad, u' ');
}

}  // namespace

// ---- Core operations -------------------------------------------------------------------------------

VSTString VSTStringCreateMutable() { return MakeFrom(std::u16string(), true); }

OSStatus VSTStringRelease(VSTString* h) {
  if (h && *h) {
    (*h)->Release();
    *h = nullptr;
  }
  return 0;
}

void VSTStringAppendVSTString(VSTString* h, VSTString append) {
  if (!h || !*h) return;
  if (!append || !(*h)->Append(append->View())) DEBUG_ASSERT_FAILED(macerr::paramErr);
}

VSTString VSTStringCreateWithFormat(VSTString format, ...) {
  va_list args;
  va_start(args, format);
  VSTString result = VSTStringCreateWithFormatV(format, args);
  va_end(args);
  return result;
}

VSTString VSTStringCreateWithFormatV(VSTString format, va_list args) {
  if (!format) return nullptr;
  const std::u16string_view f = format->View();
  std::u16string out;
  out.reserve(f.size() + 32);
  size_t i = 0;
  while (i < f.size()) {
    char16_t c = f[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const size_t start = i++;
    std::string spec = "%";
    bool leftAlign = false;
    while (i < f.size() && std::strchr("-+ #0", char(f[i])) && f[i] < 0x80) {
      if (f[i] == u'-') leftAlign = true;
      spec.push_back(char(f[i++]));
    }
    long width = -1, precision = -1;
    if (i < f.size() && f[i] == u'*') {
      width = va_arg(args, int);
      if (width < 0) {
        leftAlign = true;
        width = -width;
        spec.push_back('-');
      }
      spec += std::to_string(width);
      ++i;
    } else {
      while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        width = (width < 0 ? 0 : width) * 10 + (f[i] - u'0');
        if (width > 4096) width = 4096;  // no absurd padding from a hostile format
        spec.push_back(char(f[i++]));
      }
    }
    if (i < f.size() && f[i] == u'.') {
      spec.push_back('.');
      ++i;
      precision = 0;
      if (i < f.size() && f[i] == u'*') {
        precision = va_arg(args, int);
        if (precision < 0) precision = -1;
        spec += std::to_string(precision < 0 ? 0 : precision);
        ++i;
      } else {
        while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
          precision = precision * 10 + (f[i] - u'0');
          if (precision > 4096) precision = 4096;
          spec.push_back(char(f[i++]));
        }
      }
    }
    std::string length;
    while (i < f.size() && std::strchr("hlqLztj", char(f[i])) && f[i] < 0x80) {
      length.push_back(char(f[i] == u'q' ? u'l' : f[i]));
      if (f[i] == u'q') length.push_back('l');
      ++i;
    }
    if (i >= f.size()) {  // incomplete conversion at the end: keep it as text
      out.append(f.substr(start));
      break;
    }
    const char16_t conv = f[i++];
    switch (conv) {
      case u'%':
        out.push_back(u'%');
        break;
      case u'@': {
        VSTString s = va_arg(args, VSTString);
        AppendPadded(&out, s ? s->View() : std::u16string_view(u"(null)"), leftAlign, width,
                     precision);
        break;
      }
      case u's': {
        const char* s = va_arg(args, const char*);
        std::u16string units = s ? MacRomanUnits(s, strlen(s)) : std::u16string(u"(null)");
        AppendPadded(&out, units, leftAlign, width, precision);
        break;
      }
      case u'S': {
        const UniChar* s = va_arg(args, const UniChar*);
        std::u16string units;
        if (s) {
          for (const UniChar* p = s; *p; ++p) units.push_back(char16_t(*p));
        } else {
          units = u"(null)";
        }
        AppendPadded(&out, units, leftAlign, width, precision);
        break;
      }
      case u'c': {
        char byte = char(va_arg(args, int));
        AppendPadded(&out, MacRomanUnits(&byte, 1), leftAlign, width, -1);
        break;
      }
      case u'C': {
        char16_t unit = char16_t(va_arg(args, int));
        AppendPadded(&out, std::u16string_view(&unit, 1), leftAlign, width, -1);
        break;
      }
      case u'd': case u'i': case u'u': case u'o': case u'x': case u'X': {
        const bool isSigned = conv == u'd' || conv == u'i';
        const char convChar = char(conv);
        if (length == "ll" || length == "j") {
          if (isSigned) AppendPrintf(&out, spec + "ll" + convChar, va_arg(args, long long));
          else AppendPrintf(&out, spec + "ll" + convChar, va_arg(args, unsigned long long));
        } else if (length == "l" || length == "z" || length == "t") {
          if (isSigned) AppendPrintf(&out, spec + "l" + convChar, va_arg(args, long));
          else AppendPrintf(&out, spec + "l" + convChar, va_arg(args, unsigned long));
        } else if (length == "h" || length == "hh") {
          int v = va_arg(args, int);
          if (isSigned) AppendPrintf(&out, spec + length + convChar, v);
          else AppendPrintf(&out, spec + length + convChar, unsigned(v));
        } else {
          if (isSigned) AppendPrintf(&out, spec + convChar, va_arg(args, int));
          else AppendPrintf(&out, spec + convChar, va_arg(args, unsigned));
        }
        break;
      }
      case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
        if (length == "L")
          AppendPrintf(&out, spec + "L" + char(conv), va_arg(args, long double));
        else
          AppendPrintf(&out, spec + char(conv), va_arg(args, double));
        break;
      case u'p':
        AppendPrintf(&out, spec + "p", va_arg(args, void*));
        break;
      default:  // unknown conversion (including %n, never honoured): kept as text
        out.append(f.substr(start, i - start));
        break;
    }
  }
  return MakeFrom(std::move(out));
}

VSTString VSTStringFromUTF8(const void* bytes, VSTIndex count) {
  if (count < 0 || (!bytes && count > 0)) return nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  std::u16string units;
  if (!uni::DecodeUTF8(b, size_t(count), &units)) uni::DecodeMacRoman(b, size_t(count), &units);
  return MakeFrom(std::move(units));
}

VSTString VSTStringFromUTF8Strict(std::string_view utf8) {
  std::u16string units;
  if (!uni::DecodeUTF8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), &units))
    return nullptr;
  return MakeFrom(std::move(units));
}

VSTIndex VSTStringGetLength(VSTString h) { return h ? VSTIndex(h->Length()) : 0; }

UniChar VSTStringGetUniChar(VSTString h, VSTIndex index) {
  if (!h || index < 0 || size_t(index) >= h->Length()) return 0;
  return UniChar(h->View()[size_t(index)]);
}

int32_t VSTStringGetIntValue(VSTString h) {
  const std::u16string_view s = View(h);
  size_t i = 0;
  while (i < s.size() && IsWhite(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  int64_t value = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    value = value * 10 + (s[i] - u'0');
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) value = int64_t(1) << 32;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

VSTString VSTStringCreateWithSubstring(VSTString h, VSTIndex start, VSTIndex length) {
  if (!h || start < 0 || length < 0 || size_t(start) > h->Length() ||
      size_t(length) > h->Length() - size_t(start)) {
    DEBUG_ASSERT_FAILED(macerr::paramErr);
    return nullptr;
  }
  return UniString::Create(h->View().substr(size_t(start), size_t(length)), false);
}

int VSTStringCompare(VSTString a, VSTString b, bool caseSensitive) {
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return uni::CompareNonliteral(a->View(), b->View(), caseSensitive);
}

VSTIndex VSTStringPosition(VSTString h, VSTString find, VSTIndex start, bool caseSensitive) {
  if (!h || !find || start < 0 || size_t(start) >= h->Length()) return -1;
  int64_t found = uni::FindNonliteral(h->View().substr(size_t(start)), find->View(), caseSensitive);
  return found < 0 ? -1 : VSTIndex(found) + start;
}

bool VSTStringBeginsWith(VSTString h, VSTString prefix, bool caseSensitive) {
  if (!h || !prefix) return false;
  return uni::HasPrefixNonliteral(h->View(), prefix->View(), caseSensitive);
}

bool VSTStringBeginsWithCString(VSTString h, const char* prefix, bool caseSensitive) {
  if (!h || !prefix) return false;
  return uni::HasPrefixNonliteral(h->View(), MacRomanUnits(prefix, strlen(prefix)), caseSensitive);
}

VSTIndex VSTStringGetUTF8Size(VSTString h) {
  std::string bytes;
  return UTF8Form(h, &bytes) ? VSTIndex(bytes.size()) : 0;
}

void VSTStringCopyToUTF8(VSTString h, void* dest, VSTIndex* count) {
  if (count) *count = 0;
  std::string bytes;
  if (!UTF8Form(h, &bytes) || bytes.empty() || !dest) return;
  memcpy(dest, bytes.data(), bytes.size());
  if (count) *count = VSTIndex(bytes.size());
}

std::string VSTStringCopyUTF8String(VSTString h) {
  std::string bytes;
  UTF8Form(h, &bytes);
  return bytes;
}

// ---- Other core operations -------------------------------------------------------------------------

VSTString VSTStringGetEmpty() { return nullptr; }

bool VSTStringIsValid(VSTString h) { return h != nullptr; }

void VSTStringInvalidate(VSTString* h) {
  if (h) *h = nullptr;
}

VSTString VSTStringGetCopy(VSTString h) {
  return h ? UniString::Create(h->View(), true) : nullptr;
}

VSTString VSTStringFromCString(const char* bytes, VSTIndex count) {
  if (count < 0 || (!bytes && count > 0)) return nullptr;
  return MakeFrom(MacRomanUnits(bytes, size_t(count)));
}

VSTString VSTStringFromPString(const uint8_t* pstring) {
  if (!pstring) return nullptr;
  return MakeFrom(MacRomanUnits(reinterpret_cast<const char*>(pstring + 1), pstring[0]));
}

VSTString VSTStringFromUTF16(const UniChar* units, VSTIndex count) {
  if (count < 0 || (!units && count > 0)) return nullptr;
  return UniString::Create(
      std::u16string_view(reinterpret_cast<const char16_t*>(units), size_t(count)), false);
}

bool VSTStringCopyToPString(VSTString h, uint8_t buffer[256]) {
  buffer[0] = 0;
  if (!h) return true;
  std::string bytes;
  if (!uni::EncodeMacRoman(h->View(), &bytes) || bytes.size() > 255) return false;
  memcpy(buffer + 1, bytes.data(), bytes.size());
  buffer[0] = uint8_t(bytes.size());
  return true;
}

VSTIndex VSTStringGetCLength(const char* cstring) { return cstring ? VSTIndex(strlen(cstring)) : 0; }

void VSTStringAppendCString(VSTString* h, const char* cstring) {
  if (!h || !*h) return;
  if (!cstring || !(*h)->Append(MacRomanUnits(cstring, strlen(cstring))))
    DEBUG_ASSERT_FAILED(macerr::paramErr);
}

double VSTStringGetDoubleValue(VSTString h) {
  const std::u16string_view s = View(h);
  size_t i = 0;
  while (i < s.size() && IsWhite(s[i])) ++i;
  // Copy the longest [sign] digits [. digits] [e [sign] digits] prefix and let strtod read it.
  std::string number;
  auto digits = [&] {
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && number.size() < 400)
      number.push_back(char(s[i++]));
  };
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) number.push_back(char(s[i++]));
  digits();
  if (i < s.size() && s[i] == u'.') {
    number.push_back('.');
    ++i;
    digits();
  }
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    size_t mark = i;
    std::string saved = number;
    number.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) number.push_back(char(s[i++]));
    size_t before = number.size();
    digits();
    if (number.size() == before) {  // "1e" without digits: the exponent is not part of the number
      number = saved;
      i = mark;
    }
  }
  return strtod_l(number.c_str(), nullptr, CLocale());
}

bool VSTStringContains(VSTString h, VSTString find, bool caseSensitive) {
  return VSTStringPosition(h, find, 0, caseSensitive) >= 0;
}

bool VSTStringEndsWith(VSTString h, VSTString suffix, bool caseSensitive) {
  if (!h || !suffix) return false;
  return uni::HasSuffixNonliteral(h->View(), suffix->View(), caseSensitive);
}

bool VSTStringEndsWithCString(VSTString h, const char* suffix, bool caseSensitive) {
  if (!h || !suffix) return false;
  return uni::HasSuffixNonliteral(h->View(), MacRomanUnits(suffix, strlen(suffix)), caseSensitive);
}

bool VSTStringEqualsCString(VSTString h, const char* cstring, bool caseSensitive) {
  if (!cstring) return false;
  VSTString other = VSTStringFromCString(cstring, VSTIndex(strlen(cstring)));
  bool equal = other && VSTStringCompare(h, other, caseSensitive) == 0;
  VSTStringRelease(&other);
  return equal;
}

VSTIndex VSTStringCountCharAppearances(VSTString h, UniChar c) {
  VSTIndex n = 0;
  for (char16_t unit : View(h)) n += unit == c;
  return n;
}

VSTIndex VSTStringGetMacRomanSize(VSTString h) {
  std::string bytes;
  return MacRomanOrUTF8Form(h, &bytes) ? VSTIndex(bytes.size()) : 0;
}

void VSTStringCopyToMacRoman(VSTString h, void* dest, VSTIndex* count) {
  if (count) *count = 0;
  std::string bytes;
  if (!MacRomanOrUTF8Form(h, &bytes) || bytes.empty() || !dest) return;
  memcpy(dest, bytes.data(), bytes.size());
  if (count) *count = VSTIndex(bytes.size());
}

VSTString VSTStringMakeConstant(const char16_t* units, size_t count) {
  return UniString::CreateImmortal(std::u16string_view(units, count));
}
