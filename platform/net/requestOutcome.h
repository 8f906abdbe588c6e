// requestOutcome: how each request of the URL loader ended, told to an observer that the program
// installs (the host uses it to give a reason for every failed upload). The loader reports every
// request once, after it has ended, on the thread that made it.
//
// Contract: at most one observer is installed process-wide; SetRequestObserver returns the one it
// replaces. The observer must outlive its installation and be safe to call from any thread (the
// export thread and the interface thread both make requests). With none installed nothing happens.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// How a request ended.
enum class RequestEnd {
  kAnswered,           // an answer arrived (any HTTP status)
  kInvalidURL,         // the URL is not valid: nothing was sent
  kConnectionRefused,  // nothing listens at host:port
  kConnectionReset,    // the connection was reset or closed before the whole answer arrived
  kTimedOut,           // no progress for the request's timeout
  kNoHost,             // the host name could not be resolved
  kTooLarge,           // the answer was larger than the loader accepts
  kOtherFailure,       // any other transport failure (see `detail`)
};

struct RequestOutcome {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string host;    // host of the URL ("" when it could not be read)
  long port = 0;       // port of the URL (the scheme's default when none is written)
  RequestEnd end = RequestEnd::kOtherFailure;
  long httpStatus = 0;           // the answer's HTTP status; 0 without an answer
  double timeoutSeconds = 0;     // the request's timeout
  std::string_view answer;       // the answer's body (valid only during the call); empty without one
  std::string detail;            // the transport library's own words for a failure
};

class RequestObserver {
 public:
  virtual ~RequestObserver() = default;
  virtual void requestEnded(const RequestOutcome& outcome) = 0;
};

// Installs `observer` (null removes it); returns the observer it replaces.
RequestObserver* SetRequestObserver(RequestObserver* observer);
// Tells the installed observer, if any. Called by URL loader implementations.
void ReportRequestOutcome(const RequestOutcome& outcome);

// Installs an observer for one scope and puts the earlier one back after.
class ScopedRequestObserver {
 public:
  explicit ScopedRequestObserver(RequestObserver* observer) : previous_(SetRequestObserver(observer)) {}
  ~ScopedRequestObserver() { SetRequestObserver(previous_); }
  ScopedRequestObserver(const ScopedRequestObserver&) = delete;
  ScopedRequestObserver& operator=(const ScopedRequestObserver&) = delete;

 private:
  RequestObserver* previous_;
};

}  // namespace platform
