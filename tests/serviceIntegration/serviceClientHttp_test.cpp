// The service client against the local service over real HTTP on 127.0.0.1: uploads with and without
// an album, albums, refused logins, the signature before every request, and every injected fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devservice/localService.h"
#include "devservice/serviceAnswers.h"
#include "platform/net/urlLoader.h"
#include "service/tavloServiceClient.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

using devservice::FaultMode;
using devservice::FaultRule;
using std::chrono::steady_clock;

constexpr char kSignature[] = "/api/get_api_signature.php";
constexpr char kUpload[] = "/api/post_photo_xml.php";
constexpr char kCreate[] = "/api/create_album_xml.php";
constexpr char kList[] = "/api/get_albums_xml.php";

std::vector<uint8_t> PhotoBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 131) ^ (i >> 7));
  if (size >= 4) {
    bytes[0] = 0xFF, bytes[1] = 0xD8, bytes[size - 2] = 0xFF, bytes[size - 1] = 0xD9;
  }
  return bytes;
}

class ServiceClientHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devservice::LocalServiceOptions options;
    options.dataDir = dir_.Join("service");
    options.accounts = {{"tavlo user", "p\xC3\xA4ss word"}};
    service_ = std::make_unique<devservice::LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    savedTimeouts_ = TavloDefaultTimeouts();
    TavloSetDefaultTimeouts({1, 1});  // keeps the slow faults short
  }
  void TearDown() override {
    TavloSetDefaultTimeouts(savedTimeouts_);
    service_->Stop();
  }

  TavloServiceClient Client(VSTString password = nullptr) {
    TavloAccount account;
    account.accountName = account_;
    account.password = password ? password : password_.get();
    account.privacy = 800;
    return TavloServiceClient(account, service_->hostAndPort());
  }

  TavloAnswer Upload(const TavloServiceClient& client, const std::vector<uint8_t>& photo,
                     VSTString album = nullptr) {
    Owned name(Str("Sunset & Sea")), description(Str("Evening at the beach")), keywords(Str("sea sun"));
    return client.uploadPhotoToTavloSync(photo, name, description, keywords, -33.868820f, 151.209296f,
                                         album);
  }

  tavlo::testing::TempDir dir_;
  std::unique_ptr<devservice::LocalService> service_;
  TavloTimeouts savedTimeouts_;
  Owned account_{Str("tavlo user")};
  Owned password_{Str("p\xC3\xA4ss word")};
};

TEST_F(ServiceClientHttpTest, UploadsAPhotoAndGetsTheAddressOfItsPage) {
  const std::vector<uint8_t> photo = PhotoBytes(200 * 1024);
  const TavloAnswer answer = Upload(Client(), photo);
  ASSERT_TRUE(answer);
  EXPECT_EQ(processTavloResult(TavloAnswerBytes(answer)), 0) << *answer;
  Owned url(getTavloResultURL(TavloAnswerBytes(answer)));
  ASSERT_NE(url.get(), nullptr);

  const auto page = platform::UrlLoader::Default().Get(UTF8(url), 5);
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("Sunset &amp; Sea"), std::string::npos);
  const auto image = platform::UrlLoader::Default().Get(UTF8(url) + "/image.jpg", 5);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, std::string(photo.begin(), photo.end()));

  const auto stored = service_->store()->RecentPhotos(1);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].caption, "Sunset & Sea");
  EXPECT_EQ(stored[0].fileName, "Sunset & Sea");  // the file name travels unescaped
  EXPECT_EQ(stored[0].tags, "sea sun");
  EXPECT_EQ(stored[0].privacy, 800);
  EXPECT_EQ(stored[0].album, "");
  EXPECT_DOUBLE_EQ(stored[0].latitude, -33.86882);
  EXPECT_DOUBLE_EQ(stored[0].objectLatitude, stored[0].latitude);
  EXPECT_DOUBLE_EQ(stored[0].longitude, 151.20929);
  EXPECT_DOUBLE_EQ(stored[0].objectLongitude, stored[0].longitude);
  EXPECT_EQ(service_->requestLog(), (std::vector<std::string>{kSignature, kUpload}));
}

