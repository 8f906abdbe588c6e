/*
 * Exercises the handle-based string API through gtest: reference counting and release through the
 * caller's variable, appending to mutable strings, conversion between UTF-16 storage and UTF-8 or
 * Mac OS Roman bytes, Unicode-aware comparison and search, decimal scanning, substrings and
 * printf-style formatting. Strings are built with the local U16 helper or the testing Str helper
 * and are mostly wrapped in Owned, whose get() and addr() hand the handle or its address to the
 * API. Most tests walk a table of cases in a loop and then probe null handles, which the API
 * answers with zero, empty, -1 or null rather than failing.
 */
#include "support/stringEngine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/uniString.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

// Reinterprets char16_t units as UniChar with an explicit length, which lets the cases below feed
// unpaired surrogates and embedded U+0000 into a string.
VSTString U16(std::u16string_view units) {
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(units.data()), VSTIndex(units.size()));
}

// Release takes the address of the caller's variable, drops one reference and nulls the variable;
// the extra Retain keeps the object alive, so the alias still sees a count of 1 afterwards.
TEST(StringEngineRelease, ClearsTheVariableAndReleasesOnce) {
  VSTString h = VSTStringCreateMutable();
  ASSERT_NE(h, nullptr);
  h->Retain();  // a second owner
  VSTString alias = h;
  // Returns 0 even though one reference remains, so the result is not the remaining count.
  EXPECT_EQ(VSTStringRelease(&h), 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(VSTStringRelease(&h), 0);  // the variable is null now: nothing happens
  EXPECT_EQ(alias->RefCount(), 1);
  VSTStringRelease(&alias);
  // The shared empty string also answers 0, and afterwards the variable no longer passes IsValid.
  VSTString none = VSTStringGetEmpty();
  EXPECT_EQ(VSTStringRelease(&none), 0);
  EXPECT_FALSE(VSTStringIsValid(none));
}

// Invalidate nulls the variable without touching the count, so the other handle still reads "kept"
// and must be released by hand.
TEST(StringEngineRelease, InvalidateForgetsWithoutReleasing) {
  VSTString h = Str("kept");
  VSTString other = h;
  VSTStringInvalidate(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(UTF8(other), "kept");
  VSTStringRelease(&other);
}

// Appends change only strings created mutable: the immutable "x" stays as it is and a null
// variable stays null. A C-string append decodes its bytes as Mac OS Roman, so one byte becomes
// the two UTF-8 bytes of é. GetCopy yields a string that accepts appends, as "xab" shows.
TEST(StringEngineAppend, OnlyMutableStringsGrow) {
  Owned m(VSTStringCreateMutable());
  Owned tail(Str("ab"));
  VSTStringAppendVSTString(m.addr(), tail);
  VSTStringAppendCString(m.addr(), "\x8E");  // Mac OS Roman é
  EXPECT_EQ(UTF8(m), "ab\xC3\xA9");

  Owned fixed(Str("x"));
  VSTStringAppendVSTString(fixed.addr(), tail);
  EXPECT_EQ(UTF8(fixed), "x");

  VSTString null = nullptr;
  VSTStringAppendVSTString(&null, tail);
  VSTStringAppendCString(&null, "y");
  EXPECT_EQ(null, nullptr);

  Owned copy(VSTStringGetCopy(fixed));
  VSTStringAppendVSTString(copy.addr(), tail);
  EXPECT_EQ(UTF8(copy), "xab");
  EXPECT_EQ(VSTStringGetCopy(nullptr), nullptr);
}

// Length and indexing count UTF-16 code units: the emoji takes two, so the length is 3 and indexes
// 1 and 2 return the surrogate halves.
TEST(StringEngineLength, CountsCodeUnitsAndAnswersNullAsEmpty) {
  Owned pair(U16(u"a\U0001F600"));
  EXPECT_EQ(VSTStringGetLength(pair), 3);
  EXPECT_EQ(VSTStringGetUniChar(pair, 1), 0xD83D);
  EXPECT_EQ(VSTStringGetUniChar(pair, 2), 0xDE00);
  EXPECT_EQ(VSTStringGetUniChar(pair, 3), 0);  // out of range: no read past the end
  EXPECT_EQ(VSTStringGetLength(nullptr), 0);
  EXPECT_EQ(VSTStringGetUniChar(nullptr, 0), 0);
  // An empty string is still a valid handle, unlike a released one.
  Owned empty(Str(""));
  EXPECT_TRUE(VSTStringIsValid(empty));
  EXPECT_EQ(VSTStringGetLength(empty), 0);
}

// When the whole buffer is well-formed UTF-8 it is decoded as UTF-8; otherwise every byte is
// decoded as Mac OS Roman. The choice is made once for the whole buffer, not byte by byte. The
// explicit length keeps embedded NUL bytes.
TEST(StringEngineFromUTF8, FallsBackToMacRomanForInvalidUTF8) {
  struct Case {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"\xE9", u"\u00C8"},                 // lone byte: Mac OS Roman È
      {"\xC3\xA9", u"\u00E9"},             // valid UTF-8 é
      {"abc\xFF", u"abc\u02C7"},           // one bad byte makes the whole run Mac OS Roman
      {"\xC0\xAF", u"\u00BF\u00D8"},       // overlong encoding is not UTF-8
      {"\xED\xA0\x80", u"\u00CC\u2020\u00C4"},  // encoded surrogate is not UTF-8
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    Owned h(VSTStringFromUTF8(c.bytes.data(), VSTIndex(c.bytes.size())));
    ASSERT_NE(h.get(), nullptr);
    EXPECT_EQ(std::u16string(h.get()->View()), c.expected) << "bytes: " << c.bytes;
  }
  // A null pointer with a nonzero length gives null, while a null pointer with length 0 gives an
  // empty string.
  EXPECT_EQ(VSTStringFromUTF8(nullptr, 3), nullptr);
  Owned empty(VSTStringFromUTF8(nullptr, 0));
  EXPECT_EQ(VSTStringGetLength(empty), 0);
}

// The strict form returns null for anything that is not UTF-8, including a sequence cut short at
// the end, instead of falling back to Mac OS Roman.
TEST(StringEngineFromUTF8Strict, RefusesWhatIsNotUTF8) {
  struct Case {
    std::string bytes;
    std::optional<std::u16string> expected;  // nullopt: null handle
  } cases[] = {
      {"", u""},
      {"\xC3\xA9", u"\u00E9"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xE9", std::nullopt},            // lone Latin-1 byte
      {"abc\xFF", std::nullopt},
      {"\xC0\xAF", std::nullopt},        // overlong
      {"\xED\xA0\x80", std::nullopt},    // encoded surrogate
      {"\xF0\x9F\x98", std::nullopt},    // cut off inside a sequence
  };
  for (const Case& c : cases) {
    Owned h(VSTStringFromUTF8Strict(c.bytes));
    if (!c.expected) {
      EXPECT_EQ(h.get(), nullptr) << "bytes: " << c.bytes;
      continue;
    }
    ASSERT_NE(h.get(), nullptr) << "bytes: " << c.bytes;
    EXPECT_EQ(std::u16string(h.get()->View()), *c.expected);
  }
}

// GetUTF8Size and CopyToUTF8 must agree. The buffer gets four spare '#' guard bytes, and count is
// preset to 77 so that a value the copy never wrote would show. U+0000 ends the output, and an
// unpaired surrogate empties the whole result, including the "a" before it.
TEST(StringEngineUTF8, SizeAndCopyAgree) {
  struct Case {
    std::u16string units;
    std::string utf8;  // what both functions give
  } cases[] = {
      {u"\u00E9", "\xC3\xA9"},
      {u"abc", "abc"},
      {u"\U0001F600x", "\xF0\x9F\x98\x80x"},
      {std::u16string(u"ab\0cd", 5), "ab"},          // U+0000 ends the UTF-8 form
      {std::u16string(u"\0x", 2), ""},
      {u"a\xD800", ""},                               // unpaired high surrogate: cannot convert
      {u"\xDC00z", ""},                               // unpaired low surrogate
      {u"", ""},
  };
  for (const Case& c : cases) {
    Owned h(U16(c.units));
    VSTIndex size = VSTStringGetUTF8Size(h);
    std::vector<char> buffer(size_t(size) + 4, '#');
    VSTIndex count = 77;
    VSTStringCopyToUTF8(h, buffer.data(), &count);
    EXPECT_EQ(size, VSTIndex(c.utf8.size()));
    EXPECT_EQ(count, size);
    EXPECT_EQ(std::string(buffer.data(), size_t(count)), c.utf8);
    // The guard byte right after count shows that no terminator is written, so callers must add
    // their own.
    EXPECT_EQ(buffer[size_t(count)], '#') << "no terminator is written";
  }
  // A null handle with a null buffer only sets count to 0.
  VSTIndex count = 5;
  VSTStringCopyToUTF8(nullptr, nullptr, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VSTStringGetUTF8Size(nullptr), 0);
}

// Comparison is nonliteral: precomposed and decomposed forms are equal, and the case-insensitive
// mode uses full folding, so ß matches SS. Results here are -1, 0 or 1, and a null handle sorts
// before any string.
TEST(StringEngineCompare, NonliteralWithAndWithoutCaseFolding) {
  struct Case {
    std::u16string a, b;
    bool caseSensitive;
    int expected;
  } cases[] = {
      {u"Abc", u"abc", false, 0},
      {u"abc", u"abd", true, -1},
      {u"abd", u"abc", false, 1},
      {u"\u00E9", u"e\u0301", true, 0},          // precomposed vs base + combining mark
      {u"\u00C9", u"e\u0301", false, 0},         // and with case folding
      {u"\u00C9", u"e\u0301", true, -1},         // É sorts before é
      {u"Stra\u00DFe", u"STRASSE", false, 0},    // full case folding
      {u"\u212B", u"\u00C5", true, 0},           // Angstrom sign is canonically Å
      {u"ab", u"abc", true, -1},
  };
  for (const Case& c : cases) {
    Owned a(U16(c.a)), b(U16(c.b));
    EXPECT_EQ(VSTStringCompare(a, b, c.caseSensitive), c.expected)
        << "case-sensitive=" << c.caseSensitive;
  }
  Owned abc(Str("abc")), upper(Str("Abc"));
  EXPECT_NE(VSTStringCompare(upper, abc, true), 0);
  EXPECT_EQ(VSTStringCompare(nullptr, nullptr, true), 0);
  EXPECT_EQ(VSTStringCompare(nullptr, abc, true), -1);
  EXPECT_EQ(VSTStringCompare(abc, nullptr, false), 1);
}

// Position returns the UTF-16 index of the first match at or after start, or -1; an empty needle,
// a negative start or a start at the end all give -1. Matches cover whole characters only: "q" at
// 0 carries a combining mark, so the next q, at 4, is returned. Start 2 falls inside the first
// emoji, so the match at 1 is skipped and the result is 4.
TEST(StringEnginePosition, IndexFromTheBeginning) {
  struct Case {
    std::u16string hay, find;
    VSTIndex start;
    bool caseSensitive;
    VSTIndex expected;
  } cases[] = {
      {u"abcabc", u"bc", 2, true, 4},
      {u"abcabc", u"bc", 0, true, 1},
      {u"abcabc", u"", 0, true, -1},
      {u"abcabc", u"BC", 0, true, -1},
      {u"abcabc", u"BC", 3, false, 4},
      {u"abcabc", u"bc", 6, true, -1},                // start at the end
      {u"abcabc", u"bc", -1, true, -1},
      {u"caf\u00E9 au lait", u"e\u0301", 0, true, 3},  // composed text, decomposed search
      {u"cafe\u0301!", u"\u00C9", 0, false, 3},        // and the other way, folded
      {u"cafe\u0301", u"cafe", 0, true, -1},           // no match that splits a character
      {u"x\U0001F600y\U0001F600", u"\U0001F600", 2, true, 4},
      {u"\u00C5ngstr\u00F6m", u"\u212Bngstr", 0, true, 0},
      {u"q\u0301x q", u"q", 0, true, 4},                // composed text: still whole characters only
      {u"\u00E9t\u00E9", u"t\u00E9", 0, true, 1},
      {u"Gr\u00FC\u00DFe", u"GR\u00DC", 0, false, 0},
  };
  for (const Case& c : cases) {
    Owned hay(U16(c.hay)), find(U16(c.find));
    EXPECT_EQ(VSTStringPosition(hay, find, c.start, c.caseSensitive), c.expected);
  }
  // A null haystack or needle gives -1, and Contains answers false for a null haystack.
  Owned abc(Str("abc")), b(Str("b"));
  EXPECT_EQ(VSTStringPosition(nullptr, b, 0, true), -1);
  EXPECT_EQ(VSTStringPosition(abc, nullptr, 0, true), -1);
  EXPECT_TRUE(VSTStringContains(abc, b, true));
  EXPECT_FALSE(VSTStringContains(nullptr, b, true));
}

TEST(StringPosition, AMatchCoversTheTextItMatchedInEitherForm) {
  const struct {
    std::u16string_view hay, find;
    bool caseSensitive;
    int64_t position;
    size_t length;
  } cases[] = {
      {u"<e\u0301>", u"<\u00E9>", true, 0, 4},        // decomposed text, composed pattern: longer
      {u" <\u00E9>", u"<e\u0301>", true, 1, 3},       // and the other way: shorter
      {u"x\u00C5ngstr", u"\u212Bngstr", true, 1, 6},  // singleton decomposition, same length
      {u"abcABC", u"abc", false, 0, 3},                 // ASCII
      {u"\u00E9t\u00E9", u"t\u00E9", true, 1, 2},      // both composed
      {u"cafe\u0301", u"cafe", true, -1, 0},
  };
  for (const auto& c : cases) {
    const platform::unicode::Match m =
        platform::unicode::FindNonliteralMatch(c.hay, c.find, c.caseSensitive);
    EXPECT_EQ(m.position, c.position) << UTF8(Owned(U16(c.hay)));
    EXPECT_EQ(m.length, c.length) << UTF8(Owned(U16(c.hay)));
  }
}

// The affix tests follow the nonliteral rules: with folding, "cafe" plus a mark is a prefix of
// "Café", but case-sensitively the C differs. An empty affix, a null string or an affix longer
// than the string gives false. The CString forms decode their bytes as Mac OS Roman first.
TEST(StringEngineAffixes, BeginsAndEndsWith) {
  Owned h(U16(u"Caf\u00E9 Noir"));
  Owned cafe(U16(u"cafe\u0301")), noir(Str("NOIR")), empty(Str("")), whole(U16(u"Caf\u00E9 Noir!"));
  EXPECT_TRUE(VSTStringBeginsWith(h, cafe, false));
  EXPECT_FALSE(VSTStringBeginsWith(h, cafe, true));
  EXPECT_FALSE(VSTStringBeginsWith(h, empty, false));
  EXPECT_FALSE(VSTStringBeginsWith(nullptr, cafe, false));
  EXPECT_FALSE(VSTStringBeginsWith(h, whole, false));
  EXPECT_TRUE(VSTStringEndsWith(h, noir, false));
  EXPECT_FALSE(VSTStringEndsWith(h, noir, true));
  EXPECT_FALSE(VSTStringEndsWith(nullptr, noir, false));
  EXPECT_TRUE(VSTStringBeginsWithCString(h, "Caf\x8E", true));  // Mac OS Roman é
  EXPECT_FALSE(VSTStringBeginsWithCString(h, "", true));
  EXPECT_TRUE(VSTStringEndsWithCString(h, "noir", false));
  Owned e(U16(u"e\u0301"));
  Owned eOnly(Str("e"));
  EXPECT_FALSE(VSTStringBeginsWith(e, eOnly, true)) << "a prefix may not split a character";
  // Nor may a suffix be a lone combining mark.
  EXPECT_FALSE(VSTStringEndsWith(e, Owned(U16(u"\u0301")).get(), true));
  EXPECT_TRUE(VSTStringEqualsCString(h, "CAF\x83 NOIR", false));  // \x83 is É
  // An unaccented e does not match é, so case folding does not strip diacritics, and EqualsCString
  // needs the whole string to match.
  EXPECT_FALSE(VSTStringEqualsCString(h, "Cafe Noir", false));
}

// Leading whitespace and a sign are accepted, scanning stops at the first character that does not
// fit, and text without digits gives 0. The int scan stops at the point, so "+8.5e2x" gives 8
// while the double gives 850. Out-of-range ints saturate at INT32_MAX or INT32_MIN, and a dangling
// "e" is ignored.
TEST(StringEngineNumbers, DecimalScans) {
  struct Case {
    std::string text;
    int32_t intValue;
    double doubleValue;
  } cases[] = {
      {"  42abc", 42, 42},
      {"abc", 0, 0},
      {"", 0, 0},
      {"-17", -17, -17},
      {"+8.5e2x", 8, 850},
      {"\t-0.25", 0, -0.25},
      {"99999999999", INT32_MAX, 99999999999.0},
      {"-99999999999", INT32_MIN, -99999999999.0},
      {"1e", 1, 1},
  };
  for (const Case& c : cases) {
    Owned h(Str(c.text));
    EXPECT_EQ(VSTStringGetIntValue(h), c.intValue) << c.text;
    EXPECT_DOUBLE_EQ(VSTStringGetDoubleValue(h), c.doubleValue) << c.text;
  }
  EXPECT_EQ(VSTStringGetIntValue(nullptr), 0);
  EXPECT_EQ(VSTStringGetDoubleValue(nullptr), 0);
}

// Start and length must stay inside the string. Start 6 with length 0 on the 6-unit string is the
// empty tail, while 4+3 runs past the end, so it gives null, as do a negative start and a null
// source.
TEST(StringEngineSubstring, InsideTheStringOnly) {
  Owned h(Str("abcdef"));
  Owned sub(VSTStringCreateWithSubstring(h, 2, 3));
  EXPECT_EQ(UTF8(sub), "cde");
  Owned tail(VSTStringCreateWithSubstring(h, 6, 0));
  EXPECT_EQ(VSTStringGetLength(tail), 0);
  EXPECT_EQ(VSTStringCreateWithSubstring(h, 4, 3), nullptr);
  EXPECT_EQ(VSTStringCreateWithSubstring(h, -1, 1), nullptr);
  EXPECT_EQ(VSTStringCreateWithSubstring(nullptr, 0, 0), nullptr);
}

// Formats follow printf and add %@ for a string handle, which prints "(null)" for a null one, and
// %C for a UTF-16 unit. The float is widened to double before the call, so its float rounding
// shows as 151.209290.
TEST(StringEngineFormat, PrintfWithStringObjectsAndNoLocale) {
  Owned name(U16(u"Z\u00FCrich"));
  Owned f1(VSTStringCreateWithFormat(VSTSTR("%@ has %i photos, %f%%"), name.get(), 12, 1.5));
  EXPECT_EQ(UTF8(f1), "Z\xC3\xBCrich has 12 photos, 1.500000%");
  Owned f2(VSTStringCreateWithFormat(VSTSTR("/tmp/TavloUploaderTemp%li.jpg"), 7L));
  EXPECT_EQ(UTF8(f2), "/tmp/TavloUploaderTemp7.jpg");
  // A width pads %s on the left, and "-3" does not cut a longer %@ string.
  Owned f3(VSTStringCreateWithFormat(VSTSTR("[%5s|%-3@|%@|%C]"), "ab", name.get(), nullptr, 0x263A));
  EXPECT_EQ(UTF8(f3), "[   ab|Z\xC3\xBCrich|(null)|\xE2\x98\xBA]");
  Owned f4(VSTStringCreateWithFormat(VSTSTR("%f %f %llu %x"), double(151.209296f), -33.86882,
                                     18446744073709551615ULL, 255u));
  EXPECT_EQ(UTF8(f4), "151.209290 -33.868820 18446744073709551615 ff");
  Owned f5(VSTStringCreateWithFormat(VSTSTR("%n and %")));  // never writes through %n
  EXPECT_EQ(UTF8(f5), "%n and %");
  EXPECT_EQ(VSTStringCreateWithFormat(nullptr), nullptr);
}

// Numbered conversions let one argument appear several times and let a width come from a numbered
// argument: %2$*1$d takes width 5 from argument 1 and prints 42 in it.
TEST(StringEngineFormat, PositionalConversionsAsTranslatedFormatsNeedThem) {
  Owned name(Str("Anna"));
  Owned a(VSTStringCreateWithFormat(VSTSTR("%2$@ hat %1$d Fotos, %2$@!"), 12, name.get()));
  EXPECT_EQ(UTF8(a), "Anna hat 12 Fotos, Anna!");
  Owned b(VSTStringCreateWithFormat(VSTSTR("[%2$*1$d|%3$-*1$.2f|%%]"), 5, 42, 3.14159));
  EXPECT_EQ(UTF8(b), "[   42|3.14 |%]");
  Owned c(VSTStringCreateWithFormat(VSTSTR("%3$s %1$lld %2$x"), 1LL << 40, 255u, "z"));
  EXPECT_EQ(UTF8(c), "z 1099511627776 ff");
  // Refused (null): mixing numbered and unnumbered, a gap, a number out of range, two types.
  EXPECT_EQ(VSTStringCreateWithFormat(VSTSTR("%1$d %d"), 1, 2), nullptr);
  // The width is numbered but the conversion is not, which counts as mixing.
  EXPECT_EQ(VSTStringCreateWithFormat(VSTSTR("%*1$d"), 1, 2), nullptr);
  // Argument 1 is never referred to, which leaves a gap.
  EXPECT_EQ(VSTStringCreateWithFormat(VSTSTR("%2$d"), 1, 2), nullptr);
  // 65 lies beyond the accepted argument numbers.
  EXPECT_EQ(VSTStringCreateWithFormat(VSTSTR("%65$d"), 1), nullptr);
  // Argument numbers start at 1.
  EXPECT_EQ(VSTStringCreateWithFormat(VSTSTR("%0$d"), 1), nullptr);
  // One argument may not be read as both int and double.
  EXPECT_EQ(VSTStringCreateWithFormat(VSTSTR("%1$d %1$f"), 1), nullptr);
}

// Widths and precisions, whether from '*' or from digits, are capped at 4096 units. A negative '*'
// width means left alignment with its magnitude, capped as well, and a negative precision is
// ignored, which leaves the single digit "7". A precision on %@ only cuts, so "x" stays 1 unit
// long.
TEST(StringEngineFormat, WidthsAndPrecisionsAreClampedTo4096) {
  Owned name(Str("x"));
  const struct {
    VSTString format;
    int star;
    size_t length;
  } cases[] = {
      {VSTSTR("%*@"), 1 << 26, 4096},
      {VSTSTR("%*d"), -(1 << 26), 4096},  // negative: left-aligned, clamped as well
      {VSTSTR("%*d"), INT32_MIN, 4096},
      {VSTSTR("%.*d"), 1 << 26, 4096},
      {VSTSTR("%.*@"), 1 << 26, 1},       // a precision only cuts strings
      {VSTSTR("%.*d"), -5, 1},            // negative precision: none
  };
  for (const auto& c : cases) {
    // Cases 0 and 4 pass a string handle after the star and the others pass an int, so each
    // variadic call gets the argument type its conversion reads.
    Owned out(c.format == cases[0].format || c.format == cases[4].format
                  ? VSTStringCreateWithFormat(c.format, c.star, name.get())
                  : VSTStringCreateWithFormat(c.format, c.star, 7));
    EXPECT_EQ(VSTStringGetLength(out), VSTIndex(c.length)) << UTF8(c.format) << " " << c.star;
  }
  Owned digits(VSTStringCreateWithFormat(VSTSTR("%99999999999d|%.99999999999f"), 1, 0.5));
  // Digit widths are capped the same way: 4096 for %d, one '|', then "0." plus 4096 digits for %f,
  // 4098 units.
  EXPECT_EQ(VSTStringGetLength(digits), 4096 + 1 + 4098);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The forked child caps its address space at 512 MiB so that an allocation failure must come back
// as a null result. Exit 0 means null was returned, 1 means output was produced and 3 means the
// format itself could not be built. The test is left out under the address and thread sanitizers,
// which reserve large address ranges of their own.
TEST(StringEngineFormat, RunningOutOfMemoryGivesNullInsteadOfThrowing) {
  // In a child with a small address space: 300000 conversions of 4096 units need 2.4 GB.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit = {size_t(512) << 20, size_t(512) << 20};
    setrlimit(RLIMIT_AS, &limit);
    std::u16string format;
    for (int i = 0; i < 300000; ++i) format += u"%1$4096c";  // one argument, used again and again
    VSTString f = VSTStringFromUTF16(reinterpret_cast<const UniChar*>(format.data()),
                                     VSTIndex(format.size()));
    // _exit leaves the child without running the exit handlers and gtest state it inherited from
    // the parent.
    if (!f) _exit(3);
    VSTString out = VSTStringCreateWithFormat(f, 'a');
    _exit(out == nullptr ? 0 : 1);
  }
  int status = 0;
  // A crash or an escaped exception in the child would show here as a signal or a nonzero code.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// Bytes are decoded as Mac OS Roman. A Pascal string carries its length in the first byte, so the
// 'X' after the three counted bytes is ignored.
TEST(StringEngineByteStrings, MacRomanAndPascalStrings) {
  Owned roman(VSTStringFromCString("\x80\xA5", 2));
  EXPECT_EQ(std::u16string(roman.get()->View()), u"\u00C4\u2022");
  const uint8_t pstring[] = {3, 'a', 0x8E, 'z', 'X'};
  Owned fromP(VSTStringFromPString(pstring));
  EXPECT_EQ(UTF8(fromP), "a\xC3\xA9z");

  uint8_t buffer[256];
  // On success the first byte holds the length. A character Mac OS Roman lacks, or more than 255
  // bytes, makes it return false and leaves an empty Pascal string.
  EXPECT_TRUE(VSTStringCopyToPString(fromP, buffer));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("\x03" "a\x8Ez"));
  Owned cyrillic(U16(u"\u0416"));
  EXPECT_FALSE(VSTStringCopyToPString(cyrillic, buffer));
  EXPECT_EQ(buffer[0], 0);
  Owned tooLong(Str(std::string(256, 'x')));
  EXPECT_FALSE(VSTStringCopyToPString(tooLong, buffer));
  EXPECT_EQ(buffer[0], 0);
  Owned decomposed(U16(u"e\u0301"));  // precomposed for Mac OS Roman
  // The decomposed form is composed before encoding, so e plus the mark becomes one byte.
  EXPECT_TRUE(VSTStringCopyToPString(decomposed, buffer));
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 0x8E);

  // The size counts bytes, 3 for "aéz". For text Mac OS Roman cannot hold, both the size and the
  // copy fall back to UTF-8, giving the two bytes of U+0416.
  EXPECT_EQ(VSTStringGetMacRomanSize(fromP), 3);
  EXPECT_EQ(VSTStringGetMacRomanSize(cyrillic), 2);  // UTF-8 when Mac OS Roman can't hold it
  char out[8] = {};
  VSTIndex count = 0;
  VSTStringCopyToMacRoman(cyrillic, out, &count);
  EXPECT_EQ(std::string(out, size_t(count)), "\xD0\x96");
  EXPECT_EQ(VSTStringGetMacRomanSize(nullptr), 0);
  EXPECT_EQ(VSTStringGetCLength("abc"), 3);
  EXPECT_EQ(VSTStringGetCLength(nullptr), 0);
  // Counts UTF-16 units equal to the given character.
  EXPECT_EQ(VSTStringCountCharAppearances(Owned(Str("banana")).get(), 'a'), 3);
  EXPECT_EQ(VSTStringCountCharAppearances(nullptr, 'a'), 0);
}

// Every nonzero byte maps to one unit and encodes back to the same byte; byte 0 is left out.
TEST(StringEngineMacRoman, EveryByteRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    char byte = char(b);
    Owned h(VSTStringFromCString(&byte, 1));
    ASSERT_EQ(VSTStringGetLength(h), 1);
    char out = 0;
    VSTIndex count = 0;
    VSTStringCopyToMacRoman(h, &out, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(uint8_t(out), b);
  }
}

// Constants made by VSTSTR ignore Release, so releasing an alias leaves the same literal readable
// through the original handle and through a fresh VSTSTR.
TEST(StringEngineConstants, LiveForeverAndIgnoreRelease) {
  VSTString c = VSTSTR("constant");
  VSTString alias = c;
  VSTStringRelease(&alias);
  EXPECT_EQ(UTF8(VSTSTR("constant")), "constant");
  EXPECT_EQ(UTF8(c), "constant");
}

}  // namespace
