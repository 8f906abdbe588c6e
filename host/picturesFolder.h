// The user's Pictures folder, where the default photo library lives: `xdg-user-dir PICTURES`, else
// ~/Pictures (also when xdg-user-dir answers the home folder itself, its way of saying "not set").
// Starts a process; call it once per command. Thread-safe.
#pragma once

#include <string>

namespace host {

std::string PicturesFolder();

}  // namespace host
