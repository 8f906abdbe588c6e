// Start-up clean-up of what a killed run left behind: only our own, matching, old leftovers go.
#include "host/leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <utime.h>

#include <filesystem>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

void Age(const std::string& path, std::time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

TEST(Leftovers, OnlyOurOwnMatchingOldLeftoversAreRemoved) {
  TempDir prefs, tmp;
  const std::string plist = prefs.Join("com.apple.iPhoto.plist");
  const std::time_t start = std::time(nullptr);
  const std::time_t old = start - 3600;
  struct Item {
    std::string path;
    bool folder;
    std::time_t mtime;
    bool removed;
  } items[] = {
      {prefs.Join(".com.apple.iPhoto.plist.a1B2c3"), false, old, true},   // killed atomic write
      {plist, false, old, false},                                          // the file itself
      {prefs.Join(".com.apple.iPhoto.plist.a1B2c"), false, old, false},    // not the pattern
      {prefs.Join(".com.apple.iPhoto.plist.a1B2c3d"), false, old, false},
      {prefs.Join(".other.plist.a1B2c3"), false, old, false},              // another file's
      {prefs.Join(".com.apple.iPhoto.plist.Zz9Yy8"), false, start + 5, false},  // being written now
      {tmp.Join("TavloUploaderTemp0.jpg"), false, old, true},              // partial render
      {tmp.Join("TavloUploaderTemp17.jpg"), false, old, true},
      {tmp.Join("TavloUploaderTemp.jpg"), false, old, false},
      {tmp.Join("TavloUploaderTemp1x.jpg"), false, old, false},
      {tmp.Join("TavloUploaderTemp3.jpg"), false, start + 5, false},       // a render in progress
      {tmp.Join("TavloUploader.Ab12Cd"), true, old, true},                 // empty private folder
      {tmp.Join("TavloUploaderTemp4.jpg"), true, old, false},              // a folder of that name
  };
  for (const Item& item : items) {
    if (item.folder) ASSERT_TRUE(std::filesystem::create_directory(item.path));
    else ASSERT_TRUE(WriteFile(item.path, "x"));
  }
  // A link with a matching name is not a regular file: it stays (and its target too).
  ASSERT_TRUE(WriteFile(tmp.Join("target"), "keep"));
  ASSERT_EQ(symlink(tmp.Join("target").c_str(), tmp.Join("TavloUploaderTemp9.jpg").c_str()), 0);
  // A private folder that is not empty stays.
  ASSERT_TRUE(std::filesystem::create_directory(tmp.Join("TavloUploader.Full01")));
  ASSERT_TRUE(WriteFile(tmp.Join("TavloUploader.Full01/TavloUploaderTemp0.jpg"), "x"));
  for (const Item& item : items) Age(item.path, item.mtime);
  Age(tmp.Join("TavloUploaderTemp9.jpg"), old);
  Age(tmp.Join("TavloUploader.Full01"), old);

  EXPECT_EQ(host::RemoveLeftovers({plist}, {tmp.path()}, start), 4);
  for (const Item& item : items)
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(item.path)), item.removed)
        << item.path;
  EXPECT_TRUE(std::filesystem::is_symlink(tmp.Join("TavloUploaderTemp9.jpg")));
  EXPECT_TRUE(std::filesystem::exists(tmp.Join("target")));
  EXPECT_TRUE(std::filesystem::exists(tmp.Join("TavloUploader.Full01/TavloUploaderTemp0.jpg")));
}

TEST(Leftovers, RenderAheadFoldersGoOnlyWhenTheirProcessIsGone) {
  TempDir tmp;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a process id that is gone now
  const std::string dead = tmp.Join("TavloRenderAhead-" + std::to_string(child) + ".Ab12Cd");
  const std::string live = tmp.Join("TavloRenderAhead-" + std::to_string(getpid()) + ".Ab12Cd");
  for (const std::string& folder : {dead, live}) {
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_TRUE(WriteFile(folder + "/render-0.jpg", "x"));
    ASSERT_TRUE(WriteFile(folder + "/render-17.jpg", "x"));
  }
  ASSERT_TRUE(WriteFile(live + "/notes.txt", "x"));
  const std::time_t old = std::time(nullptr) - 3600;
  Age(dead, old);
  Age(live, old);
  EXPECT_EQ(host::RemoveLeftovers({}, {tmp.path()}, std::time(nullptr)), 1);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live + "/render-0.jpg"));
}

}  // namespace
