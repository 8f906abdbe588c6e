/*
 * Checks that MakeAliasRecord and ParseAliasRecord agree with each other and with the byte layout
 * of an alias record. That layout is a big-endian fixed part of 150 bytes followed by tagged extra
 * fields, each a signed 16-bit tag, a 16-bit length and the bytes padded to an even length. Small
 * big-endian helpers and a hand-written field walker check the writer's output without relying on
 * the parser, and Sample supplies one filled-in record. The tests cover the longest accepted names
 * and the statuses for inputs that cannot be encoded. They also cover records whose sizes, lengths
 * or counts disagree with their bytes, which must be refused and leave the output cleared.
 */
#include "platform/files/aliasRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::AliasRecordInfo;

// Reads a big-endian 16-bit value. Get32 joins two of these, high half first, and Set16 writes the
// same byte order back, so damaged records can be built at known offsets.
uint16_t Get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t((v[at] << 8) | v[at + 1]); }
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  return (uint32_t(Get16(v, at)) << 16) | Get16(v, at + 2);
}
void Set16(std::vector<uint8_t>* v, size_t at, uint16_t x) {
  (*v)[at] = uint8_t(x >> 8);
  (*v)[at + 1] = uint8_t(x);
}

// One record covering every field the layout test checks, plus one extra field of tag 1 that must
// come back byte for byte. Tests call Sample afresh for each comparison instead of sharing a copy.
AliasRecordInfo Sample() {
  AliasRecordInfo info;
  info.kind = 0;
  info.volumeName = "Macintosh HD";
  info.volumeCreationDate = 0xC0FFEE01;
  info.parentDirID = 4242;
  info.fileName = "photo.jpg";
  info.fileNumber = 777;
  info.fileCreationDate = 0xBEEF0001;
  info.fileType = 0x4A504547;
  info.fileCreator = 0x74747874;
  info.folderName = "Pictures";
  info.posixPath = "/Users/ann/Pictures/photo.jpg";
  info.volumeRelativePath = "/";
  info.unicodeFileName = u"photo.jpg";
  info.unicodeVolumeName = u"Macintosh HD";
  info.otherExtras.push_back({1, {0, 0, 0x10, 0x92}});  // directory IDs
  return info;
}

// Walks the extra fields by hand from the published layout; returns the bytes of `tag`.
std::vector<uint8_t> ExtraField(const std::vector<uint8_t>& rec, int16_t tag) {
  // Extra fields begin right after the 150-byte fixed part. The walk stops at tag -1 or when fewer
  // than 4 header bytes remain, and it skips one pad byte after an odd length: a 9-byte field
  // advances by 4 + 9 + 1 = 14.
  size_t pos = 150;
  while (pos + 4 <= rec.size()) {
    int16_t t = int16_t(Get16(rec, pos));
    size_t len = Get16(rec, pos + 2);
    if (t == -1) break;
    if (t == tag) return std::vector<uint8_t>(rec.begin() + pos + 4, rec.begin() + pos + 4 + len);
    pos += 4 + len + (len & 1);
  }
  return {};
}

