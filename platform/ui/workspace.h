// The workspace service (in place of NSWorkspace openURL:): opens a web address in the user's
// default browser. The Linux implementation starts `$BROWSER` (a colon-separated list of commands,
// "%s" standing for the address; the first that starts and succeeds wins) or else `xdg-open`,
// always with posix_spawnp and never through a shell, with standard input and output on /dev/null.
// Only absolute addresses with a scheme (letters, digits, "+", "-", "." before the ":") and without
// control characters or blanks are opened; anything else is refused without starting a program.
// Tests install a recording fake instead (tests/testing/recordingWorkspace.h).
// Thread safety: openURL may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system/registry.h"

namespace platform {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // Opens the address (UTF-8); true when a browser (or the opener) was started and did not report a
  // failure.
  virtual bool openURL(const std::string& url) = 0;

  static Workspace& Default();
};

inline Workspace& Workspaces() { return Registry<Workspace>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class WorkspaceWrapper : public Workspace {
 public:
  explicit WorkspaceWrapper(Workspace* target) : target_(target) {}
  bool openURL(const std::string& url) override { return target_->openURL(url); }

 protected:
  Workspace* target_;
};

// Whether `url` has the form openURL accepts.
bool IsOpenableURL(std::string_view url);

// Starts `argv` (argv[0] found on PATH, no shell) with standard input and output on /dev/null and
// standard error on /dev/null, and waits up to `waitMillis` for it to exit. Returns true when it
// exited with status 0 in that time, or is still running then (it is then reaped in the
// background); false when it could not be started or exited otherwise. Used by the Linux workspace;
// exposed for tests.
bool SpawnDetached(const std::vector<std::string>& argv, int waitMillis);

}  // namespace platform
