// Test images: real JPEG files made with libvips, and metadata written into them by exiftool (an
// independent tool), so the code under test reads what a camera or photo tool would have written.
#pragma once

#include <string>
#include <vector>

namespace tavlo::testing {

// Writes a JPEG of width x height pixels (a smooth gradient) to path; false on failure.
bool MakeTestJpeg(const std::string& path, int width, int height);
// Runs exiftool with the arguments (no shell; "-overwrite_original" is added). False when it fails.
bool Exiftool(const std::vector<std::string>& args);
// Whether exiftool can be run here.
bool HaveExiftool();

}  // namespace tavlo::testing
