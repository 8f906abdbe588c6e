#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/fileManager.h"
#include "support/checkSum.h"
#include "support/guardedMapping.h"
#include "tests/testing/childProcess.h"
#include "tests/testing/testing.h"

namespace {

using tavlo::testing::Owned;
using tavlo::testing::RunProgram;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;

constexpr uint64_t kMiB = 1ull << 20;

// Writes `size` bytes in which every MiB carries its own index, so windows read out of order or twice
// change the digest.
bool WriteNumberedFile(const std::string& path, uint64_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  std::vector<uint8_t> block(kMiB);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 131 + 7);
  bool ok = true;
  for (uint64_t at = 0, index = 0; at < size && ok; at += kMiB, ++index) {
    memcpy(block.data(), &index, sizeof index);
    const size_t count = size_t(std::min<uint64_t>(kMiB, size - at));
    ok = fwrite(block.data(), 1, count, file) == count;
  }
  return fclose(file) == 0 && ok;
}

std::string Md5sumOf(const std::string& path) {
  const tavlo::testing::ProgramResult result = RunProgram({"md5sum", path});
  return result.exitCode == 0 ? result.out.substr(0, 32) : "md5sum failed: " + result.err;
}

FSRef RefOf(const std::string& path) {
  FSRef ref;
  EXPECT_EQ(platform::Files().FSPathMakeRef(path, &ref, nullptr), 0) << path;
  return ref;
}

void Count(void* counter) { ++*static_cast<int*>(counter); }

TEST(FileCheckSum, DigestsAndCallbacksMatchMd5sumAcrossWindowSizes) {
  struct Case {
    uint64_t size;
    int callbacks;
  } cases[] = {{0, 0}, {1, 0}, {64 * kMiB, 0}, {64 * kMiB + 1, 1}, {150 * kMiB, 2}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.Join("data.bin");
    ASSERT_TRUE(WriteNumberedFile(path, c.size));
    Checksum sum;
    int calls = 0;
    ASSERT_EQ(csGetCheckSum(RefOf(path), &sum, Count, &calls), 0) << c.size;
    Owned text(csMakeStringFromChecksum(sum));
    EXPECT_EQ(UTF8(text), Md5sumOf(path)) << c.size;
    EXPECT_EQ(calls, c.callbacks) << c.size;
    // Without a callback the digest is the same.
    Checksum again;
    ASSERT_EQ(csGetCheckSum(RefOf(path), &again, nullptr, nullptr), 0);
    EXPECT_TRUE(csIsSameChecksum(sum, again));
  }
}

// Cuts the file named by the argument to 1 MiB the first time it is called.
void Truncate(void* path) { truncate(static_cast<const std::string*>(path)->c_str(), off_t(kMiB)); }

TEST(FileCheckSum, FileCutBetweenWindowsGivesAStatus) {
  TempDir dir;
  std::string path = dir.Join("shrinking.bin");
  ASSERT_TRUE(WriteNumberedFile(path, 150 * kMiB));
  Checksum sum;
  EXPECT_EQ(csGetCheckSum(RefOf(path), &sum, Truncate, &path), kCsFileShrank);
}

// The consumer cuts the file while it reads the mapped window, then touches a page past the new end:
// the guard turns the bus error into a status, and the thread goes on normally afterwards.
struct CutWhileReading {
  int fd;
  int touched = 0;
};
void CutAndTouch(void* context, const uint8_t* bytes, size_t count) {
  auto* cut = static_cast<CutWhileReading*>(context);
  ASSERT_EQ(ftruncate(cut->fd, 4096), 0);
  const volatile uint8_t* page = bytes;
  cut->touched += page[0];
  cut->touched += page[count - 1];  // past the end now: SIGBUS
  cut->touched = -1000;             // never reached
}
void Sum(void* context, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) *static_cast<uint64_t*>(context) += bytes[i];
}

TEST(FileCheckSum, FileCutWhileAWindowIsReadGivesAStatus) {
  TempDir dir;
  const std::string path = dir.Join("cut.bin");
  ASSERT_TRUE(WriteNumberedFile(path, 3 * 4096));
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(ftruncate(fd, 3 * 4096), 0);
    CutWhileReading cut{fd};
    int sysError = 0;
    EXPECT_EQ(MapWindowAndConsume(fd, 0, 3 * 4096, CutAndTouch, &cut, &sysError),
              kMappedWindowShrank);
    EXPECT_NE(cut.touched, -1000);
  }
  // A whole window afterwards reads normally.
  uint64_t total = 0;
  int sysError = 0;
  EXPECT_EQ(MapWindowAndConsume(fd, 0, 4096, Sum, &total, &sysError), kMappedWindowOK);
  EXPECT_GT(total, 0u);
  close(fd);
}

TEST(FileCheckSumDeathTest, BusErrorsOutsideAGuardedWindowStillEndTheProcess) {
  TempDir dir;
  const std::string path = dir.Join("foreign.bin");
  ASSERT_TRUE(WriteNumberedFile(path, 4096));
  EXPECT_DEATH(
      {
        const int fd = open(path.c_str(), O_RDWR);
        uint64_t total = 0;
        int sysError = 0;
        MapWindowAndConsume(fd, 0, 4096, Sum, &total, &sysError);  // installs the guard handler
        auto* mapped = static_cast<volatile uint8_t*>(
            mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, fd, 0));
        fprintf(stderr, "%d\n", mapped[4096]);  // past the end of the file, unguarded
      },
      "");
}

// Reports a path of its choosing for every reference, and a fixed size.
class RedirectedFiles : public platform::FileManagerWrapper {
 public:
  RedirectedFiles(std::string path, uint64_t size)
      : FileManagerWrapper(&platform::FileManager::Default()), path_(std::move(path)), size_(size) {}
  OSErr FSRefMakePath(const FSRef&, std::string* path) override {
    *path = path_;
    return 0;
  }
  using FileManagerWrapper::FSGetCatalogInfo;
  OSErr FSGetCatalogInfo(const FSRef&, uint32_t, FSCatalogInfo* info, HFSUniStr255*, FSSpec*,
                         FSRef*) override {
    *info = FSCatalogInfo{};
    info->dataLogicalSize = size_;
    return 0;
  }

 private:
  std::string path_;
  uint64_t size_;
};

TEST(FileCheckSum, FailureStatuses) {
  TempDir dir;
  const std::string path = dir.Join("gone.bin");
  ASSERT_TRUE(WriteNumberedFile(path, 10));
  const FSRef ref = RefOf(path);
  Checksum sum;
  EXPECT_EQ(csGetCheckSum(ref, nullptr, nullptr, nullptr), macerr::paramErr);
  {
    RedirectedFiles files("/nonexistent/file", 10);
    platform::ScopedOverride<platform::FileManager> use(&files);
    EXPECT_EQ(csGetCheckSum(ref, &sum, nullptr, nullptr), kCsOpenFailed);
  }
  {
    RedirectedFiles files("/dev/null", 4096);  // opens, but cannot be mapped
    platform::ScopedOverride<platform::FileManager> use(&files);
    EXPECT_EQ(csGetCheckSum(ref, &sum, nullptr, nullptr), kCsMapFailed);
  }
  {
    RedirectedFiles files(path, 4096);  // the file is shorter than its reported size
    platform::ScopedOverride<platform::FileManager> use(&files);
    EXPECT_EQ(csGetCheckSum(ref, &sum, nullptr, nullptr), kCsFileShrank);
  }
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(csGetCheckSum(ref, &sum, nullptr, nullptr), macerr::fnfErr);
}

}  // namespace
