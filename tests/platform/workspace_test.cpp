/*
 * Tests how addresses are opened in a browser. It checks which strings count as openable and that
 * programs named in BROWSER run without a shell, with later entries tried when an earlier one
 * cannot start. It also covers the fallback to xdg-open found on PATH, detached program starts,
 * and a recording Workspace installed through ScopedOverride. RecorderScript writes small programs
 * that log their exact arguments, so each test can compare the argument vector that was actually
 * received.
 */
#include "platform/ui/workspace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "tests/testing/recordingWorkspace.h"
#include "tests/testing/testing.h"

namespace platform {
namespace {

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

using tavlo::testing::ScopedEnv;

// A program that appends its arguments, one per line, to `log` and exits with `status`.
std::string RecorderScript(const TempDir& dir, const std::string& name, const std::string& log,
                           int status) {
  const std::string path = dir.Join(name);
  // Each argument goes on its own line through printf '%s', so special characters are logged
  // literally; the log path is single-quoted inside the script.
  EXPECT_TRUE(WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log +
                                  "'; done\nexit " + std::to_string(status) + "\n"));
  // Without the execute bit the script could not be started directly.
  chmod(path.c_str(), 0755);
  return path;
}

TEST(WorkspaceTest, OnlyAbsoluteAddressesWithoutBlanksAreOpened) {
  // An openable address needs a scheme, then ':', then something more. A leading '-' is refused so
  // it cannot be read as an option, and blanks and line breaks are refused too.
  const std::pair<const char*, bool> cases[] = {
      {"https://www.tavlo.com/fotobuch/", true},
      {"http://127.0.0.1:8080/p?id=1&x=%20", true},
      {"mailto:info@vistrel.com", true},
      {"STR#999:1", false},  // a missing table entry comes back as its key
      {"-e", false},
      {"--help:x", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"https:", false},
      {":no-scheme", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(IsOpenableURL(url), ok) << url;
}

TEST(WorkspaceTest, OpensWithTheBrowserVariableWithoutAShell) {
  TempDir dir;
  const std::string log = dir.Join("log");
  const std::string browser = RecorderScript(dir, "browser", log, 0);
  // The first entry cannot be started; the second gets the address in place of %s, untouched by a
  // shell.
  ScopedEnv env("BROWSER", dir.Join("missing") + ":" + browser + " --new-tab=%s");
  Workspace& workspace = Workspace::Default();
  // The address is full of shell metacharacters, and the log holds it unchanged only if no shell
  // expanded it.
  const std::string url = "https://x.test/a?b=1&c=$(id)`id`;|*";
  EXPECT_TRUE(workspace.openURL(url));
  EXPECT_EQ(ReadFile(log), "--new-tab=" + url + "\n");

  // The address is refused before any program runs, so it never reaches the log.
  EXPECT_FALSE(workspace.openURL("-not-an-address"));
  EXPECT_EQ(ReadFile(log).find("-not-an-address"), std::string::npos);
}

TEST(WorkspaceTest, FallsBackToXdgOpenAndReportsItsFailure) {
  TempDir dir;
  const std::string log = dir.Join("log");
  // With BROWSER unset and PATH holding only the temporary directory, the xdg-open that runs is
  // the recorder script.
  ScopedEnv browser("BROWSER", std::nullopt);
  ScopedEnv path("PATH", dir.path());
  RecorderScript(dir, "xdg-open", log, 0);
  EXPECT_TRUE(Workspace::Default().openURL("https://www.vistrel.com/"));
  EXPECT_EQ(ReadFile(log), "https://www.vistrel.com/\n");

  // Any non-zero exit status from xdg-open makes openURL return false.
  RecorderScript(dir, "xdg-open", log, 3);  // "no method available"
  EXPECT_FALSE(Workspace::Default().openURL("https://www.tavlo.com/"));
}

TEST(WorkspaceTest, AProgramThatKeepsRunningCountsAsStarted) {
  TempDir dir;
  const std::string script = dir.Join("slow");
  ASSERT_TRUE(WriteFile(script, "#!/bin/sh\nsleep 2\n"));
  chmod(script.c_str(), 0755);
  // A program still running when the given wait ends counts as started, while a path that cannot
  // be executed fails.
  EXPECT_TRUE(SpawnDetached({script}, 100));
  EXPECT_FALSE(SpawnDetached({dir.Join("missing")}, 100));
}

TEST(WorkspaceTest, RecordingWorkspaceKeepsTheAddresses) {
  RecordingWorkspace fake(false);
  // For this scope, Workspaces() returns the recording workspace. Built with false, it reports
  // failure but still keeps each address it was given.
  ScopedOverride<Workspace> use(&fake);
  EXPECT_FALSE(Workspaces().openURL("https://a/"));
  EXPECT_EQ(fake.urls(), std::vector<std::string>{"https://a/"});
}

}  // namespace
}  // namespace platform
