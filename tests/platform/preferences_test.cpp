/*
 * Tests PlistPreferenceStore, which keeps application values in an XML property list file. Values
 * are set and copied back by key, the file is written with mode 0600 in folders created on demand,
 * and the default path derives from the application identifier. A file that cannot be parsed reads
 * as no values and is copied to ".corrupt" before the next store replaces it. Write and read
 * failures injected through FailingPropertyListFiles must leave the file unchanged.
 */
#include "platform/system/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/testing/propertyListFake.h"
#include "tests/testing/testing.h"

namespace platform {
namespace {

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

int64_t IntegerOf(const PropertyValue& v) {
  // Starts at -999 so a failed conversion shows in the compared value as well as in the
  // expectation.
  int64_t n = -999;
  EXPECT_TRUE(v.GetInteger(&n));
  return n;
}

TEST(PreferencesTest, StoresStringsAndIntegersInAnXMLPropertyList) {
  TempDir dir;
  PlistPreferenceStore store(dir.Join("sub/folder/app.plist"));
  EXPECT_TRUE(store.copyAppValue("name").IsNone());
  ASSERT_EQ(store.setAppValue("name", PropertyValue::String(u"J\u00fcrgen")), 0);
  ASSERT_EQ(store.setAppValue("size", PropertyValue::Integer(-1)), 0);

  EXPECT_EQ(store.copyAppValue("name").StringUTF8(), "J\xC3\xBCrgen");
  EXPECT_EQ(IntegerOf(store.copyAppValue("size")), -1);

  const std::string text = ReadFile(dir.Join("sub/folder/app.plist"));
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
  EXPECT_NE(text.find("<key>size</key>"), std::string::npos);
  EXPECT_NE(text.find("<integer>-1</integer>"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(dir.Join("sub/folder/app.plist").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A none value removes the key; other keys stay.
  ASSERT_EQ(store.setAppValue("name", PropertyValue()), 0);
  EXPECT_TRUE(store.copyAppValue("name").IsNone());
  EXPECT_EQ(IntegerOf(store.copyAppValue("size")), -1);
}

TEST(PreferencesTest, TheDefaultStoreLivesInTheConfigFolderUnderTheApplicationsName) {
  // The '/' and the space in the identifier both become '_' in the file name.
  SetApplicationIdentifier("com.example/odd name");
  PlistPreferenceStore store;
  const std::string expected =
      std::string(getenv("XDG_CONFIG_HOME")) + "/com.example_odd_name.plist";
  EXPECT_EQ(store.filePath(), expected);
  ASSERT_EQ(store.setAppValue("k", PropertyValue::String("v")), 0);
  EXPECT_TRUE(std::filesystem::exists(expected));
  std::filesystem::remove(expected);
  // Clearing the identifier keeps later tests from inheriting this one's default path.
  SetApplicationIdentifier("");
}

TEST(PreferencesTest, ACorruptOrWrongTypeFileLoadsAsNoValueAndSurvivesUntilTheNextStore) {
  const std::pair<const char*, std::string> cases[] = {
      {"not a plist", "garbage \x01\x02 that is no property list"},
      {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><str"},
      {"array root",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
  };
  for (const auto& [name, bytes] : cases) {
    TempDir dir;
    const std::string path = dir.Join("app.plist");
    ASSERT_TRUE(WriteFile(path, bytes));
    PlistPreferenceStore store(path);
    EXPECT_TRUE(store.copyAppValue("name").IsNone()) << name;
    EXPECT_EQ(ReadFile(path), bytes) << name;  // loading leaves it alone

    // Storing over an unparsable file first keeps its bytes in path + ".corrupt", then writes the
    // new list.
    ASSERT_EQ(store.setAppValue("name", PropertyValue::String("anna")), 0) << name;
    EXPECT_EQ(store.copyAppValue("name").StringUTF8(), "anna") << name;
    EXPECT_EQ(ReadFile(path + ".corrupt"), bytes) << name;  // kept for the user
  }
}

TEST(PreferencesTest, ACorruptFileIsNotReplacedWhenItsCopyCannotBeKept) {
  TempDir dir;
  const std::string path = dir.Join("app.plist");
  const std::string bytes = "garbage that is no property list";
  ASSERT_TRUE(WriteFile(path, bytes));
  // Something that is not a file where the copy should go: the copy cannot be made.
  ASSERT_TRUE(std::filesystem::create_directory(path + ".corrupt"));
  ASSERT_TRUE(WriteFile(path + ".corrupt/inside", "x"));
  PlistPreferenceStore store(path);
  // The ".corrupt" name is taken by a non-empty folder, so the copy cannot be made and the store
  // fails rather than lose the original.
  EXPECT_NE(store.setAppValue("name", PropertyValue::String("anna")), 0);
  EXPECT_EQ(ReadFile(path), bytes);  // the original is still there, unchanged
  EXPECT_TRUE(store.copyAppValue("name").IsNone());
  // Nothing else was left beside it.
  int entries = 0;
  for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it) ++entries;
  // The two entries are the original file and the ".corrupt" folder, so no temporary file remains.
  EXPECT_EQ(entries, 2);
  // Once the copy can be made, the next store goes ahead.
  std::filesystem::remove_all(path + ".corrupt");
  ASSERT_EQ(store.setAppValue("name", PropertyValue::String("anna")), 0);
  EXPECT_EQ(ReadFile(path + ".corrupt"), bytes);
}

TEST(PreferencesTest, AFailedWriteLeavesTheOldFileAndReportsTheFailure) {
  TempDir dir;
  const std::string path = dir.Join("app.plist");
  PlistPreferenceStore store(path);
  ASSERT_EQ(store.setAppValue("name", PropertyValue::String("old")), 0);
  const std::string before = ReadFile(path);

  FailingPropertyListFiles faulty;
  // The first write through the overridden property list files fails with dskFulErr; the override
  // lasts until use goes out of scope.
  faulty.failWriteAt = 1;
  ScopedOverride<PropertyListFiles> use(&faulty);
  EXPECT_EQ(store.setAppValue("name", PropertyValue::String("new")), macerr::dskFulErr);
  EXPECT_EQ(ReadFile(path), before);
  // The in-memory value also stays "old", and no ".corrupt" copy is made because the file was
  // valid.
  EXPECT_EQ(store.copyAppValue("name").StringUTF8(), "old");
  EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
}

TEST(PreferencesTest, AnUnreadableFileIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir.Join("app.plist");
  ASSERT_TRUE(WriteFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"));
  FailingPropertyListFiles faulty;
  faulty.failReadAt = 1;
  faulty.readError = macerr::afpAccessDenied;
  ScopedOverride<PropertyListFiles> use(&faulty);
  PlistPreferenceStore store(path);
  EXPECT_EQ(store.setAppValue("name", PropertyValue::String("x")), macerr::afpAccessDenied);
  // A read error is passed back to the caller, and not a single write is attempted.
  EXPECT_EQ(faulty.writes, 0);
}

}  // namespace
}  // namespace platform
