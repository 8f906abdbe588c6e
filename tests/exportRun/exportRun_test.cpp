// The export run against the local photo service over real HTTP, with a scripted export manager, a
// scripted "iPhoto" that answers the two scripts, real JPEGs with GPS written by exiftool, and a real
// library database for positions kept only in the library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <limits>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#include "devservice/localService.h"
#include "host/exportPolling.h"
#include "host/libraryLocation.h"
#include "host/photoLibrary.h"
#include "platform/text/bundle.h"
#include "platform/system/scriptRunner.h"
#include "platform/ui/workspace.h"
#include "plugin/TavloUploaderController.h"
#include "support/localizedStrings.h"
#include "tests/fixtures/taggedJpeg.h"
#include "tests/plugin/pluginTestSupport.h"
#include "tests/testing/recordingWorkspace.h"
#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::Str;
using tavlo::testing::TempDir;

namespace {

constexpr char kPageAllPlaced[] = "https://www.tavlo.com/my/photos/";
constexpr char kPageUnplaced[] = "https://www.tavlo.com/my/photos/unplaced/";

struct FakePhoto {
  std::u16string title;
  std::u16string comment;
  std::vector<std::u16string> keywords;
  std::optional<std::string> imagePath;
  std::string sourcePath;
  ExportImageSize size{3072.0f, 2048.0f};
};

// An export manager over a list of photos; renders by copying a real JPEG into the destination.
class RunManager : public ExportImageProtocol {
 public:
  std::vector<FakePhoto> photos;
  std::string jpeg;             // bytes every render writes
  int failRenderAt = -1;        // index whose render fails
  std::function<void(int32_t)> afterRender;
  std::vector<ImageExportOptions> renderOptions;
  std::vector<std::string> renderPaths;

  int32_t imageCount() override { return int32_t(photos.size()); }
  std::optional<std::vector<int32_t>> albumsOfImageAtIndex(int32_t) override { return std::nullopt; }
  std::u16string albumNameAtIndex(int32_t) override { return u""; }
  std::u16string imageTitleAtIndex(int32_t i) override { return photos.at(size_t(i)).title; }
  std::u16string imageCommentsAtIndex(int32_t i) override { return photos.at(size_t(i)).comment; }
  std::vector<std::u16string> imageKeywordsAtIndex(int32_t i) override {
    return photos.at(size_t(i)).keywords;
  }
  std::optional<std::string> imagePathAtIndex(int32_t i) override {
    return photos.at(size_t(i)).imagePath;
  }
  std::string sourcePathAtIndex(int32_t i) override { return photos.at(size_t(i)).sourcePath; }
  ExportImageSize imageSizeAtIndex(int32_t i) override { return photos.at(size_t(i)).size; }
  bool exportImageAtIndex(int32_t i, const std::string& dest, const ImageExportOptions& options) override {
    renderOptions.push_back(options);
    renderPaths.push_back(dest);
    if (i == failRenderAt) return false;
    unlink(dest.c_str());
    int fd = open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, jpeg.data(), jpeg.size()) == ssize_t(jpeg.size());
    close(fd);
    if (afterRender) afterRender(i);
    return ok;
  }
  void startExport() override {}
  void clickExport() override {}
};

// "iPhoto" answering the two scripts from a table of image paths.
class FakeIPhoto : public platform::ScriptableApplication {
 public:
  platform::ScriptResult HandleScriptRequest(const platform::ScriptRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    platform::ScriptResult result;
    if (request.kind == platform::ScriptRequest::Kind::kPhotoIDForImagePath) {
      auto it = ids.find(request.imagePath);
      if (it == ids.end()) result.error = macerr::errAENoSuchObject;
      else result.text = it->second;
    } else {
      comments[request.photoID] += request.appendedText;
    }
    return result;
  }
  std::map<std::string, std::string> ids;       // image path -> id
  std::map<std::string, std::string> comments;  // id -> appended text

 private:
  std::mutex mutex_;
};

class ExportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libraryDir_.emplace("TAVLO_LIBRARY_DIR", dir_.Join("UserLibrary"));
    devservice::LocalServiceOptions options;
    options.dataDir = dir_.Join("service");
    options.accounts = {{"ann", "pw"}};
    for (int i = 0; i < 10; ++i) std::filesystem::remove(TempFile(i));  // stale files of earlier runs
    // Checked while the upload request is being answered, before the plug-in can go on to the next
    // photo.
    options.received = [this](const std::string& path) {
      if (path.find("post_photo_xml") == std::string::npos) return;
      for (int i = 0; i < 10; ++i)
        if (std::filesystem::exists(TempFile(i))) tempFileAtUpload_ = true;
    };
    service_ = std::make_unique<devservice::LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    apiHost_.emplace("TAVLO_API_HOST", service_->hostAndPort());

    locator_ = std::make_unique<platform::FolderBundleLocator>(std::vector<std::string>{"en"}, false);
    ASSERT_TRUE(locator_->loadBundleAtPath(std::string(TAVLO_SOURCE_DIR) + "/resources"));
    useLocator_.emplace(locator_.get());
    initStringBundle(VSTSTR("com.vistrel.TavloUploader"));

    ASSERT_TRUE(tavlo::testing::MakePlainJPEG(dir_.Join("render.jpg")));  // another process: no libvips here
    manager_.jpeg = ReadFile(dir_.Join("render.jpg"));
    controller_ = std::make_unique<TavloUploaderController>(&manager_);
    TavloUploaderControllerPeer(*controller_).mAccountName.reset(Str("ann"));
    TavloUploaderControllerPeer(*controller_).mAccountPwd.reset(Str("pw"));
    TavloUploaderControllerPeer(*controller_).mPrivacy = 500;
  }

  void TearDown() override {
    controller_.reset();
    service_.reset();
    apiHost_.reset();
    libraryDir_.reset();
  }

  // A photo whose source file carries the given exiftool tags; its image path is known to iPhoto.
  FakePhoto Photo(const std::string& name, const std::vector<std::string>& tags) {
    FakePhoto photo;
    photo.title = u"T " + std::u16string(name.begin(), name.end());
    photo.sourcePath = dir_.Join(name + ".jpg");
    EXPECT_TRUE(tavlo::testing::MakeTaggedJPEG(photo.sourcePath, tags));
    photo.imagePath = photo.sourcePath;
    iphoto_.ids[photo.sourcePath] = std::to_string(iphoto_.ids.size() + 1);
    return photo;
  }

  void Run() {
    platform::ScopedScriptableApplication registration("iPhoto", &iphoto_);
    controller_->performExport("");
  }

  // Uploaded photos, oldest first.
  std::vector<devservice::PhotoRecord> Uploads() {
    auto photos = service_->store()->RecentPhotos(1000);
    std::reverse(photos.begin(), photos.end());
    return photos;
  }

  bool Stopped() {
    std::lock_guard<std::mutex> lock(TavloUploaderControllerPeer(*controller_).mProgressLock);
    return TavloUploaderControllerPeer(*controller_).mProgress.shouldStop && !TavloUploaderControllerPeer(*controller_).mProgress.message;
  }

  static std::string TempFile(int i) { return "/tmp/TavloUploaderTemp" + std::to_string(i) + ".jpg"; }

  TempDir dir_;
  std::optional<tavlo::testing::ScopedEnv> libraryDir_, apiHost_;
  RunManager manager_;
  FakeIPhoto iphoto_;
  platform::RecordingWorkspace workspace_;
  platform::ScopedOverride<platform::Workspace> useWorkspace_{&workspace_};
  std::unique_ptr<platform::FolderBundleLocator> locator_;
  std::optional<platform::ScopedOverride<platform::BundleLocator>> useLocator_;
  std::unique_ptr<devservice::LocalService> service_;
  std::unique_ptr<TavloUploaderController> controller_;
  std::atomic<bool> tempFileAtUpload_{false};
};

