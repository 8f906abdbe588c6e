// Test main for every test executable: runs the tests inside a fresh sandbox folder that stands in for
// the user's home (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME), so that no test touches the
// real user's preferences, desktop or keyring, and removes it afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tavlo::testing {
void SetSandboxDir(const std::string& dir);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string pattern = std::filesystem::temp_directory_path().string() + "/tavlo-test-XXXXXX";
  if (!mkdtemp(pattern.data())) return 2;
  const std::string sandbox = pattern;
  setenv("HOME", sandbox.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (sandbox + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (sandbox + "/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (sandbox + "/.cache").c_str(), 1);
  unsetenv("TAVLO_API_HOST");
  tavlo::testing::SetSandboxDir(sandbox);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(sandbox, ec);
  return rc;
}
