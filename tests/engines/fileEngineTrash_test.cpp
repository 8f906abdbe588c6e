// Removing items with the file engine: into the trash of their volume, deleted where that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engines/fileEngine.h"
#include "platform/files/volumeTable.h"
#include "tests/engines/fileEngineTesting.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Ref;
using tavlo::testing::Spec;
using tavlo::testing::ReadFile;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

namespace fs = std::filesystem;

// The tests' view of the home trash: a Trash folder under XDG_DATA_HOME, with files/ holding the
// items and info/ their .trashinfo records. The variable is read on every call.
std::string HomeTrash() { return std::string(getenv("XDG_DATA_HOME")) + "/Trash"; }

// Moves into the trash fail, as across a file system boundary.
class FailingMoves : public platform::FileManagerWrapper {
 public:
  // Every call that is not overridden below passes through to the default file manager.
  FailingMoves() : FileManagerWrapper(&platform::FileManager::Default()) {}
  // Both move calls fail the same way, so whichever of the FSSpec or FSRef paths the engine takes,
  // the move into the trash fails.
  OSErr FSpCatMove(const FSSpec&, const FSSpec&) override { return macerr::diffVolErr; }
  OSErr FSMoveObject(const FSRef&, const FSRef&, FSRef*) override { return macerr::diffVolErr; }
};

class Trash : public ::testing::Test {
 protected:
  // Restoring the empty root makes later tests use the real mount table again.
  void TearDown() override {
    platform::VolumeTable::Shared().SetRoot("");
    std::error_code ec;
    // Removing the home trash gives each test an empty one, so clash numbering starts over. The
    // error_code overload keeps a missing trash from throwing.
    fs::remove_all(HomeTrash(), ec);
  }
  // Makes `dir` a volume of its own whose trash's name is taken by a file: a volume without a
  // trash.
  void VolumeWithoutTrash(const TempDir& root, const std::string& volume) {
    struct stat st;
    ASSERT_EQ(stat(volume.c_str(), &st), 0);
    // The device in the "major:minor" form that mountinfo uses in its third field.
    std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    fs::create_directories(root.Join("proc/self"));
    // A two-line table in the mountinfo format: mount 1 is the root, mount 2 has volume as its
    // mount point on the same device. Once SetRoot points the shared volume table at root, volume
    // counts as a volume of its own.
    ASSERT_TRUE(WriteFile(root.Join("proc/self/mountinfo"),
                          "1 0 " + dev + " / / rw - ext4 /dev/root rw\n2 1 " + dev + " / " +
                              volume + " rw - ext4 /dev/other rw\n"));
    // .Trash-<euid> is the per-user trash name at the top of a volume. A regular file under that
    // name leaves no room for a trash folder.
    ASSERT_TRUE(WriteFile(volume + "/.Trash-" + std::to_string(geteuid()), "taken"));
    // Set only after the table and the blocking file exist.
    platform::VolumeTable::Shared().SetRoot(root.path());
  }
};

TEST_F(Trash, DeletedFilesGoToTheTrashAndNameClashesKeepBoth) {
  TempDir dir;
  // The same name is deleted three times. Each time the file's contents is the name it should get
  // in the trash, so reading it back shows which deletion went where: the first keeps the name,
  // and later ones become photo.2.jpg and photo.3.jpg.
  for (const char* expected : {"photo.jpg", "photo.2.jpg", "photo.3.jpg"}) {
    ASSERT_TRUE(WriteFile(dir.Join("photo.jpg"), expected));
    ASSERT_EQ(feDeleteFile(Spec(dir.Join("photo.jpg"))), 0);
    EXPECT_FALSE(fs::exists(dir.Join("photo.jpg")));
    EXPECT_EQ(ReadFile(HomeTrash() + "/files/" + expected), expected);
    EXPECT_TRUE(fs::exists(HomeTrash() + "/info/" + expected + ".trashinfo"));
  }
  ASSERT_TRUE(WriteFile(dir.Join("doc"), "d"));
  // This call takes an FSRef, while feDeleteFile takes an FSSpec.
  ASSERT_EQ(feMoveFileToTrash(Ref(dir.Join("doc"))), 0);
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/doc"), "d");
  fs::create_directories(dir.Join("Album/inner"));
  ASSERT_TRUE(WriteFile(dir.Join("Album/inner/p.jpg"), "p"));
  ASSERT_EQ(feMoveFolderToTrash(Ref(dir.Join("Album"))), 0);  // not emptied first
  // The whole tree arrives, nested levels included.
  EXPECT_EQ(ReadFile(HomeTrash() + "/files/Album/inner/p.jpg"), "p");
}

TEST_F(Trash, FallbacksWhenTheTrashIsMissingOrTheMoveFails) {
  struct Case {
    const char* what;
    bool noTrash;
    bool failMoves;
    bool folder;
    // Captureless lambdas convert to this function pointer type, one removal call per case.
    OSStatus (*remove)(const std::string&);
    bool itemStays;
    bool ok;
  } cases[] = {
      {"file, no trash: failure, file stays", true, false, false,
       [](const std::string& p) { return feMoveFileToTrash(Ref(p)); }, true, false},
      {"folder, no trash: deleted", true, false, true,
       [](const std::string& p) { return feMoveFolderToTrash(Ref(p)); }, false, true},
      {"feDeleteFile, no trash: deleted", true, false, false,
       [](const std::string& p) { return feDeleteFile(Spec(p)); }, false, true},
      {"file, move fails: deleted", false, true, false,
       [](const std::string& p) { return feMoveFileToTrash(Ref(p)); }, false, true},
      {"feDeleteFile, move fails: deleted", false, true, false,
       [](const std::string& p) { return feDeleteFile(Spec(p)); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root, dir;
    // The canonical path is used for both the mount point written into the fake table and the item
    // under it, so they name the volume by the same resolved path.
    const std::string volume = fs::canonical(dir.path()).string();
    if (c.noTrash) VolumeWithoutTrash(root, volume);
    const std::string item = volume + "/item";
    if (c.folder) {
      fs::create_directories(item);
    } else {
      ASSERT_TRUE(WriteFile(item, "x"));
    }
    FailingMoves failing;
    std::unique_ptr<platform::ScopedOverride<platform::FileManager>> use;
    // The override exists only for the failMoves cases, which is why it is held by a pointer.
    if (c.failMoves)
      use = std::make_unique<platform::ScopedOverride<platform::FileManager>>(&failing);
    OSStatus status = c.remove(item);
    // Ending the override right after the call means only the removal sees failing moves.
    use.reset();
    EXPECT_EQ(status == 0, c.ok) << status;
    EXPECT_EQ(fs::exists(item), c.itemStays);
    // TearDown runs once per test, not once per case, so the root is reset here before the next
    // case, which may need the real table.
    platform::VolumeTable::Shared().SetRoot("");
  }
}

TEST_F(Trash, AFolderThatIsNotEmptyIsNotDeletedWithoutATrash) {
  TempDir root, dir;
  const std::string volume = fs::canonical(dir.path()).string();
  VolumeWithoutTrash(root, volume);
  fs::create_directories(volume + "/Album");
  ASSERT_TRUE(WriteFile(volume + "/Album/p.jpg", "p"));
  // Unlike the empty folder in the previous test, a folder with contents is refused with fBsyErr
  // when there is no trash, and its contents stay.
  EXPECT_EQ(feMoveFolderToTrash(Ref(volume + "/Album")), macerr::fBsyErr);
  EXPECT_EQ(ReadFile(volume + "/Album/p.jpg"), "p");
}

}  // namespace
