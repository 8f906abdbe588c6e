/*
 * Tests the file engine's path-to-reference conversion and its fork reads and writes against real
 * files in temporary folders. Every call goes through the platform file manager. RecordingFiles
 * and ShortTransfers wrap it and are installed with ScopedOverride only for the scope that needs
 * them: the first captures the path the engine passes and can force a status, the second shortens
 * every transfer by one byte. Each test makes its own TempDir, so tests share no files.
 */
#include "engines/fileEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::ReadFile;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Records the path the engine hands to the file system and answers with a chosen status.
class RecordingFiles : public platform::FileManagerWrapper {
 public:
  RecordingFiles() : FileManagerWrapper(&platform::FileManager::Default()) {}
  // The path is recorded before anything else, so the test sees the path even for calls made to
  // fail.
  OSErr FSPathMakeRef(const std::string& p, FSRef* r, bool* d) override {
    seen = p;
    if (answer != macerr::noErr) {
      // Garbage is written to the reference on a forced failure, so the test shows that the engine
      // clears the reference itself.
      r->path = "garbage";  // a failing file system may leave anything behind
      return answer;
    }
    return target_->FSPathMakeRef(p, r, d);
  }
  std::string seen;
  OSErr answer = macerr::noErr;
};

TEST(FeMakeFSRefFromPath, ExistingItemGivesAReferenceToThatItem) {
  TempDir dir;
  const std::string path = dir.Join("photo.jpg");
  ASSERT_TRUE(WriteFile(path, "jpeg"));
  FSRef ref;
  Owned p(Str(path));
  ASSERT_EQ(feMakeFSRefFromPath(p, &ref), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // A reference names the item by the inode and device that stat reports.
  EXPECT_EQ(ref.inode, uint64_t(st.st_ino));
  EXPECT_EQ(ref.device, uint64_t(st.st_dev));
  std::string back;
  // Converting back must give the same path.
  EXPECT_EQ(platform::Files().FSRefMakePath(ref, &back), macerr::noErr);
  EXPECT_EQ(back, path);
  // Folders are items too.
  Owned folder(Str(dir.path()));
  EXPECT_EQ(feMakeFSRefFromPath(folder, &ref), 0);
}

TEST(FeMakeFSRefFromPath, MissingItemsGiveTheFileSystemsCodeAndAnUnusableReference) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  struct Case {
    std::string path;
    OSStatus status;
  } cases[] = {
      {dir.Join("missing.jpg"), macerr::fnfErr},
      {dir.Join("no/folder/a.jpg"), macerr::fnfErr},
      {dir.Join("file/a.jpg"), macerr::dirNFErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Prefilled with leftovers, so an empty path afterwards shows the engine cleared it.
    FSRef ref{"/left/over", 1, 2};
    Owned p(Str(c.path));
    EXPECT_EQ(feMakeFSRefFromPath(p, &ref), c.status);
    EXPECT_TRUE(ref.path.empty());
    std::string back;
    // Converting the failed reference back must also fail.
    EXPECT_NE(platform::Files().FSRefMakePath(ref, &back), macerr::noErr);
  }
}

TEST(FeMakeFSRefFromPath, APathHoldingNulNamesNoItemRatherThanTheItemBeforeIt) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("a"), "x"));
  // Built with an explicit length so the NUL and ".jpg" stay in the string. Cut at the NUL, it
  // would name the existing file "a".
  const std::string withNul = dir.Join("a") + std::string("\0.jpg", 5);
  // The engine string is made with the full byte count for the same reason.
  Owned p(VSTStringFromUTF8(withNul.data(), VSTIndex(withNul.size())));
  FSRef ref{"/left/over", 1, 2};
  EXPECT_EQ(feMakeFSRefFromPath(p, &ref), macerr::paramErr);
  EXPECT_TRUE(ref.path.empty());
}

TEST(FeMakeFSRefFromPath, NonASCIIPathsReachTheFileSystemAsTheirUTF8Bytes) {
  TempDir dir;
  // A name made of multi-byte UTF-8 sequences.
  const std::string path = dir.Join("K\xC3\xB6ln \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7.jpg");
  ASSERT_TRUE(WriteFile(path, "jpeg"));
  RecordingFiles files;
  platform::ScopedOverride<platform::FileManager> use(&files);
  FSRef ref;
  Owned p(Str(path));
  EXPECT_EQ(feMakeFSRefFromPath(p, &ref), 0);
  // The path reaches the file manager byte for byte, not in some other encoding.
  EXPECT_EQ(files.seen, path);
  EXPECT_EQ(ref.path, path);
}

