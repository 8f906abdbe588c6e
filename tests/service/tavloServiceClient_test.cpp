// The service client's requests, seen through the fake URL loader: signature, token, the exact
// addresses and multipart bodies of the three calls, and what failures give.
#include "service/tavloServiceClient.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/testing/fakeUrlLoader.h"
#include "platform/system/registry.h"
#include "service/multipartBody.h"
#include "service/tavloApiHost.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

// The host, with its port, is passed to every client, so each asserted address starts with it.
// kSignatureUrl is the address the responder treats as a signature request.
constexpr char kHost[] = "api.example:81";
constexpr char kSignatureUrl[] = "http://api.example:81/api/get_api_signature.php";
// The boundary the multipart body is expected to use. Its last two characters, "e0", are what the
// length test finds just before the closing "--".
constexpr char kBoundary[] = "---------------------------9a204deec472b8187c713b8c573c22e0";

// MD5 text computed here with OpenSSL, independently of the checksum module.
std::string Md5(const std::string& bytes) {
  // EVP_MAX_MD_SIZE fits any digest. For MD5, EVP_Digest sets length to 16, so the text is 32
  // lowercase hex digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    static const char* digits = "0123456789abcdef";
    // The high nibble is written first, so the byte 0xAB gives "ab".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

// The token the client must produce: take the lowercase hex digest of the password, append the
// signature, and digest the result again.
std::string Token(const std::string& password, const std::string& signature) {
  return Md5(Md5(password) + signature);
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A client over the fake loader, which answers signature requests with `signature` and every other
// request from the queue of call answers (none when it runs out).
class ServiceClientTest : public ::testing::Test {
 protected:
  // fake_ is declared before override_, so it exists when the override routes the client's URL
  // loads through it for the fixture's lifetime.
  ServiceClientTest() : override_(&fake_) {
    fake_.SetResponder([this](const platform::RecordedRequest& r) -> std::optional<std::string> {
      // Signature requests always answer from signature_, so they never use up the queued call
      // answers.
      if (r.url == kSignatureUrl) return signature_;
      // Returning nullopt makes the fake report a failed load.
      if (callAnswers_.empty()) return std::nullopt;
      std::optional<std::string> a = callAnswers_.front();
      // The queue is consumed from the front, so answers reach the calls in the order the calls
      // are sent.
      callAnswers_.erase(callAnswers_.begin());
      return a;
    });
  }

  // Each call builds a fresh client from the fixture's name and password, with privacy 800, which
  // shows up as privacy=800 in the queries.
  TavloServiceClient Client() {
    TavloAccount account;
    account.accountName = name_;
    account.password = password_;
    account.privacy = 800;
    return TavloServiceClient(account, kHost);
  }

  platform::FakeUrlLoader fake_;
  platform::ScopedOverride<platform::UrlLoader> override_;
  std::optional<std::string> signature_ = std::string("SIG123");
  std::vector<std::optional<std::string>> callAnswers_;
  // The name holds a space and an ampersand, so the tests can see both percent-escaped in queries.
  // The password holds a two-byte UTF-8 character and is digested as its UTF-8 bytes.
  Owned name_{Str("Jo Doe&Co")};
  Owned password_{Str("s\xC3\xA9" "cret")};
  Owned album_;
};

TEST_F(ServiceClientTest, TokenIsTheDigestOfTheLowerCasePasswordDigestFollowedByTheSignature) {
  TavloServiceClient client = Client();
  Owned signature(Str("SIG123"));
  Owned token(client.getTavloAuthToken(signature));
  const std::string pw = "s\xC3\xA9" "cret";
  EXPECT_EQ(UTF8(token), Token(pw, "SIG123"));
  // These two negative checks rule out the reversed order and uppercase hex digests.
  EXPECT_NE(UTF8(token), Md5("SIG123" + Md5(pw)));
  std::string upper = Md5(pw);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(UTF8(token), Md5(upper + "SIG123"));

  // No password is digested as zero bytes; a signature with white space is used as it stands.
  TavloServiceClient noPassword(TavloAccount{}, kHost);
  Owned spaced(Str(" S \r\n"));
  Owned token2(noPassword.getTavloAuthToken(spaced));
  EXPECT_EQ(UTF8(token2), Token("", " S \r\n"));
}

// Leading and trailing white space survives, which shows the signature is not trimmed. The request
// is a GET with no headers and a 60-second timeout.
TEST_F(ServiceClientTest, SignatureIsTheWholeAnswerOfAPlainGet) {
  signature_ = " abc\r\n";
  Owned signature(Client().getTavloAPISignatureSync());
  EXPECT_EQ(UTF8(signature), " abc\r\n");
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].url, kSignatureUrl);
  EXPECT_TRUE(requests[0].headers.empty());
  EXPECT_EQ(requests[0].timeoutSeconds, 60);
}

