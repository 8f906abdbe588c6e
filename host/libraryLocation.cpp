/*
 * Keeps the current-library folder as the "RootDirectory" string in the host's preferences
 * property list. HostPreferencesPath places that file in the first folder that
 * platform::UserPreferencesFolders lists, so RecordCurrentLibrary writes to the same folder that
 * CurrentLibraryFolder reads first. RecordCurrentLibrary reads the whole dictionary, sets that one
 * key and writes it back. CurrentLibraryFolder walks every listed folder in order and stops at the
 * first readable file holding a string entry.
 */
#include "host/libraryLocation.h"

#include <sys/stat.h>

#include <filesystem>

#include "platform/files/propertyList.h"
#include "platform/files/userLibrary.h"

namespace host {

namespace {
constexpr char kHostPreferencesFile[] = "com.apple.iPhoto.plist";
}  // namespace

std::string HostPreferencesPath() {
  std::vector<std::string> folders = platform::UserPreferencesFolders();
  // With no preferences folder the path is "", which RecordCurrentLibrary reports as an error.
  if (folders.empty()) return {};
  return folders.front() + "/" + kHostPreferencesFile;
}

bool RecordCurrentLibrary(const std::string& folder, std::string* error) {
  const std::string path = HostPreferencesPath();
  if (path.empty()) {
    *error = "no home folder: cannot record the current library";
    return false;
  }
  platform::PropertyValue preferences;
  platform::PlistStatus status = platform::ReadDictionaryFile(path, &preferences);
  // A missing file starts as an empty dictionary, so the first record creates a file holding only
  // this key.
  if (status == platform::PlistStatus::kMissing) {
    preferences = platform::PropertyValue::Dictionary();
  } else if (status != platform::PlistStatus::kOK) {
    // Never replace a file we cannot read: it may hold settings of the user's.
    *error = path + " is " + platform::PlistStatusName(status) + "; not overwriting it";
    return false;
  }
  // Only this key is set; every other entry read from the file is written back unchanged.
  preferences.Set("RootDirectory", platform::PropertyValue::String(std::string_view(folder)));
  std::error_code ec;
  // The folder may not exist yet; a failure here is not checked, so the write below is what
  // reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  OSErr err = platform::PropertyLists().WriteDictionaryFile(path, preferences, 0644);
  if (err != 0) {
    *error = "cannot write " + path + " (error " + std::to_string(err) + ")";
    return false;
  }
  return true;
}

std::string CurrentLibraryFolder() {
  // The file where it is written now, then an earlier version's ~/Library/Preferences.
  for (const std::string& folder : platform::UserPreferencesFolders()) {
    platform::PropertyValue preferences;
    if (platform::ReadDictionaryFile(folder + "/" + kHostPreferencesFile, &preferences) !=
        platform::PlistStatus::kOK)
      continue;
    const platform::PropertyValue* root = preferences.Find("RootDirectory");
    // An entry that is missing or not a string does not count, and the search goes on to the next
    // folder.
    if (root && root->IsString()) return platform::ExpandTildeInPath(root->StringUTF8());
  }
  return {};
}

}  // namespace host
