/*
 * Builds a source folder holding three small JPEGs, a broken file and a text file, and imports it
 * into a fresh library with ImportFolder. Two of the JPEGs sit in a subfolder and get IPTC or XMP
 * metadata written by exiftool. The first case checks the counts, each photo's metadata and copied
 * path under Originals, and the one album made per subfolder. It then imports again to check that
 * content already stored is reported as duplicates and that a changed file is stored under a new
 * name. The second case checks that names which are not UTF-8 come out as valid UTF-8 paths and
 * album names.
 */
#include "host/libraryImporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/text/uniString.h"
#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

using tavlo::testing::Exiftool;
using tavlo::testing::MakeTestJpeg;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Each case gets two fresh temporary folders: photos_ is the import source and libraryDir_ holds
// the library. SetUp fills only the source.
class LibraryImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here skips the whole case, because the metadata below is written by the external
    // exiftool program.
    if (!tavlo::testing::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    std::filesystem::create_directories(photos_.Join("Rome"));
    ASSERT_TRUE(MakeTestJpeg(photos_.Join("plain.jpg"), 64, 48));
    ASSERT_TRUE(MakeTestJpeg(photos_.Join("Rome/iptc.JPG"), 80, 60));
    ASSERT_TRUE(MakeTestJpeg(photos_.Join("Rome/xmp.jpeg"), 30, 40));
    // The IPTC photo gets a UTF-8 title, a caption, two keywords and a position. The W longitude
    // reference is why the longitude expected later is -12.5 and not 12.5.
    ASSERT_TRUE(Exiftool({"-charset", "iptc=UTF8", "-IPTC:CodedCharacterSet=UTF8",
                          "-IPTC:ObjectName=Caf\xC3\xA9 & Bar", "-IPTC:Caption-Abstract=Espresso",
                          "-IPTC:Keywords=Z\xC3\xBCrich", "-IPTC:Keywords=night",
                          "-GPSLatitude=41.9", "-GPSLatitudeRef=N", "-GPSLongitude=12.5",
                          "-GPSLongitudeRef=W", photos_.Join("Rome/iptc.JPG")}));
    ASSERT_TRUE(Exiftool({"-XMP-dc:Title=Forum", "-XMP-dc:Description=Ruins", "-XMP-dc:Subject=old",
                          "-XMP-dc:Subject=stone", photos_.Join("Rome/xmp.jpeg")}));
    // broken.jpg has a JPEG suffix but no image data, so it becomes the one skipped file.
    // notes.txt is neither imported nor listed as skipped.
    ASSERT_TRUE(WriteFile(photos_.Join("broken.jpg"), "not a jpeg"));
    ASSERT_TRUE(WriteFile(photos_.Join("notes.txt"), "ignored"));
  }

  TempDir photos_;
  TempDir libraryDir_;
};

TEST_F(LibraryImporterTest, ImportsPhotosWithTheirMetadataAndOneAlbumPerSubFolder) {
  std::string error;
  auto library = host::PhotoLibrary::Open(libraryDir_.path(), true, &error);
  ASSERT_TRUE(library) << error;
  // The expected result is three photos (plain, iptc, xmp), one skip, and one album, because only
  // the Rome subfolder yields an album.
  host::ImportResult result = host::ImportFolder(*library, photos_.path());
  EXPECT_EQ(result.imported, 3);
  ASSERT_EQ(result.skipped.size(), 1u);
  EXPECT_NE(result.skipped[0].find("broken.jpg"), std::string::npos);
  EXPECT_EQ(result.albums, 1);

  auto photos = library->Photos();
  ASSERT_EQ(photos.size(), 3u);
  const host::LibraryPhoto& iptc = photos[0];  // files are imported in path order: Rome/ first
  EXPECT_EQ(iptc.title, "Caf\xC3\xA9 & Bar");
  EXPECT_EQ(iptc.comment, "Espresso");
  EXPECT_EQ(iptc.keywords, (std::vector<std::string>{"Z\xC3\xBCrich", "night"}));
  ASSERT_TRUE(iptc.latitude);
  EXPECT_NEAR(*iptc.latitude, 41.9, 1e-6);
  EXPECT_NEAR(*iptc.longitude, -12.5, 1e-6);
  EXPECT_EQ(iptc.width, 80);
  // The copy under Originals keeps the source's relative path, and the file name keeps its
  // upper-case suffix.
  EXPECT_EQ(iptc.imagePath, library->folder() + "/Originals/Rome/iptc.JPG");
  EXPECT_TRUE(std::filesystem::exists(iptc.imagePath));

  const host::LibraryPhoto& xmp = photos[1];
  EXPECT_EQ(xmp.title, "Forum");
  EXPECT_EQ(xmp.comment, "Ruins");
  EXPECT_EQ(xmp.keywords, (std::vector<std::string>{"old", "stone"}));
  EXPECT_FALSE(xmp.latitude);

  auto albums = library->Albums();
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0].name, "Rome");
  // The album holds exactly the two photos from the Rome subfolder.
  EXPECT_EQ(albums[0].photoKeys.size(), 2u);

  // Importing the same folder again adds nothing twice: every file's content is there already.
  host::ImportResult again = host::ImportFolder(*library, photos_.path());
  EXPECT_EQ(again.imported, 0);
  EXPECT_EQ(again.duplicates.size(), 3u);
  EXPECT_EQ(library->Photos().size(), 3u);
  // A changed file of the same name is new content: it is added under a new name, never overwriting.
  ASSERT_TRUE(MakeTestJpeg(photos_.Join("plain.jpg"), 65, 48));
  host::ImportResult changed = host::ImportFolder(*library, photos_.path());
  EXPECT_EQ(changed.imported, 1);
  EXPECT_EQ(changed.duplicates.size(), 2u);
  EXPECT_EQ(library->Photos().back().imagePath, library->folder() + "/Originals/plain-2.jpg");
  // The import does not make a second Rome album.
  EXPECT_EQ(library->Albums().size(), 1u);
}

TEST_F(LibraryImporterTest, NamesThatAreNotUTF8GetValidUTF8NamesUnderOriginals) {
  const std::string folder = photos_.Join("R\xE9ise");  // Latin-1, not UTF-8
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(MakeTestJpeg(folder + "/caf\xE9.jpg", 20, 10));
  std::string error;
  auto library = host::PhotoLibrary::Open(libraryDir_.path(), true, &error);
  ASSERT_TRUE(library) << error;
  host::ImportResult result = host::ImportFolder(*library, photos_.path());
  // Four photos are imported: the three from SetUp plus the one in the new folder. broken.jpg is
  // still skipped.
  EXPECT_EQ(result.imported, 4);
  bool found = false;
  for (const host::LibraryPhoto& photo : library->Photos()) {
    std::u16string units;
    // Every stored path must decode as UTF-8, not only the path of the renamed file.
    EXPECT_TRUE(platform::unicode::DecodeUTF8(reinterpret_cast<const uint8_t*>(photo.imagePath.data()),
                                              photo.imagePath.size(), &units))
        << photo.imagePath;
    // The expected path holds the UTF-8 form of the Latin-1 folder and file names.
    if (photo.imagePath == library->folder() + "/Originals/R\xC3\xA9ise/caf\xC3\xA9.jpg") found = true;
    EXPECT_TRUE(std::filesystem::exists(photo.imagePath)) << photo.imagePath;
  }
  EXPECT_TRUE(found);
  bool album = false;
  // The album name is converted the same way as the folder in the path.
  for (const auto& a : library->Albums()) album = album || a.name == "R\xC3\xA9ise";
  EXPECT_TRUE(album);
}

}  // namespace