// Both a failed load and bytes that are not UTF-8 give an empty but non-null string.
TEST_F(ServiceClientTest, FailedOrNonTextSignatureIsEmpty) {
  for (std::optional<std::string> answer : {std::optional<std::string>(),
                                            std::optional<std::string>("\xFF\xFE")}) {
    signature_ = answer;
    Owned signature(Client().getTavloAPISignatureSync());
    ASSERT_NE(signature.get(), nullptr);
    EXPECT_EQ(VSTStringGetLength(signature), 0);
  }
}

// An upload makes a signature request and then a POST. The title, description and keywords are
// sent percent-escaped as UTF-8, and the photo is sent as the file part.
TEST_F(ServiceClientTest, UploadSendsTheFixedQueryAndTheMultipartBody) {
  callAnswers_ = {std::string("<rsp><url>http://x/1</url></rsp>")};
  const std::vector<uint8_t> photo = Bytes(std::string("\xFF\xD8jpeg\0bytes\xFF\xD9", 14));
  Owned title(Str("A&B"));
  Owned description(Str("d \xC3\xA9"));
  Owned keywords(Str("k1 k2"));
  const TavloAnswer answer =
      Client().uploadPhotoToTavloSync(photo, title, description, keywords, -33.868820f, 151.209296f);
  EXPECT_EQ(answer, "<rsp><url>http://x/1</url></rsp>");

  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, kSignatureUrl);
  const platform::RecordedRequest& post = requests[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.timeoutSeconds, 250);
  // Coordinates are printed with six decimals after rounding to float; 151.209296f prints as
  // 151.209290 because a float keeps only about seven significant digits.
  EXPECT_EQ(post.url,
            "http://api.example:81/api/post_photo_xml.php?auth_user_name=Jo%20Doe%26Co"
            "&api_signature=SIG123&auth_token=" +
                Token("s\xC3\xA9" "cret", "SIG123") +
                "&caption=A%26B&description=d%20%C3%A9&tags=k1%20k2"
                "&object_latitude=-33.868820&object_longitude=151.209290"
                "&latitude=-33.868820&longitude=151.209290&privacy=800");

  // The body is the boundary line, a part header naming the title as the filename, the content
  // type, a blank line, the raw photo bytes, and the closing boundary with no line break after it.
  const std::string expectedBody =
      std::string("--") + kBoundary + "\r\n" +
      "Content-Disposition: form-data; name=\"file\"; filename=\"A&B\"\r\n" +
      "Content-Type: image/jpeg\r\n\r\n" + std::string(photo.begin(), photo.end()) + "\r\n--" +
      kBoundary + "--";
  EXPECT_EQ(post.body, expectedBody);
  ASSERT_EQ(post.headers.size(), 2u);
  EXPECT_EQ(post.headers[0].name, "Content-Length");
  // The length is 214 fixed bytes, plus 3 for the filename "A&B", plus the 14 photo bytes, which
  // makes 231.
  EXPECT_EQ(post.headers[0].value, std::to_string(214 + 3 + photo.size()));
  EXPECT_EQ(post.headers[1].name, "Content-Type");
  EXPECT_EQ(post.headers[1].value, std::string("multipart/form-data; boundary=") + kBoundary);
}

// The album key comes after privacy, with the space, slash and non-ASCII bytes of the album name
// percent-escaped. The coordinates 0.5 and -0.25 are exact as floats.
TEST_F(ServiceClientTest, UploadIntoAnAlbumAddsTheAlbumKeyLast) {
  *album_.addr() = Str("Ferien 2024/\xC3\xBC");
  const std::vector<uint8_t> photo = Bytes("x");
  Owned title(Str("t"));
  Client().uploadPhotoToTavloSync(photo, title, title, title, 0.5f, -0.25f, album_);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& url = requests[1].url;
  const std::string tail = "&privacy=800&add_to_album_name=Ferien%202024%2F%C3%BC";
  ASSERT_GE(url.size(), tail.size());
  EXPECT_EQ(url.substr(url.size() - tail.size()), tail);
  EXPECT_NE(url.find("&object_latitude=0.500000&object_longitude=-0.250000&latitude=0.500000"
                     "&longitude=-0.250000&"),
            std::string::npos);
}

