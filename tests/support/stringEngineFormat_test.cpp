/*
 * Tests the string engine's display helpers: locale-aware number grouping and dates, plain
 * numbers, sizes and durations, four-character codes, UUIDs, file extensions, bytewise character
 * replacement, localized table lookups, strings read from flexible dynamic array items, and
 * writing a string to a file. Most tests drive one function with a table of cases and compare the
 * UTF-8 text of the owned result. Locale and time zone come from process-wide environment
 * variables, so tests set them through ScopedEnv objects held for one case or one block. The table
 * test likewise installs its bundle locator through a ScopedOverride that lives for one loop pass.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "engines/memoryEngine2.h"
#include "platform/text/bundle.h"
#include "support/stringEngine.h"
#include "tests/testing/testing.h"

namespace {

using tavlo::testing::Owned;
using tavlo::testing::ScopedEnv;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;
using tavlo::testing::WriteFile;

// 2024-03-05 14:07:00 UTC and 2024-01-01 00:30:00 UTC on the 1904-based clock.
constexpr uint32_t kMarch5 = 3792492420u;
constexpr uint32_t kNewYear = 3786913800u;

// Clears every locale variable, then sets the ones given, for one test.
struct LocaleEnv {
  // Every variable gets a ScopedEnv, with nullopt for those a case leaves out, so a result cannot
  // depend on values left by the shell or by an earlier case.
  explicit LocaleEnv(std::optional<std::string> lang, std::optional<std::string> lcAll = std::nullopt,
                     std::optional<std::string> lcNumeric = std::nullopt,
                     std::optional<std::string> lcTime = std::nullopt)
      : all("LC_ALL", lcAll), numeric("LC_NUMERIC", lcNumeric), time("LC_TIME", lcTime),
        langVar("LANG", lang) {}
  // Members are constructed in declaration order (LC_ALL, LC_NUMERIC, LC_TIME, then LANG), and the
  // initializer list above follows that same order.
  ScopedEnv all, numeric, time, langVar;
};

// The INT64_MIN row checks a value whose magnitude has no positive int64_t counterpart, so the
// sign and all nineteen digits must come out intact.
TEST(StringEngineDisplay, NumbersGroupedForTheLocaleOfTheEnvironment) {
  struct Case {
    std::optional<std::string> lang, lcAll, lcNumeric;
    int64_t value;
    const char* expected;
  } cases[] = {
      {"en_US.UTF-8", {}, {}, 1234567, "1,234,567"},
      {"de_DE.UTF-8", {}, {}, 1234567, "1.234.567"},
      {"en_US.UTF-8", {}, {}, -1234567, "-1,234,567"},
      {"de_DE.UTF-8@euro", {}, {}, -1234567, "-1.234.567"},
      {"de_DE", {}, {}, 999, "999"},
      {"en_US", {}, {}, 0, "0"},
      {"en_US", {}, {}, INT64_MIN, "-9,223,372,036,854,775,808"},
      {"de_DE", {}, {}, INT64_MAX, "9.223.372.036.854.775.807"},
      // Precedence: LC_ALL over LC_NUMERIC over LANG; empty values count as unset.
      {"en_US", "de_DE", "en_US", 1234567, "1.234.567"},
      {"en_US", {}, "de_DE.UTF-8", 1234567, "1.234.567"},
      {"de_DE", "", "", 1234567, "1.234.567"},
      // The C locale groups nothing.
      {"C", {}, {}, 1234567, "1234567"},
      {{}, {}, {}, 1234567, "1234567"},
  };
  // A fresh LocaleEnv per case, so an LC_ALL set by one row cannot leak into the next; the label
  // prints "-" when LANG is unset.
  for (const Case& c : cases) {
    LocaleEnv env(c.lang, c.lcAll, c.lcNumeric);
    Owned text(VSTMakeNumberStringWithSeparators(c.value));
    EXPECT_EQ(UTF8(text), c.expected) << c.lang.value_or("-") << " " << c.value;
  }
}

// With longForm false only day and month name appear, even when withTime is true, as the "5 March"
// row shows. The en_US times expect U+202F before PM, so a plain space fails.
TEST(StringEngineDisplay, DatesInTheLocaleAndTimeZoneOfTheEnvironment) {
  struct Case {
    const char* lang;
    const char* tz;
    uint32_t date;
    bool withTime, longForm;
    const char* expected;
  } cases[] = {
      {"en_US.UTF-8", "Europe/Berlin", kMarch5, true, true, "Mar 5, 2024, 3:07\u202FPM"},
      {"en_US.UTF-8", "Europe/Berlin", kMarch5, false, true, "Mar 5, 2024"},
      {"en_US.UTF-8", "Europe/Berlin", kMarch5, true, false, "5 March"},
      {"de_DE.UTF-8", "Europe/Berlin", kMarch5, true, true, "05.03.2024, 15:07"},
      {"de_DE.UTF-8", "Europe/Berlin", kMarch5, false, true, "05.03.2024"},
      {"de_DE.UTF-8", "Europe/Berlin", kMarch5, false, false, "5 M\u00E4rz"},
      // The zone moves the day: New Year's Eve still in New York.
      {"en_US.UTF-8", "America/New_York", kNewYear, true, true, "Dec 31, 2023, 7:30\u202FPM"},
      {"de_DE.UTF-8", ":America/New_York", kNewYear, false, false, "31 Dezember"},
      {"de_DE.UTF-8", "UTC", kNewYear, true, true, "01.01.2024, 00:30"},
      // The start of the classic clock.
      {"en_US.UTF-8", "UTC", 0, false, true, "Jan 1, 1904"},
  };
  // TZ is set after the locale and per case; the ":America/New_York" row checks that a zone name
  // with a leading colon is accepted.
  for (const Case& c : cases) {
    LocaleEnv env(c.lang);
    ScopedEnv tz("TZ", c.tz);
    Owned text(VSTStringMakeDateTimeString(c.date, c.withTime, c.longForm));
    EXPECT_EQ(UTF8(text), c.expected) << c.lang << " " << c.tz << " " << c.date;
  }
}

// LC_TIME outranks LANG for dates, and LC_ALL outranks LC_TIME. The inner blocks end each
// LocaleEnv before the next is built, while the TZ above stays set for both.
TEST(StringEngineDisplay, DateLocaleFollowsLcTimeAndLcAll) {
  ScopedEnv tz("TZ", "Europe/Berlin");
  {
    LocaleEnv env("en_US", std::nullopt, std::nullopt, "de_DE");
    Owned text(VSTStringMakeDateTimeString(kMarch5, false, false));
    EXPECT_EQ(UTF8(text), "5 M\u00E4rz");
  }
  {
    LocaleEnv env("de_DE", "en_US", std::nullopt, "de_DE");
    Owned text(VSTStringMakeDateTimeString(kMarch5, false, false));
    EXPECT_EQ(UTF8(text), "5 March");
  }
}

// Case holds a plain function pointer; captureless lambdas convert to it and adapt the uint32_t
// functions, whose casts keep every listed value because each one fits in 32 bits.
TEST(StringEngineDisplay, PlainNumbersSizesAndDurations) {
  struct Case {
    VSTString (*make)(uint64_t);
    uint64_t value;
    // Sizes round down and move to the next unit only above 1024 of the current one: 1048576 bytes
    // is exactly 1024 K and stays in K, while 1025 * 1024 bytes is 1025 K and becomes 1 M.
    // UINT64_MAX is just under 2^24 T, so it prints 16777215 T.
    const char* expected;
  } cases[] = {
      {[](uint64_t v) { return VSTMakeNumberString(v); }, 0, "0"},
      {[](uint64_t v) { return VSTMakeNumberString(v); }, UINT64_MAX, "18446744073709551615"},
      {[](uint64_t v) { return VSTStringMakePaddedNumberString(uint32_t(v)); }, 0, "00"},
      {[](uint64_t v) { return VSTStringMakePaddedNumberString(uint32_t(v)); }, 7, "07"},
      {[](uint64_t v) { return VSTStringMakePaddedNumberString(uint32_t(v)); }, 10, "10"},
      {[](uint64_t v) { return VSTStringMakePaddedNumberString(uint32_t(v)); }, 4294967295u,
       "4294967295"},
      {makeSmallSizeString, 0, "0 K"},
      {makeSmallSizeString, 1, "1 K"},
      {makeSmallSizeString, 1023, "1 K"},
      {makeSmallSizeString, 2047, "1 K"},
      {makeSmallSizeString, 1048576, "1024 K"},
      {makeSmallSizeString, 1048576 + 1023, "1024 K"},
      {makeSmallSizeString, 1025 * 1024ull, "1 M"},  // 1025 KiB
      {makeSmallSizeString, 1ull << 30, "1024 M"},
      {makeSmallSizeString, 3ull << 30, "3 G"},
      {makeSmallSizeString, 1ull << 40, "1024 G"},
      {makeSmallSizeString, (1ull << 40) + 1024, "1 T"},
      {makeSmallSizeString, UINT64_MAX, "16777215 T"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 0, "0:00"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 59, "0:59"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 61, "1:01"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 3600, "60:00"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 3601, "1:00:01"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 86399, "23:59:59"},
      {[](uint64_t v) { return VSTStringMakeDurationString(uint32_t(v)); }, 4294967295u,
       "1193046:28:15"},
  };
  // Durations print minutes:seconds up to 3600 ("60:00") and add hours only above it. 4294967295
  // seconds is 1193046 hours plus 1695 seconds, which gives 28:15.
  for (const Case& c : cases) {
    Owned text(c.make(c.value));
    EXPECT_EQ(UTF8(text), c.expected) << c.value;
  }
}

// The second append checks that the full uint64_t range prints without a sign or truncation.
TEST(StringEngineDisplay, AppendNumberOnlyToAMutableHandle) {
  Owned text(VSTStringCreateMutable());
  VSTStringAppendNumber(text.addr(), 42);
  VSTStringAppendNumber(text.addr(), 18446744073709551615ull);
  EXPECT_EQ(UTF8(text), "4218446744073709551615");
  // A pointer to a null handle stays null, and a null pointer is tolerated; the test passes as
  // long as neither call crashes.
  VSTString none = nullptr;
  VSTStringAppendNumber(&none, 1);
  EXPECT_EQ(none, nullptr);
  VSTStringAppendNumber(nullptr, 1);
}

// The code is read from its high byte down, so 0x54 becomes the first character and the trailing
// 0x20 bytes become two spaces.
TEST(StringEngineDisplay, FourCharacterCodesReadInCodeOrderAsMacRoman) {
  Owned text(VSTStringMakeOSTypeString(0x54455854u)  /* 'TEXT' */);
  EXPECT_EQ(UTF8(text), "TEXT");
  Owned roman(VSTStringMakeOSTypeString(0x8E612020u));  // 0x8E is e acute in Mac OS Roman
  EXPECT_EQ(UTF8(roman), "\u00E9a  ");
}

