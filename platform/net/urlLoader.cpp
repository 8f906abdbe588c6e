// libcurl implementation of urlLoader.h.
#include "platform/net/urlLoader.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/files/mappedFile.h"
#include "platform/net/requestOutcome.h"

namespace platform {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that may stand anywhere in a URL (RFC 3986 unreserved and reserved, without the
// brackets, which are allowed only around an IPv6 host).
bool IsURLCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(':
    case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
    case '?': case '#': case '%':
      return true;
    default:
      return false;
  }
}

bool HasOnlyURLCharacters(std::string_view text) {
  size_t hashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == ']') continue;  // checked against the host below
    if (!IsURLCharacter(c)) return false;
    if (c == '#' && ++hashes > 1) return false;
    if (c == '%' && (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])))
      return false;
  }
  // A non-empty authority after the scheme; brackets only there, as the IPv6 literal of the host.
  const size_t authority = text.find("://");
  if (authority == std::string_view::npos) return false;
  const size_t authorityStart = authority + 3;
  size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
  if (authorityEnd == authorityStart) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == '[' || text[i] == ']') && (i < authorityStart || i >= authorityEnd))
      return false;
  }
  return true;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread; reset between requests, which keeps its connection cache.
class ThreadHandle {
 public:
  ThreadHandle() {
    GlobalInit();
    handle_ = curl_easy_init();
  }
  ~ThreadHandle() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_ = nullptr;
};

