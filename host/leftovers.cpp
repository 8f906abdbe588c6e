/*
 * Removes what a killed earlier run left behind by scanning each given folder with RemoveMatching,
 * one name predicate per kind of leftover. RemoveLeftovers takes the property list temporaries
 * beside each listed file, then in each render folder the partial renders, the empty private
 * folders and the render-ahead folders of dead processes. RemoveOwnLeftovers supplies the host's
 * own preference files, /tmp and $XDG_RUNTIME_DIR, with a cutoff one margin before now. Every
 * removal first checks with lstat that the entry is this effective user's, of the expected kind
 * and older than the cutoff.
 */
#include "host/leftovers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>

#include "host/libraryLocation.h"
#include "platform/system/preferences.h"

namespace host {
namespace {

// The cutoff is now minus this margin, so anything changed in the last 60 seconds is kept.
constexpr std::time_t kSafetyMarginSeconds = 60;  // a live writer's file is never older than this

// True only for exactly six ASCII letters or digits: "a1B2c3" passes, while "a1B2c" (five) or
// "a1B2c_" fails.
bool IsTemplateTail(const std::string& tail) {  // the six characters mkstemp/mkdtemp put in
  if (tail.size() != 6) return false;
  for (char c : tail)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Accepts the head, then at least one decimal digit, then ".jpg"; the <= test rejects a name with
// nothing between head and tail, and any non-digit there fails.
bool IsRenderName(const std::string& name) {
  const std::string head = "TavloUploaderTemp", tail = ".jpg";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Removes the entries of `folder` whose names `matches` accepts, that are this user's and older
// than `before`: regular files, or (with folders) empty folders.
int RemoveMatching(const std::string& folder, const std::function<bool(const std::string&)>& matches,
                   bool folders, std::time_t before) {
  // A folder that cannot be opened counts as nothing removed.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!matches(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow a symbolic link, so a link fails both the S_ISDIR and S_ISREG tests
    // below; an entry whose time equals `before` is kept too.
    if (lstat(path.c_str(), &st) != 0 || st.st_uid != geteuid() || st.st_mtime >= before) continue;
    // rmdir only succeeds on an empty folder, so a folder that still holds anything stays and is
    // not counted.
    if (folders ? (S_ISDIR(st.st_mode) && rmdir(path.c_str()) == 0)
                : (S_ISREG(st.st_mode) && unlink(path.c_str()) == 0))
      ++removed;
  }
  closedir(dir);
  return removed;
}

// Empty text is rejected, so an empty pid or render number never matches.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Render-ahead folders ("TavloRenderAhead-<pid>.XXXXXX") of a process that is gone: their renders
// ("render-<n>.jpg", this user's regular files) and then the folder itself. A live process's folder
// is never touched, however old, since its renders may wait for a slow upload.
int RemoveDeadRenderAheadFolders(const std::string& folder, std::time_t before) {
  // The predicate does the real work: it empties a qualifying folder as a side effect and returns
  // true, so the outer RemoveMatching then removes the now empty folder.
  const std::string head = "TavloRenderAhead-";
  return RemoveMatching(
      folder,
      [&](const std::string& name) {
        const size_t dot = name.rfind('.');
        if (name.compare(0, head.size(), head) != 0 || dot == std::string::npos ||
            !IsTemplateTail(name.substr(dot + 1)))
          return false;
        const std::string pid = name.substr(head.size(), dot - head.size());
        // The nine-digit cap keeps std::stol and the pid_t cast in range.
        if (!AllDigits(pid) || pid.size() > 9) return false;
        // Signal 0 only probes: success, or EPERM for another user's process, means the pid is in
        // use, so only ESRCH lets the folder go.
        if (kill(pid_t(std::stol(pid)), 0) == 0 || errno != ESRCH) return false;  // alive (or not ours)
        const std::string path = folder + "/" + name;
        struct stat st;
        // Age and ownership are checked here, before emptying, because the outer call passes the
        // largest time and so checks only ownership and kind.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
            st.st_mtime >= before)
          return false;
        RemoveMatching(
            path,
            [](const std::string& render) {
              // Matches "render-", at least one digit, ".jpg": "render-12.jpg" has 13 characters,
              // so its digits are the 13 - 11 = 2 from offset 7.
              return render.size() > 11 && render.compare(0, 7, "render-") == 0 &&
                     render.compare(render.size() - 4, 4, ".jpg") == 0 &&
                     AllDigits(render.substr(7, render.size() - 11));
            },
            false, std::numeric_limits<std::time_t>::max());
        return true;
      },
      true, std::numeric_limits<std::time_t>::max());  // emptying it just changed its time
}

}  // namespace

int RemoveLeftovers(const std::vector<std::string>& propertyListFiles,
                    const std::vector<std::string>& renderFolders, std::time_t before) {
  int removed = 0;
  for (const std::string& file : propertyListFiles) {
    // A file without a slash, or ending in one, has no name to build a prefix from and is skipped.
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash + 1 >= file.size()) continue;
    // For "/home/u/prefs.plist" the folder is "/home/u" and the prefix ".prefs.plist.", so
    // ".prefs.plist.Ab3x9Z" matches; a file directly under the root gets folder "/".
    const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
    const std::string prefix = "." + file.substr(slash + 1) + ".";
    removed += RemoveMatching(
        folder,
        [&](const std::string& name) {
          return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
                 IsTemplateTail(name.substr(prefix.size()));
        },
        false, before);
  }
  for (const std::string& folder : renderFolders) {
    removed += RemoveMatching(folder, IsRenderName, false, before);
    removed += RemoveMatching(
        folder,
        [](const std::string& name) {
          // 20 is the 14-character prefix plus the six-character template tail.
          return name.size() == 20 && name.compare(0, 14, "TavloUploader.") == 0 &&
                 IsTemplateTail(name.substr(14));
        },
        true, before);
    removed += RemoveDeadRenderAheadFolders(folder, before);
  }
  return removed;
}

int RemoveOwnLeftovers() {
  std::vector<std::string> files;
  // An empty path means no such file, so nothing is scanned beside it.
  if (std::string p = platform::PlistPreferenceStore().filePath(); !p.empty()) files.push_back(p);
  if (std::string p = HostPreferencesPath(); !p.empty()) files.push_back(p);
  std::vector<std::string> folders = {"/tmp"};
  // Only an absolute runtime folder is scanned; a relative one would depend on the current
  // directory.
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    folders.push_back(runtime);
  return RemoveLeftovers(files, folders, std::time(nullptr) - kSafetyMarginSeconds);
}

}  // namespace host