TEST_F(ExportRunTest, NoPhotosStopsAndOpensThePlacedPage) {
  Run();
  EXPECT_TRUE(Stopped());
  EXPECT_TRUE(service_->requestLog().empty());
  EXPECT_EQ(workspace_.urls(), std::vector<std::string>{kPageAllPlaced});
}

TEST_F(ExportRunTest, UploadsWithTextsPositionAndWritesTheAddressBack) {
  manager_.photos = {
      Photo("ne", {"-GPSLatitude=48.1", "-GPSLatitudeRef=N", "-GPSLongitude=11.5", "-GPSLongitudeRef=E"}),
      Photo("sw", {"-GPSLatitude=48.1", "-GPSLatitudeRef=S", "-GPSLongitude=11.5", "-GPSLongitudeRef=W"}),
      Photo("noref", {"-GPSLatitude=48.1", "-GPSLongitude=11.5", "-GPSLongitudeRef=E"}),
  };
  manager_.photos[0].title = u"Caf\u00E9 & Bar";
  manager_.photos[0].comment = u"first comment";
  manager_.photos[0].keywords = {u"a", u"b c", u"d"};
  Run();
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].caption, "Caf\xC3\xA9 & Bar");
  EXPECT_EQ(uploads[0].description, "first comment");
  EXPECT_EQ(uploads[0].tags, "a b c d");
  EXPECT_EQ(uploads[0].privacy, 500);
  EXPECT_EQ(uploads[0].album, "");
  struct Expected {
    double lat, lon;
  } positions[] = {{48.1, 11.5}, {-48.1, -11.5}, {-48.1, 11.5}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(uploads[i].latitude, positions[i].lat, 1e-4) << i;
    EXPECT_NEAR(uploads[i].objectLatitude, positions[i].lat, 1e-4) << i;
    EXPECT_NEAR(uploads[i].longitude, positions[i].lon, 1e-4) << i;
    EXPECT_NEAR(uploads[i].objectLongitude, positions[i].lon, 1e-4) << i;
  }
  EXPECT_EQ(uploads[1].tags, "");
  // Each photo's address went into its comment after two carriage returns.
  for (size_t i = 0; i < 3; ++i) {
    const std::string id = std::to_string(i + 1);
    ASSERT_EQ(iphoto_.comments[id].substr(0, 2), "\r\r") << id;
    EXPECT_NE(iphoto_.comments[id].find("/photos/" + std::to_string(uploads[i].id)), std::string::npos);
  }
  // Own size: 3072.0 x 2048.0 goes into the options record; the temporary files are gone.
  ASSERT_EQ(manager_.renderOptions.size(), 3u);
  EXPECT_EQ(manager_.renderOptions[0].width, 3072u);
  EXPECT_EQ(manager_.renderOptions[0].height, 2048u);
  EXPECT_EQ(manager_.renderOptions[0].format, 0x4A504547u);
  EXPECT_EQ(manager_.renderOptions[0].quality, 2u);
  EXPECT_EQ(manager_.renderOptions[0].metadata, 3u);
  EXPECT_EQ(manager_.renderPaths[2], "/tmp/TavloUploaderTemp2.jpg");
  for (const std::string& path : manager_.renderPaths) EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(tempFileAtUpload_.load()) << "the temporary file must be gone before the upload";
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(workspace_.urls(), std::vector<std::string>{kPageAllPlaced});
  // One signature request before every service request.
  auto log = service_->requestLog();
  ASSERT_EQ(log.size(), 6u);
  for (size_t i = 0; i < log.size(); i += 2) EXPECT_NE(log[i].find("get_api_signature"), std::string::npos);
}

