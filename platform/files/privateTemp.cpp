/*
 * Decides whether a path may be written, and makes a private folder in the runtime folder or,
 * failing that, in /tmp.
 */
#include "platform/files/privateTemp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool IsFreeOrOwnRegularFile(const std::string& path) {
  struct stat st;
  // Only a missing entry counts as free; any other lstat error gives false.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

std::string MakePrivateTemporaryFolder(const std::string& prefix) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && runtime[0] == '/' ? runtime : "/tmp";
  std::string folder = base + "/" + prefix + ".XXXXXX";
  if (mkdtemp(folder.data())) return folder;  // mkdtemp makes it with mode 0700
  if (base == "/tmp") return "";
  folder = "/tmp/" + prefix + ".XXXXXX";
  return mkdtemp(folder.data()) ? folder : "";
}

}  // namespace platform
