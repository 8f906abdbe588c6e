/*
 * Tests the property list layer: binary bytes parsed from memory into the PropertyValue model,
 * dictionaries written as XML files and read back, and the status and OSErr pairs that tell
 * failure kinds apart. Several tests feed damaged or hostile binary input and accept only kOK or
 * kCorrupt, with the value left none on refusal. Writes go through the PropertyLists() object,
 * which a ScopedOverride can swap for a fault-injecting fake that reads also use. The user library
 * and tilde tests run in a fixture that unsets the library variable first.
 */
#include "platform/files/propertyList.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/propertyListFake.h"
#include "platform/files/userLibrary.h"
#include "tests/testing/testing.h"

using platform::PlistStatus;
using platform::PropertyValue;
using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// A binary property list written by Python's plistlib (an independent writer):
// {Blob: <00 01 ff>, Count: -7, List: ["a", "é"], On: true, Ratio: 2.5,
//  RootDirectory: "~/Pictures/iPhoto Library", When: 2001-01-02T00:00:00Z}
const unsigned char kBinaryPlist[] = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd7, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x0a, 0x0d, 0x0e, 0x0f, 0x10, 0x54, 0x42, 0x6c, 0x6f, 0x62, 0x55, 0x43, 0x6f, 0x75,
    0x6e, 0x74, 0x54, 0x4c, 0x69, 0x73, 0x74, 0x52, 0x4f, 0x6e, 0x55, 0x52, 0x61, 0x74, 0x69, 0x6f,
    0x5d, 0x52, 0x6f, 0x6f, 0x74, 0x44, 0x69, 0x72, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x79, 0x54, 0x57,
    0x68, 0x65, 0x6e, 0x43, 0x00, 0x01, 0xff, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf9,
    0xa2, 0x0b, 0x0c, 0x51, 0x61, 0x61, 0x00, 0xe9, 0x09, 0x23, 0x40, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x5f, 0x10, 0x19, 0x7e, 0x2f, 0x50, 0x69, 0x63, 0x74, 0x75, 0x72, 0x65, 0x73, 0x2f,
    0x69, 0x50, 0x68, 0x6f, 0x74, 0x6f, 0x20, 0x4c, 0x69, 0x62, 0x72, 0x61, 0x72, 0x79, 0x33, 0x40,
    0xf5, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x17, 0x1c, 0x22, 0x27, 0x2a, 0x30, 0x3e, 0x43,
    0x47, 0x50, 0x53, 0x55, 0x58, 0x59, 0x62, 0x7e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x87};

// Covers each value kind the writer is checked on: text needing XML escapes plus non-ASCII bytes,
// a negative integer and INT64_MAX, a full-precision real, both booleans, a date, data holding 0
// and 0xFF, a mixed array ending in an empty dictionary, and a nested dictionary with an empty
// string. The round trip in the write test only passes if every one of these comes back unchanged.
PropertyValue SampleDictionary() {
  PropertyValue d = PropertyValue::Dictionary();
  d.Set("Name", PropertyValue::String("K\xC3\xB6ln <&> \"quoted\""));
  d.Set("Count", PropertyValue::Integer(-42));
  d.Set("Big", PropertyValue::Integer(INT64_MAX));
  // Seventeen significant digits, so a writer that prints fewer digits would change the value on
  // the way back.
  d.Set("Ratio", PropertyValue::Real(48.123456789012344));
  d.Set("On", PropertyValue::Boolean(true));
  d.Set("Off", PropertyValue::Boolean(false));
  // The same seconds value that the binary sample's When reads back as.
  d.Set("When", PropertyValue::Date(86400));
  d.Set("Blob", PropertyValue::Data({0, 1, 2, 0xFF}));
  d.Set("List", PropertyValue::Array({PropertyValue::String("a"), PropertyValue::Integer(1),
                                      PropertyValue::Dictionary()}));
  PropertyValue inner = PropertyValue::Dictionary();
  inner.Set("Deep", PropertyValue::String(""));
  d.Set("Inner", inner);
  return d;
}

