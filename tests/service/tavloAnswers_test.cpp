// Reading the service's answers: result codes, the photo address and the album list, including
// broken and hostile answers.
#include "service/tavloAnswers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::UTF8;

namespace {

// Each case pairs an answer with the code processTavloResult gives. An empty answer, or one cut
// off before a closing quote, gives 100. An answer with no error element, or a value that does not
// start with a digit, gives 0. Tag and attribute names match in any case, only the first error
// element counts, and digits stop at the first non-digit, including an embedded NUL.
TEST(ProcessTavloResult, ReadsTheErrorCode) {
  const struct {
    std::string answer;
    int32_t code;
  } cases[] = {
      {"", 100},
      {"<rsp status=\"ok\"><url>http://x</url></rsp>", 0},
      {"<rsp><error code=\"201\">Missing</error></rsp>", 201},
      {"<RSP><ERROR CODE=\"201\">Missing</ERROR></RSP>", 201},
      {"<error Code=\"7\"/>", 7},
      {"<error code=\"\">none</error>", 0},
      {"<error code=\"x12\">", 0},
      {"<error code=\"12", 100},         // cut off inside the digits
      {"<error code=\"", 100},           // cut off right after the quote
      {"<error code=\"213\"", 213},
      {"<error code=\"99999999999\">", 2147483647},  // clamped
      {"<error code=\"-5\">", 0},        // no sign: no digits
      {"<error code= \"5\">", 0},        // not the pattern
      {"<error code=\"3\"><error code=\"4\">", 3},
      {std::string("<error code=\"4\0\">", 17), 4},
      {"\xFF<error code=\"201\">", 201},  // not UTF-8: read as Mac OS Roman, the error counts
      {"<error code=\"213\">\xE9xists</error>", 213},
  };
  // The answer is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(processTavloResult(c.answer), c.code) << c.answer;
}

// Declared ahead because the entity test below also checks album names, and the definition follows
// that test.
std::string Albums(const std::string& answer);

// A null result becomes the marker "<null>", so a missing address can be told apart from an empty
// or blank one in the expectations.
std::string Url(const std::string& answer) {
  Owned url(getTavloResultURL(answer));
  return url.get() ? UTF8(url) : "<null>";
}

// Only a lowercase url element that is closed counts. Its content keeps its surrounding spaces and
// has its entities decoded, and an empty element gives no address.
TEST(GetTavloResultURL, TakesTheFirstUrlElementAsItStands) {
  EXPECT_EQ(Url(""), "<null>");
  EXPECT_EQ(Url("<rsp><url>http://a/1</url><url>http://b/2</url></rsp>"), "http://a/1");
  EXPECT_EQ(Url("<url> http://a/?x=1&amp;y=2 </url>"), " http://a/?x=1&y=2 ");
  EXPECT_EQ(Url("<url></url>"), "<null>");  // an empty address is no address
  EXPECT_EQ(Url("<URL>http://a</URL>"), "<null>");
  EXPECT_EQ(Url("<url>http://a"), "<null>");
  EXPECT_EQ(Url("<url>http://\xFF</url>"), "http://\xCB\x87");  // Mac OS Roman: U+02C7
}

// Each escaped text goes through both readers, once wrapped as an address and once as a one-album
// list, so both follow one decoding rule. The five lowercase named entities and decimal or
// lowercase-x hex references to allowed characters are decoded, and only once. NUL, surrogates,
// FFFE, values past 10FFFF, control characters other than tab, LF and CR, overlong or empty
// numbers, uppercase X, and unknown or unterminated names stay as written.
TEST(Answers, EntitiesAreDecodedInAddressesAndAlbumNames) {
  const struct {
    const char* escaped;
    const char* text;
  } cases[] = {
      {"Rock &amp; Roll", "Rock & Roll"},
      {"&lt;b&gt; &quot;q&quot; &apos;s&apos;", "<b> \"q\" 's'"},
      {"caf&#233; caf&#xE9; caf&#XE9;", "caf\xC3\xA9 caf\xC3\xA9 caf&#XE9;"},
      {"&#x1F600;&#128512;", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {"&amp;amp; once", "&amp; once"},
      {"&#0; &#x0; &#xD800; &#xFFFE; &#x110000; &#1;", "&#0; &#x0; &#xD800; &#xFFFE; &#x110000; &#1;"},
      {"&#9;&#10;&#13;", "\t\n\r"},
      {"&#99999999999999999999; &#; &#x; &#-1;", "&#99999999999999999999; &#; &#x; &#-1;"},
      {"&nbsp; &AMP; & alone &amp", "&nbsp; &AMP; & alone &amp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Url(std::string("<url>") + c.escaped + "</url>"), c.text) << c.escaped;
    // A count of 1 makes the reader take exactly the one name, which Albums wraps in brackets.
    EXPECT_EQ(Albums(std::string("<albums_count>1</albums_count><name>") + c.escaped + "</name>"),
              std::string("[") + c.text + "]")
        << c.escaped;
  }
  // An address that is nothing but an undecodable reference is still an address; "&#32;" is not empty.
  EXPECT_EQ(Url("<url>&#32;</url>"), " ");
}

// Each name is wrapped in brackets, so "[A][B]" shows two names and "" an empty list, while
// "<null>" marks no list at all.
std::string Albums(const std::string& answer) {
  auto list = getAlbumListFromResult(answer);
  if (!list) return "<null>";
  std::string joined;
  for (VSTString name : *list) joined += "[" + UTF8(name) + "]";
  return joined;
}

// The count caps how many names are taken. Names are taken from the first name element in the
// answer, even one before the count. A count that is missing, zero, negative or not a number gives
// an empty list, a leading space before the digits is accepted, and an unclosed last name is
// dropped.
TEST(GetAlbumListFromResult, TakesAsManyNamesAsTheCountSays) {
  const struct {
    std::string answer;
    const char* albums;
  } cases[] = {
      {"", "<null>"},
      {"<albums_count>3</albums_count><name>A</name><name>B</name>", "[A][B]"},
      {"<albums_count>2</albums_count><name>A</name><name>B</name><name>C</name>", "[A][B]"},
      {"<name>user</name><albums_count>2</albums_count><name>A</name><name>B</name>", "[user][A]"},
      {"<albums_count>0</albums_count><name>A</name>", ""},
      {"<albums_count>-4</albums_count><name>A</name>", ""},
      {"<albums_count>x</albums_count><name>A</name>", ""},
      {"<name>A</name>", ""},                                    // no count: 0
      {"<albums_count> 2</albums_count><name></name><name>\xC3\xA9</name>", "[][\xC3\xA9]"},
      {"<albums_count>2</albums_count><name>A</name><name>B", "[A]"},
      {"<albums_count>1</albums_count><name>\xFF</name>", "[\xCB\x87]"},  // Mac OS Roman
  };
  for (const auto& c : cases) EXPECT_EQ(Albums(c.answer), c.albums) << c.answer;
}

// The count only bounds how many names are read, so with one name present the list holds one name.
TEST(GetAlbumListFromResult, AHugeCountWithFewNamesCostsNothing) {
  auto list = getAlbumListFromResult("<albums_count>2147483647</albums_count><name>A</name>");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->size(), 1u);
}

// Names nested inside album elements are found, and the first and last of many keep their order.
TEST(GetAlbumListFromResult, ReadsTenThousandNames) {
  std::string answer = "<rsp><albums_count>10000</albums_count><albums>";
  for (int i = 0; i < 10000; ++i) answer += "<album><name>Album " + std::to_string(i) + "</name></album>";
  answer += "</albums></rsp>";
  auto list = getAlbumListFromResult(answer);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 10000u);
  EXPECT_EQ(UTF8((*list)[0]), "Album 0");
  EXPECT_EQ(UTF8((*list)[9999]), "Album 9999");
}

TEST(Answers, BrokenAndHostileAnswersNeverCrash) {
  const std::string good =
      "<?xml version=\"1.0\"?><rsp status=\"fail\"><error code=\"203\">x</error><url>http://a</url>"
      "<albums_count>3</albums_count><name>A</name><name>B</name><name>\xC3\xA9</name></rsp>";
  // Every prefix of a real answer (answers cut off anywhere).
  for (size_t n = 0; n <= good.size(); ++n) {
    // Each prefix, from the empty string to the whole answer, goes to all three readers; only the
    // absence of a crash is checked here.
    const std::string cut = good.substr(0, n);
    processTavloResult(cut);
    Owned url(getTavloResultURL(cut));
    getAlbumListFromResult(cut);
  }
  // The cut falls just after "20", so the digits have no closing quote and the code is 100, not 20
  // or 203.
  EXPECT_EQ(processTavloResult(good.substr(0, good.find("203") + 2)), 100);
  // Random bytes mixed with the answer's own pieces.
  const std::string pieces[] = {"<name>", "</name>", "<url>", "</url>", "error code=\"", "\"",
                                "<albums_count>", "</albums_count>", "9", "99999999999", "\xC3",
                                "\xA9", "\xFF", "\xF0\x9F\x98\x80", "\xED\xA0\x80", std::string(1, '\0'),
                                "&amp;", "<", ">"};
  // A fixed seed makes the 2000 random answers the same on every run, so a failure repeats.
  std::mt19937 rng(4711);
  for (int round = 0; round < 2000; ++round) {
    std::string answer;
    // Each answer has up to 39 pieces; zero pieces gives the empty answer, which the checks below
    // treat apart.
    const int count = int(rng() % 40);
    for (int i = 0; i < count; ++i) answer += pieces[rng() % std::size(pieces)];
    const int32_t code = processTavloResult(answer);
    // The reader takes no sign, so a non-empty answer never gives a negative code; only the empty
    // answer must give 100.
    EXPECT_TRUE(answer.empty() ? code == 100 : code >= 0) << answer;
    Owned url(getTavloResultURL(answer));
    auto list = getAlbumListFromResult(answer);
    // The list is null exactly when the answer is empty, whatever bytes the answer holds.
    EXPECT_EQ(list == nullptr, answer.empty());
  }
  // A large answer of nothing but opening tags.
  std::string flood = "<albums_count>1000000</albums_count>";
  // None of the 200000 name tags is closed, so even a count of a million yields an empty list.
  for (int i = 0; i < 200000; ++i) flood += "<name>";
  auto list = getAlbumListFromResult(flood);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
}

}  // namespace
