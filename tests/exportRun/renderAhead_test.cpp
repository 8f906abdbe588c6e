// Rendering ahead of the plug-in, with a render function that writes "<index>:<width>" so that every
// handed-over file tells which photo and which options it was made for; and the move of a render into
// the path the plug-in gives. Runs under ThreadSanitizer in CI with the export-run tests.
#include "host/renderAhead.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

ImageExportOptions Box(uint32_t side) {
  ImageExportOptions options;
  options.width = options.height = side;
  return options;
}

// Records what was rendered; fails the photos listed in failAt.
struct FakeRenderer {
  std::mutex mutex;
  std::map<int32_t, int> rendersOf;           // index -> how many renders of it
  std::map<int32_t, std::string> failAt;      // index -> error
  std::atomic<int32_t> highestAsked{-1};
  int depth = 2;

  host::RenderAhead::RenderFunction Function() {
    return [this](int32_t index, const std::string& dest, const ImageExportOptions& options,
                  std::string* error) {
      // Never further ahead than `depth` photos beyond the one asked for last.
      EXPECT_LE(index, highestAsked.load() + depth) << "rendered too far ahead";
      std::lock_guard<std::mutex> lock(mutex);
      ++rendersOf[index];
      if (auto it = failAt.find(index); it != failAt.end()) {
        *error = it->second;
        return false;
      }
      return WriteFile(dest, std::to_string(index) + ":" + std::to_string(options.width));
    };
  }
};

host::RenderAhead::Rendered Take(host::RenderAhead& ahead, FakeRenderer& renderer, int32_t index,
                                 const ImageExportOptions& options) {
  renderer.highestAsked = index;
  return ahead.Take(index, options);
}

// The content of a handed-over file, which is then removed as the plug-in would.
std::string Consume(const host::RenderAhead::Rendered& rendered) {
  EXPECT_TRUE(rendered.ok) << rendered.error;
  std::string bytes = ReadFile(rendered.path);
  unlink(rendered.path.c_str());
  return bytes;
}

TEST(RenderAhead, HandsOverEachPredictedPhotoOnceAndRemovesItsFolder) {
  TempDir dir;
  FakeRenderer renderer;
  std::string folder;
  {
    host::RenderAhead ahead(renderer.Function(), nullptr, 6, dir.path());
    folder = ahead.folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.rfind(dir.path() + "/", 0), 0u) << "made beside the destination";
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Consume(Take(ahead, renderer, i, Box(800))), std::to_string(i) + ":800");
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::lock_guard<std::mutex> lock(renderer.mutex);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(renderer.rendersOf[i], 1) << "photo " << i;
  EXPECT_EQ(renderer.rendersOf.size(), 6u);
}

TEST(RenderAhead, ARequestOffThePredictionGetsAFreshRenderAndNothingOfTheOldStays) {
  TempDir dir;
  FakeRenderer renderer;
  std::string folder;
  {
    host::RenderAhead ahead(renderer.Function(), nullptr, 10, dir.path());
    folder = ahead.folder();
    EXPECT_EQ(Consume(Take(ahead, renderer, 0, Box(800))), "0:800");
    // Other options for the predicted index, then another index than predicted.
    EXPECT_EQ(Consume(Take(ahead, renderer, 1, Box(640))), "1:640");
    EXPECT_EQ(Consume(Take(ahead, renderer, 7, Box(640))), "7:640");
    // Skipping one photo (the plug-in passes over a photo without an image) keeps the next one.
    EXPECT_EQ(Consume(Take(ahead, renderer, 9, Box(640))), "9:640");
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << "renders discarded in flight must go too";
}

TEST(RenderAhead, FollowsThePredictedOptionsOfEachPhoto) {
  TempDir dir;
  FakeRenderer renderer;
  // As with the photo's own size as the limit: each photo's box is its own.
  auto own = [](int32_t next, int32_t, const ImageExportOptions& options) {
    ImageExportOptions predicted = options;
    predicted.width = predicted.height = 100 + uint32_t(next);
    return predicted;
  };
  {
    host::RenderAhead ahead(renderer.Function(), own, 4, dir.path());
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(Consume(Take(ahead, renderer, i, Box(100 + uint32_t(i)))), std::to_string(i) + ":" + std::to_string(100 + i));
  }
  std::lock_guard<std::mutex> lock(renderer.mutex);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(renderer.rendersOf[i], 1) << "photo " << i;
}

TEST(RenderAhead, AFailureReachesOnlyTheRequestForItsPhoto) {
  TempDir dir;
  FakeRenderer renderer;
  renderer.failAt[2] = "cannot read image 2";
  std::string folder;
  {
    host::RenderAhead ahead(renderer.Function(), nullptr, 5, dir.path());
    folder = ahead.folder();
    // Photo 2 is rendered (and fails) while 0 and 1 are handed over; they are unaffected.
    EXPECT_EQ(Consume(Take(ahead, renderer, 0, Box(800))), "0:800");
    EXPECT_EQ(Consume(Take(ahead, renderer, 1, Box(800))), "1:800");
    const host::RenderAhead::Rendered failed = Take(ahead, renderer, 2, Box(800));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "cannot read image 2");
    EXPECT_TRUE(failed.path.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(RenderAhead, DiscardDropsEverythingAhead) {
  TempDir dir;
  FakeRenderer renderer;
  std::string folder;
  {
    host::RenderAhead ahead(renderer.Function(), nullptr, 8, dir.path());
    folder = ahead.folder();
    EXPECT_EQ(Consume(Take(ahead, renderer, 0, Box(800))), "0:800");
    ahead.Discard();
    // Renders that were in flight remove their own files; a new request starts afresh.
    EXPECT_EQ(Consume(Take(ahead, renderer, 1, Box(800))), "1:800");
    ahead.Discard();
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(MoveIntoPlace, NeverWritesThroughALinkAndReplacesOnlyOwnStaleFiles) {
  TempDir dir;
  const std::string from = dir.Join("render.jpg");
  const std::string to = dir.Join("TavloUploaderTemp0.jpg");
  const std::string victim = dir.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "precious"));
  ASSERT_TRUE(WriteFile(from, "jpeg"));
  ASSERT_EQ(symlink(victim.c_str(), to.c_str()), 0);
  std::string error;
  EXPECT_FALSE(host::MoveIntoPlace(from, to, &error));
  EXPECT_NE(error.find("refusing"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(to));
  EXPECT_EQ(ReadFile(from), "jpeg") << "the render stays for the caller to remove";

  std::filesystem::remove(to);
  ASSERT_TRUE(WriteFile(to, "stale"));
  ASSERT_TRUE(host::MoveIntoPlace(from, to, &error)) << error;
  EXPECT_EQ(ReadFile(to), "jpeg");
  EXPECT_FALSE(std::filesystem::exists(from));
}

TEST(MoveIntoPlace, CopiesAcrossFileSystems) {
  struct stat shm, tmp;
  TempDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  char pattern[] = "/dev/shm/renderAheadTest.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string from = std::string(pattern) + "/render.jpg";
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4096);
  ASSERT_TRUE(WriteFile(from, big));
  const std::string to = dir.Join("TavloUploaderTemp0.jpg");
  std::string error;
  EXPECT_TRUE(host::MoveIntoPlace(from, to, &error)) << error;
  EXPECT_EQ(ReadFile(to), big);
  EXPECT_FALSE(std::filesystem::exists(from));
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(pattern);
}

}  // namespace
