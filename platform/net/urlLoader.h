// urlLoader: synchronous HTTP GET and POST for the photo service client, in place of the Mac's URL
// loading (NSURLConnection sendSynchronousRequest). The Linux implementation is built on libcurl.
//
// Contract of every implementation:
// - A call blocks the calling thread until the whole answer has arrived or the request has failed.
// - The result is the answer's body, whatever the HTTP status; none (std::nullopt) when the URL is not
//   valid (then nothing is sent), when no connection can be made, when the connection breaks before
//   the answer is complete, when `timeoutSeconds` pass without any progress, or when the answer is
//   larger than kMaxAnswerBytes.
// - Only the header fields the caller gives are added to the library's defaults, in the given order
//   (a given "Content-Length" replaces the library's own). Redirects are not followed.
// - A GET whose reused connection is closed before any byte of the answer arrives is sent once more
//   on a new connection (libcurl's handling of a kept-alive connection that died); a POST is never
//   sent twice.
// - Thread safety: calls may come from any thread; each thread keeps one connection handle of its
//   own, so consecutive requests of one thread to the same host reuse the connection (keep-alive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/registry.h"

namespace platform {

// One request header field.
struct HttpHeader {
  std::string name;
  std::string value;
};

// A request body given as pieces that are sent one after the other, so that a large file in the
// middle is never copied into a joined buffer. The pieces must stay alive until the call returns.
using BodyPieces = std::vector<std::span<const uint8_t>>;

class UrlLoader {
 public:
  // Default timeout of a request, in seconds without progress.
  static constexpr double kDefaultTimeoutSeconds = 60;
  // Largest answer body accepted (the service's answers are small XML documents).
  static constexpr size_t kMaxAnswerBytes = size_t(64) << 20;

  virtual ~UrlLoader() = default;
  // The libcurl implementation (process-wide, thread-safe).
  static UrlLoader& Default();

  // Plain GET with no extra header fields.
  virtual std::optional<std::string> Get(const std::string& url, double timeoutSeconds) = 0;
  // POST of the concatenated body pieces with the given header fields.
  virtual std::optional<std::string> Post(const std::string& url,
                                          const std::vector<HttpHeader>& headers,
                                          const BodyPieces& body, double timeoutSeconds) = 0;
};

// The loader in use (the default unless a test installed another).
inline UrlLoader& urlLoader() { return Registry<UrlLoader>::Get(); }

// Whether text is a URL that can be requested: an http or https URL with a host, made only of the
// characters allowed in URLs (letters, digits, -._~!$&'()*+,;=:@/? and "%" followed by two hex
// digits, at most one "#", brackets only around an IPv6 host). Space, quotes, angle brackets,
// braces, "|", "\", "^", "`", control and non-ASCII characters make it invalid.
bool IsValidURL(std::string_view text);

// Forwards every call to another loader; derive from it to change single calls in a test.
class UrlLoaderWrapper : public UrlLoader {
 public:
  explicit UrlLoaderWrapper(UrlLoader* target) : target_(target) {}
  std::optional<std::string> Get(const std::string& url, double timeoutSeconds) override {
    return target_->Get(url, timeoutSeconds);
  }
  std::optional<std::string> Post(const std::string& url, const std::vector<HttpHeader>& headers,
                                  const BodyPieces& body, double timeoutSeconds) override {
    return target_->Post(url, headers, body, timeoutSeconds);
  }

 private:
  UrlLoader* target_;
};

}  // namespace platform
