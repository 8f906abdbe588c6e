/*
 * Runs the plug-in's export on a std::jthread and polls its progress record from the calling
 * thread, reporting changes and forwarding a cancel, until the record says stopped; the jthread's
 * destructor joins on return or unwinding.
 */
#include "host/exportPolling.h"

#include <chrono>
#include <thread>

namespace host {

void PollExportRun(ExportPluginProtocol& plugin, const std::function<void(const RunProgress&)>& onProgress,
                   const std::function<bool()>& cancelRequested, int pollMillis) {
  std::jthread exportThread([&plugin] { plugin.performExport(""); });
  RunProgress last;
  bool cancelled = false;
  for (;;) {
    RunProgress now;
    bool stopped = false;
    plugin.lockProgress();
    const ExportProgressRecord* progress = plugin.progress();
    if (progress->message) now.message = *progress->message;
    now.currentItem = progress->currentItem;
    stopped = progress->shouldStop;
    plugin.unlockProgress();
    // last starts empty at item 0, so only changes are reported, and the final state is reported
    // before the loop breaks.
    if (onProgress && (now.message != last.message || now.currentItem != last.currentItem)) onProgress(now);
    last = now;
    if (stopped) break;
    if (!cancelled && cancelRequested && cancelRequested()) {
      plugin.cancelExport();
      cancelled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMillis));
  }
}

}  // namespace host
