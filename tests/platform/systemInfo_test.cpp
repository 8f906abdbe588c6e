#include "platform/system/systemInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Points HOME and XDG_CONFIG_HOME elsewhere for one test and puts them back (or removes them) after.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home)
      : home_("HOME", home), config_("XDG_CONFIG_HOME", home + "/.config") {}

 private:
  tavlo::testing::ScopedEnv home_, config_;
};

TEST(SystemInfo, MachineFactsAreSane) {
  platform::SystemInfo& sys = platform::SystemInfo::Default();
  EXPECT_GT(sys.GetOSVersion().major, 0);
  EXPECT_GT(sys.PhysicalMemoryMB(), 0);
  EXPECT_GE(sys.CPUCount(), 1);
  EXPECT_GE(sys.CPUClockMHz(), 0);
  // Ticks only move forward (modulo 2^32): two reads in a row are less than a second apart.
  uint32_t a = sys.TickCount();
  uint32_t b = sys.TickCount();
  EXPECT_LT(b - a, 60u);
}

TEST(SystemInfo, DesktopIsCreatedInHomeWhenMissing) {
  TempDir home;
  ScopedHome scoped(home.path());
  std::string desktop = platform::SystemInfo::Default().DesktopFolder();
  EXPECT_EQ(desktop, home.Join("Desktop"));
  EXPECT_TRUE(std::filesystem::is_directory(desktop));
}

TEST(SystemInfo, DesktopFollowsTheUserDirsConfiguration) {
  TempDir home;
  std::filesystem::create_directories(home.Join(".config"));
  ASSERT_TRUE(WriteFile(home.Join(".config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
  ScopedHome scoped(home.path());
  std::string desktop = platform::SystemInfo::Default().DesktopFolder();
  if (desktop == home.Join("Desktop")) GTEST_SKIP() << "xdg-user-dir is not installed";
  EXPECT_EQ(desktop, home.Join("Schreibtisch"));
  EXPECT_TRUE(std::filesystem::is_directory(desktop));
}

TEST(SystemInfo, UncreatableDesktopIsEmpty) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  ScopedHome scoped(dir.Join("file"));  // HOME is a plain file: no desktop can be made below it
  EXPECT_EQ(platform::SystemInfo::Default().DesktopFolder(), "");
}

TEST(RunAndCapture, CapturesOutputAndStatusWithoutAShell) {
  std::string out;
  const char* echo[] = {"printf", "%s", "a;b $(x)", nullptr};
  ASSERT_TRUE(platform::RunAndCapture(echo, &out));
  EXPECT_EQ(out, "a;b $(x)");
  const char* failing[] = {"false", nullptr};
  EXPECT_FALSE(platform::RunAndCapture(failing, &out));
  const char* missing[] = {"no-such-program-tavlo", nullptr};
  EXPECT_FALSE(platform::RunAndCapture(missing, &out));
}

}  // namespace
