/*
 * Round-trips the memory engine's flexible and fixed-item arrays through a real file. Each test
 * writes a small file, opens its data fork through OpenFile, and passes that fork to the engine's
 * write, append and read calls. The checks compare the raw file bytes with the area bytes that
 * m2test builds, and compare the arrays read back with the records that went in. Bounds are tested
 * with offset and size cases that must be refused before anything is allocated. File-system errors
 * are tested by swapping in a FileManager wrapper for the length of a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engines/fileEngine.h"
#include "engines/memoryEngine2.h"
#include "tests/engines/memoryEngineTesting.h"

using m2test::AreaBytes;
using m2test::Bytes;
using m2test::Dyn;
using m2test::Flex;
using m2test::Rec;
using m2test::Records;
using m2test::ScopedAllocationLimit;
using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// A real file with the given bytes, its data fork open for reading and writing.
class OpenFile {
 public:
  // dir_ is declared before path_, so it is constructed first and Join can use it here. EXPECT is
  // used because a failure must not leave the constructor halfway; the fork then stays 0 and later
  // calls fail on it.
  explicit OpenFile(const std::string& bytes) : path_(dir_.Join("array.dat")) {
    EXPECT_TRUE(WriteFile(path_, bytes));
    FSRef ref;
    EXPECT_EQ(platform::Files().FSPathMakeRef(path_, &ref, nullptr), macerr::noErr);
    EXPECT_EQ(platform::Files().FSOpenFork(ref, true, &fork_), macerr::noErr);
  }
  ~OpenFile() { Close(); }
  // Resetting fork_ to 0 keeps the destructor from closing the fork a second time, and lets a test
  // use the closed handle on purpose to get rfNumErr.
  void Close() {
    if (fork_ != 0) platform::Files().FSCloseFork(fork_);
    fork_ = 0;
  }
  FSIORefNum fork() const { return fork_; }
  std::string Contents() const { return ReadFile(path_); }

 private:
  TempDir dir_;
  std::string path_;
  FSIORefNum fork_ = 0;
};

// Records are seeded and repeatable: ids 0, 3, 6, … ascending, a type of 1 to 3, and 0 to 39
// random bytes of data, so empty data also occurs.
std::vector<Rec> SomeRecords(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Rec> out;
  for (int i = 0; i < count; i++) {
    std::string data(rng() % 40, '\0');
    for (char& c : data) c = char(rng());
    out.push_back({uint32_t(i * 3), 1 + uint32_t(rng() % 3), data});
  }
  return out;
}

TEST(FlexFile, AreaWrittenAndReadBackIsByteIdentical) {
  const std::vector<Rec> records = SomeRecords(3, 200);
  Flex f;
  for (const Rec& r : records) {
    ASSERT_EQ(memChangeFlexData(f.get(), r.id, r.type, uint32_t(r.data.size()), r.data.data()), 0);
  }
  ASSERT_EQ(memBuildFlexIndex(f.get()), 0);
  const std::string area = Bytes(f.a);
  // The area is built through the engine and then indexed; its bytes must still equal the plain
  // record layout.
  ASSERT_EQ(area, AreaBytes(records));  // the file format: records back to back, nothing else

  OpenFile file("HEAD");
  // The area is written at offset 4, just after "HEAD", and the append adds a second copy at the
  // end of the file.
  ASSERT_EQ(memWriteFlexArrayToFileMMIO(file.fork(), f.get(), 4), 0);
  ASSERT_EQ(memAppendFlexArrayToFileMMIO(file.fork(), f.get()), 0);
  EXPECT_EQ(file.Contents(), "HEAD" + area + area);

  Flex back;
  // This reads the second copy, which starts at 4 + area.size(), so the offset arithmetic is
  // exercised as well as the bytes.
  ASSERT_EQ(memGetFileContentsFlexMMIO(file.fork(), 4 + area.size(), uint32_t(area.size()), back.get()), 0);
  EXPECT_EQ(Bytes(back.a), area);
  EXPECT_EQ(back->AllocatedSize, area.size());
  EXPECT_FALSE(memHasFlexIndex(back.get()));  // read without an index
  EXPECT_EQ(Records(back.a), records);
  EXPECT_EQ(memVerifyFlexDynArray(back.get()), 0);

  // A byte-swapped area travels the same way and converts back after reading.
  ASSERT_EQ(memEndianConvertFlexDynArray(f.get(), 1), 0);
  // The swapped area overwrites the first copy at offset 0; the second copy is left as it was.
  ASSERT_EQ(memWriteFlexArrayToFileMMIO(file.fork(), f.get(), 0), 0);
  Flex swapped;
  ASSERT_EQ(memGetFileContentsFlexMMIO(file.fork(), 0, uint32_t(area.size()), swapped.get()), 0);
  EXPECT_EQ(Bytes(swapped.a), AreaBytes(records, /*bigEndian=*/true));
  // Passing 0 converts the big-endian bytes back to the host order, and the result must match the
  // original area byte for byte.
  ASSERT_EQ(memEndianConvertFlexDynArray(swapped.get(), 0), 0);
  EXPECT_EQ(Bytes(swapped.a), area);
}

