/*
 * Implements the VSTString handle API on top of platform::UniString. Text comes in from UTF-8
 * (falling back to Mac OS Roman), C and Pascal strings or UTF-16. It goes out as UTF-8 or Mac OS
 * Roman bytes, where the fixed-buffer forms end at the first NUL. Comparison and search are
 * delegated to the platform::unicode nonliteral functions. Formatting runs in two passes: every
 * "%" conversion is first parsed into a Conversion, which decides whether the format is sequential
 * or positional; then literal text and each conversion's output are appended in order. Numbers are
 * printed by snprintf under the C locale, so the output never depends on the user's locale.
 */
#include "support/stringEngine.h"

#include <locale.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/myDebug.h"

namespace {

using platform::UniString;
namespace uni = platform::unicode;

// A null handle reads as an empty view, so the readers below treat null and empty alike.
std::u16string_view View(VSTString h) { return h ? h->View() : std::u16string_view(); }

// New strings are immutable unless asked otherwise; only VSTStringCreateMutable and
// VSTStringGetCopy pass true.
VSTString MakeFrom(std::u16string&& units, bool isMutable = false) {
  return UniString::Create(std::move(units), isMutable);
}

// Each byte is decoded as Mac OS Roman; the decoder's result is not checked.
std::u16string MacRomanUnits(const char* bytes, size_t count) {
  std::u16string units;
  uni::DecodeMacRoman(reinterpret_cast<const uint8_t*>(bytes), count, &units);
  return units;
}

// UTF-8 form measured up to its first NUL byte, as the fixed scratch-buffer conversion gives it:
// a string holding U+0000 ends there. Empty when the string cannot be converted.
bool UTF8Form(VSTString h, std::string* out) {
  out->clear();
  // Both null and zero-length strings report false, so callers give a size of 0 for them.
  if (!h || h->Length() == 0) return false;
  if (!uni::EncodeUTF8(h->View(), out)) return false;
  size_t nul = out->find('\0');
  // Example: "a", U+0000, "b" encodes to three bytes and is cut to the single byte "a".
  if (nul != std::string::npos) out->resize(nul);
  return true;
}

// Mac OS Roman form, else UTF-8, with the same NUL rule.
bool MacRomanOrUTF8Form(VSTString h, std::string* out) {
  out->clear();
  if (!h || h->Length() == 0) return false;
  // Mac OS Roman is tried first; only text it cannot encode falls through to UTF-8.
  if (uni::EncodeMacRoman(h->View(), out)) {
    size_t nul = out->find('\0');
    if (nul != std::string::npos) out->resize(nul);
    return true;
  }
  return UTF8Form(h, out);
}

bool IsWhite(char16_t c) { return u_isUWhiteSpace(c); }

locale_t CLocale() {
  // Created once, thread-safe by the rules for local statics, and never freed, so every call
  // shares the same locale object.
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// printf of one numeric conversion in the C locale.
template <class T>
void AppendPrintf(std::u16string* out, const std::string& spec, T value) {
  // uselocale changes only the calling thread's locale; it is restored at the end, so callers keep
  // theirs.
  locale_t previous = uselocale(CLocale());
  char small[128];
  int n = snprintf(small, sizeof small, spec.c_str(), value);
  std::string text;
  // snprintf returns the full length it needed. When that is 128 or more, a second call writes
  // into an exact buffer, and the trailing NUL is then dropped. A negative result leaves the text
  // empty.
  if (n >= int(sizeof small)) {
    text.resize(size_t(n) + 1);
    snprintf(text.data(), text.size(), spec.c_str(), value);
    text.resize(size_t(n));
  } else if (n > 0) {
    text.assign(small, size_t(n));
  }
  uselocale(previous);
  // Each byte is widened to one UTF-16 unit, which is right because numeric output in the C locale
  // is ASCII.
  for (char ch : text) out->push_back(char16_t(uint8_t(ch)));
}

void AppendPadded(std::u16string* out, std::u16string_view text, bool leftAlign, long width,
                  long precision) {
  // Precision cuts the text and width pads it with spaces. Example: "abcdef" with precision 3 and
  // width 5, right-aligned, gives "  abc".
  if (precision >= 0 && size_t(precision) < text.size()) text = text.substr(0, size_t(precision));
  size_t pad = (width > 0 && size_t(width) > text.size()) ? size_t(width) - text.size() : 0;
  if (!leftAlign) out->append(pad, u' ');
  out->append(text);
  if (leftAlign) out->append(pad, u' ');
}


// ---- Formatting --------------------------------------------------------------------------------------

constexpr long kMaxFieldWidth = 4096;   // widths and precisions beyond this are clamped to it
constexpr int kMaxFormatArgument = 64;  // highest argument number of a positional conversion

// The C type va_arg must use for an argument; kNone marks conversions that consume nothing.
enum class ArgKind { kNone, kInt, kLong, kLongLong, kUnsigned, kUnsignedLong, kUnsignedLongLong,
                     kDouble, kLongDouble, kPointer };

// One argument, read from the va_list by its kind.
struct FormatArg {
  ArgKind kind = ArgKind::kNone;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  long double ld = 0;
  const void* p = nullptr;
};

// The kind must match the type the caller actually passed, or va_arg reads the wrong bytes and
// every later argument is misplaced.
FormatArg FetchArg(va_list& args, ArgKind kind) {
  FormatArg a;
  a.kind = kind;
  switch (kind) {
    case ArgKind::kNone: break;
    case ArgKind::kInt: a.i = va_arg(args, int); break;
    case ArgKind::kLong: a.i = va_arg(args, long); break;
    case ArgKind::kLongLong: a.i = va_arg(args, long long); break;
    case ArgKind::kUnsigned: a.u = va_arg(args, unsigned); break;
    case ArgKind::kUnsignedLong: a.u = va_arg(args, unsigned long); break;
    case ArgKind::kUnsignedLongLong: a.u = va_arg(args, unsigned long long); break;
    case ArgKind::kDouble: a.d = va_arg(args, double); break;
    case ArgKind::kLongDouble: a.ld = va_arg(args, long double); break;
    case ArgKind::kPointer: a.p = va_arg(args, const void*); break;
  }
  return a;
}

// One "%" conversion of a format: [start, end) in the format and what it asks for.
struct Conversion {
  size_t start = 0, end = 0;
  bool complete = false;  // false: the format ended inside it (kept as text)
  int position = 0;       // n of "%n$", 0 for the next argument
  std::string flags;
  long width = -1;        // -1: none
  int widthArg = -1;      // -1: no "*"; 0: "*" (next argument); n: "*n$"
  long precision = -1;    // -1: none
  int precisionArg = -1;
  std::string length;     // "hh", "h", "l", "ll" ("q" as "ll"), "L", "z", "t", "j"
  char16_t conv = 0;
  bool valid = true;      // false: an argument number out of range
};

ArgKind KindOf(const Conversion& c) {
  const std::string& l = c.length;
  switch (c.conv) {
    case u'd': case u'i':
      // "z" and "t" are read as long and "j" as long long; "h" and "hh" still read an int, because
      // of varargs promotion.
      return (l == "ll" || l == "j") ? ArgKind::kLongLong
             : (l == "l" || l == "z" || l == "t") ? ArgKind::kLong : ArgKind::kInt;
    case u'u': case u'o': case u'x': case u'X':
      return (l == "ll" || l == "j") ? ArgKind::kUnsignedLongLong
             : (l == "l" || l == "z" || l == "t") ? ArgKind::kUnsignedLong : ArgKind::kUnsigned;
    case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
      return l == "L" ? ArgKind::kLongDouble : ArgKind::kDouble;
    // %@ takes a VSTString, %s a C string, %S a NUL-terminated UniChar array and %p any pointer.
    case u'@': case u's': case u'S': case u'p':
      return ArgKind::kPointer;
    case u'c': case u'C':
      // A char or UniChar passed through "..." arrives promoted to int.
      return ArgKind::kInt;
    default:
      return ArgKind::kNone;  // "%%" and unknown conversions take no argument
  }
}

// Digits at f[*i] as a number clamped to `limit`; -1 when there are none.
long ReadNumber(std::u16string_view f, size_t* i, long limit) {
  if (*i >= f.size() || f[*i] < u'0' || f[*i] > u'9') return -1;
  long n = 0;
  while (*i < f.size() && f[*i] >= u'0' && f[*i] <= u'9') {
    // The value is clamped at every digit, so long runs cannot overflow. Example: "99999" with
    // limit 4096 gives 4096.
    n = std::min(limit, n * 10 + (f[*i] - u'0'));
    ++*i;
  }
  return n;
}

// "n$" at f[*i]: its n (1 to kMaxFormatArgument, else -1 for out of range), or 0 when there is none
// (then *i is unchanged).
int ReadArgumentNumber(std::u16string_view f, size_t* i) {
  size_t j = *i;
  // The limit is one past the maximum, so any larger number clamps to 65 and is reported as out of
  // range. Example: "%70$d" gives -1.
  const long n = ReadNumber(f, &j, kMaxFormatArgument + 1L);
  // Digits without a following "$" are a width, not an argument number, so *i stays put for the
  // width parser.
  if (n < 0 || j >= f.size() || f[j] != u'$') return 0;
  *i = j + 1;
  return (n >= 1 && n <= kMaxFormatArgument) ? int(n) : -1;
}

// Parses the conversion that starts at the "%" at f[start].
Conversion ParseConversion(std::u16string_view f, size_t start) {
  // Parts are read in printf's order: argument number, flags, width, precision, length, then
  // conversion character.
  Conversion c;
  c.start = start;
  size_t i = start + 1;
  if (int n = ReadArgumentNumber(f, &i); n != 0) {
    c.position = n;
    c.valid = n > 0;
  }
  // The f[i] != 0 test matters because strchr also matches the terminating NUL of its set.
  while (i < f.size() && f[i] < 0x80 && f[i] != 0 && std::strchr("-+ #0", char(f[i])))
    c.flags.push_back(char(f[i++]));
  if (i < f.size() && f[i] == u'*') {
    ++i;
    const int n = ReadArgumentNumber(f, &i);
    c.widthArg = n;
    if (n < 0) c.valid = false;
  } else {
    c.width = ReadNumber(f, &i, kMaxFieldWidth);
  }
  if (i < f.size() && f[i] == u'.') {
    ++i;
    if (i < f.size() && f[i] == u'*') {
      ++i;
      const int n = ReadArgumentNumber(f, &i);
      c.precisionArg = n;
      if (n < 0) c.valid = false;
    } else {
      // A "." without digits means precision 0, as in printf. ReadNumber's -1 becomes 0 here.
      c.precision = std::max(0L, ReadNumber(f, &i, kMaxFieldWidth));
    }
  }
  while (i < f.size() && f[i] < 0x80 && f[i] != 0 && std::strchr("hlqLztj", char(f[i]))) {
    // "q" is stored as "ll", so KindOf and AppendConversion only ever see the standard modifiers.
    c.length.push_back(char(f[i] == u'q' ? u'l' : f[i]));
    if (f[i] == u'q') c.length.push_back('l');
    ++i;
  }
  // The format ended before a conversion character, so the record stays incomplete and spans to
  // the end.
  if (i >= f.size()) {
    c.end = f.size();
    return c;
  }
  // Any unit is taken as the conversion character; ones KindOf does not know consume no argument.
  c.conv = f[i++];
  c.end = i;
  c.complete = true;
  return c;
}

// The format's arguments by number (index 0 unused) for a format of positional conversions, read
// in order from the va_list once their kinds are known. False when the format mixes positional
// and sequential conversions, leaves an argument number out, or gives one number two kinds.
bool CollectPositionalArguments(const std::vector<Conversion>& conversions, va_list& args,
                                std::vector<FormatArg>* out) {
  // Indexed by argument number, with room for 1 to kMaxFormatArgument.
  std::vector<ArgKind> kinds(kMaxFormatArgument + 1, ArgKind::kNone);
  int highest = 0;
  auto use = [&](int n, ArgKind kind) {
    if (n <= 0) return false;
    // Example: "%1$d %1$f" asks for argument 1 as both int and double and is rejected.
    if (kinds[size_t(n)] != ArgKind::kNone && kinds[size_t(n)] != kind) return false;
    kinds[size_t(n)] = kind;
    highest = std::max(highest, n);
    return true;
  };
  for (const Conversion& c : conversions) {
    if (!c.complete) continue;
    const ArgKind kind = KindOf(c);
    if (kind != ArgKind::kNone && !use(c.position, kind)) return false;
    if (c.widthArg >= 0 && !use(c.widthArg, ArgKind::kInt)) return false;
    if (c.precisionArg >= 0 && !use(c.precisionArg, ArgKind::kInt)) return false;
  }
  // Index 0 stays an empty FormatArg and is never read.
  out->assign(size_t(highest) + 1, FormatArg());
  for (int n = 1; n <= highest; ++n) {
    // Example: "%1$d %3$d" leaves 2 unknown, and va_arg cannot step over an argument whose type is
    // unknown.
    if (kinds[size_t(n)] == ArgKind::kNone) return false;  // a gap: the types after it are unknown
    (*out)[size_t(n)] = FetchArg(args, kinds[size_t(n)]);
  }
  return true;
}

// Appends one complete conversion with its argument (and the width and precision taken from "*").
void AppendConversion(std::u16string* out, std::u16string_view f, const Conversion& c,
                      const FormatArg& arg, long width, long precision, bool leftAlign) {
  std::string spec = "%" + c.flags;
  // A negative "*" width arrives here made positive, so the "-" flag has to be added to keep left
  // alignment.
  if (leftAlign && c.flags.find('-') == std::string::npos) spec.push_back('-');
  // Width and precision are written out as numbers, because any "*" has already been resolved to
  // its argument.
  if (width >= 0) spec += std::to_string(width);
  if (precision >= 0) spec += "." + std::to_string(precision);
  const char conv = char(c.conv);
  switch (c.conv) {
    case u'%':
      out->push_back(u'%');
      break;
    case u'@': {
      auto s = static_cast<VSTString>(const_cast<void*>(arg.p));
      // A null VSTString prints "(null)", as printf does for a null %s.
      AppendPadded(out, s ? s->View() : std::u16string_view(u"(null)"), leftAlign, width, precision);
      break;
    }
    case u's': {
      auto s = static_cast<const char*>(arg.p);
      // The C string's bytes are decoded as Mac OS Roman before padding.
      std::u16string units = s ? MacRomanUnits(s, strlen(s)) : std::u16string(u"(null)");
      AppendPadded(out, units, leftAlign, width, precision);
      break;
    }
    case u'S': {
      auto s = static_cast<const UniChar*>(arg.p);
      std::u16string units;
      if (s) {
        for (const UniChar* p = s; *p; ++p) units.push_back(char16_t(*p));
      } else {
        units = u"(null)";
      }
      AppendPadded(out, units, leftAlign, width, precision);
      break;
    }
    case u'c': {
      char byte = char(arg.i);
      // Precision has no effect on %c and %C, so -1 is passed.
      AppendPadded(out, MacRomanUnits(&byte, 1), leftAlign, width, -1);
      break;
    }
    case u'C': {
      char16_t unit = char16_t(arg.i);
      AppendPadded(out, std::u16string_view(&unit, 1), leftAlign, width, -1);
      break;
    }
    case u'd': case u'i':
      // The length modifier comes from the fetched kind, not from the format. So "z", "t" and "j"
      // are printed with "l" or "ll", matching the C type actually held in arg.
      if (arg.kind == ArgKind::kLongLong) AppendPrintf(out, spec + "ll" + conv, arg.i);
      else if (arg.kind == ArgKind::kLong) AppendPrintf(out, spec + "l" + conv, long(arg.i));
      else if (c.length == "h" || c.length == "hh") AppendPrintf(out, spec + c.length + conv, int(arg.i));
      else AppendPrintf(out, spec + conv, int(arg.i));
      break;
    case u'u': case u'o': case u'x': case u'X':
      if (arg.kind == ArgKind::kUnsignedLongLong) AppendPrintf(out, spec + "ll" + conv, arg.u);
      else if (arg.kind == ArgKind::kUnsignedLong) AppendPrintf(out, spec + "l" + conv, (unsigned long)(arg.u));
      else if (c.length == "h" || c.length == "hh") AppendPrintf(out, spec + c.length + conv, unsigned(arg.u));
      else AppendPrintf(out, spec + conv, unsigned(arg.u));
      break;
    case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
      if (arg.kind == ArgKind::kLongDouble) AppendPrintf(out, spec + "L" + conv, arg.ld);
      else AppendPrintf(out, spec + conv, arg.d);
      break;
    case u'p':
      AppendPrintf(out, spec + "p", arg.p);
      break;
    default:  // unknown conversion (including %n, never honoured): kept as text
      // The conversion's own text, from "%" to its character, is copied unchanged.
      out->append(f.substr(c.start, c.end - c.start));
      break;
  }
}

// The formatting behind VSTStringCreateWithFormatV. Conversions are either all sequential or all
// positional ("%1$@", "%2$*3$d"; arguments 1 to kMaxFormatArgument, each used with one type and
// none left out); a format that mixes them, or numbers an argument out of range, gives null (and
// an assertion entry). Widths and precisions, from digits or from "*" arguments, are clamped to
// kMaxFieldWidth; a negative "*" width means left-aligned, a negative "*" precision none.
VSTString FormatWithArguments(std::u16string_view f, va_list args) {
  std::vector<Conversion> conversions;
  bool positional = false, sequential = false;
  // The search resumes at c.end, so the second "%" of "%%" is consumed by its conversion and never
  // starts a new one.
  for (size_t i = f.find(u'%'); i != std::u16string_view::npos; i = f.find(u'%', i)) {
    Conversion c = ParseConversion(f, i);
    // An out-of-range argument number fails the whole format before any argument is read.
    if (!c.valid) {
      DEBUG_ASSERT_FAILED(macerr::paramErr);
      return nullptr;
    }
    // Only conversions that consume arguments classify the format, so "%%" fits either style.
    // Example: "%1$d%%" counts as positional only.
    if (c.complete && (KindOf(c) != ArgKind::kNone || c.widthArg >= 0 || c.precisionArg >= 0)) {
      // Example: "%2$*d" is numbered by its position but unnumbered by its "*" width, so it counts
      // as both and the format is rejected.
      const bool numbered = c.position > 0 || c.widthArg > 0 || c.precisionArg > 0;
      const bool unnumbered = (KindOf(c) != ArgKind::kNone && c.position == 0) || c.widthArg == 0 ||
                              c.precisionArg == 0;
      positional |= numbered;
      sequential |= unnumbered;
    }
    i = c.end;
    conversions.push_back(std::move(c));
  }
  va_list copy;
  // Every argument read goes through this copy, which is ended on both the failure path and the
  // success path.
  va_copy(copy, args);
  std::vector<FormatArg> numbered;
  const bool usable =
      !(positional && sequential) && (!positional || CollectPositionalArguments(conversions, copy, &numbered));
  if (!usable) {
    va_end(copy);
    DEBUG_ASSERT_FAILED(macerr::paramErr);
    return nullptr;
  }
  std::u16string out;
  out.reserve(f.size() + 32);
  size_t at = 0;
  for (const Conversion& c : conversions) {
    // Literal text between the previous conversion and this one.
    out.append(f.substr(at, c.start - at));
    at = c.end;
    if (!c.complete) {  // incomplete conversion at the end: kept as text
      // Everything from the "%" to the end of the format is kept, and the loop stops there.
      out.append(f.substr(c.start));
      break;
    }
    auto starArg = [&](int n) -> long {
      // Sequential "*" arguments are read from the va_list just before the value, in printf's
      // order: width, precision, value.
      return positional ? long(numbered[size_t(n)].i) : long(FetchArg(copy, ArgKind::kInt).i);
    };
    long width = c.width, precision = c.precision;
    bool leftAlign = c.flags.find('-') != std::string::npos;
    if (c.widthArg >= 0) {
      width = starArg(c.widthArg);
      // Example: "%*d" with width -5 becomes left-aligned with width 5.
      if (width < 0) {
        leftAlign = true;
        width = -width;
      }
      width = std::min(width, kMaxFieldWidth);
    }
    if (c.precisionArg >= 0) {
      precision = starArg(c.precisionArg);
      // A negative "*" precision means none, as in printf; a positive one is clamped to
      // kMaxFieldWidth.
      precision = precision < 0 ? -1 : std::min(precision, kMaxFieldWidth);
    }
    const ArgKind kind = KindOf(c);
    FormatArg arg;
    if (kind != ArgKind::kNone) arg = positional ? numbered[size_t(c.position)] : FetchArg(copy, kind);
    AppendConversion(&out, f, c, arg, width, precision, leftAlign);
  }
  va_end(copy);
  // The tail after the last conversion is appended only when that conversion was complete, because
  // an incomplete one has already copied the rest.
  if (at < f.size() && (conversions.empty() || conversions.back().complete)) out.append(f.substr(at));
  return MakeFrom(std::move(out));
}
}  // namespace

// ---- Core operations -------------------------------------------------------------------------------

VSTString VSTStringCreateMutable() { return MakeFrom(std::u16string(), true); }

// Null-safe and always returns 0. Clearing *h makes a second release of the same variable do
// nothing.
OSStatus VSTStringRelease(VSTString* h) {
  if (h && *h) {
    (*h)->Release();
    *h = nullptr;
  }
  return 0;
}

void VSTStringAppendVSTString(VSTString* h, VSTString append) {
  if (!h || !*h) return;
  // A null append or a failed Append is reported through an assertion entry; nothing is returned
  // to the caller.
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
  // A null format gives null without touching the arguments.
  if (!format) return nullptr;
  try {
    return FormatWithArguments(format->View(), args);
  } catch (const std::bad_alloc&) {
    return nullptr;  // out of memory: no string rather than an exception through a C-style API
  } catch (const std::length_error&) {
    return nullptr;
  }
}

VSTString VSTStringFromUTF8(const void* bytes, VSTIndex count) {
  // A negative count, or a null pointer with a positive count, gives null. A null pointer with
  // count 0 gives an empty string.
  if (count < 0 || (!bytes && count > 0)) return nullptr;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  std::u16string units;
  // Invalid UTF-8 anywhere makes the whole input be decoded as Mac OS Roman instead. Example: a
  // lone byte 0xE9 is not valid UTF-8.
  if (!uni::DecodeUTF8(b, size_t(count), &units)) uni::DecodeMacRoman(b, size_t(count), &units);
  return MakeFrom(std::move(units));
}

VSTString VSTStringFromUTF8Strict(std::string_view utf8) {
  std::u16string units;
  // No fallback here: invalid UTF-8 gives null.
  if (!uni::DecodeUTF8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), &units))
    return nullptr;
  return MakeFrom(std::move(units));
}

