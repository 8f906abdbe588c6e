/*
 * Exercises platform::FileManager, which offers Mac OS File Manager calls on POSIX paths.
 * References are made from paths and turned back into paths, and files are created by UTF-16 name
 * inside a folder reference. Forks are opened by reference, then appended, read, flushed and
 * closed by fork number. The file also covers catalogue info and the mapping of errno values to
 * OSErr codes. A fork number is usable only between FSOpenFork and FSCloseFork.
 */
#include "platform/files/fileManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

HFSUniStr255 Name(std::u16string_view text) {
  HFSUniStr255 name;
  name.length = uint16_t(text.size());
  for (size_t i = 0; i < text.size(); ++i) name.unicode[i] = text[i];
  return name;
}

TEST(FileManager, ReferencesNameExistingItemsByIdentity) {
  TempDir dir;
  platform::FileManager& files = platform::FileManager::Default();
  FSRef ref;
  bool isDir = false;
  EXPECT_EQ(files.FSPathMakeRef(dir.Join("missing"), &ref, &isDir), macerr::fnfErr);
  ASSERT_TRUE(WriteFile(dir.Join("a.txt"), "abc"));
  ASSERT_EQ(files.FSPathMakeRef(dir.Join("a.txt"), &ref, &isDir), macerr::noErr);
  EXPECT_FALSE(isDir);
  std::string path;
  EXPECT_EQ(files.FSRefMakePath(ref, &path), macerr::noErr);
  EXPECT_EQ(path, dir.Join("a.txt"));

  // Replaced by another file of the same name: the reference no longer reaches it.
  std::filesystem::remove(dir.Join("a.txt"));
  ASSERT_TRUE(WriteFile(dir.Join("other"), "x"));
  ASSERT_TRUE(WriteFile(dir.Join("a.txt"), "new"));
  std::filesystem::remove(dir.Join("other"));
  FSRef fresh;
  ASSERT_EQ(files.FSPathMakeRef(dir.Join("a.txt"), &fresh, nullptr), macerr::noErr);
  // The check runs only when the new file got another inode, because a reused inode would let the
  // old reference reach the new file.
  if (fresh.inode != ref.inode) {
    EXPECT_EQ(files.FSRefMakePath(ref, &path), macerr::fnfErr);
  }
}

TEST(FileManager, CreateOpenAppendReadClose) {
  TempDir dir;
  platform::FileManager& files = platform::FileManager::Default();
  FSRef folder, file, again;
  ASSERT_EQ(files.FSPathMakeRef(dir.path(), &folder, nullptr), macerr::noErr);
  EXPECT_EQ(files.FSMakeFSRefUnicode(folder, Name(u"n\u00E9w.txt"), &file), macerr::fnfErr);
  ASSERT_EQ(files.FSCreateFileUnicode(folder, Name(u"n\u00E9w.txt"), &file), macerr::noErr);
  EXPECT_EQ(files.FSCreateFileUnicode(folder, Name(u"n\u00E9w.txt"), &again), macerr::dupFNErr);
  // A name with a path separator, or an empty name, is refused with bdNamErr rather than created
  // anywhere.
  EXPECT_EQ(files.FSCreateFileUnicode(folder, Name(u"../escape"), &again), macerr::bdNamErr);
  EXPECT_EQ(files.FSCreateFileUnicode(folder, Name(u""), &again), macerr::bdNamErr);

  FSIORefNum fork = 0;
  ASSERT_EQ(files.FSOpenFork(file, true, &fork), macerr::noErr);
  EXPECT_NE(fork, 0);
  EXPECT_EQ(files.FSAppendFork(fork, "hello ", 6), macerr::noErr);
  EXPECT_EQ(files.FSAppendFork(fork, "world", 5), macerr::noErr);
  char buffer[16] = {};
  size_t actual = 0;
  // The file holds 11 bytes, so asking for 10 from offset 6 yields only the 5 bytes of "world" and
  // reports eofErr along with that short count.
  EXPECT_EQ(files.FSReadFork(fork, 6, 10, buffer, &actual), macerr::eofErr);
  EXPECT_EQ(std::string(buffer, actual), "world");
  EXPECT_EQ(files.FlushVol(fork), macerr::noErr);
  EXPECT_EQ(files.FSCloseFork(fork), macerr::noErr);
  // Once closed, the fork number is rejected by every later fork call.
  EXPECT_EQ(files.FSCloseFork(fork), macerr::rfNumErr);
  EXPECT_EQ(files.FSAppendFork(fork, "x", 1), macerr::rfNumErr);
  // The UTF-16 name is stored on disk as UTF-8.
  EXPECT_EQ(ReadFile(dir.Join("n\xC3\xA9w.txt")), "hello world");

  FSCatalogInfo info;
  ASSERT_EQ(files.FSGetCatalogInfo(file, &info), macerr::noErr);
  EXPECT_EQ(info.dataLogicalSize, 11u);
  EXPECT_FALSE(info.isDirectory);
  ASSERT_EQ(files.FSGetCatalogInfo(folder, &info), macerr::noErr);
  // Equality means the folder carries flag 0x10 and no other bits.
  EXPECT_EQ(info.nodeFlags, 0x10);
  EXPECT_EQ(files.FSOpenFork(folder, false, &fork), macerr::notAFileErr);
}

TEST(FileManager, ErrnoMapsToMacOSCodes) {
  EXPECT_EQ(platform::OSErrFromErrno(ENOENT), macerr::fnfErr);
  EXPECT_EQ(platform::OSErrFromErrno(ENOSPC), macerr::dskFulErr);
  EXPECT_EQ(platform::OSErrFromErrno(EEXIST), macerr::dupFNErr);
  EXPECT_EQ(platform::OSErrFromErrno(12345), macerr::ioErr);
}

}  // namespace
