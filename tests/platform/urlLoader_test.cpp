// The URL check and the fake loader. The libcurl loader itself is tested over HTTP in
// tests/serviceIntegration/urlLoaderHttp_test.cpp.
#include "platform/net/urlLoader.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/testing/fakeUrlLoader.h"

namespace {


TEST(IsValidURL, AcceptsHttpURLsMadeOfURLCharacters) {
  for (const char* url : {
           "http://api.tavlo.com/api/get_api_signature.php",
           "http://127.0.0.1:8080/a?b=c&d=%C3%A9&e=-1.500000",
           "https://host/path#fragment",
           "http://[::1]:80/x",
           "HTTP://Host/",
       })
    EXPECT_TRUE(platform::IsValidURL(url)) << url;
}

TEST(IsValidURL, RefusesWhatIsNotAValidURL) {
  for (const char* url : {
           "", "http://", "http:///x", "api.tavlo.com/x", "ftp://host/x", "file:///etc/passwd",
           "http://host/a b", "http://host/?s=a\"b", "http://host/?s=<x>", "http://host/?s={x}",
           "http://host/?s=a|b", "http://host/?s=a\\b", "http://host/?s=a^b", "http://host/?s=`",
           "http://host/?s=\x01", "http://host/?s=\xC3\xA9", "http://host/?s=%zz", "http://host/?s=%4",
           "http://host/a#b#c", "http://host/?s=[x]", "http://host/\r\nX: y",
       })
    EXPECT_FALSE(platform::IsValidURL(url)) << url;
  EXPECT_FALSE(platform::IsValidURL(std::string("http://host/a\0b", 15)));
}

// A port of 127.0.0.1 on which nobody listens (bound once, then given up).
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST(CurlUrlLoader, GivesNoneWhenNothingCanBeSent) {
  platform::UrlLoader& loader = platform::UrlLoader::Default();
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  EXPECT_FALSE(loader.Get(url, 5));
  EXPECT_FALSE(loader.Post(url, {}, {}, 5));
  EXPECT_FALSE(loader.Get("http://127.0.0.1/a b", 5));
  EXPECT_FALSE(loader.Get("", 5));
}

TEST(FakeUrlLoader, RecordsAnswersAndFailsTheChosenRequest) {
  platform::FakeUrlLoader fake;
  fake.QueueAnswer(std::string("first"));
  fake.SetResponder([](const platform::RecordedRequest& r) { return "echo " + r.url; });
  fake.FailNthRequest(2);
  EXPECT_EQ(fake.Get("http://h/1", 60), "first");
  EXPECT_FALSE(fake.Get("http://h/2", 60));
  const std::string body = "xy";
  EXPECT_EQ(fake.Post("http://h/3", {{"A", "b"}},
                      {{reinterpret_cast<const uint8_t*>(body.data()), body.size()}}, 250),
            "echo http://h/3");
  EXPECT_FALSE(fake.Get("http://h/a b", 60));
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[2].body, "xy");
  EXPECT_EQ(requests[2].timeoutSeconds, 250);
  EXPECT_EQ(fake.refusedUrls(), std::vector<std::string>{"http://h/a b"});
}

}  // namespace
