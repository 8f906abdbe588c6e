// The host answers the plug-in's two scripts through the real script runner, and the plug-in's
// database reader finds the library the host recorded.
#include "host/libraryScripting.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/libraryExportManager.h"
#include "host/libraryLocation.h"
#include "iphoto/iPhotoDBAccess.h"
#include "iphoto/iPhotoScripts.h"
#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;

namespace {

// The fixture makes a library and adds one photo with the comment "first". The photo's file name
// holds double quotes and a backslash, which are the characters a script string has to escape.
// key_ is that photo's key.
class LibraryScriptingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library_ = host::PhotoLibrary::Open(dir_.Join("Library"), true, &error);
    ASSERT_TRUE(library_) << error;
    path_ = library_->folder() + "/Originals/say \"cheese\" \\ back.jpg";
    ASSERT_TRUE(tavlo::testing::MakeTestJpeg(path_, 40, 30));
    host::NewPhoto photo;
    photo.file = path_;
    photo.comment = "first";
    photo.width = 40;
    photo.height = 30;
    key_ = library_->AddPhoto(photo, &error);
    ASSERT_GT(key_, 0) << error;
  }

  TempDir dir_;
  std::unique_ptr<host::PhotoLibrary> library_;
  std::string path_;
  int64_t key_ = 0;
};

TEST_F(LibraryScriptingTest, AnswersBothScriptsForAPathWithQuotesAndBackslashes) {
  host::LibraryScripting scripting(*library_);
  // The object is registered under the host's application name while registration lives, so the
  // plug-in's script functions reach it.
  platform::ScopedScriptableApplication registration(host::LibraryScripting::kApplicationName, &scripting);
  ASSERT_TRUE(registration.registered());

  Owned id(iPhotoCopyImageIDFromPath(Owned(Str(path_)).get()));
  // The image ID comes back as the photo key written in decimal.
  ASSERT_EQ(UTF8(id), std::to_string(key_));
  iPhotoAddCommentToItem(Owned(Str("http://x/p/1")).get(), id);
  iPhotoAddCommentToItem(Owned(Str("http://x/p/\"2\"")).get(), id);
  // Each added address is joined to the existing comment by two carriage returns. The quotes in
  // the second address come through unchanged.
  EXPECT_EQ(library_->Photo(key_)->comment, "first\r\rhttp://x/p/1\r\rhttp://x/p/\"2\"");

  // A path that no photo has gives no ID.
  EXPECT_EQ(iPhotoCopyImageIDFromPath(Owned(Str("/no/such/photo.jpg")).get()), nullptr);
}

TEST_F(LibraryScriptingTest, TheReaderFindsTheRecordedLibrary) {
  std::string error;
  // Once the library folder is recorded, the plug-in's reader can open its database and map the
  // key back to the same file path.
  ASSERT_TRUE(host::RecordCurrentLibrary(library_->folder(), &error)) << error;
  EXPECT_EQ(host::CurrentLibraryFolder(), library_->folder());
  iPhotoDBAccess reader;
  ASSERT_EQ(reader.findAndOpeniPhotoDatabase(), 0);
  FSRef ref;
  EXPECT_EQ(reader.iPhotoFindFSRefForPhotoKey(uint64_t(key_), &ref), 0);
  EXPECT_EQ(ref.path, path_);
  reader.closeiPhotoDatabase();
}

TEST_F(LibraryScriptingTest, ExportManagerServesTheSelection) {
  std::string error;
  int64_t album = library_->AddAlbum("Ferien", &error);
  ASSERT_TRUE(library_->AddPhotoToAlbum(album, key_, &error));
  // The selection holds the real key and key_ + 1000, which is no photo. Index 0 is the real
  // photo.
  host::LibraryExportManager manager(*library_, {key_, key_ + 1000}, {});
  EXPECT_EQ(manager.imageCount(), 2);
  EXPECT_EQ(manager.albumsOfImageAtIndex(0), std::vector<int32_t>{int32_t(album)});
  // albumNameAtIndex is given the album key here, not a selection index.
  EXPECT_EQ(manager.albumNameAtIndex(int32_t(album)), u"Ferien");
  EXPECT_EQ(manager.imageCommentsAtIndex(0), u"first");
  EXPECT_EQ(manager.imagePathAtIndex(0), path_);
  EXPECT_FALSE(manager.imagePathAtIndex(1));  // a key that is no photo: no image path
  EXPECT_EQ(manager.imageSizeAtIndex(0).width, 40.0f);

  ImageExportOptions options;
  options.width = options.height = 20;
  const std::string out = dir_.Join("TavloUploaderTemp0.jpg");
  // Exporting index 0 into a 20 by 20 box writes the file. Index 1 has no image, so its export
  // fails and becomes the only entry in renderFailures.
  EXPECT_TRUE(manager.exportImageAtIndex(0, out, options));
  EXPECT_TRUE(std::filesystem::exists(out));
  EXPECT_FALSE(manager.exportImageAtIndex(1, dir_.Join("x.jpg"), options));
  ASSERT_EQ(manager.renderFailures().size(), 1u);
}

}  // namespace
