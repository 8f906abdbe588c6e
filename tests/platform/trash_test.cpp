// The trash in the freedesktop.org layout: the home trash, a volume's own trash, free names for
// clashes, the sidecar filed along, and what GLib's gio makes of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/files/fileManager.h"
#include "platform/files/volumeTable.h"
#include "tests/testing/childProcess.h"
#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::RunProgram;
using tavlo::testing::SandboxDir;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

namespace fs = std::filesystem;

platform::FileManager& Files() { return platform::Files(); }

std::string HomeTrash() { return std::string(getenv("XDG_DATA_HOME")) + "/Trash"; }

FSRef Ref(const std::string& path) {
  FSRef ref;
  EXPECT_EQ(Files().FSPathMakeRef(path, &ref, nullptr), macerr::noErr) << path;
  return ref;
}

// Moves an item into the trash of its volume as the file engine does.
OSErr Trash(const std::string& path, FSRef* trashed = nullptr) {
  FSRef item = Ref(path), trash;
  FSCatalogInfo info;
  if (OSErr err = Files().FSGetCatalogInfo(item, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr))
    return err;
  if (OSErr err = Files().FSFindFolder(info.volume, kTrashFolderType, true, &trash)) return err;
  return Files().FSMoveObject(item, trash, trashed);
}

class TrashTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::VolumeTable::Shared().SetRoot("");
    std::error_code ec;
    fs::remove_all(HomeTrash(), ec);
  }
};

TEST_F(TrashTest, HomeTrashHoldsTheItemAndItsTrashInfo) {
  TempDir dir;
  const std::string item = dir.Join("Summer photo 100%.jpg");
  ASSERT_TRUE(WriteFile(item, "jpeg"));
  ASSERT_TRUE(WriteFile(dir.Join("._Summer photo 100%.jpg"), "sidecar"));
  FSRef trashed;
  ASSERT_EQ(Trash(item, &trashed), macerr::noErr);
  EXPECT_FALSE(fs::exists(item));
  EXPECT_EQ(trashed.path, fs::canonical(HomeTrash()).string() + "/files/Summer photo 100%.jpg");
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/Summer photo 100%.jpg"), "jpeg");
  std::string info = ReadFile(HomeTrash() + "/info/Summer photo 100%.jpg.trashinfo");
  std::string escaped = fs::canonical(dir.path()).string() + "/Summer%20photo%20100%25.jpg";
  EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" +
                                                std::regex_replace(escaped, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                                                "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  // The sidecar is filed as its own item, restorable to its own place.
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/._Summer photo 100%.jpg"), "sidecar");
  EXPECT_NE(ReadFile(HomeTrash() + "/info/._Summer photo 100%.jpg.trashinfo").find("/._Summer%20photo"),
            std::string::npos);
}

TEST_F(TrashTest, ATakenNameKeepsBothUnderAFreeName) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* second;
    const char* third;
  } cases[] = {
      {"a.tar.gz", "a.2.tar.gz", "a.3.tar.gz"},
      {"noext", "noext.2", "noext.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* expected : {c.name, c.second, c.third}) {
      ASSERT_TRUE(WriteFile(dir.Join(c.name), expected));
      ASSERT_EQ(Trash(dir.Join(c.name)), macerr::noErr);
      EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + expected), expected);
      EXPECT_TRUE(fs::exists(HomeTrash() + "/info/" + expected + ".trashinfo"));
    }
  }
  // A long name still finds room for the number and ".trashinfo".
  const std::string longName = std::string(250, 'x') + ".jpg";
  ASSERT_TRUE(WriteFile(dir.Join(longName), "long"));
  ASSERT_EQ(Trash(dir.Join(longName)), macerr::noErr);
  EXPECT_FALSE(fs::exists(dir.Join(longName)));
}

// A mount table in which `volume` is a mount of its own on the same device as the rest.
std::string VolumeFixture(const TempDir& root, const std::string& volume) {
  struct stat st;
  EXPECT_EQ(stat(volume.c_str(), &st), 0);
  std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  fs::create_directories(root.Join("proc/self"));
  EXPECT_TRUE(WriteFile(root.Join("proc/self/mountinfo"),
                        "1 0 " + dev + " / / rw - ext4 /dev/root rw\n"
                        "2 1 " + dev + " / " + volume + " rw - ext4 /dev/other rw\n"));
  return root.path();
}

