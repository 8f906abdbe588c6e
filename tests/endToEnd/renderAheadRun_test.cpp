// The export run with the host's real export manager rendering ahead: a library of photos of distinct
// solid colours, the plug-in's controller uploading them to the local service over 127.0.0.1, and the
// service's stored files read back by the `vips` tool. Checks that every upload is the photo of its
// index (title and pixels), that no upload starts before the plug-in asked for its photo, and that a
// cancel or a failed render leaves no file behind in the temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>

#include "devservice/localService.h"
#include "host/libraryExportManager.h"
#include "host/libraryScripting.h"
#include "host/photoLibrary.h"
#include "platform/system/scriptRunner.h"
#include "platform/system/systemInfo.h"
#include "plugin/TavloUploaderController.h"
#include "platform/ui/workspace.h"
#include "tests/plugin/pluginTestSupport.h"
#include "tests/testing/recordingWorkspace.h"
#include "tests/testing/testing.h"

using tavlo::testing::Str;
using tavlo::testing::TempDir;

namespace {

struct Colour {
  int r, g, b;
};
constexpr Colour kColours[] = {{200, 30, 40}, {30, 190, 60}, {40, 50, 210}, {220, 200, 30}, {20, 200, 210}};
constexpr int kPhotos = 5;

// Writes a width x height JPEG of one colour with the `vips` tool.
bool MakeSolidJpeg(const std::string& dir, const std::string& path, Colour c, int width, int height) {
  const std::string black = dir + "/black.v", tinted = dir + "/tinted.v";
  const std::string w = std::to_string(width), h = std::to_string(height);
  const std::string offsets = std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
  const char* makeBlack[] = {"vips", "black", black.c_str(), w.c_str(), h.c_str(), "--bands", "3", nullptr};
  const char* tint[] = {"vips", "linear", black.c_str(), tinted.c_str(), "1 1 1", offsets.c_str(), nullptr};
  const char* save[] = {"vips", "cast", tinted.c_str(), path.c_str(), "uchar", nullptr};
  std::string out;
  return platform::RunAndCapture(makeBlack, &out) && platform::RunAndCapture(tint, &out) &&
         platform::RunAndCapture(save, &out);
}

// The pixel at (x, y) of an image file, read by the `vips` tool.
Colour PixelOf(const std::string& path, int x, int y) {
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  const char* argv[] = {"vips", "getpoint", path.c_str(), xs.c_str(), ys.c_str(), nullptr};
  std::string out;
  Colour c{-1, -1, -1};
  if (platform::RunAndCapture(argv, &out)) std::istringstream(out) >> c.r >> c.g >> c.b;
  return c;
}

// Names in /tmp that the run may leave: its temporary files and render-ahead folders.
std::set<std::string> RunLeftoversInTmp() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("TavloUploaderTemp", 0) == 0 || name.rfind("TavloRenderAhead-", 0) == 0) names.insert(name);
  }
  return names;
}

// The host's export manager as the plug-in sees it, noting for each request of a photo how many
// uploads the service had received by then, and cancelling after a chosen photo.
class WatchedManager : public ExportImageProtocol {
 public:
  WatchedManager(host::LibraryExportManager& inner, devservice::LocalService& service)
      : inner_(inner), service_(service) {}

  int32_t imageCount() override { return inner_.imageCount(); }
  std::optional<std::vector<int32_t>> albumsOfImageAtIndex(int32_t i) override { return inner_.albumsOfImageAtIndex(i); }
  std::u16string albumNameAtIndex(int32_t n) override { return inner_.albumNameAtIndex(n); }
  std::u16string imageTitleAtIndex(int32_t i) override { return inner_.imageTitleAtIndex(i); }
  std::u16string imageCommentsAtIndex(int32_t i) override { return inner_.imageCommentsAtIndex(i); }
  std::vector<std::u16string> imageKeywordsAtIndex(int32_t i) override { return inner_.imageKeywordsAtIndex(i); }
  std::optional<std::string> imagePathAtIndex(int32_t i) override { return inner_.imagePathAtIndex(i); }
  std::string sourcePathAtIndex(int32_t i) override { return inner_.sourcePathAtIndex(i); }
  ExportImageSize imageSizeAtIndex(int32_t i) override { return inner_.imageSizeAtIndex(i); }
  bool exportImageAtIndex(int32_t i, const std::string& dest, const ImageExportOptions& options) override {
    int uploads = 0;
    for (const std::string& path : service_.requestLog())
      if (path.find("post_photo_xml") != std::string::npos) ++uploads;
    uploadsWhenAsked.push_back(uploads);
    failuresWhenAsked.push_back(inner_.renderFailures().size());
    const bool ok = inner_.exportImageAtIndex(i, dest, options);
    if (i == cancelAfter && controller) controller->cancelExport();
    return ok;
  }
  void startExport() override {}
  void clickExport() override {}

  std::vector<int> uploadsWhenAsked;      // per request, in order
  std::vector<size_t> failuresWhenAsked;  // render failures reported before each request
  int32_t cancelAfter = -1;
  TavloUploaderController* controller = nullptr;

 private:
  host::LibraryExportManager& inner_;
  devservice::LocalService& service_;
};

class RenderAheadRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libraryDir_.emplace("TAVLO_LIBRARY_DIR", dir_.Join("UserLibrary"));
    devservice::LocalServiceOptions options;
    options.dataDir = dir_.Join("service");
    options.accounts = {{"ann", "pw"}};
    service_ = std::make_unique<devservice::LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    apiHost_.emplace("TAVLO_API_HOST", service_->hostAndPort());

    library_ = host::PhotoLibrary::Open(dir_.Join("Lib"), true, &error);
    ASSERT_TRUE(library_) << error;
    for (int i = 0; i < kPhotos; ++i) {
      host::NewPhoto photo;
      photo.file = dir_.Join("photo" + std::to_string(i) + ".jpg");
      ASSERT_TRUE(MakeSolidJpeg(dir_.path(), photo.file, kColours[i], 1200, 900));
      photo.title = "Photo " + std::to_string(i);
      photo.width = 1200;
      photo.height = 900;
      const int64_t key = library_->AddPhoto(photo, &error);
      ASSERT_NE(key, 0) << error;
      keys_.push_back(key);
    }
    before_ = RunLeftoversInTmp();
  }

  // Exports the library's photos at size limit 800 through the plug-in's controller.
  void Run() {
    manager_ = std::make_unique<host::LibraryExportManager>(*library_, keys_, host::ExportDialogHooks{});
    watched_ = std::make_unique<WatchedManager>(*manager_, *service_);
    TavloUploaderController controller(watched_.get());
    watched_->controller = &controller;
    watched_->cancelAfter = cancelAfter_;
    TavloUploaderControllerPeer(controller).mAccountName.reset(Str("ann"));
    TavloUploaderControllerPeer(controller).mAccountPwd.reset(Str("pw"));
    TavloUploaderControllerPeer(controller).mSize = 800;
    host::LibraryScripting scripting(*library_);
    platform::ScopedScriptableApplication registration(host::LibraryScripting::kApplicationName, &scripting);
    controller.performExport("");
    watched_->controller = nullptr;
  }

  // Uploads oldest first.
  std::vector<devservice::PhotoRecord> Uploads() {
    auto photos = service_->store()->RecentPhotos(1000);
    std::reverse(photos.begin(), photos.end());
    return photos;
  }

  std::set<std::string> NewLeftovers() {
    std::set<std::string> now = RunLeftoversInTmp(), added;
    for (const std::string& name : now)
      if (!before_.count(name)) added.insert(name);
    return added;
  }

  TempDir dir_;
  std::optional<tavlo::testing::ScopedEnv> libraryDir_, apiHost_;
  platform::RecordingWorkspace workspace_;  // the final page is not opened
  platform::ScopedOverride<platform::Workspace> useWorkspace_{&workspace_};
  std::unique_ptr<devservice::LocalService> service_;
  std::unique_ptr<host::PhotoLibrary> library_;
  std::vector<int64_t> keys_;
  std::set<std::string> before_;
  int32_t cancelAfter_ = -1;
  std::unique_ptr<host::LibraryExportManager> manager_;
  std::unique_ptr<WatchedManager> watched_;
};

TEST_F(RenderAheadRunTest, EveryUploadIsThePhotoOfItsIndexAndStartsOnlyAfterItWasAskedFor) {
  Run();
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), size_t(kPhotos));
  for (int i = 0; i < kPhotos; ++i) {
    EXPECT_EQ(uploads[size_t(i)].caption, "Photo " + std::to_string(i));
    const Colour got = PixelOf(service_->store()->PhotoPath(uploads[size_t(i)].id).string(), 100, 100);
    EXPECT_NEAR(got.r, kColours[i].r, 6) << "photo " << i;
    EXPECT_NEAR(got.g, kColours[i].g, 6) << "photo " << i;
    EXPECT_NEAR(got.b, kColours[i].b, 6) << "photo " << i;
    // The photo's address went back into its own comment.
    EXPECT_NE(library_->Photo(keys_[size_t(i)])->comment.find("/photos/" + std::to_string(uploads[size_t(i)].id)),
              std::string::npos);
  }
  // When photo i was asked for, exactly the photos before it had been uploaded.
  ASSERT_EQ(watched_->uploadsWhenAsked.size(), size_t(kPhotos));
  for (int i = 0; i < kPhotos; ++i) EXPECT_EQ(watched_->uploadsWhenAsked[size_t(i)], i);
  manager_.reset();
  EXPECT_TRUE(NewLeftovers().empty());
}

TEST_F(RenderAheadRunTest, ACancelLeavesNoRenderedFileBehind) {
  cancelAfter_ = 1;  // photos 2 and 3 are rendered ahead meanwhile
  Run();
  EXPECT_EQ(Uploads().size(), 2u);
  manager_->DiscardRenderedAhead();  // what the session does when the run has ended
  EXPECT_TRUE(NewLeftovers().empty());
  EXPECT_TRUE(manager_->renderFailures().empty());
}

TEST_F(RenderAheadRunTest, AFailedRenderIsToldWhenItsPhotoIsAskedForAndLeavesNoFile) {
  ASSERT_TRUE(tavlo::testing::WriteFile(library_->Photo(keys_[2])->imagePath, "not a picture"));
  Run();
  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].caption, "Photo 1");
  // Photo 2 was rendered ahead (and failed) before it was asked for; the failure was told then.
  ASSERT_EQ(watched_->failuresWhenAsked.size(), 3u);
  EXPECT_EQ(watched_->failuresWhenAsked[2], 0u);
  const auto failures = manager_->renderFailures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "photo " + std::to_string(keys_[2]) + ": cannot read image " +
                             library_->Photo(keys_[2])->imagePath);
  manager_.reset();
  EXPECT_TRUE(NewLeftovers().empty());
}

}  // namespace
