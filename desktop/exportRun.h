// One export run of the window host: the plug-in's performExport on an export thread of its own,
// its progress record polled on a GLib timer of the interface thread (between lockProgress and
// unlockProgress), a cancel passed on with cancelExport, and at the end each photo's outcome
// (uploaded with its address, or not and why) from the request observer that follows the run's
// service requests. Uploads are recorded in the library as tavlo-export records them. Ownership:
// the session (with its plug-in and export manager) and the library must outlive the run. Threads:
// every member is called on the interface thread; the callbacks run there too. The destructor
// cancels a run still going and waits for its thread.
#pragma once

#include <sigc++/trackable.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/exportPolling.h"
#include "host/exportSession.h"
#include "host/exportTracker.h"
#include "host/photoLibrary.h"
#include "host/uploadRecords.h"
#include "platform/net/requestOutcome.h"

namespace desktop {

struct PhotoOutcome {
  int64_t key = 0;
  std::string title;
  bool uploaded = false;
  std::string address;  // when uploaded
  std::string reason;   // when not
};

class ExportRun : public sigc::trackable {
 public:
  // The selection is the session's, in its order.
  ExportRun(host::ExportSession& session, host::PhotoLibrary& library,
            std::vector<int64_t> selection);
  ~ExportRun();
  ExportRun(const ExportRun&) = delete;
  ExportRun& operator=(const ExportRun&) = delete;

  // Starts the run (the plug-in must have let the host start). `onProgress` is called whenever the
  // message or the item changes, `onFinished` once after the export thread has ended.
  void Start(std::function<void(const host::RunProgress&)> onProgress,
             std::function<void()> onFinished, int pollMillis = 100);
  // Asks the run to stop after the current photo.
  void Cancel();
  bool running() const { return thread_.joinable(); }
  bool finished() const { return finished_; }
  bool cancelled() const { return cancelled_; }
  // After the end: one entry per selected photo, in selection order; and why the album could not be
  // used ("" when it could or none was asked for).
  const std::vector<PhotoOutcome>& outcomes() const { return outcomes_; }
  const std::string& albumFailure() const { return albumFailure_; }
  int uploadedCount() const;

 private:
  bool Poll();
  void Finish();

  host::ExportSession& session_;
  host::PhotoLibrary& library_;
  std::vector<int64_t> selection_;
  std::string service_, account_;
  std::unique_ptr<host::UploadRecords> records_;
  std::unique_ptr<host::ExportTracker> tracker_;
  std::optional<platform::ScopedRequestObserver> observe_;
  std::function<void(const host::RunProgress&)> onProgress_;
  std::function<void()> onFinished_;
  host::RunProgress last_;
  std::thread thread_;
  std::atomic<bool> threadDone_{false};
  bool cancelled_ = false;
  bool finished_ = false;
  std::vector<PhotoOutcome> outcomes_;
  std::string albumFailure_;
};

}  // namespace desktop