// Parses straight from memory, no file, and checks that each typed getter fills its out-parameter
// and returns true for its own kind.
TEST(PropertyList, BinaryFileFromAnotherWriterReadsIntoTheValueModel) {
  PropertyValue v;
  ASSERT_EQ(platform::ParsePropertyList(kBinaryPlist, sizeof kBinaryPlist, &v), PlistStatus::kOK);
  ASSERT_TRUE(v.IsDictionary());
  // Find returns a pointer; a missing key gives nullptr, as the last check shows, so these lines
  // rely on the keys being present.
  EXPECT_EQ(v.Find("RootDirectory")->StringUTF8(), "~/Pictures/iPhoto Library");
  int64_t count = 0;
  EXPECT_TRUE(v.Find("Count")->GetInteger(&count));
  EXPECT_EQ(count, -7);
  double ratio = 0, when = 0;
  EXPECT_TRUE(v.Find("Ratio")->GetDouble(&ratio));
  EXPECT_EQ(ratio, 2.5);
  EXPECT_TRUE(v.Find("When")->GetDate(&when));
  EXPECT_EQ(when, 86400.0);
  bool on = false;
  EXPECT_TRUE(v.Find("On")->GetBoolean(&on));
  EXPECT_TRUE(on);
  // The data keeps its 0x00 and 0xFF bytes as they are.
  EXPECT_EQ(*v.Find("Blob")->AsData(), (std::vector<uint8_t>{0, 1, 0xFF}));
  const platform::PropertyArray* list = v.Find("List")->AsArray();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].StringUTF8(), "\xC3\xA9");
  // Getters of the wrong type say so instead of converting.
  EXPECT_FALSE(v.Find("RootDirectory")->GetDouble(&ratio));
  // A non-string gives nullptr here rather than a formatted number.
  EXPECT_EQ(v.Find("Count")->AsString(), nullptr);
  EXPECT_EQ(v.Find("Nope"), nullptr);
}

