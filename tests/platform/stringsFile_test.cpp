/*
 * Tests ParseStringsFile and ReadStringsFile, which read key = value entries from text in UTF-8,
 * with or without a byte-order mark, or UTF-16 in either byte order, into a StringsTable keyed by
 * UTF-16 strings. On a syntax or encoding error the parse returns false and fills StringsFileError
 * with a 1-based line and column and a message. It keeps the entries completed before the error.
 * ReadStringsFile reports a missing path, a directory and a parse error as distinct macerr codes.
 */
#include "platform/text/stringsFile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/testing.h"

namespace platform {
namespace {

// Passes the data with its length, so the zero bytes in UTF-16 input are kept; ok and error may be
// null.
StringsTable Parse(const std::string& bytes, bool* ok = nullptr,
                   StringsFileError* error = nullptr) {
  StringsTable table;
  const bool result = ParseStringsFile(bytes.data(), bytes.size(), &table, error);
  if (ok) *ok = result;
  return table;
}

// Prefixes a byte-order mark and writes each code unit as two bytes, high first when big-endian;
// for example 0x0041 becomes 00 41, or 41 00 little-endian. Surrogate pairs pass through as two
// units.
std::string UTF16Bytes(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (char16_t c : text) {
    const char hi = char(c >> 8), lo = char(c & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// Every case must parse and leave exactly one entry for the key: a key alone maps to itself, a
// repeated key keeps the later value, and octal \101 gives A while \7 gives the bell character.
TEST(StringsFileTest, ReadsTheStandardSyntax) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string key, value;
  };
  const Case cases[] = {
      {"plain", "\"a\" = \"b\";", u"a", u"b"},
      {"block comment", "/* x = \"y\"; */ \"a\" = \"b\";", u"a", u"b"},
      {"line comment", "// \"a\" = \"x\";\n\"a\" = \"b\"; // after", u"a", u"b"},
      {"spacing and lines", "\n\t\"a\"\n=\n\"b\"\n;\n", u"a", u"b"},
      {"quote and backslash", R"("a" = "say \"hi\" \\ there";)", u"a", u"say \"hi\" \\ there"},
      {"control escapes", R"("a" = "1\n2\t3\r";)", u"a", u"1\n2\t3\r"},
      {"unicode escape", R"("a" = "caf\U00e9 \u2603";)", u"a", u"caf\u00e9 \u2603"},
      {"octal escape", R"("a" = "\101\7";)", u"a", u"A\a"},
      {"utf-8 text",
       "\"Gr\xC3\xB6\xC3\x9F"
       "e\" = \"\xE2\x9C\x93\";",
       u"Gr\u00f6\u00dfe", u"\u2713"},
      {"utf-8 byte-order mark", "\xEF\xBB\xBF\"a\" = \"b\";", u"a", u"b"},
      {"unquoted", "STR_1 = http://x.y/z;", u"STR_1", u"http://x.y/z"},
      {"key only", "\"same\";", u"same", u"same"},
      {"later entry wins", "\"a\" = \"1\"; \"a\" = \"2\";", u"a", u"2"},
      {"empty value", "\"a\" = \"\";", u"a", u""},
      {"value over lines", "\"a\" = \"1\n2\";", u"a", u"1\n2"},
  };
  for (const Case& c : cases) {
    bool ok = false;
    StringsTable table = Parse(c.text, &ok);
    EXPECT_TRUE(ok) << c.name;
    ASSERT_EQ(table.count(c.key), 1u) << c.name;
    EXPECT_EQ(table[c.key], c.value) << c.name;
  }
}

// The value ends in a character beyond U+FFFF, so the surrogate pair must survive both byte
// orders.
TEST(StringsFileTest, ReadsUTF16InBothByteOrders) {
  const std::u16string text = u"/* \u00fc */ \"STR#999:1\" = \"Gr\u00fc\u00dfe \U0001F600\";";
  for (bool bigEndian : {false, true}) {
    bool ok = false;
    StringsTable table = Parse(UTF16Bytes(text, bigEndian), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(table[u"STR#999:1"], u"Gr\u00fc\u00dfe \U0001F600");
  }
}

TEST(StringsFileTest, ASyntaxErrorSaysWhereAndKeepsTheEntriesBeforeIt) {
  struct Case {
    const char* name;
    std::string text;
    size_t line, column;
    const char* messagePart;
    size_t entriesKept;
  };
  const Case cases[] = {
      {"missing semicolon", "\"a\" = \"1\";\n\"b\" = \"2\";\n\"c\" = \"3\"\n\"d\" = \"4\";", 4, 1,
       "expected ';'", 2},
      {"unclosed string", "\"a\" = \"1\";\n  \"b\" = \"2;\n", 2, 9, "closing quote", 1},
      {"unclosed comment", "\"a\" = \"1\"; /* no end", 1, 12, "comment", 1},
      {"missing value", "\"a\" = \"1\";\r\n\"b\" = ;", 2, 7, "value", 1},
      {"stray character", "\"a\" = \"1\"; = \"x\";", 1, 12, "key", 1},
      {"bad unicode escape", "\"a\" = \"1\";\"b\" = \"\\Uzz\";", 1, 18, "hexadecimal", 1},
  };
  for (const Case& c : cases) {
    bool ok = true;
    StringsFileError error;
    StringsTable table = Parse(c.text, &ok, &error);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(error.line, c.line) << c.name << ": " << error.Describe();
    EXPECT_EQ(error.column, c.column) << c.name << ": " << error.Describe();
    EXPECT_NE(error.message.find(c.messagePart), std::string::npos)
        << c.name << ": " << error.message;
    EXPECT_EQ(table.size(), c.entriesKept) << c.name;
    EXPECT_EQ(table[u"a"], u"1") << c.name;
  }
}

// The column points at the bad byte itself: after the opening quote at 7 and x at 8, the lone
// continuation byte is at 9.
TEST(StringsFileTest, BadEncodingIsReportedAtTheBadBytes) {
  StringsFileError error;
  bool ok = true;
  // Invalid UTF-8 (a lone continuation byte) inside the second entry's value.
  StringsTable table = Parse("\"a\" = \"1\";\n\"b\" = \"x\x80y\";\n\"c\" = \"3\";", &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.column, 9u);
  EXPECT_NE(error.message.find("UTF-8"), std::string::npos);
  EXPECT_EQ(table.size(), 1u);

  // UTF-16 with an odd number of bytes: the complete entry before the cut is kept.
  std::string utf16 = UTF16Bytes(u"\"a\" = \"1\";", false) + "x";
  table = Parse(utf16, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.message.find("odd"), std::string::npos);
  EXPECT_EQ(table[u"a"], u"1");
}

// Whitespace and comments alone give an empty table and success.
TEST(StringsFileTest, EmptyAndCommentOnlyFilesAreFine) {
  for (const char* text : {"", "   \n", "/* nothing */", "// nothing"}) {
    bool ok = false;
    EXPECT_TRUE(Parse(text, &ok).empty());
    EXPECT_TRUE(ok) << text;
  }
}

// A missing file gives fnfErr, a directory notAFileErr, and a parse error paramErr. Describe
// prefixes the message with its position; here the second quoted string starts at column 5 where
// ';' was expected.
TEST(StringsFileTest, ReadingAFileReportsMissingAndBrokenFiles) {
  tavlo::testing::TempDir dir;
  StringsTable table;
  StringsFileError error;
  EXPECT_EQ(ReadStringsFile(dir.Join("none.strings"), &table, &error), macerr::fnfErr);
  EXPECT_EQ(ReadStringsFile(dir.path(), &table, &error), macerr::notAFileErr);

  ASSERT_TRUE(tavlo::testing::WriteFile(dir.Join("t.strings"), "\"a\" = \"1\";\n\"b\" \"2\";"));
  EXPECT_EQ(ReadStringsFile(dir.Join("t.strings"), &table, &error), macerr::paramErr);
  EXPECT_EQ(error.Describe(), "line 2, column 5: expected ';' after the entry");
  EXPECT_EQ(table[u"a"], u"1");
}

}  // namespace
}  // namespace platform
