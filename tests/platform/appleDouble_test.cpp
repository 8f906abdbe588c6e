/*
 * Checks ParseAppleDouble, SerializeAppleDouble and the sidecar file helpers against the
 * AppleDouble layout. That layout is a 26-byte big-endian header (magic, version, 16 filler bytes,
 * entry count) followed by 12-byte descriptors of id, offset and length, which point into the same
 * buffer. Helpers build headers and read big-endian numbers by hand, so the layout is checked
 * without relying on the code under test. The in-memory tests cover round trips, short Finder
 * information and malformed headers, which must fail and reset the output. The file tests use a
 * temporary folder to check sidecar naming, permissions and the removal of empty records, and that
 * failed writes leave neither temporary files nor altered sidecars.
 */
#include "platform/files/appleDouble.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Big-endian readers over a std::string as returned by ReadFile. The uint8_t casts stop bytes with
// the top bit set from sign-extending.
uint32_t BE32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
uint16_t BE16(const std::string& s, size_t at) {
  return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1]));
}

// Appends x most significant byte first, matching the header's byte order.
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v->push_back(uint8_t(x >> shift));
}

// An AppleDouble header with the given entry descriptors (id, offset, length) and no payload.
std::vector<uint8_t> Header(uint32_t magic, uint32_t version, uint16_t count,
                            const std::vector<std::array<uint32_t, 3>>& entries) {
  // Layout built here: magic at 0, version at 4, zero filler at 8 to 23, count at 24, then
  // descriptors from offset 26. The count is written as given, so it can disagree with the number
  // of entries passed.
  std::vector<uint8_t> v;
  Put32(&v, magic);
  Put32(&v, version);
  v.resize(v.size() + 16, 0);
  v.push_back(uint8_t(count >> 8));
  v.push_back(uint8_t(count));
  for (const auto& e : entries) {
    for (uint32_t x : e) Put32(&v, x);
  }
  return v;
}

// Sets Finder information with a 6-byte tail, two further entries that must round trip byte for
// byte, and a 5-byte resource fork.
platform::AppleDoubleFile Sample() {
  platform::AppleDoubleFile file;
  file.SetTypeAndCreator(0x4A504547, 0x74747874);  // 'JPEG' 'ttxt'
  file.SetFinderFlags(0x0400);
  file.finderInfoTail = {'A', 'T', 'T', 'R', 0, 1};
  file.otherEntries.push_back({4, {'c', 'o', 'm', 'm', 'e', 'n', 't'}});
  file.otherEntries.push_back({8, std::vector<uint8_t>(16, 7)});
  file.hasResourceFork = true;
  file.resourceFork = {1, 2, 3, 4, 5};
  return file;
}

// otherEntries are compared by position, so a round trip must also keep their order.
void ExpectSame(const platform::AppleDoubleFile& a, const platform::AppleDoubleFile& b) {
  EXPECT_EQ(a.hasFinderInfo, b.hasFinderInfo);
  EXPECT_EQ(a.finderInfo, b.finderInfo);
  EXPECT_EQ(a.finderInfoTail, b.finderInfoTail);
  EXPECT_EQ(a.hasResourceFork, b.hasResourceFork);
  EXPECT_EQ(a.resourceFork, b.resourceFork);
  ASSERT_EQ(a.otherEntries.size(), b.otherEntries.size());
  for (size_t i = 0; i < a.otherEntries.size(); ++i) {
    EXPECT_EQ(a.otherEntries[i].id, b.otherEntries[i].id);
    EXPECT_EQ(a.otherEntries[i].bytes, b.otherEntries[i].bytes);
  }
}

TEST(AppleDouble, RoundTripKeepsEveryEntry) {
  platform::AppleDoubleFile file = Sample();
  std::vector<uint8_t> bytes = platform::SerializeAppleDouble(file);
  platform::AppleDoubleFile back;
  ASSERT_EQ(platform::ParseAppleDouble(bytes.data(), bytes.size(), &back), macerr::noErr);
  ExpectSame(file, back);
  EXPECT_EQ(back.FileType(), 0x4A504547u);
  EXPECT_EQ(back.Creator(), 0x74747874u);
  EXPECT_EQ(back.FinderFlags(), 0x0400);

  // Nothing at all is a valid, empty record too.
  platform::AppleDoubleFile empty;
  bytes = platform::SerializeAppleDouble(empty);
  // An empty record serializes to the bare 26-byte header with a count of 0, and that parses back
  // as empty.
  EXPECT_EQ(bytes.size(), 26u);
  ASSERT_EQ(platform::ParseAppleDouble(bytes.data(), bytes.size(), &back), macerr::noErr);
  ExpectSame(empty, back);
}

