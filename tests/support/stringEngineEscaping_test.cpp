// URL escaping and simple XML extraction of the string engine.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/uniString.h"
#include "support/stringEngine.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

VSTString U16(std::u16string_view units) {
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(units.data()), VSTIndex(units.size()));
}

std::u16string Units(VSTString h) { return h ? std::u16string(h->View()) : std::u16string(); }

TEST(ConvertToURL, EscapesEverythingButTheUnreservedCharactersAsUpperCaseUTF8) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a b&c=d/\xC3\xA9", "a%20b%26c%3Dd%2F%C3%A9"},
      {"ABCXYZabcxyz0123456789-_.!~*'()", "ABCXYZabcxyz0123456789-_.!~*'()"},
      {"+", "%2B"},
      {"%", "%25"},
      {"$&+;:=?@/,", "%24%26%2B%3B%3A%3D%3F%40%2F%2C"},
      {"\"#<>[]\\^`{|}", "%22%23%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
      {"\x01\t\n\x7F", "%01%09%0A%7F"},
      {"\xE2\x82\xAC", "%E2%82%AC"},              // euro sign, three bytes
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},       // outside the BMP: a surrogate pair
      {"", ""},
  };
  for (const auto& c : cases) {
    Owned in(Str(c.in));
    Owned out(VSTStringConvertToURL(in));
    ASSERT_NE(out.get(), nullptr) << c.in;
    EXPECT_EQ(UTF8(out), c.out) << c.in;
  }
}

TEST(ConvertToURL, NullForNullAndForUnpairedSurrogates) {
  EXPECT_EQ(VSTStringConvertToURL(nullptr), nullptr);
  Owned lone(U16(u"a\xD800z"));
  EXPECT_EQ(VSTStringConvertToURL(lone), nullptr);
  Owned trail(U16(u"\xDC00"));
  EXPECT_EQ(VSTStringConvertToURL(trail), nullptr);
}

TEST(ConvertFromURL, DecodesEscapesAndKeepsPlus) {
  const struct {
    const char* in;
    const char* out;  // nullptr: null result
  } cases[] = {
      {"a%20b%26c%3Dd%2F%C3%A9", "a b&c=d/\xC3\xA9"},
      {"%c3%a9", "\xC3\xA9"},
      {"a+b", "a+b"},
      {"\xC3\xA9%21", "\xC3\xA9!"},  // characters that were never escaped stay
      {"", ""},
      {"%", nullptr},
      {"%4", nullptr},
      {"%zz", nullptr},
      {"%FF", nullptr},  // not UTF-8
      {"%C3", nullptr},  // truncated sequence
  };
  for (const auto& c : cases) {
    Owned in(Str(c.in));
    Owned out(VSTStringConvertFromURL(in));
    if (!c.out) {
      EXPECT_EQ(out.get(), nullptr) << c.in;
    } else {
      ASSERT_NE(out.get(), nullptr) << c.in;
      EXPECT_EQ(UTF8(out), c.out) << c.in;
    }
  }
  EXPECT_EQ(VSTStringConvertFromURL(nullptr), nullptr);
}

TEST(ConvertFromURL, InvertsConvertToURL) {
  Owned original(U16(u"K\u00E4se & Br\u00F6t/chen?x=1 \U0001F600 100%"));
  Owned escaped(VSTStringConvertToURL(original));
  Owned back(VSTStringConvertFromURL(escaped));
  EXPECT_EQ(Units(back), Units(original));
}

// Content of the n-th element, or "<null>".
std::string Nth(const std::string& text, const char* tag, VSTIndex n) {
  Owned t(Str(text));
  Owned name(Str(tag));
  Owned found(VSTStringSimpleXMLParserFindNthData(t, name, n));
  return found.get() ? UTF8(found) : "<null>";
}

std::string First(const std::string& text, const char* tag) {
  Owned t(Str(text));
  Owned name(Str(tag));
  Owned found(VSTStringSimpleXMLParserFindData(t, name));
  return found.get() ? UTF8(found) : "<null>";
}

