// Display strings and file names of the string engine (see stringEngineFormat.h), on ICU.
#include <sys/random.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engines/fileEngine.h"
#include "engines/memoryEngine2.h"
#include "platform/text/bundle.h"
#include "support/myDebug.h"
#include "support/stringEngine.h"

namespace {

// Assertion entries of this module carry the module's source name and fixed line numbers.
constexpr char kLogSource[] = "stringEngine";
// Passed as the line number to debugAssertFailed when VSTStringGetFromTable cannot format its
// table key.
constexpr int32_t kTableKeyLine = 35;  // the table key could not be made

// Seconds from 1904-01-01 to 1970-01-01, both UTC.
constexpr double kSeconds1904To1970 = 2082844800.0;

// ICU keeps its text as UTF-16 code units, so the buffer and its length in units go straight to
// VSTStringFromUTF16 without conversion.
VSTString FromUnicodeString(const icu::UnicodeString& text) {
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.getBuffer()), text.length());
}

// The ICU locale for a category (LC_NUMERIC, LC_TIME) from the environment: LC_ALL, the category,
// LANG, the first that is set and not empty.
icu::Locale UserLocale(const char* category) {
  std::string name;
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));  // "de_DE.UTF-8@euro" -> "de_DE"
  // An unset locale, "C" or "POSIX" all map to en_US_POSIX, so unconfigured processes get fixed,
  // unlocalized formatting.
  if (name.empty() || name == "C" || name == "POSIX") name = "en_US_POSIX";
  icu::Locale locale(name.c_str());
  // A name ICU cannot parse gives a bogus locale, which would fail later; it falls back the same
  // way.
  if (locale.isBogus()) return icu::Locale("en_US_POSIX");
  return locale;
}

// The zone named by TZ (an Olson name, optionally ":name" or a path into a zoneinfo folder) when ICU
// knows it, else the system's zone.
std::unique_ptr<icu::TimeZone> UserTimeZone() {
  if (const char* tz = getenv("TZ"); tz && *tz) {
    std::string name(tz[0] == ':' ? tz + 1 : tz);
    // Everything up to and including "zoneinfo/" (9 units) is dropped, so
    // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin".
    if (const size_t at = name.find("zoneinfo/"); at != std::string::npos) name.erase(0, at + 9);
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    // ICU answers an unknown ID with its "unknown" zone rather than null, so that zone counts as
    // failure and the host zone is used.
    if (zone && *zone != icu::TimeZone::getUnknown()) return zone;
  }
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
}

// The format must take exactly one unsigned long long; 32 bytes hold the 20 digits of the largest
// value plus the short suffixes used here. A negative snprintf result gives null.
VSTString FormatUnsigned(const char* format, uint64_t value) {
  char text[32];
  const int length = snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
  if (length < 0) return nullptr;
  return VSTStringFromCString(text, length);
}

}  // namespace

// Plain decimal digits without separators, the same in every locale.
VSTString VSTMakeNumberString(uint64_t value) { return FormatUnsigned("%llu", value); }

VSTString VSTMakeNumberStringWithSeparators(int64_t value) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(
      icu::NumberFormat::createInstance(UserLocale("LC_NUMERIC"), status));
  if (U_FAILURE(status) || !format) return nullptr;  // warnings (default locale data) are fine
  icu::UnicodeString text;
  format->format(static_cast<int64_t>(value), text);
  return FromUnicodeString(text);
}

// Nothing is appended when h or *h is null; digits is released even if formatting failed, since
// releasing a null handle only stores null.
void VSTStringAppendNumber(VSTString* h, uint64_t value) {
  if (!h || !*h) return;
  VSTString digits = VSTMakeNumberString(value);
  if (digits) VSTStringAppendVSTString(h, digits);
  VSTStringRelease(&digits);
}

VSTString VSTStringMakePaddedNumberString(uint32_t value) {
  // Only values below 10 get a leading zero: 7 gives "07", 12 gives "12", 123 stays "123".
  return FormatUnsigned(value < 10 ? "0%llu" : "%llu", value);
}

