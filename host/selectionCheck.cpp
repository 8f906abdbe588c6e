/*
 * Checks a selected photo's file from the cheapest test to the most costly: the path, stat, then
 * reading the pixel size. It returns the first problem it finds as a phrase, or "".
 */
#include "host/selectionCheck.h"

#include <sys/stat.h>

#include "host/jpegRenderer.h"

namespace host {

std::string ImageFileProblem(const std::string& path) {
  struct stat info {};
  if (path.empty()) return "it has no image file";
  if (stat(path.c_str(), &info) != 0) return "its file " + path + " is missing";
  if (!S_ISREG(info.st_mode)) return "its file " + path + " is not a regular file";
  if (info.st_size == 0) return "its file " + path + " is empty";
  int width = 0, height = 0;
  // A file whose size can be read but comes out as zero or negative also counts as not an image.
  if (!ImagePixelSize(path, &width, &height) || width <= 0 || height <= 0)
    return "its file " + path + " is not an image";
  return {};
}

}  // namespace host
