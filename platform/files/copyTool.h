// The system's copy tool (ditto) in its archiving form, in place of running /usr/bin/ditto: Run takes
// ditto's arguments and returns an exit status. The Linux implementation writes the PKZip archive
// in process with libzip and understands exactly one form:
//
//   -ck SOURCE TARGET   archive SOURCE (a file or a folder) into the zip file TARGET
//
// Layout (as `ditto -ck` without --keepParent lays it out): a file is one entry under its own name; a
// folder contributes its contents, not itself: every item below it is an entry named by its path
// relative to the folder ("photos/a.jpg" for SOURCE/photos/a.jpg), folders as "name/" entries (so
// empty folders survive), symbolic links as links (never followed), AppleDouble "._name" sidecars as
// the plain files they are. Callers that want the folder's name in the archive pass its parent.
// Names are stored as UTF-8 with the archive's UTF-8 flag set; modes and modification times are kept.
// An empty folder gives a valid empty archive.
//
// Exit statuses (sysexits.h values): 0 success; 64 the arguments are not the form above; 65 a name
// below SOURCE is not valid UTF-8; 66 SOURCE is missing or cannot be read; 73 TARGET cannot be
// created or written; 74 an item changed or could not be read while it was archived. On any failure
// no file is left at TARGET (an existing one is replaced only on success: the archive is written to a
// temporary file beside it and renamed). SOURCE is never changed.
// Thread safety: Run may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/system/registry.h"

namespace platform {

namespace copytool {
constexpr int kSuccess = 0;
constexpr int kUsage = 64;       // arguments are not "-ck SOURCE TARGET"
constexpr int kBadName = 65;     // a name below SOURCE is not valid UTF-8
constexpr int kNoInput = 66;     // SOURCE is missing or unreadable
constexpr int kCantCreate = 73;  // TARGET cannot be created or written
constexpr int kIOError = 74;     // an item changed or failed to read while archived
}  // namespace copytool

class CopyTool {
 public:
  virtual ~CopyTool() = default;
  // Runs the tool with these arguments (without the program name) and returns its exit status.
  virtual int Run(const std::vector<std::string>& arguments) = 0;

  static CopyTool& Default();
};

inline CopyTool& Ditto() { return Registry<CopyTool>::Get(); }

}  // namespace platform