// The pattern requires the version digit 4 and a variant digit of 8, 9, A or B. A hundred distinct
// results show that each call makes a new identifier.
TEST(StringEngineDisplay, UUIDsAreFreshVersion4InUpperCase) {
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Owned id(VSTGetUUIDString());
    const std::string text = UTF8(id);
    EXPECT_TRUE(std::regex_match(text, form)) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Only a dot with something before it starts an extension: ".profile" and "." have none, while
// "name." and ".." have an empty one and lose their last dot.
TEST(StringEngineDisplay, Extensions) {
  struct Case {
    const char* name;  // null for a null handle
    const char* extension;  // null when none
    const char* stripped;
  } cases[] = {
      {"photo.jpg", "jpg", "photo"},
      {"archive.tar.gz", "gz", "archive.tar"},
      {".profile", nullptr, ".profile"},
      {"name.", "", "name"},
      {"README", nullptr, "README"},
      {"a", nullptr, "a"},
      {".", nullptr, "."},
      {"", nullptr, ""},
      {"..", "", "."},
      {"caf\u00E9.d\u00E9j\u00E0", "d\u00E9j\u00E0", "caf\u00E9"},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Owned also wraps nullptr, so the null row runs through both functions like the others.
    Owned name(c.name ? Str(c.name) : nullptr);
    Owned extension(VSTStringGetExtension(name));
    Owned stripped(VSTStringStripExtension(name));
    const std::string label = c.name ? c.name : "(null)";
    // Null or non-null is compared first, so UTF8 is only called on a result that exists.
    EXPECT_EQ(extension.get() != nullptr, c.extension != nullptr) << label;
    if (c.extension) {
      EXPECT_EQ(UTF8(extension), c.extension) << label;
    }
    EXPECT_EQ(stripped.get() != nullptr, c.stripped != nullptr) << label;
    if (c.stripped) {
      EXPECT_EQ(UTF8(stripped), c.stripped) << label;
    }
  }
  // Without an extension the result is a mutable copy.
  Owned name(Str("README"));
  // The copy is appended to, and the original must stay unchanged, which shows the two are
  // separate strings.
  Owned copy(VSTStringStripExtension(name));
  VSTStringAppendCString(copy.addr(), ".md");
  EXPECT_EQ(UTF8(copy), "README.md");
  EXPECT_EQ(UTF8(name), "README");
}

TEST(StringEngineDisplay, ReplaceCharacterBytewise) {
  struct Case {
    const char* text;
    UniChar find, replacement;
    const char* expected;  // null for a null result
  } cases[] = {
      {"a/b/c", u'/', u':', "a:b:c"},
      {"no slash", u'/', u':', "no slash"},
      {"caf\u00E9/x", u'/', u'-', "caf\u00E9-x"},
      // A non-ASCII character never matches, not even its UTF-8 lead byte (0xC3 here).
      {"caf\u00E9", 0x00E9, u'e', "caf\u00E9"},
      {"caf\u00E9", 0x00C3, u'e', "caf\u00E9"},
      // Only the low byte of the replacement is used; 0xE9 alone is not UTF-8: read as Mac OS Roman.
      {"a-b", u'-', 0x01E9, "a\u00C8b"},
      {"", u'/', u':', nullptr},
  };
  // The empty text gives a null result rather than an empty string, and a null handle gives null
  // as well.
  for (const Case& c : cases) {
    Owned text(Str(c.text));
    Owned result(VSTStringReplaceCharacter(text, c.find, c.replacement));
    if (!c.expected) {
      EXPECT_EQ(result.get(), nullptr) << c.text;
    } else {
      EXPECT_EQ(UTF8(result), c.expected) << c.text;
    }
  }
  EXPECT_EQ(VSTStringReplaceCharacter(nullptr, u'/', u':'), nullptr);
}

// Builds a bundle folder with an Info.plist and English and German Localizable.strings. A key
// missing from the table comes back as its own "STR#id:index" text, and negative numbers keep
// their signs in the key.
TEST(StringEngineDisplay, StringsFromTheMainBundlesTable) {
  TempDir dir;
  const std::string root = dir.Join("host");
  std::filesystem::create_directories(root + "/de.lproj");
  std::filesystem::create_directories(root + "/en.lproj");
  ASSERT_TRUE(WriteFile(root + "/Info.plist",
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                        "</key><string>com.example.host</string></dict></plist>"));
  ASSERT_TRUE(WriteFile(root + "/en.lproj/Localizable.strings",
                        "\"STR#128:3\" = \"Export\";\n\"STR#-1:-2\" = \"negative\";\n"));
  ASSERT_TRUE(WriteFile(root + "/de.lproj/Localizable.strings", "\"STR#128:3\" = \"Exportieren\";\n"));
  for (const auto& [language, expected] :
       {std::pair<const char*, const char*>{"en", "Export"}, {"de", "Exportieren"}}) {
    // The locator is given one preferred language per loop pass, so the same lookup returns the
    // translation for that language.
    platform::FolderBundleLocator locator(std::vector<std::string>{language}, false);
    ASSERT_TRUE(locator.setMainBundlePath(root));
    // The override lasts only for this loop pass, so the next language gets its own locator.
    platform::ScopedOverride<platform::BundleLocator> use(&locator);
    Owned found(VSTStringGetFromTable(128, 3));
    EXPECT_EQ(UTF8(found), expected);
    // Index 4 exists in neither file, so the fallback key text is expected in both languages.
    Owned missing(VSTStringGetFromTable(128, 4));
    EXPECT_EQ(UTF8(missing), "STR#128:4");
    if (std::string(language) == "en") {
      Owned negative(VSTStringGetFromTable(-1, -2));
      EXPECT_EQ(UTF8(negative), "negative");
    }
  }
}

// memSetFlexInvalid marks the array unset before it is allocated, so the first lookup is on an
// empty array and must return null.
TEST(StringEngineDisplay, StringsFromFlexDynArrayItems) {
  FlexDynArray array;
  memSetFlexInvalid(&array);
  EXPECT_EQ(VSTStringFromFlexDynArray(&array, 1, 1, true), nullptr);  // empty array: 22002
  ASSERT_EQ(memNewFlexDynArray(&array, 256), 0);
  struct Item {
    uint32_t id;
    std::string bytes;
  } items[] = {
      {1, "caf\xC3\xA9"},              // UTF-8
      {2, "caf\x8E"},                   // Mac OS Roman e acute, not UTF-8
      {3, "\xEF\xBB\xBF" "BOM"},        // UTF-8 with a byte-order mark
      {4, ""},                          // empty item
  };
  // Every item is stored with type 7, so a lookup must match both ID and type; the type 8 row
  // returns null.
  for (const Item& item : items) {
    ASSERT_EQ(memChangeFlexData(&array, item.id, 7, uint32_t(item.bytes.size()), item.bytes.data()),
              0);
  }
  struct Case {
    uint32_t id, type;
    bool utf8;
    const char* expected;  // null for a null result
  } cases[] = {
      {1, 7, true, "caf\u00E9"},
      {1, 7, false, "caf\u221A\u00A9"},  // the same bytes read as Mac OS Roman
      {2, 7, true, "caf\u00E9"},          // not UTF-8: Mac OS Roman
      {2, 7, false, "caf\u00E9"},
      {3, 7, true, "BOM"},
      {4, 7, true, ""},
      {1, 8, true, nullptr},  // no such type
      {9, 7, true, nullptr},  // no such ID
  };
  for (const Case& c : cases) {
    // With utf8 true, bytes that are not valid UTF-8 are read as Mac OS Roman, so items 1 and 2
    // decode to the same text. A leading byte-order mark is dropped.
    Owned text(VSTStringFromFlexDynArray(&array, c.id, c.type, c.utf8));
    if (!c.expected) {
      EXPECT_EQ(text.get(), nullptr) << c.id << "/" << c.type;
    } else {
      ASSERT_NE(text.get(), nullptr) << c.id;
      EXPECT_EQ(UTF8(text), c.expected) << c.id << " utf8 " << c.utf8;
    }
  }
  // A null array gives null, and the array is freed after the last lookup.
  EXPECT_EQ(VSTStringFromFlexDynArray(nullptr, 1, 7, true), nullptr);
  memFreeFlexDynArray(&array);
}

}  // namespace

