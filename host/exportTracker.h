// The request observer that the host installs for one export run or album list: it follows the
// service requests of the run and keeps, for each photo, whether its upload went through (with the
// photo's address) or why not; the outcome of the album step; and the album list. When the first
// three photos of a run fail for the same reason it stops the run (through `stopRun`) instead of
// letting every further photo fail the same way.
//
// A call's reason is the first failure among its requests: a failed signature request is what makes
// the call after it fail. The photo a request belongs to is the run's current item when it ends.
// Threads: requestEnded runs on the thread that made the request (the export thread during a run);
// the other members may be called from any thread; state is guarded by one mutex. The hooks are
// called on the requesting thread without the lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/requestOutcome.h"

namespace host {

class ExportTracker : public platform::RequestObserver {
 public:
  struct Hooks {
    std::function<int32_t()> currentItem;  // index of the photo being worked on (the run's progress)
    std::function<void()> stopRun;         // asks the run to end after the current photo
    // A photo's upload was accepted, with its address (called before the run goes on).
    std::function<void(int32_t index, const std::string& address)> uploaded;
    // A photo's upload has ended, either way (called after `uploaded`).
    std::function<void(int32_t index, bool uploaded, const std::string& reason)> photoEnded;
  };
  struct PhotoResult {
    bool uploaded = false;
    std::string address;  // when uploaded
    std::string reason;   // when not
  };
  // How many first photos failing for one reason stop the run.
  static constexpr int kSameFailuresToStop = 3;

  explicit ExportTracker(Hooks hooks) : hooks_(std::move(hooks)) {}
  void requestEnded(const platform::RequestOutcome& outcome) override;

  // Results of the photos whose upload was sent, by index in the selection.
  std::map<int32_t, PhotoResult> photos() const;
  // Whether the album was to be created, and why it can't be used ("" when it can).
  bool albumRequested() const;
  std::string albumFailure() const;
  // The reason that stopped the run after the first photos failed alike; "" when it was not stopped.
  std::string stoppedFor() const;
  // The album list: whether it was asked for, why it failed ("" when it did not), the names.
  bool albumListRequested() const;
  std::string albumListFailure() const;
  std::vector<std::string> serviceAlbums() const;

 private:
  Hooks hooks_;
  mutable std::mutex mutex_;
  std::optional<std::string> pendingFailure_;  // a failed signature request, until the call after it
  std::map<int32_t, PhotoResult> photos_;
  std::vector<std::string> failureOrder_;      // reasons of the first photos, in order
  bool albumRequested_ = false;
  std::string albumFailure_;
  std::string stoppedFor_;
  bool listRequested_ = false;
  std::string listFailure_;
  std::vector<std::string> serviceAlbums_;
};

}  // namespace host
