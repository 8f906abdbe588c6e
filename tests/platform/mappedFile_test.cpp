#include "platform/files/mappedFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Resident memory of this process in bytes (file-backed pages included, as GNU time counts them).
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * size_t(sysconf(_SC_PAGESIZE));
}

TEST(MappedFile, MapsAndRemovesOnlyThisUsersRegularFile) {
  TempDir dir;
  OSErr err = macerr::noErr;
  ASSERT_TRUE(WriteFile(dir.Join("photo.jpg"), "JPEG bytes"));
  auto file = platform::MappedFile::MapOwnFileAndRemove(dir.Join("photo.jpg"), &err);
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->bytes().begin(), file->bytes().end()), "JPEG bytes");
  EXPECT_FALSE(std::filesystem::exists(dir.Join("photo.jpg")));

  ASSERT_TRUE(WriteFile(dir.Join("empty.jpg"), ""));
  auto empty = platform::MappedFile::MapOwnFileAndRemove(dir.Join("empty.jpg"), &err);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());

  // A link planted where the file should be is neither followed nor removed.
  ASSERT_TRUE(WriteFile(dir.Join("secret.txt"), "not yours"));
  std::filesystem::create_symlink(dir.Join("secret.txt"), dir.Join("link.jpg"));
  EXPECT_FALSE(platform::MappedFile::MapOwnFileAndRemove(dir.Join("link.jpg"), &err));
  EXPECT_EQ(err, macerr::permErr);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Join("link.jpg")));
  EXPECT_EQ(ReadFile(dir.Join("secret.txt")), "not yours");
  std::filesystem::create_directory(dir.Join("folder.jpg"));
  EXPECT_FALSE(platform::MappedFile::MapOwnFileAndRemove(dir.Join("folder.jpg"), &err));
  EXPECT_EQ(err, macerr::permErr);
  EXPECT_FALSE(platform::MappedFile::MapOwnFileAndRemove(dir.Join("missing.jpg"), &err));
  EXPECT_EQ(err, macerr::fnfErr);
}

TEST(MappedFile, ConsumedPagesLeaveMemoryAndReadTheSameAgain) {
  TempDir dir;
  std::string content(size_t(48) << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 131) >> 7);
  ASSERT_TRUE(WriteFile(dir.Join("big.jpg"), content));
  OSErr err = macerr::noErr;
  auto file = platform::MappedFile::MapOwnFileAndRemove(dir.Join("big.jpg"), &err);
  ASSERT_TRUE(file);
  const std::span<const uint8_t> bytes = file->bytes();
  ASSERT_EQ(bytes.size(), content.size());

  // Read it through in odd-sized pieces, releasing what was read, as the URL loader does.
  const size_t before = ResidentBytes();
  size_t peak = before;
  uint64_t sum = 0;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(65536 + 214, bytes.size() - at);
    for (size_t k = 0; k < n; k += 512) sum += bytes[at + k];
    platform::ReleaseConsumedBytes(bytes.data() + at, n);
    at += n;
    peak = std::max(peak, ResidentBytes());
  }
  EXPECT_GT(sum, 0u);
  EXPECT_LT(peak - before, size_t(16) << 20) << "the whole file stayed resident";
  // Released pages read back from the (removed) file as they were.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(content.data())));

  // Memory that is not a mapped file is left alone.
  std::string heap(1 << 20, 'x');
  platform::ReleaseConsumedBytes(reinterpret_cast<const uint8_t*>(heap.data()), heap.size());
  EXPECT_EQ(heap, std::string(1 << 20, 'x'));
}

}  // namespace