// The length rule is 214 bytes of framing, plus the filename's UTF-8 bytes, plus the file. It is
// checked for an empty name, multi-byte names, and a name with "&" and a space, which stay
// unescaped in the header.
TEST(MultipartBody, LengthIs214PlusNamePlusFile) {
  const char* names[] = {"", "x", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC.jpg", "a&b c"};
  for (const char* name : names) {
    for (size_t size : {size_t(0), size_t(1), size_t(1000)}) {
      Owned n(Str(name));
      const std::vector<uint8_t> file(size, 0xAB);
      const MultipartBody body(n, file);
      const std::string joined = body.Join();
      // For example, the name "\xC3\xA9" with a 1000-byte file gives 214 + 2 + 1000 = 1216.
      EXPECT_EQ(body.Length(), 214 + std::strlen(name) + size) << name << " " << size;
      EXPECT_EQ(joined.size(), body.Length());
      EXPECT_EQ(body.Headers()[0].value, std::to_string(body.Length()));
      EXPECT_NE(joined.find(std::string("filename=\"") + name + "\""), std::string::npos) << name;
      // The last four bytes are the boundary's final "e0" followed by "--".
      EXPECT_EQ(joined.substr(joined.size() - 4), "e0--");  // no line break after the boundary
    }
  }
}

// The filename parameter read back by a strict RFC 7230 quoted-string parser: the value between the
// quotes, a backslash taking the next byte literally; none when the quotes do not close on the line.
std::optional<std::string> StrictFileName(const std::string& body) {
  const std::string key = "; filename=\"";
  size_t i = body.find(key);
  if (i == std::string::npos) return std::nullopt;
  std::string value;
  for (i += key.size(); i < body.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    // A closing quote counts only when the line ends right after it; anything else there means the
    // header line was broken.
    if (c == '"') return body.compare(i + 1, 2, "\r\n") == 0 ? std::optional(value) : std::nullopt;
    if (c == '\\') {
      // A backslash as the last byte has nothing to escape, so there is no value.
      if (++i == body.size()) return std::nullopt;
      value += body[i];
      continue;
    }
    // qdtext: HTAB, SP, 0x21, 0x23-0x5B, 0x5D-0x7E, obs-text (0x80-0xFF)
    if (!(c == '\t' || c == ' ' || c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80))
      return std::nullopt;
    value += char(c);
  }
  // Reaching the end of the body without a closing quote gives no value.
  return std::nullopt;
}

TEST(MultipartBody, KeepsThePartHeaderIntactForHostileNames) {
  // The bytes that would end the quoted value or the header line are written as browsers write them;
  // a backslash and NUL are escaped as well. The length rule counts the bytes actually sent.
  const struct {
    std::string name;
    std::string sent;
  } cases[] = {
      {"a\"; name=\"x\r\nX: y", "a%22; name=%22x%0D%0AX: y"},
      {"ends in a backslash\\", "ends in a backslash%5C"},
      {"c:\\dir\\\"q\".jpg", "c:%5Cdir%5C%22q%22.jpg"},
      {std::string("nul\0inside.jpg", 14), "nul%00inside.jpg"},
      {"100%.jpg", "100%.jpg"},
      {"\xC3\xA9t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9.jpg"},
  };
  const std::vector<uint8_t> file = Bytes("F");
  for (const auto& c : cases) {
    // The string is built from UTF-8 with an explicit length, so the embedded NUL is kept.
    Owned name(VSTStringFromUTF8(c.name.data(), VSTIndex(c.name.size())));
    const MultipartBody body(name, file);
    const std::string joined = body.Join();
    // Quote, CR, LF, backslash and NUL are written as %22, %0D, %0A, %5C and %00, while a literal
    // percent sign and non-ASCII bytes are kept as they are.
    EXPECT_NE(joined.find("filename=\"" + c.sent + "\"\r\n"), std::string::npos) << c.sent;
    // For the first case the sent name is 25 bytes, so with the 1-byte file the length is 214 + 25
    // + 1 = 240.
    EXPECT_EQ(body.Length(), 214 + c.sent.size() + 1u) << c.sent;
    EXPECT_EQ(joined.size(), body.Length());
    EXPECT_EQ(StrictFileName(joined), std::optional(c.sent)) << c.sent;
  }
  // A null name stands as an empty one.
  const MultipartBody none(nullptr, file);
  EXPECT_NE(none.Join().find("filename=\"\"\r\n"), std::string::npos);
}

TEST_F(ServiceClientTest, NullTextsAreSentEmpty) {
  const std::vector<uint8_t> photo = Bytes("x");
  // Null title, description and keywords must come out as empty parameters, not as the text
  // "(null)".
  Client().uploadPhotoToTavloSync(photo, nullptr, nullptr, nullptr, 0, 0);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].url.find("&caption=&description=&tags=&"), std::string::npos);
  EXPECT_EQ(requests[1].url.find("(null)"), std::string::npos);
}