TEST(AliasRecord, RoundTripAndLayout) {
  std::vector<uint8_t> rec;
  ASSERT_EQ(platform::MakeAliasRecord(Sample(), &rec), macerr::noErr);
  // The size word at offset 4 must equal the whole output, because the parser goes by it rather
  // than by the buffer length, as the resize below shows.
  EXPECT_EQ(Get16(rec, 4), rec.size());  // record size
  EXPECT_EQ(Get16(rec, 6), 2);           // version
  // Names in the fixed part are a length byte followed by the bytes: 12 at offset 10, then the
  // name at offsets 11 to 22.
  EXPECT_EQ(rec[10], 12);                // volume name length
  EXPECT_EQ(std::string(rec.begin() + 11, rec.begin() + 23), "Macintosh HD");
  EXPECT_EQ(Get32(rec, 46), 4242u);      // parent directory
  EXPECT_EQ(rec[50], 9);
  EXPECT_EQ(std::string(rec.begin() + 51, rec.begin() + 60), "photo.jpg");
  EXPECT_EQ(Get32(rec, 122), 0x4A504547u);
  EXPECT_EQ(Get32(rec, 126), 0x74747874u);
  std::vector<uint8_t> path = ExtraField(rec, 18);
  EXPECT_EQ(std::string(path.begin(), path.end()), "/Users/ann/Pictures/photo.jpg");
  // The Unicode name field is a 16-bit count of UTF-16 units followed by the units in big-endian
  // order, so 9 characters take 2 + 2 * 9 = 20 bytes.
  std::vector<uint8_t> uname = ExtraField(rec, 14);
  ASSERT_EQ(uname.size(), 2u + 2 * 9);
  EXPECT_EQ(Get16(uname, 0), 9);
  EXPECT_EQ(Get16(uname, 2), 'p');

  AliasRecordInfo back;
  ASSERT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::noErr);
  EXPECT_TRUE(back == Sample());

  // A handle larger than the record: the bytes after its size are not part of it.
  rec.resize(rec.size() + 40, 0xEE);
  // Parsing stops at the size word, so the 40 trailing 0xEE bytes neither fail the parse nor show
  // up in any field.
  ASSERT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::noErr);
  EXPECT_TRUE(back == Sample());
}

TEST(AliasRecord, LongestNamesFitAndLongerAreRefused) {
  // These are the maxima that must still round trip: 27 bytes of volume name, 63 of file name and
  // 255 UTF-16 units of Unicode name, with a 256-byte path as well.
  AliasRecordInfo info = Sample();
  info.volumeName = std::string(27, 'v');
  info.fileName = std::string(63, 'f');
  info.unicodeFileName = std::u16string(255, u'\u00E9');
  info.posixPath = "/" + std::string(255, 'p');
  std::vector<uint8_t> rec;
  ASSERT_EQ(platform::MakeAliasRecord(info, &rec), macerr::noErr);
  AliasRecordInfo back;
  ASSERT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::noErr);
  EXPECT_TRUE(back == info);

  struct Case {
    const char* what;
    std::function<void(AliasRecordInfo&)> change;
    OSErr status;
  };
  // Each change goes one past a limit or breaks a rule. 70000 bytes cannot fit the 16-bit record
  // size, a path may not hold an inner NUL, and an extra field with tag 18 would collide with the
  // POSIX path field.
  const std::vector<Case> cases = {
      {"volume name of 28", [](AliasRecordInfo& i) { i.volumeName = std::string(28, 'v'); }, macerr::bdNamErr},
      {"file name of 64", [](AliasRecordInfo& i) { i.fileName = std::string(64, 'f'); }, macerr::bdNamErr},
      {"Unicode name of 256", [](AliasRecordInfo& i) { i.unicodeFileName = std::u16string(256, u'x'); }, macerr::bdNamErr},
      {"record over 64 KiB", [](AliasRecordInfo& i) { i.posixPath = std::string(70000, 'p'); }, macerr::paramErr},
      {"NUL in a path", [](AliasRecordInfo& i) { i.posixPath = std::string("/a\0b", 4); }, macerr::paramErr},
      {"extra that shadows a field", [](AliasRecordInfo& i) { i.otherExtras.push_back({18, {'/'}}); }, macerr::paramErr},
      {"version 3", [](AliasRecordInfo& i) { i.version = 3; }, macerr::paramErr},
  };
  for (const Case& c : cases) {
    AliasRecordInfo bad = Sample();
    c.change(bad);
    // rec still holds the valid record from above when the first case runs, so the empty check
    // shows that a failed MakeAliasRecord clears its output instead of leaving old bytes.
    EXPECT_EQ(platform::MakeAliasRecord(bad, &rec), c.status) << c.what;
    EXPECT_TRUE(rec.empty()) << c.what;
  }
}

