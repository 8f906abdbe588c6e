/*
 * Checks HandOverOriginal on a 400 by 300 test JPEG made fresh for each case. It copies the
 * original to the destination unchanged only when the photo fits the requested box and the options
 * ask for no rotation or metadata change. Otherwise it returns false and writes nothing. Further
 * cases cover an EXIF orientation that needs turning, a size known in advance to be too large, a
 * file that is not a JPEG, and a destination that is a symbolic link.
 */
#include "host/originalHandover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Builds export options with only width and height set; every other field keeps its default.
ImageExportOptions Box(uint32_t width, uint32_t height) {
  ImageExportOptions options;
  options.width = width;
  options.height = height;
  return options;
}

class OriginalHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tavlo::testing::MakeTestJpeg(photo_, 400, 300)); }
  TempDir dir_;
  const std::string photo_ = dir_.Join("photo.jpg");
  const std::string dest_ = dir_.Join("TavloUploaderTemp0.jpg");
};

TEST_F(OriginalHandoverTest, AFittingJpegIsHandedOverByteForByte) {
  // An 800 by 800 box fits, and so does exactly 400 by 300. A 0 by 0 box is handed over as well.
  for (const ImageExportOptions& box : {Box(800, 800), Box(400, 300), Box(0, 0)}) {
    std::string error;
    ASSERT_TRUE(host::HandOverOriginal(photo_, dest_, box, &error)) << error;
    EXPECT_EQ(ReadFile(dest_), ReadFile(photo_));
    struct stat st;
    ASSERT_EQ(stat(dest_.c_str(), &st), 0);
    // The copy is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The copy is removed so each box starts without a destination file.
    unlink(dest_.c_str());
  }
}

TEST_F(OriginalHandoverTest, WhatNeedsRenderingIsDeclinedAndNothingIsWritten) {
  std::string error;
  ImageExportOptions rotated = Box(800, 800);
  rotated.rotation = 90;
  ImageExportOptions stripped = Box(800, 800);
  stripped.metadata = 0;
  // A 200 by 200 box and a 400 by 299 box are each smaller than the photo on at least one side. A
  // rotation of 90 and metadata set to 0 both need rendering. All four are declined.
  for (const ImageExportOptions& options : {Box(200, 200), Box(400, 299), rotated, stripped})
    EXPECT_FALSE(host::HandOverOriginal(photo_, dest_, options, &error));
  // Known to be larger than the box: declined without a look at the file.
  EXPECT_FALSE(host::HandOverOriginal(dir_.Join("missing.jpg"), dest_, Box(800, 800), &error, {4000, 3000}));
  // Not a JPEG.
  ASSERT_TRUE(WriteFile(dir_.Join("photo.png"), "\x89PNG\r\n\x1a\n"));
  // The file starts with a PNG signature and has a PNG suffix.
  EXPECT_FALSE(host::HandOverOriginal(dir_.Join("photo.png"), dest_, Box(800, 800), &error));
  // None of the declined calls above has created the destination.
  EXPECT_FALSE(std::filesystem::exists(dest_));
}

TEST_F(OriginalHandoverTest, AnOriginalThatMustBeTurnedIsRendered) {
  if (!tavlo::testing::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
  // Writing a non-default EXIF orientation means the photo must be turned, so it is declined even
  // though it fits the box.
  ASSERT_TRUE(tavlo::testing::Exiftool({"-Orientation#=6", photo_}));
  std::string error;
  EXPECT_FALSE(host::HandOverOriginal(photo_, dest_, Box(800, 800), &error));
  EXPECT_FALSE(std::filesystem::exists(dest_));
}

TEST_F(OriginalHandoverTest, NeverCopiesThroughALink) {
  const std::string victim = dir_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "precious"));
  // The destination is a link to another file. The call must fail with an error containing
  // "refusing" and leave the link's target unchanged.
  ASSERT_EQ(symlink(victim.c_str(), dest_.c_str()), 0);
  std::string error;
  EXPECT_FALSE(host::HandOverOriginal(photo_, dest_, Box(800, 800), &error));
  EXPECT_NE(error.find("refusing"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(victim), "precious");
}

}  // namespace
