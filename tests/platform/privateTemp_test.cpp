// The fallback for a taken temporary path: what counts as ours, and the private folder.
#include "platform/files/privateTemp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

TEST(PrivateTemp, OnlyAFreePathOrOurOwnRegularFileIsOurs) {
  TempDir dir;
  EXPECT_TRUE(platform::IsFreeOrOwnRegularFile(dir.Join("free.jpg")));
  ASSERT_TRUE(WriteFile(dir.Join("mine.jpg"), "x"));
  EXPECT_TRUE(platform::IsFreeOrOwnRegularFile(dir.Join("mine.jpg")));
  // A link (even to our own file, even dangling) and a folder are not ours to write through.
  ASSERT_EQ(symlink(dir.Join("mine.jpg").c_str(), dir.Join("link.jpg").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/target", dir.Join("dangling.jpg").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("folder.jpg")));
  EXPECT_FALSE(platform::IsFreeOrOwnRegularFile(dir.Join("link.jpg")));
  EXPECT_FALSE(platform::IsFreeOrOwnRegularFile(dir.Join("dangling.jpg")));
  EXPECT_FALSE(platform::IsFreeOrOwnRegularFile(dir.Join("folder.jpg")));
  // Another user's file: one owned by root, when the tests do not run as root.
  if (geteuid() != 0) {
    EXPECT_FALSE(platform::IsFreeOrOwnRegularFile("/etc/passwd"));
  }
}

TEST(PrivateTemp, TheFolderIsNewAndOnlyThisUserCanEnterIt) {
  TempDir runtime;
  tavlo::testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const std::string a = platform::MakePrivateTemporaryFolder("TavloUploader");
  const std::string b = platform::MakePrivateTemporaryFolder("TavloUploader");
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  EXPECT_EQ(a.rfind(runtime.path() + "/TavloUploader.", 0), 0u) << a;
  struct stat st;
  ASSERT_EQ(lstat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  rmdir(a.c_str());
  rmdir(b.c_str());
}

}  // namespace
