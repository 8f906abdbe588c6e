// The user's Library folder (the user domain of the system's standard folders) and tilde expansion of
// paths, in place of NSSearchPathForDirectoriesInDomains and stringByExpandingTildeInPath.
//
// The Library folder is $TAVLO_LIBRARY_DIR when that variable is set and not empty (a leading "~" in it
// is expanded), else "~/Library". It need not exist. The home folder is $HOME, else the password
// database's entry of the current user.
//
// Its "Preferences" folder maps to where Linux programs keep settings: $XDG_CONFIG_HOME (when it is
// an absolute path), else ~/.config, so that the host's preferences file and the plug-in's settings
// are the one file "com.apple.iPhoto.plist" there; the "~/Library/Preferences" of an earlier version
// is still read after it. With $TAVLO_LIBRARY_DIR set, its "Preferences" sub-folder is the only one.
// Thread safety: reads the environment; do not call while another thread changes it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Name of the variable that overrides the Library folder (tests and the demo point it elsewhere).
inline constexpr const char* kLibraryDirVariable = "TAVLO_LIBRARY_DIR";

// The user-domain Library folders, absolute and tilde-expanded, first the one to use. Empty when no
// home folder can be determined.
std::vector<std::string> UserLibraryDirectories();

// The folders the user-domain "Library/Preferences" stands for, absolute, first the one to write and
// read first, then those only read. Empty when no home folder can be determined.
std::vector<std::string> UserPreferencesFolders();

// $XDG_CONFIG_HOME when it is an absolute path, else "<home>/.config"; "" without a home folder.
std::string UserConfigFolder();

// The current user's home folder without a trailing "/"; "" when unknown.
std::string HomeFolder();

// Expands a leading "~" (the current user's home) or "~name" (that user's home) followed by "/" or the
// end. Any other path, and a "~name" of an unknown user, is returned unchanged.
std::string ExpandTildeInPath(const std::string& path);

}  // namespace platform
