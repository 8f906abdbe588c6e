// The local photo service over real HTTP on 127.0.0.1: authentication, uploads, albums, pages,
// persistence, malformed requests and injected faults.
#include "devservice/localService.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "devservice/serviceAnswers.h"
#include "tests/testing/testing.h"

namespace {

using devservice::FaultMode;
using devservice::LocalService;
using devservice::LocalServiceOptions;
using devservice::Md5Hex;

// The same boundary appears in the bodies and in the Content-Type header, so the two match.
constexpr char kBoundary[] = "---------------------------9a204deec472b8187c713b8c573c22e0";

std::string Escape(const std::string& value) {
  // Percent-encodes the value for a query string; "pa ss" or "A & <B>" would otherwise break the
  // parameters apart.
  return httplib::detail::encode_query_param(value);
}

// The error number in an answer, 0 when it has none.
int ErrorCode(const std::string& answer) {
  // Answers carry errors as an error element with a code attribute; an answer without one counts
  // as success.
  const size_t at = answer.find("<error code=\"");
  // 13 is the length of the searched text, so atoi starts at the first digit; an answer holding
  // error code="777" gives 777.
  return at == std::string::npos ? 0 : std::atoi(answer.c_str() + at + 13);
}

// Returns the text between the first open and the next close after it, or an empty string if
// either is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const size_t b = text.find(close, a + open.size());
  return b == std::string::npos ? std::string() : text.substr(a + open.size(), b - a - open.size());
}

// The body the plug-in sends: one part "file", no line break after the closing boundary.
std::string MultipartBody(const std::string& fileName, const std::string& bytes) {
  // The closing boundary ends the body with "--" and no CRLF after it, which the service must
  // accept.
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         fileName + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + bytes + "\r\n--" + kBoundary + "--";
}

class LocalServiceTest : public ::testing::Test {
 protected:
  // Every test starts with a running service; tests that need other options tear it down and call
  // Start again.
  void SetUp() override { Start(); }

  // Each start uses the same data folder inside dir_, so restarts find the stored data.
  void Start(devservice::FaultRule runFault = {}) {
    LocalServiceOptions options;
    options.dataDir = dir_.Join("data");
    // One added account, whose password holds a space that must survive query encoding.
    options.accounts = {{"alice", "pa ss"}};
    options.keepAliveSeconds = 1;
    // Read at each start, so a test can change lifetimeMs_ and then Restart.
    options.signatureLifetimeMs = lifetimeMs_;
    options.runFault = runFault;
    service_ = std::make_unique<LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    // The service picks its own port; the client is made only after Start succeeds.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    client_->set_read_timeout(10);
  }

  // The client is dropped before the service, then both are made anew over the same data folder.
  void Restart() {
    client_.reset();
    service_.reset();
    Start();
  }

  std::string Signature() {
    auto r = client_->Get("/api/get_api_signature.php");
    // An empty string when the request got no answer.
    return r ? r->body : std::string();
  }

  // auth_user_name, api_signature and auth_token for a fresh signature.
  std::string Auth(const std::string& user = "alice", const std::string& password = "pa ss") {
    // A new signature is fetched on each call, since a signature is accepted only once.
    const std::string signature = Signature();
    // The token is the MD5 hex of the password's MD5 hex followed by the signature, in lower case
    // as Md5Hex gives it.
    return "auth_user_name=" + Escape(user) + "&api_signature=" + signature +
           "&auth_token=" + Md5Hex(Md5Hex(password) + signature);
  }

  // A complete valid set of photo fields: "a%20b" decodes to the tags "a b", and both position
  // pairs use the same values.
  static std::string PhotoQuery(const std::string& caption = "Title") {
    return "&caption=" + Escape(caption) +
           "&description=Desc&tags=a%20b&object_latitude=-33.868820&object_longitude=151.209290"
           "&latitude=-33.868820&longitude=151.209290&privacy=500";
  }

  std::string Upload(const std::string& query, const std::string& body,
                     const std::string& contentType = std::string("multipart/form-data; boundary=") +
                                                      kBoundary) {
    // The query parameters travel in the URL; the body carries only the multipart photo.
    auto r = client_->Post(("/api/post_photo_xml.php?" + query).c_str(), body, contentType.c_str());
    return r ? r->body : "<no answer>";
  }