TEST(FlexFile, StretchEndingAtTheEndReadsAndOneByteMoreIsRefusedBeforeAllocating) {
  const std::string area = AreaBytes({{1, 1, "abc"}, {2, 1, "de"}});
  // The two leading bytes put the area at offset 2, so the last valid stretch is [2, 2 +
  // area.size()).
  OpenFile file("xx" + area);
  struct Case {
    uint64_t offset;
    uint32_t size;
    OSStatus status;
  } cases[] = {
      {2, uint32_t(area.size()), 0},
      {2, uint32_t(area.size()) + 1, memErrRefused},
      {3, uint32_t(area.size()), memErrRefused},
      {2 + area.size(), 0, 0},                       // empty stretch at the end
      {3 + area.size(), 0, memErrRefused},           // starts past the end
      {UINT64_MAX - 3, 8, memErrRefused},            // offset + size would wrap
      {0, UINT32_MAX, memErrRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
    FlexDynArray a;
    // Filling the record with 0x5A makes any write to it visible to the memcmp below, even a write
    // of zeros.
    std::memset(&a, 0x5A, sizeof a);
    const FlexDynArray before = a;
    if (c.status == memErrRefused) {
      ScopedAllocationLimit nothing(0);  // an allocation would show as 22001
      EXPECT_EQ(memGetFileContentsFlexMMIO(file.fork(), c.offset, c.size, &a), c.status);
      EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);  // record untouched
    } else {
      ASSERT_EQ(memGetFileContentsFlexMMIO(file.fork(), c.offset, c.size, &a), 0);
      EXPECT_EQ(Bytes(a), area.substr(0, c.size));
      memFreeFlexDynArray(&a);
    }
  }
}

// A file system that fails reads, or delivers fewer bytes than asked.
class FailingReads : public platform::FileManagerWrapper {
 public:
  FailingReads() : FileManagerWrapper(&platform::Files()) {}
  // With shortBy at 0 every read fails with ioErr. Otherwise the read asks the real file system
  // for shortBy bytes fewer than requested, so the caller sees a short read.
  OSErr FSReadFork(FSIORefNum n, uint64_t o, size_t c, void* b, size_t* actual) override {
    if (shortBy == 0) return macerr::ioErr;
    OSErr s = target_->FSReadFork(n, o, c - shortBy, b, actual);
    return s;
  }
  size_t shortBy = 0;
};