// A request's header list, freed with the request whatever way it ends.
class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList() { curl_slist_free_all(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  // Adds one "Name: value" line; false when memory runs out (the list keeps what it had).
  bool Append(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (!next) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

CURL* HandleForThisThread() {
  thread_local ThreadHandle handle;
  return handle.get();
}

struct AnswerSink {
  std::string body;
  bool tooLarge = false;
};

size_t WriteAnswer(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<AnswerSink*>(user);
  const size_t bytes = size * count;
  if (bytes > UrlLoader::kMaxAnswerBytes - sink->body.size()) {
    sink->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  try {
    sink->body.append(data, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

// Ends a transfer that has made no progress (no byte sent or received) for the timeout.
struct IdleWatch {
  std::chrono::steady_clock::duration limit;
  std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
  curl_off_t lastDown = 0, lastUp = 0;
};

int CheckIdle(void* user, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow) {
  auto* watch = static_cast<IdleWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (downNow != watch->lastDown || upNow != watch->lastUp) {
    watch->lastDown = downNow;
    watch->lastUp = upNow;
    watch->lastProgress = now;
    return 0;
  }
  return now - watch->lastProgress > watch->limit ? 1 : 0;  // non-zero aborts the transfer
}

struct BodySource {
  const BodyPieces* pieces;
  size_t piece = 0;
  size_t offset = 0;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto* src = static_cast<BodySource*>(user);
  const size_t room = size * count;
  size_t written = 0;
  while (written < room && src->piece < src->pieces->size()) {
    const std::span<const uint8_t> piece = (*src->pieces)[src->piece];
    const size_t n = std::min(room - written, piece.size() - src->offset);
    if (n > 0) {
      std::memcpy(buffer + written, piece.data() + src->offset, n);
      // A piece that is a mapped file need not stay resident once it is sent.
      ReleaseConsumedBytes(piece.data() + src->offset, n);
    }
    written += n;
    src->offset += n;
    if (src->offset == piece.size()) {
      ++src->piece;
      src->offset = 0;
    }
  }
  return written;
}

// Host and port written in a URL (the scheme's default port when none is written).
void ReadHostAndPort(const std::string& url, RequestOutcome* outcome) {
  CURLU* u = curl_url();
  if (!u) return;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) outcome->host = host;
    if (curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
      outcome->port = std::strtol(port, nullptr, 10);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
}

// Tells the request observer how a request ended.
void ReportOutcome(CURL* curl, const std::string& url, bool post, CURLcode rc, const AnswerSink* sink,
                   double timeoutSeconds, const char* errorText) {
  RequestOutcome outcome;
  outcome.method = post ? "POST" : "GET";
  outcome.url = url;
  outcome.timeoutSeconds = timeoutSeconds;
  ReadHostAndPort(url, &outcome);
  if (!curl) {
    outcome.end = RequestEnd::kInvalidURL;
    ReportRequestOutcome(outcome);
    return;
  }
  long osErrno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.httpStatus);
  outcome.detail = errorText && *errorText ? errorText : curl_easy_strerror(rc);
  if (sink->tooLarge) {
    outcome.end = RequestEnd::kTooLarge;
  } else if (rc == CURLE_OK) {
    outcome.end = RequestEnd::kAnswered;
    outcome.answer = sink->body;
    outcome.detail.clear();
  } else if (rc == CURLE_COULDNT_CONNECT && osErrno == ECONNREFUSED) {
    outcome.end = RequestEnd::kConnectionRefused;
  } else if (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_ABORTED_BY_CALLBACK) {
    outcome.end = RequestEnd::kTimedOut;
  } else if (rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING ||
             rc == CURLE_PARTIAL_FILE || rc == CURLE_SEND_FAIL_REWIND) {
    outcome.end = RequestEnd::kConnectionReset;
  } else if (rc == CURLE_COULDNT_RESOLVE_HOST) {
    outcome.end = RequestEnd::kNoHost;
  } else {
    outcome.end = RequestEnd::kOtherFailure;
  }
  ReportRequestOutcome(outcome);
}

class CurlUrlLoader : public UrlLoader {
 public:
  std::optional<std::string> Get(const std::string& url, double timeoutSeconds) override {
    return Perform(url, nullptr, nullptr, timeoutSeconds);
  }

  std::optional<std::string> Post(const std::string& url, const std::vector<HttpHeader>& headers,
                                  const BodyPieces& body, double timeoutSeconds) override {
    return Perform(url, &headers, &body, timeoutSeconds);
  }

 private:
  static std::optional<std::string> Perform(const std::string& url,
                                            const std::vector<HttpHeader>* headers,
                                            const BodyPieces* body, double timeoutSeconds) {
    if (!IsValidURL(url)) {
      ReportOutcome(nullptr, url, body != nullptr, CURLE_URL_MALFORMAT, nullptr, timeoutSeconds, nullptr);
      return std::nullopt;
    }
    CURL* curl = HandleForThisThread();
    if (!curl) return std::nullopt;
    curl_easy_reset(curl);

    if (!(timeoutSeconds > 0)) timeoutSeconds = kDefaultTimeoutSeconds;
    const long timeoutMs = long(std::min(timeoutSeconds, 1e6) * 1000);
    // The timeout is one of no progress: no connection within it, or no byte sent or received for
    // that long (libcurl's low-speed check averages over several seconds, too coarse for this).
    IdleWatch idle{std::chrono::milliseconds(timeoutMs)};

    AnswerSink sink;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckIdle);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &idle);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    char errorText[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    HeaderList headerList;
    BodySource source{body};
    bool listFailed = false;
    if (body) {
      curl_off_t total = 0;
      for (const auto& piece : *body) total += curl_off_t(piece.size());
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, total);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
      curl_easy_setopt(curl, CURLOPT_READDATA, &source);
      for (const HttpHeader& h : *headers) {
        if (!headerList.Append(h.name + ": " + h.value)) listFailed = true;
      }
      // libcurl's own "Expect: 100-continue" for large bodies is not one of the caller's fields.
      if (!headerList.Append("Expect:")) listFailed = true;
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = listFailed ? CURLE_OUT_OF_MEMORY : curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);  // before the list goes
    ReportOutcome(curl, url, body != nullptr, rc, &sink, timeoutSeconds, errorText);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK || sink.tooLarge) return std::nullopt;
    return std::move(sink.body);
  }
};

}  // namespace

bool IsValidURL(std::string_view text) {
  if (text.empty() || !HasOnlyURLCharacters(text)) return false;
  const std::string copy(text);
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, copy.c_str(), 0) == CURLUE_OK;
  if (ok) {
    char* scheme = nullptr;
    char* host = nullptr;
    ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0] != '\0' &&
         scheme && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return ok;
}

UrlLoader& UrlLoader::Default() {
  static CurlUrlLoader loader;
  return loader;
}

}  // namespace platform
