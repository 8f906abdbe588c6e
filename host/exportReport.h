// The result of one export as the user sees it: one entry per selected photo (uploaded with its
// address, already uploaded before, not uploaded and why, left out before the run and why), the
// album step, whether the run was cancelled or stopped, the exit status that follows from it, and the
// command that exports the rest. Printed as text or as JSON for scripts. Plain data; not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/exportSettings.h"

namespace host {

enum class PhotoStatus {
  kUploaded,         // uploaded in this run
  kAlreadyUploaded,  // left out: uploaded to this service and account before, file unchanged
  kNotUploaded,      // tried (or reached by the run) and not uploaded; `reason` says why
  kLeftOut,          // left out before the run: its file is missing, empty or not an image
  kWouldUpload,      // --dry-run: would be sent
};

struct PhotoReport {
  int64_t key = 0;
  std::string title;
  PhotoStatus status = PhotoStatus::kNotUploaded;
  std::string address;  // uploaded, already uploaded
  std::string reason;   // not uploaded, left out
  std::string note;     // anything else worth saying ("uploaded without the album: ...")
  bool noPosition = false;
  std::string dryRun;   // --dry-run: what would be sent
};

struct RunReport {
  EffectiveSettings settings;
  std::string library;
  std::vector<PhotoReport> photos;
  std::string albumFailure;  // why the album could not be used ("" when it could, or none was asked)
  bool cancelled = false;
  std::string stoppedFor;    // the reason that stopped the run after the first photos failed alike
  std::vector<std::string> finalPages;
  bool dryRun = false;
  bool force = false;

  int Count(PhotoStatus status) const;
};

// 0 when every photo is uploaded (now or before), 3 when some are, 1 when none, 130 when cancelled.
int ExitStatusOf(const RunReport& report);
// The report as text, the settings header excepted.
std::string ReportText(const RunReport& report);
// The whole report (settings included) as one JSON document with a final newline.
std::string ReportJSON(const RunReport& report);
// The command that exports the photos not uploaded yet (left-out ones excepted); "" when none remain.
std::string ResumeCommand(const RunReport& report);
// A word quoted for the shell when it needs it.
std::string ShellQuoted(const std::string& word);

}  // namespace host