TEST_F(ExportRunTest, PositionFromTheLibraryTheEquatorAndSkippedPhotos) {
  // A library whose database holds a position for a file without GPS.
  std::string error;
  auto library = host::PhotoLibrary::Open(dir_.Join("Lib"), true, &error);
  ASSERT_TRUE(library) << error;
  ASSERT_TRUE(host::RecordCurrentLibrary(library->folder(), &error)) << error;
  FakePhoto inLibrary = Photo("dbonly", {});
  host::NewPhoto stored;
  stored.file = inLibrary.sourcePath;
  stored.latitude = -33.868820;
  stored.longitude = 151.209296;
  ASSERT_GT(library->AddPhoto(stored, &error), 0) << error;

  FakePhoto noPath = Photo("nopath", {});
  noPath.imagePath.reset();
  manager_.photos = {inLibrary, noPath,
                     Photo("equator", {"-GPSLatitude=0", "-GPSLatitudeRef=N", "-GPSLongitude=78.45",
                                       "-GPSLongitudeRef=W"})};
  TavloUploaderControllerPeer(*controller_).mSize = 800;
  Run();
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);  // the photo without an image path is skipped
  // Library values go as they are (no sign applied), as six decimals of 32-bit floats.
  EXPECT_DOUBLE_EQ(uploads[0].latitude, -33.868820);
  EXPECT_DOUBLE_EQ(uploads[0].longitude, 151.209290);
  EXPECT_EQ(uploads[1].latitude, 0.0);
  ASSERT_EQ(manager_.renderOptions.size(), 2u);
  EXPECT_EQ(manager_.renderOptions[1].width, 800u);
  EXPECT_EQ(manager_.renderOptions[1].height, 800u);
  EXPECT_EQ(workspace_.urls(), std::vector<std::string>{kPageUnplaced});  // the equator has no position
}

TEST_F(ExportRunTest, AlbumCreatedExistingOrRefused) {
  struct Case {
    const char* name;
    bool createFirst;
    bool refuse;
    std::string expectedAlbum;
  } cases[] = {
      {"new album", false, false, "Ferien"},
      {"existing album (213)", true, false, "Ferien"},
      {"refused album", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Uploads().size();
    manager_.photos = {Photo(std::string("album") + std::to_string(before), {})};
    if (c.createFirst) service_->store()->CreateAlbum("ann", "Ferien");
    if (c.refuse) {
      devservice::FaultRule rule;
      rule.mode = devservice::FaultMode::kHttp500;
      rule.endpoints = devservice::kEndpointCreateAlbum;
      rule.code = 77;
      service_->faults().Arm(rule, 1);
    }
    TavloUploaderControllerPeer(*controller_).mAlbumName.reset(Str("Ferien"));
    Run();
    auto uploads = Uploads();
    ASSERT_EQ(uploads.size(), before + 1);
    EXPECT_EQ(uploads.back().album, c.expectedAlbum);
    if (c.refuse) {
      EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mAlbumName, nullptr);
    }
    TavloUploaderControllerPeer(*controller_).mAlbumName.reset();
  }
}

// Without a size limit each photo's own size goes into the options record: the fraction cut off,
// negative and not-a-number sizes giving 0, 2^32 and above the largest 32-bit value.
TEST_F(ExportRunTest, OwnSizeIsClampedToThePixelRange) {
  const struct {
    float width, height;
    uint32_t expectedWidth, expectedHeight;
  } cases[] = {
      {3072.7f, 0.99f, 3072u, 0u},
      {-1.0f, -0.0f, 0u, 0u},
      {std::nanf(""), 1.0f, 0u, 1u},
      {4294967040.0f, 4294967296.0f, 4294967040u, UINT32_MAX},  // largest float below 2^32; 2^32
      {1e30f, std::numeric_limits<float>::infinity(), UINT32_MAX, UINT32_MAX},
      {-std::numeric_limits<float>::infinity(), 16777217.0f, 0u, 16777216u},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    FakePhoto photo = Photo("clamp" + std::to_string(i), {});
    photo.size = {cases[i].width, cases[i].height};
    manager_.photos.push_back(photo);
  }
  Run();
  ASSERT_EQ(manager_.renderOptions.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(manager_.renderOptions[i].width, cases[i].expectedWidth) << "case " << i;
    EXPECT_EQ(manager_.renderOptions[i].height, cases[i].expectedHeight) << "case " << i;
  }
}

