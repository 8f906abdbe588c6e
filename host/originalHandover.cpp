#include "host/originalHandover.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "host/jpegRenderer.h"

namespace host {

bool HandOverOriginal(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                      std::string* error) {
  if (options.format != kExportFormatJPEG || options.rotation != 0 || options.metadata != 3) return false;
  int width = 0, height = 0;
  if (!ImagePixelSize(source, &width, &height) || width <= 0 || height <= 0) return false;
  // Fits within the box (a zero side is no limit): no scaling needed.
  if ((options.width > 0 && uint32_t(width) > options.width) ||
      (options.height > 0 && uint32_t(height) > options.height))
    return false;
  std::ifstream in(source, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool isJpeg = bytes.size() > 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8 &&
                      uint8_t(bytes[2]) == 0xFF;
  if (in.bad() || !isJpeg) return false;
  return WriteNewFileSafely(dest, bytes.data(), bytes.size(), error);
}

}  // namespace host
