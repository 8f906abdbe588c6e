// The check an export makes of the selected photos before its run starts: a photo whose image file is
// missing, empty or not an image would end the plug-in's run at its render, so it is left out of the
// selection with a message instead. Thread-safe.
#pragma once

#include <string>

namespace host {

// "" when the file at `path` is a non-empty image; else what is wrong with it, in words:
// "its file PATH is missing", "... is empty", "... is not an image".
std::string ImageFileProblem(const std::string& path);

}  // namespace host
