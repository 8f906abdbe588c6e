// The libcurl URL loader against a small HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/net/urlLoader.h"

namespace {

using platform::HttpHeader;
using platform::UrlLoader;

// A server on a free port of 127.0.0.1 that records what it was sent.
class TestServer {
 public:
  TestServer() {
    server_.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.set_content("hello body", "text/plain");
    });
    server_.Get("/error", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.status = 500;
      res.set_content("<error code=\"7\">", "text/xml");
    });
    server_.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      std::unique_lock<std::mutex> lock(mutex_);
      stop_.wait_for(lock, std::chrono::seconds(4), [this] { return stopping_; });
      res.set_content("late", "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      res.set_content(req.body, "application/octet-stream");
    });
    server_.set_keep_alive_max_count(100);
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the accept loop runs.
    for (int i = 0; i < 10000 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }
  std::set<int> clientPorts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientPorts_;
  }
  httplib::Headers lastHeaders() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastHeaders_;
  }

 private:
  void Note(const httplib::Request& req) {
    ++requests_;
    std::lock_guard<std::mutex> lock(mutex_);
    clientPorts_.insert(req.remote_port);
    lastHeaders_ = req.headers;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::set<int> clientPorts_;
  httplib::Headers lastHeaders_;
};

TEST(CurlUrlLoader, ReturnsTheBodyWhateverTheStatus) {
  TestServer server;
  UrlLoader& loader = UrlLoader::Default();
  EXPECT_EQ(loader.Get(server.Url("/hello"), 5), "hello body");
  EXPECT_EQ(loader.Get(server.Url("/error"), 5), "<error code=\"7\">");
  // An unknown path answers 404 with an empty body: a body, not a failure.
  EXPECT_EQ(loader.Get(server.Url("/nothing"), 5), "");
}

TEST(CurlUrlLoader, PostsThePiecesWithExactlyTheGivenFields) {
  TestServer server;
  const std::string head = "head-", tail = "-tail";
  std::string middle(3 << 20, 'm');  // large enough for libcurl to want "Expect: 100-continue"
  const platform::BodyPieces pieces = {
      {reinterpret_cast<const uint8_t*>(head.data()), head.size()},
      {reinterpret_cast<const uint8_t*>(middle.data()), middle.size()},
      {},
      {reinterpret_cast<const uint8_t*>(tail.data()), tail.size()},
  };
  const size_t total = head.size() + middle.size() + tail.size();
  const std::vector<HttpHeader> fields = {{"Content-Length", std::to_string(total)},
                                          {"Content-Type", "image/jpeg; x=y"}};
  const auto answer = UrlLoader::Default().Post(server.Url("/echo"), fields, pieces, 10);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, head + middle + tail);
  const httplib::Headers headers = server.lastHeaders();
  EXPECT_EQ(headers.count("Expect"), 0u);
  ASSERT_EQ(headers.count("Content-Length"), 1u);
  EXPECT_EQ(headers.find("Content-Length")->second, std::to_string(total));
  EXPECT_EQ(headers.find("Content-Type")->second, "image/jpeg; x=y");
}

TEST(CurlUrlLoader, ReusesTheConnectionOfItsThread) {
  TestServer server;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(UrlLoader::Default().Get(server.Url("/hello"), 5));
    ASSERT_TRUE(UrlLoader::Default().Post(server.Url("/echo"), {}, {}, 5));
  }
  EXPECT_EQ(server.requests(), 6);
  EXPECT_EQ(server.clientPorts().size(), 1u);
}

TEST(CurlUrlLoader, GivesNoneForFailures) {
  TestServer server;
  UrlLoader& loader = UrlLoader::Default();
  // Invalid URLs: nothing is sent.
  EXPECT_FALSE(loader.Get(server.Url("/hello?x=a b"), 5));
  EXPECT_FALSE(loader.Post(server.Url("/echo?<"), {}, {}, 5));
  EXPECT_EQ(server.requests(), 0);
  // No progress within the timeout.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loader.Get(server.Url("/slow"), 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3500));
  // Nobody listening.
  std::string closed;
  {
    TestServer gone;
    closed = gone.Url("/hello");
  }
  EXPECT_FALSE(loader.Get(closed, 5));
}

}  // namespace
