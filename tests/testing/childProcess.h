// Runs the project's programs as a user would, from tests: a child process started without a shell,
// with extra environment variables, text on its standard input, and its output captured; or left
// running (a service) until the test stops it. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tavlo::testing {

struct ProgramResult {
  int exitCode = -1;  // the exit status, or 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs argv[0] (a path or a name on PATH) to its end, at most timeoutSeconds (then it is killed).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                         const std::string& input = "", int timeoutSeconds = 120);

// A program left running in the background; killed (SIGTERM, then SIGKILL) when destroyed.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Reads standard output until a line holding `needle` arrives (that line is returned) or the time
  // runs out ("" then).
  std::string WaitForLine(const std::string& needle, int timeoutSeconds = 20);
  // Reads both outputs until `needle` appears in either; false when the time runs out first.
  bool WaitForText(const std::string& needle, int timeoutSeconds = 20);
  // Sends a signal.
  void Signal(int signal);
  // Waits for the end (at most timeoutSeconds) and returns the exit code as RunProgram does; -1 when
  // it did not end in time.
  int Wait(int timeoutSeconds = 60);
  // Everything read from standard output and standard error so far (after Wait: everything).
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void Drain(int timeoutMillis);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int exitCode_ = -1;
  std::string out_, err_;
};

// Path of a program built in this tree (apps/<name>).
std::string BuiltProgram(const std::string& name);

}  // namespace tavlo::testing
