/*
 * The observer lives in one atomic pointer; installing swaps it, and each report loads it once,
 * doing nothing when null.
 */
#include "platform/net/requestOutcome.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<RequestObserver*> gObserver{nullptr};

}  // namespace

RequestObserver* SetRequestObserver(RequestObserver* observer) { return gObserver.exchange(observer); }

void ReportRequestOutcome(const RequestOutcome& outcome) {
  if (RequestObserver* observer = gObserver.load()) observer->requestEnded(outcome);
}

}  // namespace platform