// Writes with mode 0600, then checks the text layout, the escaping of <, & and >, equality after
// reading back through ReadDictionaryFile, and the mode of the newly created file.
TEST(PropertyList, WrittenDictionaryReadsBackEqualAndIsXML) {
  TempDir dir;
  const std::string path = dir.Join("prefs.plist");
  PropertyValue d = SampleDictionary();
  ASSERT_EQ(platform::PropertyLists().WriteDictionaryFile(path, d, 0600), macerr::noErr);
  std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  // Pins the layout: a newline and one tab between a key and its value.
  EXPECT_NE(text.find("<key>Count</key>\n\t<integer>-42</integer>"), std::string::npos) << text;
  EXPECT_NE(text.find("&lt;&amp;&gt;"), std::string::npos);

  PropertyValue back;
  // Starts at 1 so the check below shows that a successful read sets it to 0 instead of leaving it
  // alone.
  OSErr err = 1;
  ASSERT_EQ(platform::ReadDictionaryFile(path, &back, &err), PlistStatus::kOK);
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(back == d);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each case pairs a path with the status and OSErr the read must give; content problems report
// error 0, because the file itself was read.
TEST(PropertyList, ReadStatusesTellMissingUnreadableCorruptAndNotADictionaryApart) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("garbage"), "this is not a property list"));
  ASSERT_TRUE(WriteFile(dir.Join("empty"), ""));
  ASSERT_TRUE(WriteFile(dir.Join("array.plist"),
                        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string>"
                        "</array></plist>"));
  // Keeps the start of the binary sample but cuts off its end.
  ASSERT_TRUE(WriteFile(dir.Join("truncated.plist"),
                        std::string(reinterpret_cast<const char*>(kBinaryPlist), 60)));
  // Five thousand nested arrays, far past the 512 levels the binary depth test allows; the reader
  // must answer kCorrupt rather than run out of stack.
  std::string deep = "<plist>";
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  for (int i = 0; i < 5000; ++i) deep += "</array>";
  ASSERT_TRUE(WriteFile(dir.Join("deep.plist"), deep + "</plist>"));
  // A regular file, so "file/below-a-file.plist" runs through a non-folder and gets dirNFErr
  // instead of fnfErr.
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));

  struct Case {
    std::string name;
    PlistStatus status;
    OSErr error;
  } cases[] = {
      {"missing.plist", PlistStatus::kMissing, macerr::fnfErr},
      {"file/below-a-file.plist", PlistStatus::kMissing, macerr::dirNFErr},
      {"", PlistStatus::kUnreadable, macerr::notAFileErr},  // the folder itself
      {"garbage", PlistStatus::kCorrupt, 0},
      {"empty", PlistStatus::kCorrupt, 0},
      {"truncated.plist", PlistStatus::kCorrupt, 0},
      {"deep.plist", PlistStatus::kCorrupt, 0},
      {"array.plist", PlistStatus::kNotDictionary, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a string so each case shows that a failed read resets the value to none.
    PropertyValue v = PropertyValue::String("left over");
    OSErr err = 1;
    EXPECT_EQ(platform::ReadDictionaryFile(c.name.empty() ? dir.path() : dir.Join(c.name), &v, &err),
              c.status);
    EXPECT_EQ(err, c.error);
    EXPECT_TRUE(v.IsNone());
  }
  // The array reads fine as a property list of any root.
  PropertyValue v;
  // Only ReadDictionaryFile demands a dictionary root; ReadFile takes any root, and here gets
  // nullptr for the error out-parameter.
  EXPECT_EQ(platform::PropertyLists().ReadFile(dir.Join("array.plist"), &v, nullptr),
            PlistStatus::kOK);
  EXPECT_TRUE(v.IsArray());
}

// Three replacement bytes at each position of the sample: each result must be kOK or kCorrupt,
// with a value exactly when kOK.
TEST(PropertyList, CorruptedBinaryBytesNeverCrashTheReader) {
  // Every single-byte change of the sample, at every position: parsed or refused, never a crash.
  for (size_t i = 0; i < sizeof kBinaryPlist; ++i) {
    for (unsigned char replacement : {0x00, 0x7F, 0xFF}) {
      unsigned char bytes[sizeof kBinaryPlist];
      // A fresh copy each round, so only one byte differs from the sample.
      std::copy(std::begin(kBinaryPlist), std::end(kBinaryPlist), bytes);
      bytes[i] = replacement;
      PropertyValue v;
      PlistStatus status = platform::ParsePropertyList(bytes, sizeof bytes, &v);
      EXPECT_TRUE(status == PlistStatus::kOK || status == PlistStatus::kCorrupt);
      EXPECT_EQ(status == PlistStatus::kOK, !v.IsNone());
    }
  }
}

// The NUL-in-key input must be refused as kCorrupt with the value left none; the NUL-in-value
// input must parse and keep every UTF-16 unit.
TEST(PropertyList, BinaryDictionaryKeyWithANulIsRefusedWithoutStoppingTheProcess) {
  using namespace std::string_literals;
  // Written by Python's plistlib: a UTF-16 key with a U+0000, on which libplist fails an assertion
  // (abort) when the key is read, and a UTF-16 value with one, which reads whole.
  const std::string nulInKey(  // {"\u00e9\0": 1}
      "bplist00\xd1\x01\x02\x62\x00\xe9\x00\x00\x10\x01\x08\x0b\x10"s + std::string(6, '\0') +
      "\x01\x01" + std::string(7, '\0') + "\x03" + std::string(15, '\0') + "\x12");
  const std::string nulInValue(  // {"k": "\u00e9\0b"}
      "bplist00\xd1\x01\x02\x51\x6b\x63\x00\xe9\x00\x00\x00\x62\x08\x0b\x0d"s + std::string(6, '\0') +
      "\x01\x01" + std::string(7, '\0') + "\x03" + std::string(15, '\0') + "\x14");
  PropertyValue v;
  EXPECT_EQ(platform::ParsePropertyList(nulInKey.data(), nulInKey.size(), &v), PlistStatus::kCorrupt);
  EXPECT_TRUE(v.IsNone());
  ASSERT_EQ(platform::ParsePropertyList(nulInValue.data(), nulInValue.size(), &v), PlistStatus::kOK);
  ASSERT_NE(v.Find("k"), nullptr);
  // The view is built with an explicit length of 3, because a literal read up to its NUL would
  // hold only one unit.
  EXPECT_EQ(v.Find("k")->AsString()->View(), std::u16string_view(u"\u00e9\0b", 3));
}

