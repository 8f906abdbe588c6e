/*
 * Runs external programs for tests through posix_spawnp, with stdout and stderr on pipes.
 * RunProgram writes the input, closes stdin and drains both pipes in 100 ms polls until both pipes
 * close or the timeout kills the child, then reaps it. BackgroundProgram keeps a child running and
 * collects its output into out_ and err_ only while WaitForLine, WaitForText or Wait poll. Its
 * destructor sends SIGTERM and falls back to SIGKILL if the child has not exited within 10 s. A
 * child killed by a signal reports 128 plus the signal number, as shells do.
 */
#include "tests/testing/childProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

// The parent environment, copied into every child.
extern char** environ;

namespace tavlo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Drops each inherited entry whose name appears in extra, then appends extra, so an override
// replaces the inherited value rather than adding a second one.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!extra.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

// The pointers stay valid only while strings is alive and unchanged; the trailing null ends the
// argv or envp array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts the program with pipes for stdin (when input is wanted), stdout and stderr.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int* inFd, int* outFd, int* errFd) {
  // O_CLOEXEC keeps the original pipe ends out of the child after exec, leaving only the dup2
  // copies. Otherwise the child would hold a write end open and the reader would never see end of
  // file.
  int in[2] = {-1, -1}, out[2], err[2];
  if ((inFd && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without an input pipe, stdin comes from /dev/null, so the child reads end of file instead of
  // the test's own stdin.
  if (inFd) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<std::string> envStrings = Environment(env);
  std::vector<char*> argp = Pointers(args), envp = Pointers(envStrings);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that end of file arrives once the child closes its
  // copies.
  if (inFd) {
    close(in[0]);
    *inFd = in[1];
  }
  close(out[1]);
  close(err[1]);
  *outFd = out[0];
  *errFd = err[0];
  return pid;
}

int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A killed child reports 128 plus the signal number; -1 covers any other status.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads what is available on the two descriptors for up to timeoutMillis; false at end of both.
bool ReadSome(int& outFd, int& errFd, std::string* out, std::string* err, int timeoutMillis) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  // poll skips negative descriptors, so a closed pipe stays in the array harmlessly.
  if (outFd < 0 && errFd < 0) return false;
  // A timeout or a poll error counts as still open, so the caller polls again.
  if (poll(fds, 2, timeoutMillis) <= 0) return true;
  char buffer[4096];
  int* fdRefs[2] = {&outFd, &errFd};
  std::string* sinks[2] = {out, err};
  for (int i = 0; i < 2; ++i) {
    // POLLHUP and POLLERR are included so a closed pipe is read once more, returns 0 and gets
    // closed.
    if (*fdRefs[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(*fdRefs[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      close(*fdRefs[i]);
      *fdRefs[i] = -1;
    }
  }
  return outFd >= 0 || errFd >= 0;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& input, int timeoutSeconds) {
  ProgramResult result;
  int inFd = -1, outFd = -1, errFd = -1;
  pid_t pid = Spawn(argv, env, &inFd, &outFd, &errFd);
  if (pid < 0) {
    result.err = "cannot start " + argv[0];
    return result;
  }
  // Ignoring SIGPIPE, for the whole test process, turns a write to a child that exited without
  // reading into a failed write instead of a fatal signal.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(inFd, input.data(), input.size()) < 0) result.err = "stdin: write failed\n";
  // Closing stdin lets the child see the end of its input.
  close(inFd);
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (ReadSome(outFd, errFd, &result.out, &result.err, 100)) {
    // The deadline is checked only between polls, so a kill can come up to about 100 ms late.
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      result.err += "\n[killed after " + std::to_string(timeoutSeconds) + " s]";
      break;
    }
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int status = 0;
  // Retries waitpid after signal interruptions so the child is always reaped, including after a
  // kill.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = ExitCode(status);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env) {
  pid_ = Spawn(argv, env, nullptr, &outFd_, &errFd_);
}

BackgroundProgram::~BackgroundProgram() {
  // exitCode_ stays negative until Wait has reaped the child, so a child already reaped is not
  // signalled again.
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGTERM);
    if (Wait(10) < 0) {
      kill(pid_, SIGKILL);
      Wait(10);
    }
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

// Searches only stdout. A line is returned only once its newline has arrived, so a partial line is
// never returned; the result is "" on timeout or when both pipes close.
std::string BackgroundProgram::WaitForLine(const std::string& needle, int timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (Clock::now() < deadline) {
    size_t at = out_.find(needle);
    if (at != std::string::npos) {
      size_t start = out_.rfind('\n', at);
      start = start == std::string::npos ? 0 : start + 1;
      size_t end = out_.find('\n', at);
      if (end != std::string::npos) return out_.substr(start, end - start);
    }
    if (!ReadSome(outFd_, errFd_, &out_, &err_, 100)) break;
  }
  return "";
}

bool BackgroundProgram::WaitForText(const std::string& needle, int timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (Clock::now() < deadline) {
    // Looks in both streams. The final check after the loop catches text that arrived in the last
    // read.
    if (out_.find(needle) != std::string::npos || err_.find(needle) != std::string::npos) return true;
    if (!ReadSome(outFd_, errFd_, &out_, &err_, 100)) break;
  }
  return out_.find(needle) != std::string::npos || err_.find(needle) != std::string::npos;
}

void BackgroundProgram::Signal(int sig) {
  if (pid_ > 0 && exitCode_ < 0) kill(pid_, sig);
}

// Keeps reading while it waits, so a child blocked on a full pipe can go on. After the child is
// reaped, the rest of its output is drained, and the exit code is cached for later calls.
int BackgroundProgram::Wait(int timeoutSeconds) {
  if (pid_ <= 0) return -1;
  if (exitCode_ >= 0) return exitCode_;
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (Clock::now() < deadline) {
    ReadSome(outFd_, errFd_, &out_, &err_, 50);
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      while (ReadSome(outFd_, errFd_, &out_, &err_, 50)) {
      }
      exitCode_ = ExitCode(status);
      return exitCode_;
    }
  }
  return -1;
}

// Without the binary directory macro, the bare name is looked up in PATH by posix_spawnp.
std::string BuiltProgram(const std::string& name) {
#ifdef TAVLO_BINARY_DIR
  return std::string(TAVLO_BINARY_DIR) + "/apps/" + name;
#else
  return name;
#endif
}

}  // namespace tavlo::testing
