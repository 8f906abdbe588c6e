// fakeUrlLoader: an in-memory UrlLoader for unit tests. It records every request it is given, answers
// from a queue of scripted answers or from a responder function, and can fail chosen calls.
//
// A URL that IsValidURL refuses is not recorded as a request (the real loader sends nothing) but is
// kept in refusedUrls() and answered with none. Thread-safe; the accessors return copies.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/urlLoader.h"

namespace platform {

// One request as the fake saw it; the body pieces are joined.
struct RecordedRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;
  double timeoutSeconds = 0;
};

class FakeUrlLoader : public UrlLoader {
 public:
  using Responder = std::function<std::optional<std::string>(const RecordedRequest&)>;

  // Answers the next request (in the order queued) before the responder is asked.
  void QueueAnswer(std::optional<std::string> answer);
  // Answers requests that find the queue empty; without one they get none.
  void SetResponder(Responder responder);
  // The n-th request from now on (1 = the next one) gets none, before queue and responder are asked.
  void FailNthRequest(int n);

  std::vector<RecordedRequest> requests() const;
  std::vector<std::string> refusedUrls() const;

  std::optional<std::string> Get(const std::string& url, double timeoutSeconds) override;
  std::optional<std::string> Post(const std::string& url, const std::vector<HttpHeader>& headers,
                                  const BodyPieces& body, double timeoutSeconds) override;

 private:
  std::optional<std::string> Answer(RecordedRequest request);

  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> refused_;
  std::vector<std::optional<std::string>> queue_;
  size_t queueNext_ = 0;
  Responder responder_;
  long failAt_ = 0;  // request count at which to fail, 0 for none
};

}  // namespace platform