// Picks the largest unit whose KiB threshold is strictly exceeded and truncates: 500 bytes gives
// "1 K", 0 gives "0 K", exactly 1 MiB (1024 KiB) gives "1024 K", 1.5 MiB gives "1 M".
VSTString makeSmallSizeString(uint64_t byteCount) {
  const uint64_t kib = byteCount / 1024;
  if (kib == 0 && byteCount != 0) return FormatUnsigned("%llu K", 1);
  if (kib > 1073741824ull) return FormatUnsigned("%llu T", byteCount >> 40);
  if (kib > 1048576ull) return FormatUnsigned("%llu G", byteCount >> 30);
  if (kib > 1024ull) return FormatUnsigned("%llu M", byteCount >> 20);
  return FormatUnsigned("%llu K", kib);
}

VSTString VSTStringMakeDateTimeString(uint32_t seconds1904, bool withTime, bool longForm) {
  // Seconds since 1904 become ICU milliseconds since 1970; 2082844800 maps to 0, midnight
  // 1970-01-01 UTC.
  const UDate date = (double(seconds1904) - kSeconds1904To1970) * 1000.0;
  const icu::Locale locale = UserLocale("LC_TIME");
  std::unique_ptr<icu::DateFormat> format;
  // The long form is a medium date with a short time or none; the short form is day and month name
  // only and ignores withTime.
  if (longForm) {
    format.reset(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, withTime ? icu::DateFormat::kShort : icu::DateFormat::kNone,
        locale));
  } else {
    UErrorCode status = U_ZERO_ERROR;
    format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"d MMMM"), locale, status);
    if (U_FAILURE(status)) return nullptr;
  }
  if (!format) return nullptr;
  // When no zone can be found, the format keeps its own default zone.
  std::unique_ptr<icu::TimeZone> zone = UserTimeZone();
  if (zone) format->setTimeZone(*zone);
  icu::UnicodeString text;
  format->format(date, text);
  return FromUnicodeString(text);
}

// Up to an hour the result is minutes:seconds, so 75 gives "1:15" and 3600 gives "60:00"; above,
// hours:minutes:seconds, so 3661 gives "1:01:01". Result is null if formatting fails.
VSTString VSTStringMakeDurationString(uint32_t seconds) {
  VSTString paddedSeconds = VSTStringMakePaddedNumberString(seconds % 60);
  VSTString result = nullptr;
  if (seconds <= 3600) {
    result = VSTStringCreateWithFormat(VSTSTR("%i:%@"), int(seconds / 60), paddedSeconds);
  } else {
    VSTString paddedMinutes = VSTStringMakePaddedNumberString(seconds / 60 % 60);
    result = VSTStringCreateWithFormat(VSTSTR("%i:%@:%@"), int(seconds / 3600), paddedMinutes,
                                       paddedSeconds);
    VSTStringRelease(&paddedMinutes);
  }
  VSTStringRelease(&paddedSeconds);
  return result;
}

VSTString VSTStringMakeOSTypeString(uint32_t code) {
  // The four bytes go most significant first, so a code built from 'A','B','C','D' reads "ABCD".
  const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
  return VSTStringFromCString(bytes, 4);
}

VSTString VSTGetUUIDString() {
  uint8_t bytes[16];
  size_t have = 0;
  // getrandom may return fewer bytes or be interrupted; the loop retries until all 16 are filled,
  // and any other error gives null.
  while (have < sizeof bytes) {
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    have += size_t(got);
  }
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 upper-case hex digits and 4 hyphens make 36 characters, plus the terminator.
  char text[37];
  snprintf(text, sizeof text,
           "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
           bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9],
           bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return VSTStringFromCString(text, 36);
}

namespace {

// Index of the last full stop after index 0, or -1.
VSTIndex ExtensionDot(VSTString h) {
  const std::u16string_view units = h->View();
  const size_t dot = units.rfind(u'.');
  // A dot at index 0 is not an extension, so ".profile" has none; "a.tar.gz" gives 5.
  return dot == std::u16string_view::npos || dot == 0 ? -1 : VSTIndex(dot);
}

}  // namespace

VSTString VSTStringGetExtension(VSTString h) {
  // Strings of one unit cannot have a dot after index 0, so they give null at once.
  if (!h || VSTStringGetLength(h) <= 1) return nullptr;
  const VSTIndex dot = ExtensionDot(h);
  if (dot < 0) return nullptr;
  // The extension excludes the dot: "a.tar.gz" gives "gz".
  return VSTStringCreateWithSubstring(h, dot + 1, VSTStringGetLength(h) - dot - 1);
}