TEST_F(TrashTest, OtherVolumesUseTheirOwnTrashWithRelativePaths) {
  TempDir root, dir;
  const std::string volume = fs::canonical(dir.path()).string();
  platform::VolumeTable::Shared().SetRoot(VolumeFixture(root, volume));
  fs::create_directories(volume + "/Photos");
  ASSERT_TRUE(WriteFile(volume + "/Photos/p.jpg", "p"));
  ASSERT_EQ(Trash(volume + "/Photos/p.jpg"), macerr::noErr);
  const std::string trash = volume + "/.Trash-" + std::to_string(geteuid());
  EXPECT_EQ(ReadFile(trash + "/files/p.jpg"), "p");
  EXPECT_NE(ReadFile(trash + "/info/p.jpg.trashinfo").find("\nPath=Photos/p.jpg\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(HomeTrash() + "/files/p.jpg"));

  // An administrator's sticky .Trash is used with a folder per user.
  fs::create_directories(volume + "/.Trash");
  ASSERT_EQ(chmod((volume + "/.Trash").c_str(), 01777), 0);
  ASSERT_TRUE(WriteFile(volume + "/q.jpg", "q"));
  ASSERT_EQ(Trash(volume + "/q.jpg"), macerr::noErr);
  EXPECT_EQ(ReadFile(volume + "/.Trash/" + std::to_string(geteuid()) + "/files/q.jpg"), "q");
}

TEST_F(TrashTest, AVolumeWhoseTrashCannotBeMadeHasNone) {
  TempDir root, dir;
  const std::string volume = fs::canonical(dir.path()).string();
  platform::VolumeTable::Shared().SetRoot(VolumeFixture(root, volume));
  // Something else holds the trash's name; a non-sticky .Trash is not a shared trash.
  ASSERT_TRUE(WriteFile(volume + "/.Trash-" + std::to_string(geteuid()), "not a folder"));
  fs::create_directories(volume + "/.Trash");
  ASSERT_TRUE(WriteFile(volume + "/p.jpg", "p"));
  FSCatalogInfo info;
  ASSERT_EQ(Files().FSGetCatalogInfo(Ref(volume + "/p.jpg"), kFSCatInfoVolume, &info, nullptr,
                                     nullptr, nullptr),
            macerr::noErr);
  FSRef trash;
  EXPECT_EQ(Files().FSFindFolder(info.volume, kTrashFolderType, true, &trash), macerr::fnfErr);
  int16_t v = 0;
  uint32_t id = 0;
  EXPECT_EQ(Files().FindFolder(info.volume, kTrashFolderType, true, &v, &id), macerr::fnfErr);
  EXPECT_EQ(ReadFile(volume + "/p.jpg"), "p");
}

// GLib's own trashing sees the names this layer claimed, and this layer sees GLib's.
TEST_F(TrashTest, GioAndThisLayerShareOneTrash) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("shared.txt"), "ours"));
  ASSERT_EQ(Trash(dir.Join("shared.txt")), macerr::noErr);
  ASSERT_TRUE(WriteFile(dir.Join("shared.txt"), "gio's"));
  auto gio = RunProgram({"gio", "trash", dir.Join("shared.txt")}, {}, "", 30);
  if (gio.exitCode == 127 || gio.exitCode == -1) GTEST_SKIP() << "gio is not installed";
  ASSERT_EQ(gio.exitCode, 0) << gio.err;
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/shared.txt"), "ours");
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/shared.2.txt"), "gio's");
  ASSERT_TRUE(WriteFile(dir.Join("shared.txt"), "ours again"));
  ASSERT_EQ(Trash(dir.Join("shared.txt")), macerr::noErr);
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/shared.3.txt"), "ours again");
  // GLib's entry and ours carry the same path and the same date form.
  std::string ours = ReadFile(HomeTrash() + "/info/shared.txt.trashinfo");
  std::string theirs = ReadFile(HomeTrash() + "/info/shared.2.txt.trashinfo");
  EXPECT_EQ(ours.substr(0, ours.find("DeletionDate=")), theirs.substr(0, theirs.find("DeletionDate=")));
}

// A trashed file shows in `gio trash --list` (which needs the gvfs trash backend).
TEST_F(TrashTest, TrashedFileIsListedByGio) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("listed file.txt"), "x"));
  ASSERT_EQ(Trash(dir.Join("listed file.txt")), macerr::noErr);
  auto list = RunProgram({"dbus-run-session", "--", "gio", "trash", "--list"}, {}, "", 30);
  if (list.exitCode != 0 && (list.err.find("not supported") != std::string::npos || list.exitCode == 127))
    GTEST_SKIP() << "gio trash --list is not available here (the gvfs trash backend is missing): "
                 << list.err;
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find(fs::canonical(dir.path()).string() + "/listed file.txt"), std::string::npos)
      << list.out;
}

}  // namespace