TEST(AppleDouble, ShortFinderInfoIsPaddedAndEmptyForkIsPresent) {
  // Version 1 file: Finder information of 10 bytes, a resource fork entry of length 0.
  std::vector<uint8_t> v = Header(0x00051607, 0x00010000, 2, {{9, 50, 10}, {2, 60, 0}});
  const uint8_t info[10] = {'T', 'E', 'X', 'T', 't', 't', 'x', 't', 0x40, 0x00};
  v.insert(v.end(), info, info + 10);
  platform::AppleDoubleFile file;
  ASSERT_EQ(platform::ParseAppleDouble(v.data(), v.size(), &file), macerr::noErr);
  EXPECT_EQ(file.FileType(), 0x54455854u);
  // Bytes 8 and 9 of the Finder information hold the flags, here 0x40 0x00.
  EXPECT_EQ(file.FinderFlags(), 0x4000);
  // Bytes beyond the 10 supplied are filled with zero, and a 10-byte entry leaves no tail.
  EXPECT_EQ(file.finderInfo[10], 0);
  EXPECT_TRUE(file.finderInfoTail.empty());
  // A fork entry of length 0 still marks the fork as present.
  EXPECT_TRUE(file.hasResourceFork);
  EXPECT_TRUE(file.resourceFork.empty());
}

