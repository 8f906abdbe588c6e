/*
 * Classifies each finished request by its URL and updates the shared results under the mutex.
 * Signature requests only hold their failure for the next request, album requests record the album
 * step, list requests replace the album names, and uploads record one photo's result and may
 * trigger the stop. Callbacks are gathered while the lock is held and fired after it is released,
 * in the order uploaded, photoEnded, stopRun.
 */
#include "host/exportTracker.h"

#include "host/requestReasons.h"
#include "service/tavloAnswers.h"

namespace host {

void ExportTracker::requestEnded(const platform::RequestOutcome& outcome) {
  const ServiceRequest kind = ServiceRequestOf(outcome.url);
  std::optional<std::string> failure = RequestFailure(outcome);
  bool stop = false;
  std::optional<std::pair<int32_t, std::string>> accepted;
  std::optional<std::pair<int32_t, std::string>> failed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind == ServiceRequest::kSignature) {
      // Overwrites any pending value, and a successful signature clears it; no hooks fire for
      // signature requests.
      pendingFailure_ = failure;
      return;
    }
    // Taken and cleared for every other kind, so a request of an unrecognized kind consumes a
    // pending failure without recording it.
    const std::optional<std::string> earlier = std::move(pendingFailure_);
    pendingFailure_.reset();
    if (kind == ServiceRequest::kCreateAlbum) {
      albumRequested_ = true;
      // A failure is recorded only when the album answer itself reports one; a pending signature
      // failure then supplies the reason, with a prefix.
      if (auto albumFailure = AlbumCreationFailure(outcome))
        albumFailure_ = earlier ? "album creation failed: " + *earlier : *albumFailure;
    } else if (kind == ServiceRequest::kListAlbums) {
      listRequested_ = true;
      // The names are cleared on every list request, so a failed list keeps none from an earlier
      // one; a null name becomes "".
      serviceAlbums_.clear();
      if (earlier || failure) {
        listFailure_ = earlier ? *earlier : *failure;
      } else if (auto names = getAlbumListFromResult(outcome.answer)) {
        for (VSTString name : *names) serviceAlbums_.push_back(name ? VSTStringCopyUTF8String(name) : "");
      }
    } else if (kind == ServiceRequest::kUpload) {
      // Without the hook, the result goes to the next unused index, which is the map's size.
      const int32_t index = hooks_.currentItem ? hooks_.currentItem() : int32_t(photos_.size());
      PhotoResult& result = photos_[index];
      if (earlier || failure) {
        result.reason = earlier ? *earlier : *failure;
        failed.emplace(index, result.reason);
        // Only the first kSameFailuresToStop outcomes are kept, with "" marking a success, so
        // later photos never affect the stop.
        if (failureOrder_.size() < size_t(kSameFailuresToStop)) failureOrder_.push_back(result.reason);
      } else {
        result.uploaded = true;
        VSTString address = getTavloResultURL(outcome.answer);
        result.address = VSTStringCopyUTF8String(address);
        VSTStringRelease(&address);
        accepted.emplace(index, result.address);
        if (failureOrder_.size() < size_t(kSameFailuresToStop)) failureOrder_.push_back("");
      }
      // Checked only while exactly three photos have results and the first one failed. For
      // example, "timeout" three times stops the run after the third photo; a success among them
      // adds "" and prevents the stop.
      if (stoppedFor_.empty() && failureOrder_.size() == size_t(kSameFailuresToStop) &&
          photos_.size() == size_t(kSameFailuresToStop) && !failureOrder_[0].empty()) {
        bool same = true;
        for (const std::string& r : failureOrder_) same = same && r == failureOrder_[0];
        if (same) {
          stoppedFor_ = failureOrder_[0];
          stop = true;
        }
      }
    }
  }
  if (accepted && hooks_.uploaded) hooks_.uploaded(accepted->first, accepted->second);
  if (accepted && hooks_.photoEnded) hooks_.photoEnded(accepted->first, true, "");
  if (failed && hooks_.photoEnded) hooks_.photoEnded(failed->first, false, failed->second);
  if (stop && hooks_.stopRun) hooks_.stopRun();
}

// Returns a copy taken under the lock, as every getter below does, so the caller keeps no
// reference into state the export thread is changing.
std::map<int32_t, ExportTracker::PhotoResult> ExportTracker::photos() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return photos_;
}

bool ExportTracker::albumRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return albumRequested_;
}

std::string ExportTracker::albumFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return albumFailure_;
}

std::string ExportTracker::stoppedFor() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stoppedFor_;
}

bool ExportTracker::albumListRequested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listRequested_;
}

std::string ExportTracker::albumListFailure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listFailure_;
}

std::vector<std::string> ExportTracker::serviceAlbums() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serviceAlbums_;
}

}  // namespace host
