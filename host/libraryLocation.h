// Where the host's current photo library is recorded, as the real host does: the key "RootDirectory" of
// "com.apple.iPhoto.plist" in the user's preferences folder ($XDG_CONFIG_HOME, the file the plug-in's
// settings live in too; platform/files/userLibrary.h), read also from an earlier version's
// ~/Library/Preferences. The plug-in's database reader finds the library through the same entry.
#pragma once

#include <string>

namespace host {

// Path of the host's preferences file; "" when the user has no Library folder.
std::string HostPreferencesPath();
// Records `folder` (absolute) as the current library, keeping every other entry of the file. The
// file is written atomically; on failure it is untouched and *error says why.
bool RecordCurrentLibrary(const std::string& folder, std::string* error);
// The recorded library folder (tilde expanded), from the first preferences file that records one; ""
// when none does.
std::string CurrentLibraryFolder();

}  // namespace host
