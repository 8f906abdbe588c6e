// The library importer's reading of a photo's metadata (XMP, IPTC, EXIF GPS through Exiv2) on
// arbitrary file bytes: a file it cannot use is refused with a reason, never a crash or an escape.
#include <cstddef>
#include <cstdint>
#include <string>

#include <exiv2/exiv2.hpp>

#include "fuzz/scratchFile.h"
#include "host/libraryImporter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Exiv2::XmpParser::initialize();
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = fuzzing::WriteScratchFile(data, size);
  host::PhotoMetadata metadata;
  std::string error;
  if (host::ReadPhotoMetadata(file, &metadata, &error)) {
    if (metadata.width <= 0 || metadata.height <= 0) __builtin_trap();
    if (metadata.latitude.has_value() != metadata.longitude.has_value()) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