TEST(FeMakeFSRefFromPath, OtherStatusesPassThroughUnchanged) {
  RecordingFiles files;
  files.answer = macerr::afpAccessDenied;
  platform::ScopedOverride<platform::FileManager> use(&files);
  FSRef ref;
  Owned p(Str("/secret/a.jpg"));
  EXPECT_EQ(feMakeFSRefFromPath(p, &ref), macerr::afpAccessDenied);
  // On failure the reference is cleared, even though the wrapper filled it with garbage.
  EXPECT_TRUE(ref.path.empty());
  // A null path reaches the file system as the empty path and gets its answer.
  files.answer = macerr::noErr;
  EXPECT_EQ(feMakeFSRefFromPath(nullptr, &ref), macerr::paramErr);
  // An empty recorded path shows the null call reached FSPathMakeRef.
  EXPECT_EQ(files.seen, "");
}

// Answers every read and write with fewer bytes than asked and no error, as a file system may.
class ShortTransfers : public platform::FileManagerWrapper {
 public:
  ShortTransfers() : FileManagerWrapper(&platform::FileManager::Default()) {}
  OSErr FSReadFork(FSIORefNum n, uint64_t o, size_t c, void* b, size_t* a) override {
    // Forwards one byte fewer than asked and returns the target's status, so the call reports no
    // error while moving less data.
    OSErr err = target_->FSReadFork(n, o, c - 1, b, a);
    return err;
  }
  OSErr FSWriteFork(FSIORefNum n, uint64_t o, size_t c, const void* b, size_t* a) override {
    return target_->FSWriteFork(n, o, c - 1, b, a);
  }
};

TEST(FeForkTransfers, ReadWriteAppendAndLengthReachTheFile) {
  TempDir dir;
  const std::string path = dir.Join("data");
  ASSERT_TRUE(WriteFile(path, "0123456789"));
  FSRef ref;
  Owned p(Str(path));
  ASSERT_EQ(feMakeFSRefFromPath(p, &ref), 0);
  FSIORefNum fork = 0;
  // Opened through the platform manager; the fe calls under test take only the fork number.
  ASSERT_EQ(platform::Files().FSOpenFork(ref, true, &fork), macerr::noErr);
  char buffer[4] = {};
  // Reads 4 bytes at offset 3 of "0123456789", which gives "3456".
  EXPECT_EQ(feReadFromFile(fork, 3, 4, buffer), 0);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  // Writing "abcd" at offset 8 gives "01234567abcd", 12 bytes. Appending "yz" then makes 14, the
  // length checked below.
  EXPECT_EQ(feWriteToFile(fork, 8, 4, "abcd"), 0);
  EXPECT_EQ(feAppendToFile(fork, 2, "yz"), 0);
  uint64_t length = 0;
  EXPECT_EQ(feGetEOF(fork, &length), 0);
  EXPECT_EQ(length, 14u);
  // A read past the end is the file system's end-of-file, not success and not -192.
  EXPECT_EQ(feReadFromFile(fork, 12, 4, buffer), macerr::eofErr);
  // Truncates to the 5 bytes "01234", which the file shows after close.
  EXPECT_EQ(feSetEOF(fork, 5), 0);
  EXPECT_EQ(feGetEOF(fork, &length), 0);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(platform::Files().FSCloseFork(fork), macerr::noErr);
  EXPECT_EQ(ReadFile(path), "01234");
  // A closed fork is the file system's bad reference number.
  EXPECT_EQ(feReadFromFile(fork, 0, 1, buffer), macerr::rfNumErr);
  EXPECT_EQ(feGetEOF(fork, &length), macerr::rfNumErr);
}

TEST(FeForkTransfers, ShortTransfersWithoutAnErrorAreResNotFound) {
  TempDir dir;
  const std::string path = dir.Join("data");
  ASSERT_TRUE(WriteFile(path, "0123456789"));
  FSRef ref;
  Owned p(Str(path));
  ASSERT_EQ(feMakeFSRefFromPath(p, &ref), 0);
  FSIORefNum fork = 0;
  ASSERT_EQ(platform::Files().FSOpenFork(ref, true, &fork), macerr::noErr);
  ShortTransfers files;
  {
    // The inner scope ends the override before the fork is closed, so the close goes through the
    // default manager.
    platform::ScopedOverride<platform::FileManager> use(&files);
    char buffer[4] = {};
    // Moving 3 of 4 bytes with no error counts as resNotFound, for reads and for writes.
    EXPECT_EQ(feReadFromFile(fork, 0, 4, buffer), macerr::resNotFound);
    EXPECT_EQ(feWriteToFile(fork, 0, 4, "abcd"), macerr::resNotFound);
  }
  EXPECT_EQ(platform::Files().FSCloseFork(fork), macerr::noErr);
}

}  // namespace
