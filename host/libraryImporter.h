// Builds or extends a photo library from a folder of photos: every JPEG below the folder is copied
// into the library's "Originals/" (keeping its sub-folders; a file or folder name that is not valid
// UTF-8 is read as Latin-1 there, so every name below Originals/ and every album name is UTF-8), with its title, caption and keywords read
// from XMP or IPTC, its pixel size, and its GPS position (kept in the file and recorded in the library).
// Each sub-folder that holds photos becomes an album named after its path below the folder.
// A file that can't be read is skipped with a note; it never stops the import or half-adds a photo.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/photoLibrary.h"

namespace host {

// What the import found in one file's metadata.
struct PhotoMetadata {
  std::string title;
  std::string caption;
  std::vector<std::string> keywords;
  std::optional<double> latitude;   // signed, south negative
  std::optional<double> longitude;  // signed, west negative
  int width = 0;
  int height = 0;
};

// Reads a photo file's metadata; false when the file is not an image Exiv2 can read.
bool ReadPhotoMetadata(const std::string& path, PhotoMetadata* metadata, std::string* error);

struct ImportResult {
  int imported = 0;
  std::vector<std::string> skipped;     // one line per unreadable (or uncopyable) file, saying why
  std::vector<std::string> duplicates;  // one line per file whose content the library holds already
  int albums = 0;
};

// Imports every JPEG below `folder` into `library`, leaving out files whose content (MD5 of the
// bytes) the library holds already, so a folder imported twice adds nothing twice; `progress` (optional) is told each file's path.
ImportResult ImportFolder(PhotoLibrary& library, const std::string& folder,
                          const std::function<void(const std::string&)>& progress = {});

}  // namespace host
