/*
 * Runs one export on its own thread while the interface thread watches it. Start wires the tracker
 * hooks, opens the upload records, and launches performExport and a poll timer. Poll copies the
 * progress record under the plug-in's lock and reports changes. Once the thread has flagged its
 * end, Finish joins it and turns the tracker's results and the manager's render failures into one
 * outcome per selected photo.
 */
#include "desktop/exportRun.h"

#include <glibmm/main.h>

#include <ctime>

#include "desktop/desktopTexts.h"
#include "service/tavloApiHost.h"

namespace desktop {

ExportRun::ExportRun(host::ExportSession& session, host::PhotoLibrary& library,
                     std::vector<int64_t> selection)
    : session_(session), library_(library), selection_(std::move(selection)) {}

ExportRun::~ExportRun() {
  if (thread_.joinable()) {
    // Cancelling first lets the join end soon instead of waiting for the whole export.
    session_.plugin().cancelExport();
    thread_.join();
  }
}

void ExportRun::Start(std::function<void(const host::RunProgress&)> onProgress,
                      std::function<void()> onFinished, int pollMillis) {
  onProgress_ = std::move(onProgress);
  onFinished_ = std::move(onFinished);
  // These are read here on the interface thread before the export thread starts; the uploaded hook
  // only reads them.
  service_ = TavloApiHost();
  account_ = session_.AccountShown();
  std::string error;
  records_ = host::UploadRecords::Open(library_.databasePath(), &error);
  ExportPluginProtocol& plugin = session_.plugin();
  host::ExportTracker::Hooks hooks;
  hooks.currentItem = [&plugin] {
    plugin.lockProgress();
    const int32_t item = int32_t(plugin.progress()->currentItem);
    plugin.unlockProgress();
    return item;
  };
  hooks.stopRun = [&plugin] { plugin.cancelExport(); };
  // Called on the export thread after each upload. The record carries the file's checksum, so that
  // a later export recognises the photo as uploaded; hashing here keeps file reads off the interface
  // thread.
  hooks.uploaded = [this](int32_t index, const std::string& address) {
    // Runs on the export thread. Indices outside the selection, or records that did not open, add
    // nothing.
    if (!records_ || index < 0 || size_t(index) >= selection_.size()) return;
    const int64_t key = selection_[size_t(index)];
    auto photo = library_.Photo(key);
    std::string recordError;
    records_->Add({key, service_, account_, address, int64_t(time(nullptr)),
                   photo ? host::FileChecksum(photo->imagePath) : std::string()},
                  &recordError);
  };
  tracker_ = std::make_unique<host::ExportTracker>(hooks);
  observe_.emplace(tracker_.get());

  thread_ = std::thread([this, &plugin] {
    plugin.performExport("");
    threadDone_.store(true);
  });
  // The slot comes from a sigc::trackable object, so destroying the run disconnects the timer.
  Glib::signal_timeout().connect(sigc::mem_fun(*this, &ExportRun::Poll), unsigned(pollMillis));
}

void ExportRun::Cancel() {
  // Does nothing before Start, after Finish has joined, or when already cancelled.
  if (!thread_.joinable() || cancelled_) return;
  cancelled_ = true;
  session_.plugin().cancelExport();
}

int ExportRun::uploadedCount() const {
  int count = 0;
  for (const PhotoOutcome& outcome : outcomes_) count += outcome.uploaded ? 1 : 0;
  return count;
}

bool ExportRun::Poll() {
  ExportPluginProtocol& plugin = session_.plugin();
  host::RunProgress now;
  plugin.lockProgress();
  const ExportProgressRecord* progress = plugin.progress();
  if (progress->message) now.message = *progress->message;
  now.currentItem = progress->currentItem;
  plugin.unlockProgress();
  // Only changes are reported; the first poll compares against a default-constructed record.
  if (onProgress_ && (now.message != last_.message || now.currentItem != last_.currentItem))
    onProgress_(now);
  last_ = now;
  // The thread ends a little after the record says stopped (it opens the final page last): the
  // timer goes on until then so that joining it never waits.
  if (!threadDone_.load()) return true;
  Finish();
  return false;
}

void ExportRun::Finish() {
  // threadDone_ is set as the thread's last step, so this join returns at once.
  thread_.join();
  // However the run ended (done, cancelled, a failed render), nothing rendered ahead is wanted now.
  session_.manager().DiscardRenderedAhead();
  // The request observer is dropped before the tracker's results are read.
  observe_.reset();
  finished_ = true;
  albumFailure_ = tracker_->albumFailure();
  const std::string stoppedFor = tracker_->stoppedFor();
  const auto results = tracker_->photos();
  const auto renderFailures = session_.manager().renderFailures();
  for (size_t i = 0; i < selection_.size(); ++i) {
    PhotoOutcome outcome;
    outcome.key = selection_[i];
    if (auto photo = library_.Photo(outcome.key)) outcome.title = photo->title;
    auto result = results.find(int32_t(i));
    if (result != results.end() && result->second.uploaded) {
      outcome.uploaded = true;
      outcome.address = result->second.address;
    } else {
      // Render failures are matched by prefix: with key 42, "photo 42: bad header" gives the
      // notRendered text with "bad header". A later match replaces an earlier one.
      const std::string renderPrefix = "photo " + std::to_string(outcome.key) + ": ";
      for (const std::string& failure : renderFailures)
        if (failure.rfind(renderPrefix, 0) == 0)
          outcome.reason = Text("outcome.notRendered", {failure.substr(renderPrefix.size())});
      // A render failure wins, then the tracker's own reason, then the reason the run stopped
      // before reaching this photo.
      if (!outcome.reason.empty()) {
      } else if (result != results.end()) {
        outcome.reason = result->second.reason;
      } else if (cancelled_) {
        outcome.reason = Text("outcome.cancelledBefore");
      } else if (!stoppedFor.empty()) {
        outcome.reason = Text("outcome.stoppedBefore");
      } else {
        outcome.reason = Text("outcome.notSent");
      }
    }
    outcomes_.push_back(std::move(outcome));
  }
  if (onFinished_) onFinished_();
}

}  // namespace desktop