namespace {

// Writing truncates a longer existing file and replaces a shorter one. A format other than
// kVSTTextFormatUTF8 leaves an existing file as it was, creates an empty file when none exists,
// and still reports 0.
TEST(StringEngineDisplay, WriteToFileHoldsExactlyTheString) {
  TempDir dir;
  Owned text(Str("Gr\u00FC\u00DFe"));
  struct Case {
    const char* name;
    const char* before;  // null: the file does not exist yet
    int16_t format;
    const char* after;
  } cases[] = {
      {"new.txt", nullptr, kVSTTextFormatUTF8, "Gr\u00FC\u00DFe"},
      {"longer.txt", "an old and longer text", kVSTTextFormatUTF8, "Gr\u00FC\u00DFe"},
      {"shorter.txt", "ab", kVSTTextFormatUTF8, "Gr\u00FC\u00DFe"},
      {"other-format.txt", "kept as it was", 0, "kept as it was"},
      {"created-empty.txt", nullptr, 7, ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Join(c.name);
    if (c.before) {
      ASSERT_TRUE(WriteFile(path, c.before));
    }
    Owned pathText(Str(path));
    EXPECT_EQ(VSTStringWriteToFile(text, pathText, c.format), 0) << c.name;
    EXPECT_EQ(tavlo::testing::ReadFile(path), c.after) << c.name;
  }
  // A path inside a folder that does not exist must return the file engine's not-found status
  // rather than 0.
  Owned intoMissingFolder(Str(dir.Join("missing/x.txt")));
  // The file engine's status for the missing folder.
  EXPECT_EQ(VSTStringWriteToFile(text, intoMissingFolder, kVSTTextFormatUTF8), macerr::fnfErr);
}

}  // namespace
