// The GPS and IPTC reader on arbitrary image bytes (through the image-properties layer and Exiv2),
// and the coordinate text of whatever position it finds.
#include <cstddef>
#include <cstdint>

#include "fuzz/scratchFile.h"
#include "metadata/gpsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& file = fuzzing::WriteScratchFile(data, size);
  VSTString path = VSTStringFromUTF8(file.data(), VSTIndex(file.size()));
  GPSInfoRecord record{};
  if (gpsGetCoordinatesFromFilePath(path, &record) == 0) {
    VSTString latitude = gpsMakeCoordianteString(record.latitude, record.latitudeRef);
    VSTString longitude = gpsMakeCoordianteString(record.longitude, record.longitudeRef);
    if (!latitude || !longitude) __builtin_trap();
    VSTStringRelease(&latitude);
    VSTStringRelease(&longitude);
  }
  gpsReleaseInfoRecord(&record);
  VSTStringRelease(&path);
  return 0;
}