TEST(SimpleXMLParser, FindsElementsAsPlainText) {
  const struct {
    const char* text;
    const char* tag;
    VSTIndex n;
    const char* expected;
  } cases[] = {
      {"<name>A</name><name>B</name>", "name", 1, "A"},
      {"<name>A</name><name>B</name>", "name", 2, "B"},
      {"<name>A</name><name>B</name>", "name", 3, "<null>"},
      {"<name>A</name>", "name", 0, "<null>"},
      {"<name>A</name>", "name", -1, "<null>"},
      {"<albums_count>2</albums_count>", "albums_count", 1, "2"},
      {"<url></url>", "url", 1, ""},
      {"<URL>x</URL>", "url", 1, "<null>"},                      // case-sensitive
      {"<url id=\"1\">x</url><url>y</url>", "url", 1, "y"},      // attributes do not match
      {"<url/><url>y</url>", "url", 1, "y"},                     // nor does a self-closing tag
      {"<a><a>in</a>out</a>", "a", 1, "<a>in"},                  // nested: the first closing tag
      {"<a><a>in</a>out</a>", "a", 2, "in"},                     // counted at any depth
      {"<u>A &amp; B</u>", "u", 1, "A &amp; B"},                 // entities stay
      {"<u><![CDATA[<x>]]></u>", "u", 1, "<![CDATA[<x>]]>"},     // CDATA stays
      {"<u> padded \n</u>", "u", 1, " padded \n"},               // not trimmed
      {"<name>open but never closed", "name", 1, "<null>"},
      {"<name>A</name><name>unterminated", "name", 2, "<null>"},
      {"</name>A<name>B</name>", "name", 1, "B"},                // the closing tag is searched after
      {"no tags at all", "name", 1, "<null>"},
      {"", "name", 1, "<null>"},
      {"<name>\xC3\xA9t\xC3\xA9</name>", "name", 1, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Nth(c.text, c.tag, c.n), c.expected) << c.text << " / " << c.tag << " / " << c.n;
  EXPECT_EQ(First("<url>X</url><url>Y</url>", "url"), "X");
  EXPECT_EQ(First("<a>b", "a"), "<null>");
}

TEST(SimpleXMLParser, NullTextOrTagGivesNull) {
  Owned tag(Str("url"));
  Owned text(Str("<url>x</url>"));
  EXPECT_EQ(VSTStringSimpleXMLParserFindData(nullptr, tag), nullptr);
  EXPECT_EQ(VSTStringSimpleXMLParserFindData(text, nullptr), nullptr);
  EXPECT_EQ(VSTStringSimpleXMLParserFindNthData(nullptr, tag, 1), nullptr);
  std::vector<VSTString> out;
  EXPECT_EQ(VSTStringSimpleXMLParserCopyAllData(nullptr, tag, 5, &out), 0);
  EXPECT_EQ(VSTStringSimpleXMLParserCopyAllData(text, tag, 0, &out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(SimpleXMLParser, MatchesTagsNonLiterally) {
  // A tag written with a decomposed letter matches the precomposed pattern, as VSTStringPosition does,
  // and the content begins after the text that matched, whichever form is the longer.
  const struct {
    std::u16string_view text;
    std::u16string_view tag;
    VSTIndex n;
    const char* expected;
  } cases[] = {
      {u"<caf\u0065\u0301>x</caf\u00E9>", u"caf\u00E9", 1, "x"},
      {u"<caf\u00E9>x</caf\u0065\u0301>", u"caf\u0065\u0301", 1, "x"},
      // Both forms in one text; an empty element stays empty and the count goes on after it.
      {u" <\u00E9></e\u0301><e\u0301>y</\u00E9>", u"e\u0301", 1, ""},
      {u" <\u00E9></e\u0301><e\u0301>y</\u00E9>", u"e\u0301", 2, "y"},
      {u"<e\u0301>a</\u00E9><\u00E9>b</e\u0301>", u"\u00E9", 2, "b"},
  };
  for (const auto& c : cases) {
    Owned text(U16(c.text));
    Owned tag(U16(c.tag));
    Owned found(VSTStringSimpleXMLParserFindNthData(text, tag, c.n));
    ASSERT_NE(found.get(), nullptr) << UTF8(text) << " / " << c.n;
    EXPECT_EQ(UTF8(found), c.expected) << UTF8(text) << " / " << c.n;
    std::vector<VSTString> all;
    VSTStringSimpleXMLParserCopyAllData(text, tag, 9, &all);
    ASSERT_GE(all.size(), size_t(c.n)) << UTF8(text);
    EXPECT_EQ(UTF8(all[size_t(c.n) - 1]), c.expected) << UTF8(text);
    for (VSTString& s : all) VSTStringRelease(&s);
  }
  // A combining mark right after ">" belongs to it, so the tag does not end there.
  Owned marked(U16(u"<n>\u0301a</n><n>b</n>"));
  Owned n(Str("n"));
  Owned second(VSTStringSimpleXMLParserFindData(marked, n));
  ASSERT_NE(second.get(), nullptr);
  EXPECT_EQ(UTF8(second), "b");
}

// The first non-literal match of pattern in the whole rest of text from `from`.
platform::unicode::Match FindFrom(VSTString text, VSTString pattern, size_t from) {
  platform::unicode::Match m =
      platform::unicode::FindNonliteralMatch(text->View().substr(from), pattern->View(), true);
  if (m.position >= 0) m.position += int64_t(from);
  return m;
}

// The extraction as its definition reads, with whole-text searches, for comparison.
VSTString ReferenceNth(VSTString text, VSTString tag, VSTIndex n) {
  if (!text || !tag || n < 1) return nullptr;
  Owned open(VSTStringCreateWithFormat(VSTSTR("<%@>"), tag));
  Owned close(VSTStringCreateWithFormat(VSTSTR("</%@>"), tag));
  platform::unicode::Match at;
  size_t begin = 0;
  for (VSTIndex i = 0; i < n; ++i) {
    at = FindFrom(text, open, begin);
    if (at.position < 0) return nullptr;
    begin = size_t(at.position) + at.length;
  }
  const platform::unicode::Match end = FindFrom(text, close, size_t(at.position));
  if (end.position < 0 || size_t(end.position) < begin) return nullptr;
  return VSTStringCreateWithSubstring(text, VSTIndex(begin), VSTIndex(size_t(end.position) - begin));
}

TEST(SimpleXMLParser, AgreesWithTheDefinitionOnRandomTexts) {
  // Pieces chosen to meet the search's corner cases: combining marks next to tags, surrogate pairs,
  // long runs that cross its search windows, unterminated and attributed tags.
  const std::u16string pieces[] = {
      u"<name>", u"</name>", u"<name id=\"1\">", u"<nam", u"e>", u"x", u"\u00E9", u"e\u0301",
      u"<\u00E9>", u"</e\u0301>", u"<e\u0301>", u"</\u00E9>",
      u"\u0301", u"\u0327\u0301", u"\U0001F600", u"&amp;", u"<", u">", u"</", u" ",
      std::u16string(300, u'a'), std::u16string(70, u'\u0301'), u"\uAC00", u"\u1100\u1161"};
  std::mt19937 rng(20240611);
  Owned tags[] = {Owned(Str("name")), Owned(U16(u"\u00E9")), Owned(U16(u"e\u0301"))};
  for (int round = 0; round < 600; ++round) {
    VSTString tag = tags[size_t(round) % std::size(tags)].get();
    std::u16string text;
    const int count = int(rng() % 60);
    for (int i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    Owned t(U16(text));
    std::vector<VSTString> all;
    VSTStringSimpleXMLParserCopyAllData(t, tag, 1000, &all);
    size_t n = 1;
    for (;; ++n) {
      Owned expected(ReferenceNth(t, tag, VSTIndex(n)));
      Owned got(VSTStringSimpleXMLParserFindNthData(t, tag, VSTIndex(n)));
      ASSERT_EQ(got.get() == nullptr, expected.get() == nullptr) << "round " << round << " n " << n;
      if (!expected.get()) break;
      EXPECT_EQ(Units(got), Units(expected)) << "round " << round << " n " << n;
      ASSERT_LT(n - 1, all.size()) << "round " << round;
      EXPECT_EQ(Units(all[n - 1]), Units(expected)) << "round " << round << " n " << n;
    }
    EXPECT_EQ(all.size(), n - 1) << "round " << round;
    for (VSTString& s : all) VSTStringRelease(&s);
  }
}

TEST(SimpleXMLParser, ATagFollowedByACombiningMarkDoesNotMatchWhereverItLies) {
  // Slides the tag across every offset, so that its end meets any window edge the search may use.
  Owned tag(Str("name"));
  for (size_t lead = 0; lead < 1100; ++lead) {
    const std::u16string text = std::u16string(lead, u'a') + u"<name>\u0301x</name><name>y</name>";
    Owned t(U16(text));
    Owned got(VSTStringSimpleXMLParserFindData(t, tag));
    ASSERT_NE(got.get(), nullptr) << lead;
    ASSERT_EQ(UTF8(got), "y") << lead;
  }
}

TEST(SimpleXMLParser, CopyAllStopsAtTheCountAndAtTheFirstMissingElement) {
  Owned text(Str("<name>a</name><name>b</name><name>c</name><name>d"));
  Owned tag(Str("name"));
  std::vector<VSTString> two, all;
  EXPECT_EQ(VSTStringSimpleXMLParserCopyAllData(text, tag, 2, &two), 2);
  EXPECT_EQ(VSTStringSimpleXMLParserCopyAllData(text, tag, 99, &all), 3);  // d is unterminated
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(UTF8(all[0]) + UTF8(all[1]) + UTF8(all[2]), "abc");
  for (VSTString& s : two) VSTStringRelease(&s);
  for (VSTString& s : all) VSTStringRelease(&s);
}

}  // namespace