TEST_F(ServiceClientHttpTest, CreatesAnAlbumOnceListsItAndUploadsIntoIt) {
  Owned album(Str("Ferien 2024 & mehr"));
  EXPECT_EQ(Client().createAlbumInTavloSync(album), 0);
  EXPECT_EQ(Client().createAlbumInTavloSync(album), kTavloResultAlbumExists);
  Owned other(Str("\xC3\x9C" "bersee"));
  EXPECT_EQ(Client().createAlbumInTavloSync(other), 0);

  auto list = Client().getAlbumNamesInTavloSync();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(UTF8((*list)[0]), "Ferien 2024 & mehr");  // comes back as it was created
  EXPECT_EQ(UTF8((*list)[1]), "\xC3\x9C" "bersee");

  const TavloAnswer answer = Upload(Client(), PhotoBytes(1000), album);
  EXPECT_EQ(processTavloResult(TavloAnswerBytes(answer)), 0);
  const auto stored = service_->store()->RecentPhotos(1);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].album, "Ferien 2024 & mehr");
}

TEST_F(ServiceClientHttpTest, AWrongPasswordIsRefusedWithAnErrorNumber) {
  Owned wrong(Str("pass word"));
  const TavloServiceClient client = Client(wrong);
  const int32_t code = processTavloResult(TavloAnswerBytes(Upload(client, PhotoBytes(100))));
  EXPECT_EQ(code, devservice::kErrorBadToken);
  Owned album(Str("x"));
  EXPECT_EQ(client.createAlbumInTavloSync(album), devservice::kErrorBadToken);
  EXPECT_EQ(client.getAlbumNamesInTavloSync(), nullptr);
  EXPECT_TRUE(service_->store()->RecentPhotos(1).empty());
}

