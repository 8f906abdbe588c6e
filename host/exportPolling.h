// exportPolling: the host's side of an export run, over the plug-in's protocol only. The run itself
// goes on an export thread of its own; the calling (interface) thread polls the progress record under
// the plug-in's lock, reports changes and passes a cancel on, as the photo application's export
// dialog does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "plugin/ExportPluginProtocol.h"

namespace host {

// What the host shows while a run works.
struct RunProgress {
  std::u16string message;  // empty while the record holds none
  uint32_t currentItem = 0;
};

// Calls plugin.performExport("") on a new export thread and polls plugin's progress record every
// pollMillis (lockProgress / unlockProgress around each read) until the run marks it stopped.
// onProgress (may be empty) is called on this thread whenever the message or the item changes;
// cancelRequested (may be empty) is asked after every poll, and the first true sends cancelExport
// once. Returns after the export thread has ended; the thread is joined on every way out (also when a
// callback throws). The plug-in must outlive the call.
void PollExportRun(ExportPluginProtocol& plugin, const std::function<void(const RunProgress&)>& onProgress,
                   const std::function<bool()>& cancelRequested, int pollMillis);

}  // namespace host
