/*
 * Get and Post both turn the call into a RecordedRequest and hand it to Answer. Under the mutex,
 * Answer refuses invalid URLs, records the rest, then answers from an armed failure, the next
 * queued answer, or the responder, in that order. The responder is copied under the lock and
 * called after it is released, so a responder may call back into the loader without blocking on
 * the mutex.
 */
#include "tests/testing/fakeUrlLoader.h"

#include <utility>

namespace platform {

void FakeUrlLoader::QueueAnswer(std::optional<std::string> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(answer));
}

void FakeUrlLoader::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void FakeUrlLoader::FailNthRequest(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // failAt_ is an absolute request count. With 3 requests recorded, FailNthRequest(2) stores 5, so
  // the second request after this call fails. Any n <= 0 clears it.
  failAt_ = n > 0 ? long(requests_.size()) + n : 0;
}

std::vector<RecordedRequest> FakeUrlLoader::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeUrlLoader::refusedUrls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

std::optional<std::string> FakeUrlLoader::Get(const std::string& url, double timeoutSeconds) {
  return Answer(RecordedRequest{"GET", url, {}, {}, timeoutSeconds});
}

std::optional<std::string> FakeUrlLoader::Post(const std::string& url,
                                               const std::vector<HttpHeader>& headers,
                                               const BodyPieces& body, double timeoutSeconds) {
  RecordedRequest request{"POST", url, headers, {}, timeoutSeconds};
  for (const auto& piece : body)
    request.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  return Answer(std::move(request));
}

std::optional<std::string> FakeUrlLoader::Answer(RecordedRequest request) {
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsValidURL(request.url)) {
      refused_.push_back(request.url);
      return std::nullopt;
    }
    requests_.push_back(request);
    // Refused URLs return before being recorded, so they never count toward failAt_. The failure
    // fires once and then disarms.
    if (failAt_ != 0 && long(requests_.size()) == failAt_) {
      failAt_ = 0;
      return std::nullopt;
    }
    // Queued answers are never removed; queueNext_ only moves forward.
    if (queueNext_ < queue_.size()) return queue_[queueNext_++];
    responder = responder_;
  }
  return responder ? responder(request) : std::nullopt;
}

}  // namespace platform
