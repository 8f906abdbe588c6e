/*
 * Tests the volume table, which reads mount lines from a proc/self/mountinfo file below a settable
 * root and gives each mount a negative reference number, a name and a disk ID. It also maps a path
 * and its device numbers to the mount that holds it, and keeps numbers with their mounts across a
 * Refresh. The shared table is process-wide, so the fixture sets its root for one test and resets
 * it to "" in TearDown, pointing it back at the running system. Without that reset, a later test
 * would still see this test's fixture file.
 */
#include "platform/files/volumeTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Points the process's volume table at fixture files for one test and back at the system after.
class FixtureVolumes : public ::testing::Test {
 protected:
  void Use(const std::string& root) { platform::VolumeTable::Shared().SetRoot(root); }
  void TearDown() override { platform::VolumeTable::Shared().SetRoot(""); }
  platform::VolumeTable& table() { return platform::VolumeTable::Shared(); }
};

// The checked-in fixture tree whose mountinfo holds nine mounts followed by one line that cannot
// be parsed.
const std::string kThreeDisks = std::string(TAVLO_SOURCE_DIR) + "/tests/fixtures/mounts/threeDisks";

TEST_F(FixtureVolumes, MountsGetNumbersNamesAndDiskIDs) {
  Use(kThreeDisks);
  struct Case {
    const char* mountPoint;
    const char* name;
    const char* diskID;
  } cases[] = {
      {"/proc", "proc", "nodev-proc-0:21"},
      {"/", "Root", "disk0s2"},
      {"/boot", "boot", "disk0s1"},
      {"/home", "home", "disk1s1"},
      {"/dev/shm", "shm", "nodev-tmpfs-0:24"},
      {"/media/user/USB Stick", "USB Stick", "disk2s1"},  // "\040" in the table is a space
      {"/srv", "srv", "disk0s3"},
      {"/snap/core/1", "1", "disk3"},  // a whole disk (loop device) without partitions
      {"/var/lib/docker/overlay2/abc/merged", "merged", "nodev-overlay-0:50"},
  };
  // Indexes start at 1, and the reference number is -99 minus the index: index 1 gives -100, index
  // 2 gives -101, matching the numbers used in the refresh test below.
  int index = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountPoint);
    platform::VolumeInfo v;
    ASSERT_EQ(table().VolumeAtIndex(index, &v), macerr::noErr);
    EXPECT_EQ(v.vRefNum, -99 - index);
    EXPECT_EQ(v.mountPoint, c.mountPoint);
    EXPECT_EQ(v.name, c.name);
    EXPECT_EQ(v.diskID, c.diskID);
    std::string id;
    EXPECT_EQ(table().DiskID(v.vRefNum, &id), macerr::noErr);
    EXPECT_EQ(id, c.diskID);
    ++index;
  }
  platform::VolumeInfo v;
  // After the nine mounts, index 10 falls on the unparsable line, so it yields nsvErr; index 0 and
  // an unknown reference number are not volumes either.
  EXPECT_EQ(table().VolumeAtIndex(index, &v), macerr::nsvErr);  // the bad line is no volume
  EXPECT_EQ(table().VolumeAtIndex(0, &v), macerr::nsvErr);
  std::string id;
  EXPECT_EQ(table().DiskID(-1, &id), macerr::nsvErr);
}

TEST_F(FixtureVolumes, PathsBelongToTheDeepestMountOfTheirDevice) {
  Use(kThreeDisks);
  platform::VolumeInfo v;
  // Device 259:1 picks /home. "/homework/a" shares the text "/home" but not a whole path
  // component, so it resolves to the root mount instead.
  ASSERT_EQ(table().VolumeOfPath("/home/me/a.jpg", 259, 1, &v), macerr::noErr);
  EXPECT_EQ(v.mountPoint, "/home");
  ASSERT_EQ(table().VolumeOfPath("/homework/a", 8, 2, &v), macerr::noErr);
  EXPECT_EQ(v.mountPoint, "/");
  // A device not in the table: the deepest mount point above the path.
  ASSERT_EQ(table().VolumeOfPath("/srv/x", 99, 9, &v), macerr::noErr);
  EXPECT_EQ(v.mountPoint, "/srv");
}

