// The host's current library and the plug-in's settings share one preferences file in the user's
// config folder; an earlier version's ~/Library/Preferences file is still read.
#include "host/libraryLocation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "iphoto/iPhotoDBAccess.h"
#include "platform/files/propertyList.h"
#include "platform/files/userLibrary.h"
#include "platform/system/preferences.h"
#include "tests/testing/testing.h"

using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;

namespace {

class LibraryLocationTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetApplicationIdentifier("com.apple.iPhoto"); }
  void TearDown() override { platform::SetApplicationIdentifier(""); }

  std::string RootDirectoryIn(const std::string& file) {
    platform::PropertyValue preferences;
    if (platform::ReadDictionaryFile(file, &preferences) != platform::PlistStatus::kOK) return "(none)";
    const platform::PropertyValue* root = preferences.Find("RootDirectory");
    return root && root->IsString() ? root->StringUTF8() : "(no key)";
  }

  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.Join("home")};
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Join("config")};
  ScopedEnv library_{platform::kLibraryDirVariable, std::nullopt};
};

TEST_F(LibraryLocationTest, PreferencesFoldersAreTheConfigFolderThenTheEarlierLibrary) {
  EXPECT_EQ(platform::UserPreferencesFolders(),
            (std::vector<std::string>{dir_.Join("config"), dir_.Join("home/Library/Preferences")}));
  {
    ScopedEnv relative("XDG_CONFIG_HOME", "not/absolute");  // ignored, as the XDG rules say
    EXPECT_EQ(platform::UserPreferencesFolders().front(), dir_.Join("home/.config"));
  }
  ScopedEnv overridden(platform::kLibraryDirVariable, dir_.Join("Lib"));
  EXPECT_EQ(platform::UserPreferencesFolders(), std::vector<std::string>{dir_.Join("Lib/Preferences")});
}

TEST_F(LibraryLocationTest, CurrentLibraryAndPluginSettingsLiveInOneFile) {
  const std::string file = dir_.Join("config/com.apple.iPhoto.plist");
  ASSERT_EQ(platform::Preferences().setAppValue("TavloUploaderAccountNamePrefsKey",
                                                platform::PropertyValue::String(std::string_view("ann"))),
            0);
  std::string error;
  ASSERT_TRUE(host::RecordCurrentLibrary(dir_.Join("Photos"), &error)) << error;
  EXPECT_EQ(host::HostPreferencesPath(), file);
  EXPECT_EQ(RootDirectoryIn(file), dir_.Join("Photos"));
  // The plug-in's setting, stored first, is still in the same file, and it reads back.
  EXPECT_EQ(platform::Preferences().copyAppValue("TavloUploaderAccountNamePrefsKey").StringUTF8(), "ann");
  EXPECT_EQ(host::CurrentLibraryFolder(), dir_.Join("Photos"));
  // The plug-in's database reader finds the library through the same entry.
  iPhotoDBAccess reader;
  tavlo::testing::Owned database(reader.findCurrentiPhotoDatabase());
  EXPECT_EQ(UTF8(database), dir_.Join("Photos/iPhotoMain.db"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("home/Library")));
}

TEST_F(LibraryLocationTest, AnEarlierVersionsLibraryFolderIsStillRead) {
  const std::string earlier = dir_.Join("home/Library/Preferences/com.apple.iPhoto.plist");
  std::filesystem::create_directories(dir_.Join("home/Library/Preferences"));
  platform::PropertyValue old = platform::PropertyValue::Dictionary();
  old.Set("RootDirectory", platform::PropertyValue::String(std::string_view("~/Old Library")));
  ASSERT_EQ(platform::PropertyLists().WriteDictionaryFile(earlier, old, 0644), 0);

  EXPECT_EQ(host::CurrentLibraryFolder(), dir_.Join("home/Old Library"));
  iPhotoDBAccess reader;
  tavlo::testing::Owned database(reader.findCurrentiPhotoDatabase());
  EXPECT_EQ(UTF8(database), dir_.Join("home/Old Library/iPhotoMain.db"));

  // Recording a library writes the config folder's file, which is read first from then on; the
  // earlier file is left as it was.
  std::string error;
  ASSERT_TRUE(host::RecordCurrentLibrary(dir_.Join("New"), &error)) << error;
  EXPECT_EQ(host::CurrentLibraryFolder(), dir_.Join("New"));
  EXPECT_EQ(RootDirectoryIn(earlier), "~/Old Library");
}

}  // namespace
