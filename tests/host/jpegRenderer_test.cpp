/*
 * Tests the JPEG renderer against real files. MakeJpegWithSize writes sources of a chosen pixel
 * size, and Box builds the options record. Each test calls host::RenderJPEG and checks the
 * output's pixel size with host::ImagePixelSize, its metadata with Exiv2, or its file mode. The
 * tests also check that the destination is never written through a link, that a wrong known size
 * is harmless and that a failed render leaves no file. host::JpegShrinkForBox is checked on its
 * own, against a table of sizes.
 */
#include "host/jpegRenderer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <string>

#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {


// Failure to make the source counts only as a failed expectation, so a test can go on with a path
// that does not exist and fail later in RenderJPEG.
std::string MakeJpegWithSize(const TempDir& dir, const std::string& name, int width, int height) {
  std::string path = dir.Join(name);
  EXPECT_TRUE(tavlo::testing::MakeTestJpeg(path, width, height));
  return path;
}

// The metadata code defaults to 3, which the metadata test shows keeps EXIF and IPTC, while 0
// drops EXIF.
ImageExportOptions Box(uint32_t width, uint32_t height, uint32_t metadata = 3) {
  ImageExportOptions options;
  options.width = width;
  options.height = height;
  options.metadata = metadata;
  return options;
}

class JpegRendererTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(JpegRendererTest, FitsWithinTheBoxKeepingTheAspectAndNeverEnlarges) {
  const std::string big = MakeJpegWithSize(dir_, "big.jpg", 1200, 800);
  const std::string small = MakeJpegWithSize(dir_, "small.jpg", 120, 60);
  // A 1200x800 source in a 600x600 box is limited by its width: 600/1200 = 0.5 gives 600x400. A
  // 0x0 box means the source's own size.
  struct Case {
    std::string source;
    uint32_t boxW, boxH;
    int width, height;
  } cases[] = {
      {big, 600, 600, 600, 400},
      {big, 300, 1000, 300, 200},
      {big, 0, 0, 1200, 800},      // own size
      {big, 1200, 800, 1200, 800},
      {small, 800, 800, 120, 60},  // never enlarged
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string out = dir_.Join("out" + std::to_string(n++) + ".jpg");
    std::string error;
    ASSERT_TRUE(host::RenderJPEG(c.source, out, Box(c.boxW, c.boxH), &error)) << error;
    int w = 0, h = 0;
    ASSERT_TRUE(host::ImagePixelSize(out, &w, &h));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // Every render is created owner-only, with mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(JpegRendererTest, CarriesExifAndIptcForMetadataCode3) {
  const std::string source = MakeJpegWithSize(dir_, "gps.jpg", 400, 300);
  {
    // The scope ends the Exiv2 handle once the GPS reference and title are written, before the
    // renders read the source.
    auto image = Exiv2::ImageFactory::open(source);
    image->readMetadata();
    image->exifData()["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    image->exifData()["Exif.GPSInfo.GPSLatitude"] = "48/1 6/1 0/1";
    image->iptcData()["Iptc.Application2.ObjectName"] = "Title";
    image->writeMetadata();
  }
  std::string error;
  ASSERT_TRUE(host::RenderJPEG(source, dir_.Join("kept.jpg"), Box(200, 200, 3), &error)) << error;
  ASSERT_TRUE(host::RenderJPEG(source, dir_.Join("stripped.jpg"), Box(200, 200, 0), &error)) << error;
  auto kept = Exiv2::ImageFactory::open(dir_.Join("kept.jpg"));
  kept->readMetadata();
  EXPECT_EQ(kept->exifData()["Exif.GPSInfo.GPSLatitudeRef"].toString(), "N");
  EXPECT_EQ(kept->iptcData()["Iptc.Application2.ObjectName"].toString(), "Title");
  auto stripped = Exiv2::ImageFactory::open(dir_.Join("stripped.jpg"));
  stripped->readMetadata();
  // Only the GPS reference is checked as absent from the stripped copy.
  EXPECT_TRUE(stripped->exifData().findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitudeRef")) ==
              stripped->exifData().end());
}

TEST_F(JpegRendererTest, NeverWritesThroughALinkOrAnotherUsersFile) {
  const std::string source = MakeJpegWithSize(dir_, "src.jpg", 64, 64);
  const std::string victim = dir_.Join("victim.txt");
  ASSERT_TRUE(WriteFile(victim, "precious"));
  const std::string dest = dir_.Join("TavloUploaderTemp0.jpg");
  // The destination is a symbolic link to another file. The render must fail with an error
  // containing "refusing", and both the link and its target must stay as they were.
  ASSERT_EQ(symlink(victim.c_str(), dest.c_str()), 0);
  std::string error;
  EXPECT_FALSE(host::RenderJPEG(source, dest, Box(32, 32), &error));
  EXPECT_NE(error.find("refusing"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dest));

  // A stale file of our own is replaced.
  std::filesystem::remove(dest);
  ASSERT_TRUE(WriteFile(dest, "stale"));
  ASSERT_TRUE(host::RenderJPEG(source, dest, Box(32, 32), &error)) << error;
  // The stale file's first bytes "st" must be gone, so the render replaced it.
  EXPECT_NE(ReadFile(dest).substr(0, 2), "st");
}

TEST(JpegShrink, LargestPowerOfTwoThatStillCoversTheBoxInEitherOrientation) {
  // Take 3000x4000 in 1600x1200. As given, 3000/1600 and 4000/1200 need 3.33. Turned, 1200x1600
  // needs 2.5. The smaller factor, 2.5, gives the shrink 2. A zero limit or a zero size gives 1.
  struct Case {
    int width, height;
    uint32_t boxW, boxH;
    int shrink;
  } cases[] = {
      {4000, 3000, 1600, 1600, 2}, {4000, 3000, 1200, 1200, 2}, {4000, 3000, 800, 800, 4},
      {4000, 3000, 640, 640, 4},   {4000, 3000, 400, 400, 8},   {8000, 6000, 200, 200, 8},
      {4000, 3000, 0, 0, 1},       {640, 480, 1600, 1600, 1},   {4000, 3000, 2000, 1500, 2},
      {4000, 3000, 2000, 0, 1},  // no height limit: turned, 3000 wide needs only 1.5
      {3000, 4000, 1600, 1200, 2},  // fits 1200 x 1600 turned: 2.5, not 3.3
      {0, 0, 10, 10, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::JpegShrinkForBox(c.width, c.height, c.boxW, c.boxH), c.shrink)
        << c.width << "x" << c.height << " in " << c.boxW << "x" << c.boxH;
}

TEST_F(JpegRendererTest, AWrongKnownSizeStillGivesTheRightRender) {
  const std::string source = MakeJpegWithSize(dir_, "photo.jpg", 1200, 800);
  // A known size that is too large, too small or zero must not change the result: the 1200x800
  // source still renders at 600x400.
  const host::KnownPixelSize wrong[] = {{4800, 3200}, {100, 60}, {0, 0}};
  int n = 0;
  for (const host::KnownPixelSize& known : wrong) {
    const std::string out = dir_.Join("out" + std::to_string(n++) + ".jpg");
    std::string error;
    ASSERT_TRUE(host::RenderJPEG(source, out, Box(600, 600), &error, known)) << error;
    int w = 0, h = 0;
    ASSERT_TRUE(host::ImagePixelSize(out, &w, &h));
    EXPECT_EQ(w, 600) << known.width;
    EXPECT_EQ(h, 400) << known.width;
  }
}

// Neither unreadable bytes nor a missing file leaves an out.jpg, and each failure sets an error. A
// destination in a directory that does not exist also fails.
TEST_F(JpegRendererTest, UnreadableSourceLeavesNothing) {
  ASSERT_TRUE(WriteFile(dir_.Join("not.jpg"), "not an image"));
  std::string error;
  for (const char* name : {"not.jpg", "missing.jpg"}) {
    EXPECT_FALSE(host::RenderJPEG(dir_.Join(name), dir_.Join("out.jpg"), Box(10, 10), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.Join("out.jpg")));
  }
  EXPECT_FALSE(host::RenderJPEG(MakeJpegWithSize(dir_, "ok.jpg", 8, 8), dir_.Join("no/such/dir.jpg"),
                                Box(10, 10), &error));
}

}  // namespace