// A binary property list made of arrays: object i refers to the objects listed in arrays[i]; one
// more object, the integer 1, follows them. Object 0 is the top. References and offsets are 2 bytes.
std::string BinaryListOfArrays(const std::vector<std::vector<uint16_t>>& arrays) {
  // Lays out header, objects, offset table, then the 32-byte trailer; the integer 1 takes index
  // arrays.size(), so a reference to that index points at it.
  std::string out = "bplist00";
  std::vector<uint16_t> offsets;
  auto put16 = [&out](uint16_t v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v & 0xFF));
  };
  for (const std::vector<uint16_t>& refs : arrays) {
    // Offsets are 16-bit, so all objects must stay within 65535 bytes; the 514 arrays of the
    // too-deep list take about 1.5 KB.
    offsets.push_back(uint16_t(out.size()));
    // The array marker with the count in its low four bits.
    out.push_back(char(0xA0 | refs.size()));  // fewer than 15 references
    for (uint16_t r : refs) put16(r);
  }
  offsets.push_back(uint16_t(out.size()));
  // A one-byte integer whose value is 1.
  out += "\x10\x01";
  const uint64_t table = out.size();
  for (uint16_t o : offsets) put16(o);
  // Trailer start: six unused bytes, then offset size 2 and reference size 2.
  out += std::string(6, '\0') + "\x02\x02";
  // Then object count, top object index 0, and the offset table's start, each as an 8-byte
  // big-endian number.
  for (uint64_t v : {uint64_t(offsets.size()), uint64_t(0), table}) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
  }
  return out;
}

// Doubling, too deep and cyclic lists must all be refused as kCorrupt at once; the list exactly at
// the depth limit and the moderately shared one must read whole.
TEST(PropertyList, BinaryListsThatWouldExhaustTheReaderAreRefusedAtOnce) {
  // Each array refers twice to the next: 64 levels would make 2^64 copies.
  std::vector<std::vector<uint16_t>> doubling;
  // For i = 63 both references name index 64, the integer that BinaryListOfArrays appends.
  for (uint16_t i = 0; i < 64; ++i) doubling.push_back({uint16_t(i + 1), uint16_t(i + 1)});
  // Arrays nested as deep as a read value may be (the top at depth 0, the last at 512), and one more.
  std::vector<std::vector<uint16_t>> deepest, tooDeep, cycle = {{1}, {0}};
  for (uint16_t i = 0; i < 512; ++i) deepest.push_back({uint16_t(i + 1)});
  deepest.push_back({});
  for (uint16_t i = 0; i < 513; ++i) tooDeep.push_back({uint16_t(i + 1)});
  tooDeep.push_back({});
  // Moderate sharing, as writers that keep one copy of equal objects make it, reads as copies.
  const std::vector<std::vector<uint16_t>> shared = {{1, 1, 1}, {2, 2}};

  PropertyValue v;
  // The same v is reused, so each refused parse must itself leave it none.
  for (const auto* arrays : {&doubling, &tooDeep, &cycle}) {
    const std::string bytes = BinaryListOfArrays(*arrays);
    EXPECT_EQ(platform::ParsePropertyList(bytes.data(), bytes.size(), &v), PlistStatus::kCorrupt);
    EXPECT_TRUE(v.IsNone());
  }
  std::string bytes = BinaryListOfArrays(deepest);
  ASSERT_EQ(platform::ParsePropertyList(bytes.data(), bytes.size(), &v), PlistStatus::kOK);
  const PropertyValue* level = &v;
  // Walks 512 one-element arrays down to the empty array at depth 512.
  for (int depth = 0; depth < 512; ++depth) {
    ASSERT_TRUE(level->IsArray() && level->AsArray()->size() == 1) << depth;
    level = &level->AsArray()->front();
  }
  EXPECT_TRUE(level->IsArray() && level->AsArray()->empty());

  // Object 0 refers three times to object 1, which refers twice to the integer: three objects read
  // as six integers in three copied pairs.
  bytes = BinaryListOfArrays(shared);
  ASSERT_EQ(platform::ParsePropertyList(bytes.data(), bytes.size(), &v), PlistStatus::kOK);
  const PropertyValue pair = PropertyValue::Array({PropertyValue::Integer(1), PropertyValue::Integer(1)});
  EXPECT_EQ(v, PropertyValue::Array({pair, pair, pair}));
}