TEST(AppleDouble, HostileHeadersAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The one good input: a single descriptor ends the header at 38, where its 4 fork bytes start.
  std::vector<uint8_t> valid = Header(0x00051607, 0x00020000, 1, {{2, 38, 4}});
  valid.insert(valid.end(), {1, 2, 3, 4});
  // Each case breaks one check. 25 and 37 bytes stop one byte short of the header and of the first
  // descriptor, and 30 + 10 = 40 exceeds the 38 bytes present. The wrap cases would pass a 32-bit
  // sum, since 0xFFFFFFF0 + 0x20 wraps to 0x10 and 20 + 0xFFFFFFFF wraps to 19. Duplicate forks or
  // Finder infos are refused even though their ranges fit.
  std::vector<Case> cases = {
      {"empty", {}},
      {"truncated header", std::vector<uint8_t>(valid.begin(), valid.begin() + 25)},
      {"truncated descriptor", std::vector<uint8_t>(valid.begin(), valid.begin() + 37)},
      {"wrong magic", Header(0x00051608, 0x00020000, 0, {})},
      {"AppleSingle", Header(0x00051600, 0x00020000, 0, {})},
      {"unknown version", Header(0x00051607, 0x00030000, 0, {})},
      {"count that lies", Header(0x00051607, 0x00020000, 5, {{2, 0, 0}})},
      {"count 65535", Header(0x00051607, 0x00020000, 0xFFFF, {{2, 0, 0}})},
      {"offset past end", Header(0x00051607, 0x00020000, 1, {{2, 1000, 0}})},
      {"length past end", Header(0x00051607, 0x00020000, 1, {{2, 30, 10}})},
      {"offset and length wrap 32 bits", Header(0x00051607, 0x00020000, 1, {{2, 0xFFFFFFF0, 0x20}})},
      {"length wraps 32 bits", Header(0x00051607, 0x00020000, 1, {{9, 20, 0xFFFFFFFF}})},
      {"two resource forks", Header(0x00051607, 0x00020000, 2, {{2, 0, 4}, {2, 4, 4}})},
      {"two Finder infos", Header(0x00051607, 0x00020000, 2, {{9, 0, 4}, {9, 4, 4}})},
  };
  for (const Case& c : cases) {
    platform::AppleDoubleFile file;
    // Set to true beforehand, so each failure must visibly reset the output.
    file.hasResourceFork = true;
    EXPECT_EQ(platform::ParseAppleDouble(c.bytes.data(), c.bytes.size(), &file), macerr::paramErr)
        << c.what;
    EXPECT_FALSE(file.hasResourceFork) << c.what;
  }
  platform::AppleDoubleFile file;
  ASSERT_EQ(platform::ParseAppleDouble(valid.data(), valid.size(), &file), macerr::noErr);
  EXPECT_EQ(file.resourceFork, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(AppleDouble, SidecarPaths) {
  struct Case {
    const char* item;
    const char* sidecar;
  };
  const Case cases[] = {
      {"/a/b/photo.jpg", "/a/b/._photo.jpg"}, {"photo.jpg", "._photo.jpg"},
      {"dir/", ""},                           {"", ""},
      {"/a/..", ""},                          {"/a/.hidden", "/a/._.hidden"},
  };
  // The sidecar name puts "._" before the last path component. A trailing slash, an empty path or
  // a last component of ".." gives "", and a name already starting with a dot still gets the
  // prefix.
  for (const Case& c : cases) EXPECT_EQ(platform::AppleDoublePathFor(c.item), c.sidecar) << c.item;
}

// Reads a sidecar by hand from the published layout, independently of the code under test.
TEST(AppleDouble, WrittenSidecarReadsByTheFormat) {
  TempDir dir;
  std::string item = dir.Join("photo.jpg");
  ASSERT_TRUE(WriteFile(item, "jpeg data"));
  // A distinctive mode that the sidecar is expected to copy.
  chmod(item.c_str(), 0640);
  platform::AppleDoubleFile file;
  file.SetTypeAndCreator(0x4A504547, 0x74747874);
  file.hasResourceFork = true;
  file.resourceFork = {9, 8, 7};
  ASSERT_EQ(platform::WriteAppleDoubleOf(item, file), macerr::noErr);

  std::string s = ReadFile(dir.Join("._photo.jpg"));
  ASSERT_GE(s.size(), 26u);
  EXPECT_EQ(BE32(s, 0), 0x00051607u);
  EXPECT_EQ(BE32(s, 4), 0x00020000u);
  EXPECT_EQ(s.substr(8, 16), std::string(16, '\0'));
  ASSERT_EQ(BE16(s, 24), 2);
  std::string finder, fork;
  // Descriptors follow the header at 26, 12 bytes each. The range check is done in 64 bits so that
  // a wrapping descriptor cannot pass, and entries are matched by id, not by position.
  for (size_t i = 0; i < 2; ++i) {
    uint32_t id = BE32(s, 26 + 12 * i), offset = BE32(s, 30 + 12 * i), length = BE32(s, 34 + 12 * i);
    ASSERT_LE(uint64_t(offset) + length, s.size());
    (id == 9 ? finder : fork) = s.substr(offset, length);
  }
  // The writer emits Finder information of 32 bytes, with type and creator first.
  ASSERT_EQ(finder.size(), 32u);
  EXPECT_EQ(finder.substr(0, 8), "JPEGttxt");
  EXPECT_EQ(fork, std::string("\x09\x08\x07", 3));

  struct stat st;
  ASSERT_EQ(stat(dir.Join("._photo.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the item's permissions
  // Only the item and its sidecar: no temporary file left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()), 2);
}

TEST(AppleDouble, ReadWriteAndRemoveSidecars) {
  TempDir dir;
  std::string item = dir.Join("doc");
  platform::AppleDoubleFile file;
  // With no sidecar the status is fnfErr. A path ending in "/" has no sidecar name at all, so the
  // status is paramErr.
  EXPECT_EQ(platform::ReadAppleDoubleOf(item, &file), macerr::fnfErr);
  EXPECT_EQ(platform::ReadAppleDoubleOf(dir.path() + "/", &file), macerr::paramErr);

  // The item itself was never created; writing its sidecar still succeeds.
  ASSERT_EQ(platform::WriteAppleDoubleOf(item, Sample()), macerr::noErr);
  ASSERT_EQ(platform::ReadAppleDoubleOf(item, &file), macerr::noErr);
  ExpectSame(Sample(), file);

  // A sidecar that is not AppleDouble, or not a file, is a status.
  ASSERT_TRUE(WriteFile(dir.Join("._junk"), "not an AppleDouble file at all"));
  // Unparsable contents and a folder in the sidecar's place both give paramErr rather than a file
  // system status.
  EXPECT_EQ(platform::ReadAppleDoubleOf(dir.Join("junk"), &file), macerr::paramErr);
  std::filesystem::create_directory(dir.Join("._folder"));
  EXPECT_EQ(platform::ReadAppleDoubleOf(dir.Join("folder"), &file), macerr::paramErr);

  // A record holding nothing removes the sidecar; removing a missing one is fine.
  ASSERT_EQ(platform::WriteAppleDoubleOf(item, platform::AppleDoubleFile()), macerr::noErr);
  EXPECT_FALSE(std::filesystem::exists(dir.Join("._doc")));
  EXPECT_EQ(platform::WriteAppleDoubleOf(item, platform::AppleDoubleFile()), macerr::noErr);

  // Into a missing folder: the file system's status, nothing created.
  EXPECT_EQ(platform::WriteAppleDoubleOf(dir.Join("missing/doc"), Sample()), macerr::fnfErr);
}

TEST(AppleDouble, WriteOverAFolderFailsWithoutLeftovers) {
  TempDir dir;
  // The sidecar's name is taken by a folder: the write fails and leaves no temporary file.
  std::filesystem::create_directories(dir.Join("._busy/inner"));
  EXPECT_NE(platform::WriteAppleDoubleOf(dir.Join("busy"), Sample()), macerr::noErr);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Join("._busy/inner")));
  // One entry, the ._busy folder itself, so no temporary file remains after the failure.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()), 1);
}

TEST(AppleDouble, FailedWriteKeepsTheOldSidecar) {
  // Root ignores folder permissions, so the write below would not fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  std::string folder = dir.Join("ro");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(platform::WriteAppleDoubleOf(folder + "/doc", Sample()), macerr::noErr);
  std::string before = ReadFile(folder + "/._doc");
  // A read-only folder forbids creating or renaming entries in it, so the new write cannot replace
  // the sidecar.
  chmod(folder.c_str(), 0555);
  platform::AppleDoubleFile other;
  other.SetTypeAndCreator(1, 2);
  EXPECT_NE(platform::WriteAppleDoubleOf(folder + "/doc", other), macerr::noErr);
  // Permissions are restored first so the sidecar can be read and the temporary folder removed.
  // Its bytes must still match the earlier write exactly.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadFile(folder + "/._doc"), before);
}

}  // namespace
