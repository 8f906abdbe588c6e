/*
 * Runs the zip archiver through platform::Ditto with "-ck" arguments and checks the archives it
 * writes. Entry names and UTF-8 flags are read back with Python's zipfile, and contents with
 * unzip. The cases are a single file, an empty folder, argument and path errors that must leave no
 * x.zip behind, and a name that is not UTF-8, which must fail without touching an existing target.
 */
#include "platform/files/copyTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/testing/childProcess.h"
#include "tests/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using tavlo::testing::ReadFile;
using tavlo::testing::RunProgram;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

// unzip decodes names flagged UTF-8 for the terminal's character set: give it a UTF-8 one.
const std::map<std::string, std::string> kUTF8Locale = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};

// Names and UTF-8 flags of every entry, as Python's zipfile reads them ("name flag" per line).
std::string EntriesWithFlags(const std::string& zip) {
  // Sorting by file name makes the output independent of the order the entries were written in. An
  // archive with no entries prints nothing, so it gives the empty string.
  return RunProgram({"python3", "-c",
                     "import sys, zipfile\n"
                     "for i in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda i: i.filename):\n"
                     "  print(i.filename, 1 if i.flag_bits & 0x800 else 0)\n",
                     zip},
                    kUTF8Locale)
      .out;
}

TEST(CopyTool, ArchivesAFileUnderItsOwnName) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("Grüße.txt"), "hallo\n"));
  ASSERT_EQ(platform::Ditto().Run({"-ck", dir.Join("Grüße.txt"), dir.Join("one.zip")}), 0);
  // The file is stored under its bare name, with no folder part, and with the UTF-8 flag set.
  EXPECT_EQ(EntriesWithFlags(dir.Join("one.zip")), "Grüße.txt 1\n");
  const auto printed = RunProgram({"unzip", "-p", dir.Join("one.zip")}, kUTF8Locale);
  EXPECT_EQ(printed.out, "hallo\n");
}

TEST(CopyTool, AnEmptyFolderGivesAValidEmptyArchive) {
  TempDir dir;
  fs::create_directory(dir.Join("empty"));
  ASSERT_EQ(platform::Ditto().Run({"-ck", dir.Join("empty"), dir.Join("empty.zip")}), 0);
  // 22 bytes is the size of a ZIP end-of-central-directory record alone, so the archive holds no
  // entries and no other data.
  EXPECT_EQ(ReadFile(dir.Join("empty.zip")).size(), 22u);
  EXPECT_EQ(EntriesWithFlags(dir.Join("empty.zip")), "");
}

TEST(CopyTool, FailuresLeaveNoArchive) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("a.txt"), "a"));
  ASSERT_TRUE(WriteFile(dir.Join("old.zip"), "previous contents"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
  } cases[] = {
      {{"-ck", dir.Join("a.txt")}, platform::copytool::kUsage},
      {{"-c", dir.Join("a.txt"), dir.Join("x.zip")}, platform::copytool::kUsage},
      {{"-ck", "", dir.Join("x.zip")}, platform::copytool::kUsage},
      {{"-ck", dir.Join("missing"), dir.Join("x.zip")}, platform::copytool::kNoInput},
      {{"-ck", dir.Join("a.txt"), dir.Join("no/such/folder/x.zip")}, platform::copytool::kCantCreate},
  };
  for (const Case& c : cases) {
    // Streaming the argument count tells which case failed; every failure must also leave x.zip
    // absent.
    EXPECT_EQ(platform::Ditto().Run(c.arguments), c.status) << c.arguments.size();
    EXPECT_FALSE(fs::exists(dir.Join("x.zip")));
  }
  // A name that is not UTF-8 fails the whole archive; an existing target stays as it was.
  fs::create_directory(dir.Join("bad"));
  ASSERT_TRUE(WriteFile(dir.Join("bad/caf\xE9.txt"), "latin-1 name"));
  EXPECT_EQ(platform::Ditto().Run({"-ck", dir.Join("bad"), dir.Join("old.zip")}),
            platform::copytool::kBadName);
  EXPECT_EQ(ReadFile(dir.Join("old.zip")), "previous contents");
}

}  // namespace