TEST(FlexFile, FileSystemErrorsPassThroughAndFreeTheArray) {
  const std::string area = AreaBytes({{1, 1, "abc"}});
  OpenFile file(area);
  FailingReads failing;
  platform::ScopedOverride<platform::FileManager> use(&failing);
  Flex f;
  EXPECT_EQ(memGetFileContentsFlexMMIO(file.fork(), 0, uint32_t(area.size()), f.get()), macerr::ioErr);
  EXPECT_FALSE(memValidFlexDynArray(f.get()));
  failing.shortBy = 2;
  // The engine reports a short read as resNotFound and, as with the I/O error, frees the array
  // rather than keeping a partial one.
  EXPECT_EQ(memGetFileContentsFlexMMIO(file.fork(), 0, uint32_t(area.size()), f.get()),
            macerr::resNotFound);
  EXPECT_FALSE(memValidFlexDynArray(f.get()));
  Dyn d;
  EXPECT_EQ(memGetFileContentsMMIO(file.fork(), 0, 3, 5, d.get()), macerr::resNotFound);
  EXPECT_FALSE(memValidDynArray(d.get()));
  file.Close();
  // After Close the handle is 0, and both reading and writing pass the file system's rfNumErr
  // through unchanged.
  EXPECT_EQ(memGetFileContentsFlexMMIO(file.fork(), 0, 1, f.get()), macerr::rfNumErr);
  EXPECT_EQ(memWriteFlexArrayToFileMMIO(file.fork(), f.get(), 0), macerr::rfNumErr);
}

TEST(FlexFile, EmptyArrayWritesNothing) {
  OpenFile file("abc");
  Flex empty;
  ASSERT_EQ(memNewFlexDynArray(empty.get(), 100), 0);
  // An empty array written at offset 1 and appended at the end leaves the file as "abc"; appending
  // an invalid array also returns success and writes nothing.
  EXPECT_EQ(memWriteFlexArrayToFileMMIO(file.fork(), empty.get(), 1), 0);
  EXPECT_EQ(memAppendFlexArrayToFileMMIO(file.fork(), empty.get()), 0);
  Flex invalid;
  EXPECT_EQ(memAppendFlexArrayToFileMMIO(file.fork(), invalid.get()), 0);
  EXPECT_EQ(file.Contents(), "abc");
}

TEST(DynArrayFile, ItemsRoundTripAndRangesPastTheEndAreRefused) {
  Dyn d;
  ASSERT_EQ(memNewDynArray(d.get(), 6, 0), 0);
  for (uint32_t i = 0; i < 100; i++) {
    // Each 6-byte item starts with i and ends with 255 - i, so a shifted or misaligned read shows
    // up in the bytes.
    char item[6] = {char(i), 'i', 't', 'e', 'm', char(255 - i)};
    ASSERT_EQ(memAppendItem(d.get(), item), 0);
  }
  const std::string items(static_cast<const char*>(d->items), 600);
  OpenFile file("12345");
  // 600 item bytes go at offset 5 after "12345", and a second copy is appended, which makes the
  // file 1205 bytes.
  ASSERT_EQ(memWriteToFileContentsMMIO(file.fork(), d.get(), 5), 0);
  ASSERT_EQ(memAppendFileContentsMMIO(file.fork(), d.get()), 0);
  EXPECT_EQ(file.Contents(), "12345" + items + items);

  Dyn back;
  // 605 is where the second copy starts; 100 items of 6 bytes end exactly at byte 1205.
  ASSERT_EQ(memGetFileContentsMMIO(file.fork(), 605, 100, 6, back.get()), 0);
  EXPECT_EQ(back->itemCount, 100u);
  EXPECT_EQ(back->allocatedItems, 100u);
  EXPECT_TRUE(memSameData(back.get(), 600, items.data()));
  // One byte more than the file holds: refused before anything is allocated, record untouched.
  DynArray untouched{1, 2, 3, reinterpret_cast<void*>(4)};
  ScopedAllocationLimit nothing(0);
  // 606 + 600 = 1206 is one byte past the file. 0x10000 × 0x10000 is 2^32 bytes, which does not
  // fit 32 bits. UINT64_MAX + 1 wraps. All three are refused with the limit at 0.
  EXPECT_EQ(memGetFileContentsMMIO(file.fork(), 606, 100, 6, &untouched), memErrRefused);
  EXPECT_EQ(memGetFileContentsMMIO(file.fork(), 0, 0x10000, 0x10000, &untouched), memErrRefused);
  EXPECT_EQ(memGetFileContentsMMIO(file.fork(), UINT64_MAX, 1, 1, &untouched), memErrRefused);
  EXPECT_EQ(untouched.itemSize, 1u);
  EXPECT_EQ(untouched.items, reinterpret_cast<void*>(4));
}

}  // namespace