VSTIndex VSTStringGetLength(VSTString h) { return h ? VSTIndex(h->Length()) : 0; }

UniChar VSTStringGetUniChar(VSTString h, VSTIndex index) {
  // Out-of-range indexes return 0, the same as a real U+0000.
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
    // Once the magnitude passes 2^31 it is pinned to 2^32. Further digits pin it there again, so
    // it never overflows and later saturates. Example: "-99999999999" gives INT32_MIN.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) value = int64_t(1) << 32;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

VSTString VSTStringCreateWithSubstring(VSTString h, VSTIndex start, VSTIndex length) {
  // The length is checked against the remaining units instead of start + length, which avoids
  // overflow.
  if (!h || start < 0 || length < 0 || size_t(start) > h->Length() ||
      size_t(length) > h->Length() - size_t(start)) {
    DEBUG_ASSERT_FAILED(macerr::paramErr);
    return nullptr;
  }
  return UniString::Create(h->View().substr(size_t(start), size_t(length)), false);
}

int VSTStringCompare(VSTString a, VSTString b, bool caseSensitive) {
  // Null sorts before any string, and two nulls compare equal.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  return uni::CompareNonliteral(a->View(), b->View(), caseSensitive);
}

VSTIndex VSTStringPosition(VSTString h, VSTString find, VSTIndex start, bool caseSensitive) {
  // The start must lie inside the string, so an empty string or a start at its end gives -1. The
  // match offset is mapped back to an index in h.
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
  // Gives 0 for null, for empty and for unconvertible strings. The size counts only up to the
  // first NUL, so it matches what VSTStringCopyToUTF8 writes.
  return UTF8Form(h, &bytes) ? VSTIndex(bytes.size()) : 0;
}

void VSTStringCopyToUTF8(VSTString h, void* dest, VSTIndex* count) {
  if (count) *count = 0;
  std::string bytes;
  if (!UTF8Form(h, &bytes) || bytes.empty() || !dest) return;
  // No terminating NUL is written; dest must hold VSTStringGetUTF8Size(h) bytes.
  memcpy(dest, bytes.data(), bytes.size());
  if (count) *count = VSTIndex(bytes.size());
}

std::string VSTStringCopyUTF8String(VSTString h) {
  std::string bytes;
  UTF8Form(h, &bytes);
  return bytes;
}

bool VSTStringCopyWholeUTF8(VSTString h, std::string* out) {
  out->clear();
  // Unlike UTF8Form, this keeps embedded NULs, and null gives success with an empty result.
  if (!h) return true;
  if (uni::EncodeUTF8(h->View(), out)) return true;
  out->clear();
  return false;
}

// ---- Other core operations -------------------------------------------------------------------------

VSTString VSTStringGetEmpty() { return nullptr; }

// Validity means only non-null; VSTStringGetEmpty's null therefore counts as invalid.
bool VSTStringIsValid(VSTString h) { return h != nullptr; }

void VSTStringInvalidate(VSTString* h) {
  if (h) *h = nullptr;
}

VSTString VSTStringGetCopy(VSTString h) {
  // The copy is mutable even when the source is not.
  return h ? UniString::Create(h->View(), true) : nullptr;
}

VSTString VSTStringFromCString(const char* bytes, VSTIndex count) {
  if (count < 0 || (!bytes && count > 0)) return nullptr;
  return MakeFrom(MacRomanUnits(bytes, size_t(count)));
}

VSTString VSTStringFromPString(const uint8_t* pstring) {
  if (!pstring) return nullptr;
  // The first byte is the length, and that many bytes follow it.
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
  // On failure buffer[0] is already 0, so the buffer reads as an empty Pascal string. 255 is the
  // most a length byte can hold.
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
    // The 400-character cap applies to the whole copied prefix, since number grows across calls.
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
  // The C locale makes "." the decimal separator whatever the user's locale. An empty prefix reads
  // as 0.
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
  // The C string is decoded as Mac OS Roman before comparing, and the temporary string is always
  // released.
  VSTString other = VSTStringFromCString(cstring, VSTIndex(strlen(cstring)));
  bool equal = other && VSTStringCompare(h, other, caseSensitive) == 0;
  VSTStringRelease(&other);
  return equal;
}

VSTIndex VSTStringCountCharAppearances(VSTString h, UniChar c) {
  VSTIndex n = 0;
  // UTF-16 units are counted, so a character outside the Basic Multilingual Plane is never matched
  // by one unit.
  for (char16_t unit : View(h)) n += unit == c;
  return n;
}

VSTIndex VSTStringGetMacRomanSize(VSTString h) {
  std::string bytes;
  // The size comes from the same Mac OS Roman or UTF-8 choice as VSTStringCopyToMacRoman, so the
  // two agree.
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
  // Creates an immortal string over the given units.
  return UniString::CreateImmortal(std::u16string_view(units, count));
}