TEST_F(ServiceClientHttpTest, EveryRequestFollowsAFreshSignatureOfItsOwn) {
  Owned album(Str("Trip"));
  const TavloServiceClient client = Client();
  ASSERT_EQ(client.createAlbumInTavloSync(album), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(processTavloResult(TavloAnswerBytes(Upload(client, PhotoBytes(10), album))), 0);
  ASSERT_NE(client.getAlbumNamesInTavloSync(), nullptr);
  EXPECT_EQ(service_->requestLog(),
            (std::vector<std::string>{kSignature, kCreate, kSignature, kUpload, kSignature, kUpload,
                                      kSignature, kUpload, kSignature, kList}));
}

TEST_F(ServiceClientHttpTest, ALargeUploadArrivesIntact) {
  const std::vector<uint8_t> photo = PhotoBytes(12 << 20);
  const TavloAnswer answer = Upload(Client(), photo);
  ASSERT_EQ(processTavloResult(TavloAnswerBytes(answer)), 0);
  const auto stored = service_->store()->RecentPhotos(1);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(tavlo::testing::ReadFile(service_->store()->PhotoPath(stored[0].id).string()),
            std::string(photo.begin(), photo.end()));
}

TEST_F(ServiceClientHttpTest, AnUploadWhoseConnectionIsClosedIsNotSentAgain) {
  service_->faults().Arm({FaultMode::kClose, devservice::kEndpointUpload, 0, 0}, 1);
  const TavloAnswer answer = Upload(Client(), PhotoBytes(300000));
  EXPECT_FALSE(answer);
  EXPECT_EQ(processTavloResult(TavloAnswerBytes(answer)), kTavloResultNoAnswer);
  EXPECT_EQ(service_->requestLog(), (std::vector<std::string>{kSignature, kUpload}));
  EXPECT_TRUE(service_->store()->RecentPhotos(1).empty());
}

TEST_F(ServiceClientHttpTest, TheEnvironmentPointsTheClientAtTheService) {
  TavloAccount account;
  account.accountName = account_;
  account.password = password_;
  const TavloServiceClient client = [&] {
    tavlo::testing::ScopedEnv apiHost("TAVLO_API_HOST", service_->hostAndPort());
    return TavloServiceClient(account);
  }();
  EXPECT_NE(client.getAlbumNamesInTavloSync(), nullptr);
}

// What each call gives when the service plays a fault on it.
struct FaultCase {
  const char* name;
  uint32_t endpoint;
  FaultMode mode;
  int32_t uploadCode;   // processTavloResult of the upload answer
  bool uploadUrl;       // whether the upload answer yields a photo address
  int32_t createCode;   // createAlbumInTavloSync
  int listResult;       // getAlbumNamesInTavloSync: -1 null, else the number of names
};

TEST_F(ServiceClientHttpTest, InjectedFaultsGiveTheDefinedResultsWithinTheTimeout) {
  const FaultCase cases[] = {
      {"call closed", devservice::kEndpointCalls, FaultMode::kClose, 100, false, 100, -1},
      {"call slow", devservice::kEndpointCalls, FaultMode::kSlow, 100, false, 100, -1},
      {"call HTTP 500", devservice::kEndpointCalls, FaultMode::kHttp500, 777, false, 777, -1},
      {"call truncated", devservice::kEndpointCalls, FaultMode::kTruncated, 100, false, 100, -1},
      // An error answer that is not UTF-8 is read as Mac OS Roman: its error counts.
      {"call not UTF-8", devservice::kEndpointCalls, FaultMode::kNotUTF8, 777, true, 777, -1},
      // A failed signature request leaves an empty signature, which the service refuses.
      {"signature closed", devservice::kEndpointSignature, FaultMode::kClose, 204, false, 204, -1},
      {"signature slow", devservice::kEndpointSignature, FaultMode::kSlow, 204, false, 204, -1},
      {"signature not UTF-8", devservice::kEndpointSignature, FaultMode::kNotUTF8, 204, false, 204, -1},
      // An error page taken as the signature holds characters not legal in a URL: nothing is sent.
      {"signature HTTP 500", devservice::kEndpointSignature, FaultMode::kHttp500, 100, false, 100, -1},
  };
  // Every call must end within its timeout (1 s here) plus some slack, slow faults included.
  const auto bound = std::chrono::milliseconds(3500);
  const std::vector<uint8_t> photo = PhotoBytes(50000);
  Owned album(Str("A"));
  ASSERT_EQ(Client().createAlbumInTavloSync(album), 0);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FaultRule rule{c.mode, c.endpoint, 2500, 777};
    // A GET whose kept-alive connection closes without an answer is sent once more on a new one
    // (see urlLoader.h), so a closing fault on a GET is armed for both; POSTs are never resent.
    auto arm = [&](bool callIsGet) {
      const bool get = c.endpoint == devservice::kEndpointSignature || callIsGet;
      service_->faults().Arm(rule, c.mode == FaultMode::kClose && get ? 2 : 1);
    };

    arm(false);
    auto start = steady_clock::now();
    const TavloAnswer answer = Upload(Client(), photo);
    EXPECT_LT(steady_clock::now() - start, bound);
    EXPECT_EQ(processTavloResult(TavloAnswerBytes(answer)), c.uploadCode);
    Owned url(getTavloResultURL(TavloAnswerBytes(answer)));
    EXPECT_EQ(url.get() != nullptr, c.uploadUrl);

    arm(true);
    start = steady_clock::now();
    EXPECT_EQ(Client().createAlbumInTavloSync(album), c.createCode);
    EXPECT_LT(steady_clock::now() - start, bound);

    arm(true);
    start = steady_clock::now();
    auto list = Client().getAlbumNamesInTavloSync();
    EXPECT_LT(steady_clock::now() - start, bound);
    EXPECT_EQ(list ? int(list->size()) : -1, c.listResult);
  }
  // The service is still fine. Of the faulty uploads only the slow one was stored (its answer came
  // too late for the client).
  EXPECT_EQ(processTavloResult(TavloAnswerBytes(Upload(Client(), photo))), 0);
  EXPECT_EQ(service_->store()->RecentPhotos(10).size(), 2u);
}

}  // namespace
