/*
 * Opens web addresses by starting an outside program. openURL first checks the address form with
 * IsOpenableURL, then tries each colon-separated $BROWSER entry in turn, as turned into arguments
 * by BrowserCommand, and falls back to xdg-open. Every attempt goes through SpawnDetached, which
 * starts the program without a shell, with its standard streams on /dev/null, and counts it as
 * started when it exits with status 0 within the wait or is still running at the end of it.
 * Default hands out one function-local static LinuxWorkspace.
 */
#include "platform/ui/workspace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

// Passed to posix_spawnp so the opener inherits this process's environment.
extern char** environ;

namespace platform {
namespace {

// A browser that stays open is only reported as started after this full wait.
constexpr int kOpenerWaitMillis = 3000;  // how long an opener may take to report failure

// Splits one $BROWSER entry into arguments at blanks and puts the address in place of "%s" (or at
// the end when there is no "%s"); "%%" is a percent sign.
std::vector<std::string> BrowserCommand(const std::string& entry, const std::string& url) {
  std::vector<std::string> argv;
  std::istringstream words(entry);
  std::string word;
  bool placed = false;
  while (words >> word) {
    std::string arg;
    for (size_t i = 0; i < word.size(); ++i) {
      // Each "%s" in any word is replaced; a "%" followed by another character, or at the end of a
      // word, is copied as it is.
      if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
        arg += url;
        placed = true;
        ++i;
      } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
        arg += '%';
        ++i;
      } else {
        arg += word[i];
      }
    }
    argv.push_back(std::move(arg));
  }
  if (!argv.empty() && !placed) argv.push_back(url);
  return argv;
}

class LinuxWorkspace : public Workspace {
 public:
  bool openURL(const std::string& url) override {
    if (!IsOpenableURL(url)) return false;
    if (const char* browser = getenv("BROWSER"); browser && *browser) {
      std::string entries = browser;
      size_t start = 0;
      // Using <= also handles the text after the last colon. For "a:b", the loop takes "a" (0 to
      // 1), then "b" (2 to 3), then stops at 4; an empty entry from "::" yields no arguments and
      // is skipped.
      while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::vector<std::string> argv = BrowserCommand(entries.substr(start, end - start), url);
        if (!argv.empty() && SpawnDetached(argv, kOpenerWaitMillis)) return true;
        start = end + 1;
      }
    }
    return SpawnDetached({"xdg-open", url}, kOpenerWaitMillis);
  }
};

}  // namespace

bool IsOpenableURL(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(url[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  if (colon + 1 >= url.size()) return false;
  // Scans the whole address, scheme included; bytes above 0x7F (UTF-8) pass, and only controls,
  // space and DEL are refused.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool SpawnDetached(const std::vector<std::string>& args, int waitMillis) {
  if (args.empty()) return false;
  std::vector<char*> argv;
  // The pointers point into `args`, which outlives the spawn; posix_spawnp needs the terminating
  // null.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for argv[0]; a nonzero rc means nothing was started.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll: 0 means still running, so with 10 ms sleeps a 3000 ms wait is
    // about 300 polls.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A nonzero exit or death by signal gives false, so openURL moves on to the next entry.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running (a browser that stays open): reap it whenever it ends.
  std::thread([pid] {
    // Captures only the pid by value, so the blocking wait does not depend on this call's frame.
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

Workspace& Workspace::Default() {
  // Built on first call and thread-safe to initialise, then shared by every caller.
  static LinuxWorkspace workspace;
  return workspace;
}

}  // namespace platform
