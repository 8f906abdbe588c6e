/*
 * Finds the user's home folder, expands "~" in paths, and derives the Library, config and
 * Preferences folders from the home folder and the environment. HomeFolder prefers $HOME and falls
 * back to the password database. ExpandTildeInPath resolves "~" through HomeFolder and "~name"
 * through the password database. The folder functions build on these two, with the Library
 * override variable taking precedence over both. The environment is read afresh on every call;
 * nothing is cached.
 */
#include "platform/files/userLibrary.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

std::string HomeOfUser(const char* name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no limit; 16384 bytes is used then.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* result = nullptr;
  // A null name means the user of getuid(), that is, the real user.
  int rc = name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &result)
                : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
  // An unknown user (rc 0 with a null result) and a lookup error both give "".
  if (rc != 0 || !result || !result->pw_dir) return std::string();
  return result->pw_dir;
}

// Drops trailing "/" but keeps the root folder as "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Join(const std::string& folder, const char* name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

}  // namespace

std::string HomeFolder() {
  const char* home = getenv("HOME");
  // A $HOME that is set but empty counts as unset.
  std::string path = home && *home ? std::string(home) : HomeOfUser(nullptr);
  return WithoutTrailingSlash(std::move(path));
}

std::string ExpandTildeInPath(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  size_t end = path.find('/');
  if (end == std::string::npos) end = path.size();
  // For "~bob/docs", end is 4 and user is "bob"; for "~" or "~/x", user is "" and the current home
  // is used.
  std::string user = path.substr(1, end - 1);
  std::string home = user.empty() ? HomeFolder() : WithoutTrailingSlash(HomeOfUser(user.c_str()));
  if (home.empty()) return path;
  std::string rest = path.substr(end);  // "" or "/..."
  // With home "/", "~/x" gives "/x" instead of "//x", and "~" alone gives "/".
  if (home == "/" && !rest.empty()) return rest;
  return home + rest;
}

std::vector<std::string> UserLibraryDirectories() {
  const char* overridden = getenv(kLibraryDirVariable);
  if (overridden && *overridden) return {WithoutTrailingSlash(ExpandTildeInPath(overridden))};
  std::string home = HomeFolder();
  if (home.empty()) return {};
  return {Join(home, "Library")};
}

std::string UserConfigFolder() {
  // A relative $XDG_CONFIG_HOME is ignored.
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return WithoutTrailingSlash(xdg);
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : Join(home, ".config");
}

std::vector<std::string> UserPreferencesFolders() {
  const char* overridden = getenv(kLibraryDirVariable);
  // With the override set, UserLibraryDirectories returns exactly one folder, so front() is valid
  // and its Preferences is the only folder.
  if (overridden && *overridden) return {Join(UserLibraryDirectories().front(), "Preferences")};
  const std::string config = UserConfigFolder();
  if (config.empty()) return {};
  std::vector<std::string> folders{config};
  for (const std::string& library : UserLibraryDirectories()) {
    const std::string earlier = Join(library, "Preferences");
    // The old ~/Library/Preferences follows the config folder as a read-only fallback; it is left
    // out when it is the same path, e.g. when $XDG_CONFIG_HOME points at it.
    if (earlier != config) folders.push_back(earlier);
  }
  return folders;
}

}  // namespace platform