// A signature with a space, angle brackets, a line break, quotes, non-ASCII bytes or a NUL stops
// every call after the signature request. An upload returns false, album creation returns the
// no-answer code, and listing returns null.
TEST_F(ServiceClientTest, ASignatureThatIsNotLegalInAURLSendsNothing) {
  for (const std::string& bad : {std::string("a b"), std::string("x<y>"), std::string("sig\n"),
                                std::string("\"q\""), std::string("\xC3\xA9"),
                                std::string("sig\0nature", 10)}) {
    signature_ = bad;
    const std::vector<uint8_t> photo = Bytes("x");
    Owned title(Str("t"));
    EXPECT_FALSE(Client().uploadPhotoToTavloSync(photo, title, title, title, 1, 2)) << bad;
    EXPECT_EQ(Client().createAlbumInTavloSync(title), kTavloResultNoAnswer) << bad;
    EXPECT_EQ(Client().getAlbumNamesInTavloSync(), nullptr) << bad;
  }
  // Each call fetched its signature and then sent nothing more.
  const auto requests = fake_.requests();
  // Six bad signatures times three calls, each call making one signature request, gives 18
  // requests.
  EXPECT_EQ(requests.size(), 18u);
  for (const auto& r : requests) EXPECT_EQ(r.url, kSignatureUrl);
}

TEST_F(ServiceClientTest, AFailedSignatureRequestStillSendsTheCall) {
  // The first request, the signature request, fails. The call still goes out with an empty
  // signature, and its token is the digest of the password digest alone.
  fake_.FailNthRequest(1);
  callAnswers_ = {std::string("<error code=\"204\">unknown signature</error>")};
  Owned album(Str("a"));
  EXPECT_EQ(Client().createAlbumInTavloSync(album), 204);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].url.find("&api_signature=&auth_token=" + Token("s\xC3\xA9" "cret", "") + "&"),
            std::string::npos);
}

// The crypto library refusing MD5, as under a FIPS-only configuration.
class ScopedMD5Refused {
 public:
  // Setting the default property query to fips=yes makes MD5 fetches fail where no FIPS provider
  // supplies MD5; the destructor resets the query to empty.
  ScopedMD5Refused() { EVP_set_default_properties(nullptr, "fips=yes"); }
  ~ScopedMD5Refused() { EVP_set_default_properties(nullptr, ""); }
};

// With MD5 refused there is no token. Each call still fetches its signature but sends nothing
// more, so the queued answers are never used.
TEST_F(ServiceClientTest, WithoutMD5NoTokenAndNoCallIsSent) {
  callAnswers_ = {std::string("<rsp status=\"ok\"/>"), std::string("<rsp status=\"ok\"/>"),
                  std::string("<albums_count>0</albums_count>")};
  ScopedMD5Refused refused;
  Owned signature(Str("SIG"));
  EXPECT_EQ(Client().getTavloAuthToken(signature), nullptr);
  const std::vector<uint8_t> photo = Bytes("x");
  Owned title(Str("t"));
  EXPECT_FALSE(Client().uploadPhotoToTavloSync(photo, title, title, title, 1, 2));
  EXPECT_EQ(Client().createAlbumInTavloSync(title), kTavloResultNoAnswer);
  EXPECT_EQ(Client().getAlbumNamesInTavloSync(), nullptr);
  for (const auto& r : fake_.requests()) EXPECT_EQ(r.url, kSignatureUrl);  // only signatures
}

// Three calls on one client give 0 on success, 213 on an error answer, and 100 on a failed load.
// Each call is a signature request followed by a plain GET.
TEST_F(ServiceClientTest, CreateAlbumSendsOneGetAndReadsTheResultCode) {
  callAnswers_ = {std::string("<rsp status=\"ok\"><album/></rsp>"),
                  std::string("<rsp><error code=\"213\">exists</error></rsp>"), std::nullopt};
  Owned album(Str("My Album"));
  TavloServiceClient client = Client();
  EXPECT_EQ(client.createAlbumInTavloSync(album), 0);
  EXPECT_EQ(client.createAlbumInTavloSync(album), 213);
  EXPECT_EQ(client.createAlbumInTavloSync(album), 100);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 6u);
  // Requests come in pairs: even indexes are signature requests and odd indexes the album calls.
  for (size_t i = 0; i < requests.size(); i += 2) {
    EXPECT_EQ(requests[i].url, kSignatureUrl);
    EXPECT_EQ(requests[i + 1].method, "GET");
    EXPECT_EQ(requests[i + 1].timeoutSeconds, 60);
    EXPECT_TRUE(requests[i + 1].headers.empty());
  }
  EXPECT_EQ(requests[1].url,
            "http://api.example:81/api/create_album_xml.php?auth_user_name=Jo%20Doe%26Co"
            "&api_signature=SIG123&auth_token=" +
                Token("s\xC3\xA9" "cret", "SIG123") + "&name=My%20Album");
}