// Refused writes (non-dictionary root, a none value, a date the writer refuses, a missing folder)
// must leave the earlier file byte for byte; a later successful write keeps that file's current
// mode and leaves no other entry in the folder.
TEST(PropertyList, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.Join("prefs.plist");
  PropertyValue first = PropertyValue::Dictionary();
  first.Set("A", PropertyValue::Integer(1));
  ASSERT_EQ(platform::PropertyLists().WriteDictionaryFile(path, first, 0644), macerr::noErr);
  const std::string before = ReadFile(path);

  // Not a dictionary, a value that cannot be stored, a folder that does not exist.
  EXPECT_EQ(platform::PropertyLists().WriteDictionaryFile(path, PropertyValue::Integer(1), 0600),
            macerr::paramErr);
  PropertyValue withNone = PropertyValue::Dictionary();
  withNone.Set("A", PropertyValue());
  EXPECT_EQ(platform::PropertyLists().WriteDictionaryFile(path, withNone, 0600), macerr::paramErr);
  PropertyValue farDate = PropertyValue::Dictionary();
  farDate.Set("When", PropertyValue::Date(1e12));
  EXPECT_EQ(platform::PropertyLists().WriteDictionaryFile(path, farDate, 0600), macerr::paramErr);
  EXPECT_EQ(platform::PropertyLists().WriteDictionaryFile(dir.Join("no/such/folder.plist"), first,
                                                          0600),
            macerr::fnfErr);
  // None of the four failed writes touched the existing file.
  EXPECT_EQ(ReadFile(path), before);

  // A replaced file keeps the mode it had.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  PropertyValue second = PropertyValue::Dictionary();
  second.Set("B", PropertyValue::String("two"));
  ASSERT_EQ(platform::PropertyLists().WriteDictionaryFile(path, second, 0600), macerr::noErr);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The replaced file keeps 0640 and ignores the 0600 argument, which only the first test shows
  // applied to a newly created file.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Only prefs.plist may remain, so neither the failed nor the successful writes left a temporary
  // file beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "prefs.plist");
  }
  EXPECT_EQ(entries, 1);
}

