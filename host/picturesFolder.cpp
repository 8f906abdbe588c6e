/*
 * Runs xdg-user-dir PICTURES with its stdout on a pipe and stderr sent to /dev/null, and keeps the
 * answer only if the program started, exited with status 0 and gave an absolute path other than
 * the home folder. In every other case the result is the home folder plus /Pictures.
 */
#include "host/picturesFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/userLibrary.h"

extern char** environ;

namespace host {

std::string PicturesFolder() {
  const std::string home = platform::HomeFolder();
  std::string out;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except where dup2 puts the write end on its
  // stdout.
  if (pipe2(fds, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char name[] = "xdg-user-dir", key[] = "PICTURES";
    char* argv[] = {name, key, nullptr};
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, name, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    char buffer[4096];
    for (ssize_t n; started && (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      // Reading stops once more than 64 KiB has been collected, so the output is bounded at 64 KiB
      // plus one buffer.
      if (n < 0 || out.size() > 65536) break;
      out.append(buffer, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    if (started) {
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // A non-zero exit or a death by signal throws away whatever was read.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '/')) out.pop_back();
  // Trailing newlines and slashes were stripped above, so an answer of "/home/u/" becomes
  // "/home/u", equals home and counts as unset. A relative answer is refused too.
  if (!out.empty() && out[0] == '/' && out != home) return out;
  // With no home folder the result is empty rather than "/Pictures".
  return home.empty() ? std::string() : home + "/Pictures";
}

}  // namespace host
