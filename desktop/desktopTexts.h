// The window host's own texts, in the user's language: looked up by key ("button.import") in the
// table "Localizable" of the host's bundle (desktop/resources: Info.plist and one <lang>.lproj per
// language), found as $TAVLO_PHOTOS_BUNDLE, else installed beside the program
// (../share/tavlo-photos/resources), else in the source tree. The language follows the platform's
// bundle locator ($LANGUAGE, $LC_ALL, $LC_MESSAGES, $LANG). A missing key gives the key itself.
// Thread safety: any thread (the bundle caches its tables under a lock).
#pragma once

#include <string>
#include <vector>

namespace desktop {

// The folder of the host's bundle.
std::string DesktopBundlePath();
// The text for `key` (UTF-8).
std::string Text(const char* key);
// The text for `key` with "%1", "%2" ... replaced by the arguments in order.
std::string Text(const char* key, const std::vector<std::string>& args);

}  // namespace desktop