// With a+b, /tmp sits at index 2 and gets -101. When c is inserted before b, /tmp keeps -101 even
// though it moves to index 3, and /run, now at index 2, takes the next unused number, -102.
TEST_F(FixtureVolumes, NumbersStayWithTheirMountsWhenTheTableChanges) {
  TempDir root;
  std::filesystem::create_directories(root.Join("proc/self"));
  const std::string a = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
  const std::string b = "2 1 0:30 / /tmp rw - tmpfs tmpfs rw\n";
  const std::string c = "3 1 0:31 / /run rw - tmpfs tmpfs rw\n";
  ASSERT_TRUE(WriteFile(root.Join("proc/self/mountinfo"), a + b));
  Use(root.path());
  platform::VolumeInfo v;
  ASSERT_EQ(table().VolumeAtIndex(2, &v), macerr::noErr);
  EXPECT_EQ(v.vRefNum, -101);
  ASSERT_TRUE(WriteFile(root.Join("proc/self/mountinfo"), a + c + b));
  // Refresh rereads the file so that the new line is seen before the lookups that follow.
  ASSERT_EQ(table().Refresh(), macerr::noErr);
  ASSERT_EQ(table().VolumeByRefNum(-101, &v), macerr::noErr);
  EXPECT_EQ(v.mountPoint, "/tmp");
  ASSERT_EQ(table().VolumeAtIndex(2, &v), macerr::noErr);
  EXPECT_EQ(v.mountPoint, "/run");
  EXPECT_EQ(v.vRefNum, -102);
  // Without a block device entry in sysfs a device-backed mount is no disk either.
  EXPECT_EQ(table().VolumeAtIndex(1, &v), macerr::noErr);
  // The ID then takes the form nodev-<filesystem type>-<major>:<minor>, here ext4 and 8:1, like
  // the tmpfs and proc IDs in the fixture.
  EXPECT_EQ(v.diskID, "nodev-ext4-8:1");
}

// An empty root has no mountinfo file, and lookups report fnfErr, which is distinct from the
// nsvErr given for a volume that is merely absent.
TEST_F(FixtureVolumes, AMissingMountTableIsAStatus) {
  TempDir root;
  Use(root.path());
  platform::VolumeInfo v;
  EXPECT_EQ(table().VolumeAtIndex(1, &v), macerr::fnfErr);
  EXPECT_EQ(table().VolumeByRefNum(-100, &v), macerr::fnfErr);
}

TEST_F(FixtureVolumes, TheRunningSystemsRootIsAVolume) {
  // An empty root reads the real system table, so this test depends on the machine it runs on.
  Use("");
  struct stat st;
  ASSERT_EQ(stat("/", &st), 0);
  platform::VolumeInfo v;
  ASSERT_EQ(table().VolumeOfPath("/", major(st.st_dev), minor(st.st_dev), &v), macerr::noErr);
  EXPECT_EQ(v.mountPoint, "/");
}

// The disk part ends before the "s" that follows the disk number, as "disk10s1" becomes "disk10".
// A name with no number ("disks"), a nodev ID or an empty string gives "".
TEST(WholeDiskOf, TakesTheDiskPartOfAnID) {
  EXPECT_EQ(platform::WholeDiskOf("disk1s2"), "disk1");
  EXPECT_EQ(platform::WholeDiskOf("disk10s1"), "disk10");
  EXPECT_EQ(platform::WholeDiskOf("disk3"), "disk3");
  EXPECT_EQ(platform::WholeDiskOf("disks"), "");
  EXPECT_EQ(platform::WholeDiskOf("nodev-tmpfs-0:24"), "");
  EXPECT_EQ(platform::WholeDiskOf(""), "");
}

}  // namespace
