// recordingWorkspace: a Workspace for tests that records the addresses it is asked to open instead of
// starting a browser. Thread-safe; urls() returns a copy.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/workspace.h"

namespace platform {

// Records every address it is asked to open; `succeed` is what openURL returns.
class RecordingWorkspace : public Workspace {
 public:
  explicit RecordingWorkspace(bool succeed = true) : succeed_(succeed) {}
  bool openURL(const std::string& url) override {
    std::lock_guard<std::mutex> lock(mutex_);
    urls_.push_back(url);
    return succeed_;
  }
  std::vector<std::string> urls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return urls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> urls_;
  bool succeed_;
};

}  // namespace platform
