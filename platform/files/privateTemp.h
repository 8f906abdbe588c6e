// privateTemp: a safe place for a temporary file when a fixed name in a shared folder such as /tmp is
// taken by something that is not ours (another user's file, a link, a folder): a folder only this user
// can enter, made afresh with a name nobody can guess.
// Thread safety: no state; may be called from any thread.
#pragma once

#include <string>

namespace platform {

// True when nothing is at `path`, or when it is this user's regular file (not a symbolic link), which
// the renderer may replace. False for anything else there.
bool IsFreeOrOwnRegularFile(const std::string& path);

// Creates a new folder of mode 0700 (mkdtemp) named "<prefix>.XXXXXX" in $XDG_RUNTIME_DIR when that is
// an absolute path, else in /tmp; its path, or "" when it cannot be made. The caller removes it.
std::string MakePrivateTemporaryFolder(const std::string& prefix);

}  // namespace platform
