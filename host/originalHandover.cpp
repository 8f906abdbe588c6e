#include "host/originalHandover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include "host/fileCopy.h"

namespace host {
namespace {

// Whether width x height fits within the box (a zero side is no limit).
bool Fits(int width, int height, const ImageExportOptions& options) {
  return !(options.width > 0 && uint32_t(width) > options.width) &&
         !(options.height > 0 && uint32_t(height) > options.height);
}

// The header of the JPEG file open as `fd`: its pixel size and EXIF orientation (1 when none);
// false when it is not a JPEG that libvips can read.
bool ReadJpegHeader(int fd, const std::string& source, int* width, int* height, int* orientation) {
  unsigned char magic[3] = {0, 0, 0};
  if (pread(fd, magic, 3, 0) != 3 || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF) return false;
  InitRenderer();
  VipsImage* image = nullptr;
  if (vips_jpegload(source.c_str(), &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0) {
    vips_error_clear();
    return false;
  }
  *width = vips_image_get_width(image);
  *height = vips_image_get_height(image);
  *orientation = vips_image_get_orientation(image);
  g_object_unref(image);
  return true;
}

}  // namespace

bool HandOverOriginal(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                      std::string* error, KnownPixelSize known) {
  if (options.format != kExportFormatJPEG || options.rotation != 0 || options.metadata != 3) return false;
  if (known.width > 0 && known.height > 0 && !Fits(known.width, known.height, options)) return false;
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;  // the render reports why the photo can't be read
  int width = 0, height = 0, orientation = 1;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
      !ReadJpegHeader(in, source, &width, &height, &orientation) || width <= 0 || height <= 0 ||
      orientation > 1 || !Fits(width, height, options)) {
    close(in);
    return false;
  }
  const int out = CreateNewFileSafely(dest, error);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = CopyFileBytes(in, out, source, error);
  close(in);
  if (close(out) != 0 && ok) {
    *error = "cannot write " + dest;
    ok = false;
  }
  if (!ok) unlink(dest.c_str());
  return ok;
}

}  // namespace host