  std::string Get(const std::string& path) {
    auto r = client_->Get(path.c_str());
    return r ? r->body : "<no answer>";
  }

  tavlo::testing::TempDir dir_;
  // 60 seconds by default; SignaturesExpire lowers it to 100 ms before restarting.
  int64_t lifetimeMs_ = 60000;
  std::unique_ptr<LocalService> service_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LocalServiceTest, AcceptsTheDemoAccountAndAddedAccounts) {
  // The demo account exists without being added and starts with no albums.
  EXPECT_EQ(Get("/api/get_albums_xml.php?" + Auth("demo", "demo") + "&user_name=demo"),
            devservice::AlbumListAnswer({}));
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?" + Auth() + "&user_name=alice")), 0);
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?" + Auth("alice", "wrong") + "&user_name=alice")),
            devservice::kErrorBadToken);
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?" + Auth("bob", "x") + "&user_name=bob")),
            devservice::kErrorUnknownUser);
}

TEST_F(LocalServiceTest, SignaturesAreAcceptedOnceAndTokensExactly) {
  const std::string signature = Signature();
  // A signature is 32 characters, the same length as an MD5 hex digest.
  ASSERT_EQ(signature.size(), 32u);
  const std::string token = Md5Hex(Md5Hex("pa ss") + signature);
  const std::string query =
      "/api/get_albums_xml.php?auth_user_name=alice&api_signature=" + signature + "&user_name=alice";
  EXPECT_EQ(ErrorCode(Get(query + "&auth_token=" + token)), 0);
  // The same signature and token a second time are refused as used.
  EXPECT_EQ(ErrorCode(Get(query + "&auth_token=" + token)), devservice::kErrorUsedSignature);
  // "feed" was never issued, so it is unknown even with a correctly built token.
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?auth_user_name=alice&api_signature=feed"
                          "&user_name=alice&auth_token=" + Md5Hex(Md5Hex("pa ss") + "feed"))),
            devservice::kErrorUnknownSignature);

  // Upper-case digits, or the digest and signature the other way round, are refused.
  std::string s2 = Signature(), upper = Md5Hex(Md5Hex("pa ss") + s2);
  // Only lower-case hex digests match, so this otherwise correct token fails.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?auth_user_name=alice&api_signature=" + s2 +
                          "&auth_token=" + upper + "&user_name=alice")),
            devservice::kErrorBadToken);
  const std::string s3 = Signature();
  // Swapping the two parts inside the outer MD5 also gives a bad token.
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?auth_user_name=alice&api_signature=" + s3 +
                          "&auth_token=" + Md5Hex(s3 + Md5Hex("pa ss")) + "&user_name=alice")),
            devservice::kErrorBadToken);
}

TEST_F(LocalServiceTest, SignaturesExpire) {
  lifetimeMs_ = 100;
  // Restart makes the service take the 100 ms lifetime.
  Restart();
  const std::string auth = Auth();
  // 250 ms is well past the 100 ms lifetime, so the signature has expired when it is used.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?" + auth + "&user_name=alice")),
            devservice::kErrorExpiredSignature);
}

