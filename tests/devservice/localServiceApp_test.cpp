// The tavlo-localservice program as a child process: help, start on a free port, accounts from the
// command line, clean stop on SIGTERM, and clear errors for bad arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devservice/serviceStore.h"
#include "tests/testing/testing.h"

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace {

// TAVLO_BINARY_DIR comes from the build, so the path points into the build tree.
const std::string kProgram = std::string(TAVLO_BINARY_DIR) + "/apps/tavlo-localservice";

// A running child whose standard output and error are read through one pipe.
class Child {
 public:
  // Spawns the program with the given arguments; on any failure pid_ stays or becomes -1 and
  // started() reports false.
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copies on fds 1 and 2 do not carry
    // the flag, so the child still writes to them.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error both go to the write end, so messages land in one stream
    // in the order written.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kProgram.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    // A child not yet reaped by Wait is killed and reaped here, so no process outlives the test.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // Reads output until `text` appears or the time is up; everything read so far.
  std::string ReadUntil(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Returns early once text is found; otherwise stops at the deadline, a poll time-out or error,
    // or end of file.
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out_, POLLIN, 0};
      // The poll time-out is whatever remains of the limit, so waiting stays within it.
      if (poll(&p, 1, int(left.count())) <= 0) break;
      char buffer[4096];
      // Reads up to 4096 bytes at a time; output_ keeps growing across calls, so each result
      // includes earlier output.
      const ssize_t n = read(out_, buffer, sizeof buffer);
      // 0 means end of file, which comes once the child has exited and closed its copies of the
      // write end.
      if (n <= 0) break;
      output_.append(buffer, size_t(n));
    }
    return output_;
  }

  // The exit status, or -1 when the child has not ended within the limit.
  int Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG lets the loop check every 10 ms instead of blocking past the limit.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A normal exit gives its code; death by a signal gives 128 plus the signal number, so
        // SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  // Set once waitpid has reaped the child, so the destructor does not kill or wait on it again.
  bool exited_ = false;
  std::string output_;
};

class LocalServiceAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the program has not been built.
    if (!std::filesystem::exists(kProgram))
      GTEST_SKIP() << kProgram << " is not built (build the tavlo-localservice target)";
  }
  tavlo::testing::TempDir dir_;
};

TEST_F(LocalServiceAppTest, HelpExplainsTheOptions) {
  Child child({"--help"});
  ASSERT_TRUE(child.started());
  // ReadUntil keeps reading until this marker, end of file or ten seconds, so out holds the whole
  // help text once the program exits.
  const std::string out = child.ReadUntil("\x01", std::chrono::seconds(10));
  // Printing help counts as success, exit status 0.
  EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0);
  for (const char* word : {"--data-dir", "--port", "--account", "--fault", "TAVLO_API_HOST", "demo"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
}

TEST_F(LocalServiceAppTest, ServesOnAFreePortKeepsItsDataAndStopsOnSigterm) {
  // Both runs use the same data directory, so the account added in run 0 must still be there in
  // run 1.
  const std::string data = dir_.Join("data");
  for (int run = 0; run < 2; ++run) {
    // Port 0 lets the program pick a free port, which it reports in its listening line.
    std::vector<std::string> args = {"--port", "0", "--data-dir", data, "--quiet"};
    // Only the first run names the account; the second must find bob in the stored data.
    if (run == 0) args.insert(args.end(), {"--account", "bob:se:cret"});
    Child child(args);
    ASSERT_TRUE(child.started());
    // Reading stops at the slash and newline that end the listening line.
    const std::string out = child.ReadUntil("/\n", std::chrono::seconds(10));
    const std::string prefix = "Listening on http://127.0.0.1:";
    const size_t at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    // atoi reads the digits after the prefix and stops at the slash that follows them.
    const int port = std::atoi(out.c_str() + at + prefix.size());
    ASSERT_GT(port, 0) << out;

    // bob's password holds a colon; in the second run bob is still known.
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10);
    // Each authenticated request needs a fresh signature from the service.
    auto signature = client.Get("/api/get_api_signature.php");
    ASSERT_TRUE(signature);
    // The token is the MD5 hex of the password's MD5 hex followed by the signature; the password
    // is everything after bob's first colon.
    const std::string token =
        devservice::Md5Hex(devservice::Md5Hex("se:cret") + signature->body);
    auto list = client.Get(("/api/get_albums_xml.php?auth_user_name=bob&api_signature=" +
                            signature->body + "&auth_token=" + token + "&user_name=bob")
                               .c_str());
    ASSERT_TRUE(list);
    // bob has no albums, so a count of 0 shows the request was authenticated and answered.
    EXPECT_NE(list->body.find("<albums_count>0</albums_count>"), std::string::npos) << list->body;

    kill(child.pid(), SIGTERM);
    // SIGTERM must lead to exit status 0; -1 would mean the program did not stop within ten
    // seconds.
    EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 0);
  }
}

TEST_F(LocalServiceAppTest, RefusesBadArgumentsWithAMessage) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--account", "nocolon"}, "NAME:PASSWORD"},
      {{"--fault", "explode"}, "--fault"},
      {{"--fault", "close", "--fault-endpoints", "nowhere"}, "--fault-endpoints"},
      {{"--port", "70000"}, "--port"},
      {{"--frobnicate"}, "frobnicate"},
  };
  // Each case runs a fresh child, and the expected message names the option at fault.
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // A usable data directory is added so only the case's own argument is wrong.
    args.insert(args.end(), {"--data-dir", dir_.Join("bad")});
    Child child(args);
    ASSERT_TRUE(child.started());
    const std::string out = child.ReadUntil("\x01", std::chrono::seconds(10));
    const int status = child.Wait(std::chrono::seconds(10));
    // Non-zero means refused; -1 would mean it never ended, which the next check rules out.
    EXPECT_NE(status, 0) << c.args[0];
    EXPECT_NE(status, -1) << c.args[0];
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

TEST_F(LocalServiceAppTest, ReportsAPortInUse) {
  // The first child holds a port that the second then asks for.
  Child first({"--port", "0", "--data-dir", dir_.Join("a"), "--quiet"});
  const std::string out = first.ReadUntil("/\n", std::chrono::seconds(10));
  const size_t at = out.find("127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string port = std::to_string(std::atoi(out.c_str() + at + 10));
  Child second({"--port", port, "--data-dir", dir_.Join("b"), "--quiet"});
  const std::string error = second.ReadUntil("\x01", std::chrono::seconds(10));
  // A port in use ends the second program with status 1 and a message naming the address.
  EXPECT_EQ(second.Wait(std::chrono::seconds(10)), 1);
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << error;
  // The first child is still listening and must also stop cleanly.
  kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.Wait(std::chrono::seconds(10)), 0);
}

}  // namespace