VSTString VSTStringStripExtension(VSTString h) {
  if (!h) return nullptr;
  const VSTIndex dot = VSTStringGetLength(h) <= 1 ? -1 : ExtensionDot(h);
  // Without an extension the whole name comes back as a new copy, so the caller always owns the
  // result.
  if (dot < 0) return VSTStringGetCopy(h);
  // "a.tar.gz" gives "a.tar"; only the last extension is removed.
  return VSTStringCreateWithSubstring(h, 0, dot);
}

VSTString VSTStringReplaceCharacter(VSTString h, UniChar find, UniChar replacement) {
  if (!h || VSTStringGetLength(h) == 0) return nullptr;
  std::string bytes;
  if (!platform::unicode::EncodeUTF8(h->View(), &bytes)) return nullptr;
  // Bytes below 0x80 never occur inside a multibyte UTF-8 sequence, so replacing them byte-wise
  // cannot touch other characters; for any other find the result is an unchanged copy.
  if (find < 0x80) {
    const char from = char(find);
    const char to = char(replacement & 0xFF);
    for (char& byte : bytes) {
      if (byte == from) byte = to;
    }
  }
  return VSTStringFromUTF8(bytes.data(), VSTIndex(bytes.size()));
}

VSTString VSTStringGetFromTable(int32_t table, int32_t index) {
  // Table 128, index 3 gives the key "STR#128:3", looked up in the main bundle's "Localizable"
  // table.
  VSTString key = VSTStringCreateWithFormat(VSTSTR("STR#%i:%i"), int(table), int(index));
  if (!key) {
    debugAssertFailed(macerr::bdNamErr, kLogSource, kTableKeyLine);
    return nullptr;
  }
  // The key's text is copied out before the release, since its view points into the handle being
  // released.
  const std::u16string keyText(key->View());
  VSTStringRelease(&key);
  const std::shared_ptr<platform::Bundle> main = platform::Bundles().mainBundle();
  const std::u16string text = main->localizedString(keyText, std::nullopt, "Localizable");
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()), VSTIndex(text.size()));
}

VSTString VSTStringFromFlexDynArray(const FlexDynArray* array, uint32_t id, uint32_t type, bool utf8) {
  if (!array) return nullptr;
  uint32_t size = 0;
  void* data = nullptr;
  if (memGetFlexDataInfo(array, id, type, &size, &data) != 0) return nullptr;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  std::u16string units;
  // UTF-8 data has a leading byte order mark skipped and is decoded strictly; if decoding fails,
  // the same bytes are read again as Mac OS Roman.
  if (utf8 && size > 0) {
    static const uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    const bool marked = size >= 3 && memcmp(bytes, kByteOrderMark, 3) == 0;
    if (platform::unicode::DecodeUTF8(bytes + (marked ? 3 : 0), size - (marked ? 3 : 0), &units)) {
      return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(units.data()),
                                VSTIndex(units.size()));
    }
    units.clear();
  }
  // Also reached for zero-size data, which yields a valid empty string.
  platform::unicode::DecodeMacRoman(bytes, size, &units);
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(units.data()), VSTIndex(units.size()));
}

OSStatus VSTStringWriteToFile(VSTString text, VSTString path, int16_t format) {
  FSIORefNum fork = 0;
  OSStatus status = feCreateAndOpenTextFile(path, &fork);
  if (status != macerr::noErr) return status;
  if (format == kVSTTextFormatUTF8) {
    const std::string bytes = VSTStringCopyUTF8String(text);
    // The engine moves at most 4 GiB - 1 per call.
    constexpr uint64_t kPiece = 1ull << 30;
    // Pieces of 1 GiB at growing offsets: 2.5 GiB is written as 1, 1 and 0.5 GiB at offsets 0, 1
    // GiB and 2 GiB; the loop stops at the first failing write.
    for (uint64_t at = 0; status == macerr::noErr && at < bytes.size(); at += kPiece) {
      const uint32_t count = uint32_t(std::min<uint64_t>(kPiece, bytes.size() - at));
      status = feWriteToFile(fork, at, count, bytes.data() + at);
    }
    // Without the cut, a longer old file would keep its tail after the new text.
    if (status == macerr::noErr) status = feSetEOF(fork, bytes.size());
  }
  // Once opened, the fork is closed on every path; the status returned is that of the first
  // failing step, not of the close.
  platform::Files().FSCloseFork(fork);
  return status;
}