TEST_F(LocalServiceTest, StoresTheUploadedPhotoAndShowsItsPage) {
  // 100006 bytes in all: 4 at the start, 100000 of filler and 2 at the end.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100000, '\x5A') + "\xFF\xD9";
  const std::string answer =
      Upload(Auth() + PhotoQuery("<b>Sunset</b> & \"sea\""), MultipartBody("Sunset.jpg", jpeg));
  ASSERT_EQ(ErrorCode(answer), 0) << answer;
  const std::string url = Between(answer, "<url>", "</url>");
  const std::string prefix = "http://127.0.0.1:" + std::to_string(service_->port());
  // rfind at position 0 tests that url starts with the service's own address.
  ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
  const std::string path = url.substr(prefix.size());

  const std::string page = Get(path);
  // The caption shows with <, >, & and " turned into entities, and the raw tag must not appear.
  EXPECT_NE(page.find("&lt;b&gt;Sunset&lt;/b&gt; &amp; &quot;sea&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<b>Sunset"), std::string::npos);
  // Latitude and longitude are shown with six decimals, separated by a comma.
  EXPECT_NE(page.find("-33.868820, 151.209290"), std::string::npos);
  EXPECT_NE(page.find("a b"), std::string::npos);
  // The image comes back byte for byte.
  EXPECT_EQ(Get(path + "/image.jpg"), jpeg);
  // The front page links to the new photo's page.
  EXPECT_NE(Get("/").find(path), std::string::npos);

  // The photo's id is the last segment of its page path.
  const auto photo = service_->store()->Photo(std::stoll(path.substr(path.rfind('/') + 1)));
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->fileName, "Sunset.jpg");
  EXPECT_EQ(photo->privacy, 500);
  EXPECT_EQ(photo->size, int64_t(jpeg.size()));
  EXPECT_DOUBLE_EQ(photo->objectLongitude, 151.20929);
  // Only the stored photo is left in the photo folder.
  int files = 0;
  // A second photo or any other file in the folder would fail the extension check or the count.
  for (const auto& e : std::filesystem::directory_iterator(dir_.Join("data/photos"))) {
    EXPECT_EQ(e.path().extension(), ".jpg");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(LocalServiceTest, CreatesAlbumsOnceAndListsThemInOrder) {
  auto create = [this](const std::string& name) {
    // Names are escaped, so "A & <B>" reaches the service whole.
    return ErrorCode(Get("/api/create_album_xml.php?" + Auth() + "&name=" + Escape(name)));
  };
  EXPECT_EQ(create("Holidays"), 0);
  // A second album with the same name is refused.
  EXPECT_EQ(create("Holidays"), devservice::kErrorAlbumExists);
  EXPECT_EQ(create("A & <B>"), 0);
  // An empty name is refused and not stored.
  EXPECT_EQ(create(""), devservice::kErrorEmptyAlbumName);
  // Albums come back in creation order, and the refused ones do not appear.
  EXPECT_EQ(Get("/api/get_albums_xml.php?" + Auth() + "&user_name=alice"),
            devservice::AlbumListAnswer({"Holidays", "A & <B>"}));
  // Another account has albums of its own.
  EXPECT_EQ(Get("/api/get_albums_xml.php?" + Auth("demo", "demo") + "&user_name=demo"),
            devservice::AlbumListAnswer({}));
  // Uploads go into existing albums only.
  EXPECT_EQ(ErrorCode(Upload(Auth() + PhotoQuery() + "&add_to_album_name=Holidays",
                             MultipartBody("x.jpg", "x"))),
            0);
  // Naming an album that does not exist fails the whole upload.
  EXPECT_EQ(ErrorCode(Upload(Auth() + PhotoQuery() + "&add_to_album_name=Nope",
                             MultipartBody("x.jpg", "x"))),
            devservice::kErrorUnknownAlbum);
}

TEST_F(LocalServiceTest, KeepsEverythingAcrossARestart) {
  ASSERT_EQ(ErrorCode(Get("/api/create_album_xml.php?" + Auth() + "&name=Kept")), 0);
  const std::string answer = Upload(Auth() + PhotoQuery(), MultipartBody("k.jpg", "kept bytes"));
  const std::string url = Between(answer, "<url>", "</url>");
  // The page path starts at "/photos/", dropping the host and port, which change on restart.
  const std::string path = url.substr(url.find("/photos/"));
  // The new service listens on a new port but reads the same data folder.
  Restart();
  EXPECT_EQ(Get("/api/get_albums_xml.php?" + Auth() + "&user_name=alice"),
            devservice::AlbumListAnswer({"Kept"}));
  EXPECT_EQ(Get(path + "/image.jpg"), "kept bytes");
  // The demo account still works after a restart.
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?" + Auth("demo", "demo") + "&user_name=demo")), 0);
}

TEST_F(LocalServiceTest, AnswersMalformedRequestsWithAnErrorAndKeepsRunning) {
  const std::string body = MultipartBody("x.jpg", "x");
  const std::string form = std::string("multipart/form-data; boundary=") + kBoundary;
  struct Case {
    std::string name;
    std::function<std::string()> send;
    int code;
  };
  // Each case sends one malformed request and names the error code expected back.
  const Case cases[] = {
      {"no keys", [&] { return Get("/api/get_albums_xml.php"); }, devservice::kErrorMissingParameter},
      {"no user_name", [&] { return Get("/api/get_albums_xml.php?" + Auth()); },
       devservice::kErrorMissingParameter},
      {"other user", [&] { return Get("/api/get_albums_xml.php?" + Auth() + "&user_name=demo"); },
       devservice::kErrorOtherUser},
      {"no album name", [&] { return Get("/api/create_album_xml.php?" + Auth()); },
       devservice::kErrorMissingParameter},
      {"upload without position", [&] { return Upload(Auth() + "&caption=x", body); },
       devservice::kErrorMissingParameter},
      {"latitude not a number",
       [&] {
         std::string q = PhotoQuery();
         // find skips "&object_latitude=" because there the ampersand does not come right before
         // "latitude"; 20 is the length of "&latitude=-33.868820".
         q.replace(q.find("&latitude=-33.868820"), 20, "&latitude=north");
         return Upload(Auth() + q, body);
       },
       devservice::kErrorBadNumber},
      {"latitude out of range",
       [&] {
         std::string q = PhotoQuery();
         // 95 is a number but out of range for a latitude, and gives the same code as a
         // non-number.
         q.replace(q.find("&latitude=-33.868820"), 20, "&latitude=95");
         return Upload(Auth() + q, body);
       },
       devservice::kErrorBadNumber},
      {"not multipart", [&] { return Upload(Auth() + PhotoQuery(), "raw", "image/jpeg"); },
       devservice::kErrorMissingFile},
      {"no file part",
       [&] {
         // Well-formed multipart, but with no part named "file".
         return Upload(Auth() + PhotoQuery(),
                       std::string("--") + kBoundary +
                           "\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nv\r\n--" +
                           kBoundary + "--",
                       form);
       },
       devservice::kErrorMissingFile},
      {"garbage body", [&] { return Upload(Auth() + PhotoQuery(), "\x01\x02garbage", form); },
       devservice::kErrorMissingFile},
      {"unknown endpoint", [&] { return Get("/api/delete_everything.php"); },
       devservice::kErrorNotFound},
      {"signature not hex", [&] { return Get("/api/get_albums_xml.php?auth_user_name=alice"
                                             "&api_signature=%FF%00&auth_token=x&user_name=alice"); },
       devservice::kErrorUnknownSignature},
  };
  for (const Case& c : cases) {
    const std::string answer = c.send();
    EXPECT_EQ(ErrorCode(answer), c.code) << c.name << ": " << answer;
    // Every error answer is still XML, starting with the declaration.
    EXPECT_EQ(answer.rfind("<?xml", 0), 0u) << c.name;
  }
  // After all the malformed requests the service still takes a valid upload.
  EXPECT_EQ(ErrorCode(Upload(Auth() + PhotoQuery(), body)), 0);
  // An unknown photo page answers with a "Not found" page.
  EXPECT_NE(Get("/photos/99999").find("Not found"), std::string::npos);
}

TEST_F(LocalServiceTest, PlaysArmedFaultsForTheNextRequestsOnly) {
  const std::string list = "/api/get_albums_xml.php?";
  // Returns the HTTP status of a fault control request, or -1 when there was no answer.
  auto control = [this](const std::string& query) {
    auto r = client_->Get(("/devservice/fault?" + query).c_str());
    return r ? r->status : -1;
  };

  // Arms one HTTP 500 with error code 777 for the next album listing.
  ASSERT_EQ(control("mode=http500&endpoints=list_albums&code=777"), 200);
  // Auth is taken first, since fetching its signature is a request to another endpoint and does
  // not use up the armed fault.
  std::string auth = Auth();
  auto r = client_->Get((list + auth + "&user_name=alice").c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(ErrorCode(r->body), 777);
  // One request used the fault up, so the next listing is normal.
  EXPECT_EQ(ErrorCode(Get(list + Auth() + "&user_name=alice")), 0);  // only the next one

  ASSERT_EQ(control("mode=truncated&endpoints=list_albums&code=213"), 200);
  const std::string cut = Get(list + Auth() + "&user_name=alice");
  // 16 is the length of the text up to and including "213", so the answer ends right after the
  // code digits.
  EXPECT_EQ(cut.substr(cut.size() - 16), "<error code=\"213");

  ASSERT_EQ(control("mode=not-utf8&endpoints=signature"), 200);
  // The signature answer now contains a 0xFF byte, which never occurs in valid UTF-8.
  EXPECT_NE(Signature().find('\xFF'), std::string::npos);

  // count=2 makes the next two signature requests get no answer; the third succeeds.
  ASSERT_EQ(control("mode=close&endpoints=signature&count=2"), 200);
  EXPECT_FALSE(client_->Get("/api/get_api_signature.php"));
  EXPECT_FALSE(client_->Get("/api/get_api_signature.php"));
  EXPECT_EQ(Signature().size(), 32u);

  ASSERT_EQ(control("mode=slow&endpoints=signature&delay_ms=600"), 200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Signature().size(), 32u);
  // Checks against 550 ms rather than 600 to allow a little slack in the timing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));

  // A fault armed for uploads leaves the other endpoints alone, and mode=none clears it.
  ASSERT_EQ(control("mode=close&endpoints=upload"), 200);
  // The armed upload fault does not touch the listing, so it stays armed until mode=none.
  EXPECT_EQ(ErrorCode(Get(list + Auth() + "&user_name=alice")), 0);
  ASSERT_EQ(control("mode=none"), 200);
  // With the fault cleared, an upload goes through.
  EXPECT_EQ(ErrorCode(Upload(Auth() + PhotoQuery(), MultipartBody("x.jpg", "x"))), 0);

  // Bad control requests are refused with an error element.
  for (const char* bad : {"mode=explode", "mode=close&endpoints=everywhere", "mode=slow&delay_ms=-1",
                          "mode=close&count=0", "mode=http500&code=abc"}) {
    auto refused = client_->Get((std::string("/devservice/fault?") + bad).c_str());
    ASSERT_TRUE(refused) << bad;
    // Refusals come as HTTP 400 with an error element in the body.
    EXPECT_EQ(refused->status, 400) << bad;
    EXPECT_NE(ErrorCode(refused->body), 0) << bad;
  }
}

TEST_F(LocalServiceTest, RunRuleAppliesToEveryMatchingRequest) {
  client_.reset();
  service_.reset();
  // A run rule, fixed at start, hits every create album request with code 299 for the life of the
  // service.
  Start({FaultMode::kHttp500, devservice::kEndpointCreateAlbum, 0, 299});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ErrorCode(Get("/api/create_album_xml.php?" + Auth() + "&name=x")), 299);
  EXPECT_EQ(ErrorCode(Get("/api/get_albums_xml.php?" + Auth() + "&user_name=alice")), 0);
  // Each Auth fetches a signature first: 3 creates × 2 requests + 2 for the listing gives 8 logged
  // requests.
  EXPECT_EQ(service_->requestLog().size(), 8u);
}

TEST_F(LocalServiceTest, StopCutsADelayedAnswerShort) {
  // Arms one 60000 ms delay on the next signature request.
  service_->faults().Arm({FaultMode::kSlow, devservice::kEndpointSignature, 60000, 0}, 1);
  std::thread caller([this] { client_->Get("/api/get_api_signature.php"); });
  // Gives the request time to reach the service and begin its delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  service_->Stop();
  // Stop must return long before the 60-second delay would end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The caller's request ends once the service stops, whatever its result.
  caller.join();
}

TEST(LocalServiceStart, ReportsAPortInUse) {
  tavlo::testing::TempDir dir;
  LocalServiceOptions options;
  options.dataDir = dir.Join("data");
  LocalService first(options);
  // Start accepts nullptr when no error text is wanted.
  ASSERT_TRUE(first.Start(nullptr));
  // The second service asks for the port the first is still holding.
  options.port = first.port();
  LocalService second(options);
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

TEST(LocalServiceStart, ReportsAnUnusableDataDirectory) {
  tavlo::testing::TempDir dir;
  ASSERT_TRUE(tavlo::testing::WriteFile(dir.Join("file"), "x"));
  LocalServiceOptions options;
  // A path beneath a regular file cannot become a folder, so Start must fail with a message.
  options.dataDir = dir.Join("file/data");
  LocalService service(options);
  std::string error;
  EXPECT_FALSE(service.Start(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