// A list comes back only when the answer's code is 0. Error 203 gives null even with names
// present, a failed load gives null, and a count of 0 gives an empty list. The account name is
// sent both as auth_user_name and as user_name.
TEST_F(ServiceClientTest, ListAlbumsCarriesTheAccountTwiceAndGivesNullUnlessTheCodeIs0) {
  callAnswers_ = {
      std::string("<rsp><albums_count>2</albums_count><name>A</name><name>B &amp; C</name></rsp>"),
      std::string("<rsp><error code=\"203\">bad token</error><albums_count>1</albums_count>"
                  "<name>A</name></rsp>"),
      std::nullopt,
      std::string("<rsp><albums_count>0</albums_count></rsp>"),
  };
  TavloServiceClient client = Client();
  auto list = client.getAlbumNamesInTavloSync();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(UTF8((*list)[0]), "A");
  EXPECT_EQ(UTF8((*list)[1]), "B & C");  // entities decoded
  EXPECT_EQ(client.getAlbumNamesInTavloSync(), nullptr);
  EXPECT_EQ(client.getAlbumNamesInTavloSync(), nullptr);
  auto empty = client.getAlbumNamesInTavloSync();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty());
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[1].url,
            "http://api.example:81/api/get_albums_xml.php?auth_user_name=Jo%20Doe%26Co"
            "&api_signature=SIG123&auth_token=" +
                Token("s\xC3\xA9" "cret", "SIG123") + "&user_name=Jo%20Doe%26Co");
}

TEST_F(ServiceClientTest, TimeoutsCanBeChangedForTests) {
  const TavloTimeouts saved = TavloDefaultTimeouts();
  TavloSetDefaultTimeouts({1.5, 2.5});
  TavloServiceClient client = Client();
  // The defaults are restored before anything is checked, yet this client keeps 1.5 and 2.5
  // seconds, which shows it reads the timeouts when it is constructed.
  TavloSetDefaultTimeouts(saved);
  const std::vector<uint8_t> photo = Bytes("x");
  Owned t(Str("t"));
  client.uploadPhotoToTavloSync(photo, t, t, t, 0, 0);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].timeoutSeconds, 1.5);
  EXPECT_EQ(requests[1].timeoutSeconds, 2.5);
}

// A non-empty TAVLO_API_HOST replaces the built-in host; when the variable is unset or empty, the
// built-in host is used. Each block sets its own value.
TEST(ApiHost, EnvironmentOverridesTheBuiltInHost) {
  using tavlo::testing::ScopedEnv;
  {
    ScopedEnv unset("TAVLO_API_HOST", std::nullopt);
    EXPECT_EQ(TavloServiceClient(TavloAccount{}).apiHost(), TavloBuiltInApiHost());
  }
  {
    ScopedEnv local("TAVLO_API_HOST", "127.0.0.1:9999");
    EXPECT_EQ(TavloServiceClient(TavloAccount{}).apiHost(), "127.0.0.1:9999");
  }
  {
    ScopedEnv empty("TAVLO_API_HOST", "");
    EXPECT_EQ(TavloServiceClient(TavloAccount{}).apiHost(), TavloBuiltInApiHost());
  }
}

// The divider goes only between neighbours, so one item has no divider and no items give an empty
// string. A null item joins as empty text, leaving both of its dividers, and a null divider joins
// the items with nothing.
TEST(MakeStringFromArray, JoinsWithTheDividerBetweenNeighboursOnly) {
  Owned a(Str("a")), b(Str("b")), c(Str("c")), space(Str(" ")), comma(Str(", "));
  const struct {
    std::vector<VSTString> items;
    VSTString divider;
    const char* expected;
  } cases[] = {
      {{a, b, c}, space, "a b c"},
      {{a}, space, "a"},
      {{}, space, ""},
      {{a, b}, comma, "a, b"},
      {{a, nullptr, c}, space, "a  c"},
      {{a, b}, nullptr, "ab"},
  };
  for (const auto& k : cases) {
    Owned joined(TavloServiceClient::makeStringFromArray(k.items, k.divider));
    ASSERT_NE(joined.get(), nullptr);
    EXPECT_EQ(UTF8(joined), k.expected);
  }
}

}  // namespace