TEST_F(ExportRunTest, RenderFailureOnTheSecondOfFiveEndsTheRun) {
  for (int i = 0; i < 5; ++i) manager_.photos.push_back(Photo("five" + std::to_string(i), {}));
  manager_.failRenderAt = 1;
  Run();
  EXPECT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(manager_.renderOptions.size(), 2u);
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(workspace_.urls().size(), 1u);
}

TEST_F(ExportRunTest, CancelLetsTheCurrentUploadFinish) {
  for (int i = 0; i < 3; ++i) manager_.photos.push_back(Photo("cancel" + std::to_string(i), {}));
  // The first upload is answered slowly; the host cancels while it is under way.
  devservice::FaultRule slow;
  slow.mode = devservice::FaultMode::kSlow;
  slow.endpoints = devservice::kEndpointUpload;
  slow.delayMs = 600;
  service_->faults().Arm(slow, 1);
  std::jthread canceller;  // joined at the end of the test, before the controller goes
  manager_.afterRender = [this, &canceller](int32_t i) {
    if (i == 0) {
      canceller = std::jthread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        controller_->cancelExport();
      });
    }
  };
  controller_->cancelExport();  // a flag left over from an earlier run is cleared at the start
  Run();
  EXPECT_EQ(Uploads().size(), 1u);
  EXPECT_FALSE(iphoto_.comments["1"].empty()) << "the write-back of the current upload finishes";
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(workspace_.urls().size(), 1u);
}

TEST_F(ExportRunTest, CancelDuringAlbumCreationEndsBeforeTheFirstPhoto) {
  manager_.photos = {Photo("albumcancel", {})};
  devservice::FaultRule slow;
  slow.mode = devservice::FaultMode::kSlow;
  slow.endpoints = devservice::kEndpointCreateAlbum;
  slow.delayMs = 500;
  service_->faults().Arm(slow, 1);
  TavloUploaderControllerPeer(*controller_).mAlbumName.reset(Str("Slow"));
  std::thread canceller([this] {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(TavloUploaderControllerPeer(*controller_).mProgressLock);
        if (TavloUploaderControllerPeer(*controller_).mProgress.message == u"Creating Album...") break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    controller_->cancelExport();
  });
  Run();
  canceller.join();
  EXPECT_TRUE(Uploads().empty());
  EXPECT_TRUE(manager_.renderOptions.empty());
  EXPECT_TRUE(Stopped());
  EXPECT_EQ(workspace_.urls().size(), 1u);
}

}  // namespace

namespace {

// The host's own polling loop: its interface thread polls the progress record under the lock while the
// export thread writes it, and cancels from there. Run under ThreadSanitizer in CI.
TEST_F(ExportRunTest, HostPollsProgressAndCancelsFromItsOwnThread) {
  for (int i = 0; i < 4; ++i) manager_.photos.push_back(Photo("poll" + std::to_string(i), {}));
  // Every upload takes at least 150 ms, so the host sees each photo's message however busy it is.
  devservice::FaultRule slow;
  slow.mode = devservice::FaultMode::kSlow;
  slow.endpoints = devservice::kEndpointUpload;
  slow.delayMs = 150;
  service_->faults().SetRunRule(slow);
  platform::ScopedScriptableApplication registration("iPhoto", &iphoto_);
  std::vector<std::u16string> seen;
  host::PollExportRun(
      *controller_,
      [&seen](const host::RunProgress& now) {
        if (!now.message.empty()) seen.push_back(now.message);
      },
      [&seen] { return !seen.empty() && seen.back() == u"Upload Image 2 of 4"; }, 1);
  EXPECT_TRUE(Stopped());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], u"Upload Image 1 of 4");
  EXPECT_EQ(seen[1], u"Upload Image 2 of 4");
  EXPECT_EQ(Uploads().size(), 2u) << "the upload under way when the cancel came still finishes";
}

}  // namespace