TEST(AliasRecord, LyingRecordsAreRefused) {
  std::vector<uint8_t> good;
  ASSERT_EQ(platform::MakeAliasRecord(Sample(), &good), macerr::noErr);
  // The folder name is 8 bytes, an even length, so no pad byte follows. The Unicode name header
  // therefore starts at 150 + 4 + 8 = 162, with its count at 166.
  const size_t firstExtra = 150;  // tag 0, the folder name "Pictures"
  const size_t unicodeName = firstExtra + 4 + 8;  // tag 14

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each damage makes one size, length or count disagree with the bytes present. A count of 10
  // claims 2 + 20 = 22 bytes in a 20-byte field, and a field length of 1 cannot even hold the
  // 2-byte count.
  const std::vector<Case> cases = {
      {"shorter than the fixed part", [](std::vector<uint8_t>& r) { r.resize(149); }},
      {"size beyond the bytes", [](std::vector<uint8_t>& r) { Set16(&r, 4, uint16_t(r.size() + 1)); }},
      {"size below the fixed part", [](std::vector<uint8_t>& r) { Set16(&r, 4, 100); }},
      {"version 3", [](std::vector<uint8_t>& r) { Set16(&r, 6, 3); }},
      {"volume name length 28", [](std::vector<uint8_t>& r) { r[10] = 28; }},
      {"file name length 255", [](std::vector<uint8_t>& r) { r[50] = 255; }},
      {"field length past the end", [=](std::vector<uint8_t>& r) { Set16(&r, firstExtra + 2, 0xFFFF); }},
      {"Unicode count of 300", [=](std::vector<uint8_t>& r) { Set16(&r, unicodeName + 4, 300); }},
      {"Unicode count past its field", [=](std::vector<uint8_t>& r) { Set16(&r, unicodeName + 4, 10); }},
      {"Unicode field of 1 byte", [=](std::vector<uint8_t>& r) { Set16(&r, unicodeName + 2, 1); }},
      {"truncated field header", [](std::vector<uint8_t>& r) {
         r.resize(r.size() - 2);  // the end tag loses its length
         // The size word is updated so that only the missing length, and not a size mismatch,
         // causes the refusal.
         Set16(&r, 4, uint16_t(r.size()));
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rec = good;
    c.damage(rec);
    AliasRecordInfo back;
    // A stale value shows that the parser clears its output on failure instead of keeping earlier
    // contents.
    back.fileName = "stale";
    EXPECT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::paramErr) << c.what;
    EXPECT_EQ(back.fileName, "") << c.what;
  }
}

TEST(AliasRecord, PathsLoseTrailingNulsAndRefuseInnerOnes) {
  // The record is built by hand: a zeroed fixed part with only version 2 set, so every name length
  // is 0 and only the extra fields carry data.
  std::vector<uint8_t> rec(150, 0);
  Set16(&rec, 6, 2);
  // Appends one extra field in the format's order: big-endian tag and length, then the bytes, then
  // a zero pad byte when the length is odd.
  auto add = [&rec](int16_t tag, const std::string& bytes) {
    rec.push_back(uint8_t(uint16_t(tag) >> 8)), rec.push_back(uint8_t(tag));
    rec.push_back(uint8_t(bytes.size() >> 8)), rec.push_back(uint8_t(bytes.size()));
    rec.insert(rec.end(), bytes.begin(), bytes.end());
    if (bytes.size() & 1) rec.push_back(0);
  };
  // Seven bytes ending in a NUL, padded to eight. The parser must drop the trailing NUL and keep
  // "/tmp/x".
  add(18, std::string("/tmp/x\0", 7));
  add(-1, "");
  Set16(&rec, 4, uint16_t(rec.size()));
  AliasRecordInfo back;
  ASSERT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::noErr);
  EXPECT_EQ(back.posixPath, "/tmp/x");

  rec.resize(150);
  // Here the NUL sits inside the 16 bytes, which must be refused rather than cut off at the NUL.
  add(18, std::string("/tmp\0/etc/passwd", 16));
  Set16(&rec, 4, uint16_t(rec.size()));
  EXPECT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::paramErr);

  // No end tag: the record simply ends after its last field.
  rec.resize(150);
  // Thirteen bytes padded to 14 end the record exactly where its size word says, with no tag -1.
  add(19, "/Volumes/Disk");
  Set16(&rec, 4, uint16_t(rec.size()));
  ASSERT_EQ(platform::ParseAliasRecord(rec.data(), rec.size(), &back), macerr::noErr);
  EXPECT_EQ(back.volumeRelativePath, "/Volumes/Disk");
}

}  // namespace