// With failWriteAt 2 the first write succeeds and the second gives dskFulErr and leaves no file;
// with failReadAt 1 the first read gives kUnreadable and ioErr and the read after it succeeds.
TEST(PropertyList, FaultInjectingFilesFailTheChosenCall) {
  TempDir dir;
  platform::FailingPropertyListFiles faulty;
  faulty.failWriteAt = 2;
  // Within this scope PropertyLists(), and ReadDictionaryFile with it, use the fake.
  platform::ScopedOverride<platform::PropertyListFiles> use(&faulty);
  PropertyValue d = PropertyValue::Dictionary();
  EXPECT_EQ(platform::PropertyLists().WriteDictionaryFile(dir.Join("a"), d, 0600), macerr::noErr);
  EXPECT_EQ(platform::PropertyLists().WriteDictionaryFile(dir.Join("b"), d, 0600),
            macerr::dskFulErr);
  EXPECT_FALSE(std::filesystem::exists(dir.Join("b")));
  faulty.failReadAt = 1;
  PropertyValue v;
  OSErr err = 0;
  EXPECT_EQ(platform::ReadDictionaryFile(dir.Join("a"), &v, &err), PlistStatus::kUnreadable);
  EXPECT_EQ(err, macerr::ioErr);
  EXPECT_EQ(platform::ReadDictionaryFile(dir.Join("a"), &v, &err), PlistStatus::kOK);
}

// A copied string value shares storage with its source: the same pointer and a reference count of
// 2.
TEST(PropertyList, ValuesCopyShareStringsAndAssignFromTheirOwnChildren) {
  PropertyValue s = PropertyValue::String("shared");
  PropertyValue copy = s;
  EXPECT_EQ(copy.AsString(), s.AsString());
  EXPECT_EQ(s.AsString()->RefCount(), 2);

  PropertyValue d = SampleDictionary();
  d = *d.Find("Inner");  // the right side lives inside the left
  ASSERT_TRUE(d.IsDictionary());
  EXPECT_EQ(d.Find("Deep")->StringUTF8(), "");
  PropertyValue a = PropertyValue::Array({PropertyValue::Integer(3)});
  // The moved-from element belongs to a itself, so the assignment must take the value before
  // releasing the old array.
  a = std::move((*a.AsArray())[0]);
  int64_t i = 0;
  EXPECT_TRUE(a.GetInteger(&i));
  EXPECT_EQ(i, 3);
}

// Unsets the library variable for each test, so an override in the environment cannot change the
// expected folders.
class UserLibraryTest : public ::testing::Test {
 protected:
  tavlo::testing::ScopedEnv unset_{platform::kLibraryDirVariable, std::nullopt};
};

// The default is home plus "/Library"; an override has its tilde expanded and its trailing slash
// dropped, and an empty value counts as unset.
TEST_F(UserLibraryTest, LibraryIsUnderHomeUnlessOverridden) {
  const std::string home = platform::HomeFolder();
  ASSERT_FALSE(home.empty());
  EXPECT_EQ(platform::UserLibraryDirectories(), std::vector<std::string>{home + "/Library"});
  {
    tavlo::testing::ScopedEnv other(platform::kLibraryDirVariable, "~/Other/Lib/");
    EXPECT_EQ(platform::UserLibraryDirectories(), std::vector<std::string>{home + "/Other/Lib"});
  }
  tavlo::testing::ScopedEnv empty(platform::kLibraryDirVariable, "");
  EXPECT_EQ(platform::UserLibraryDirectories(), std::vector<std::string>{home + "/Library"});
}

// A tilde is expanded only at the start of a path: alone or before a slash it gives the home
// folder, before a user name that user's home, and an unknown user leaves the path unchanged.
TEST_F(UserLibraryTest, TildeExpansion) {
  const std::string home = platform::HomeFolder();
  EXPECT_EQ(platform::ExpandTildeInPath("~"), home);
  EXPECT_EQ(platform::ExpandTildeInPath("~/Pictures/Lib"), home + "/Pictures/Lib");
  EXPECT_EQ(platform::ExpandTildeInPath("~root/x"), "/root/x");
  EXPECT_EQ(platform::ExpandTildeInPath("~no-such-user-here/x"), "~no-such-user-here/x");
  EXPECT_EQ(platform::ExpandTildeInPath("/a/~/b"), "/a/~/b");
  EXPECT_EQ(platform::ExpandTildeInPath(""), "");
}

}  // namespace
