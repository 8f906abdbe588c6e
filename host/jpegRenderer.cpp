#include "host/jpegRenderer.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace host {
namespace {

void InitVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("tavlo");
    vips_cache_set_max(0);  // photos change between runs: never answer from a cached operation
    vips_concurrency_set(2);
  });
}

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

int OpenExclusive(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

int JpegQualityForCode(uint32_t code) {
  switch (code) {
    case 0: return 50;
    case 1: return 75;
    case 2: return 90;
    default: return 98;
  }
}

bool WriteNewFileSafely(const std::string& path, const void* data, size_t size, std::string* error) {
  int fd = OpenExclusive(path);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      *error = Errno("cannot inspect " + path);
      return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      *error = path + " exists and is not a file of this user: refusing to write through it";
      return false;
    }
    if (unlink(path.c_str()) != 0) {
      *error = Errno("cannot replace stale " + path);
      return false;
    }
    fd = OpenExclusive(path);
  }
  if (fd < 0) {
    *error = Errno("cannot create " + path);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = Errno("cannot write " + path);
      close(fd);
      unlink(path.c_str());
      return false;
    }
    p += n;
    left -= size_t(n);
  }
  if (close(fd) != 0) {
    *error = Errno("cannot write " + path);
    unlink(path.c_str());
    return false;
  }
  return true;
}

bool RenderJPEG(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                std::string* error) {
  InitVips();
  VipsBlob* blob = nullptr;
  try {
    int width = 0, height = 0;
    if (!ImagePixelSize(source, &width, &height)) {
      *error = "cannot read image " + source;
      return false;
    }
    // Fit within the box; a zero side means "no limit on that side".
    int boxWidth = options.width > 0 ? int(std::min<uint32_t>(options.width, 100000)) : width;
    int boxHeight = options.height > 0 ? int(std::min<uint32_t>(options.height, 100000)) : height;
    vips::VImage image = vips::VImage::thumbnail(
        source.c_str(), boxWidth,
        vips::VImage::option()->set("height", boxHeight)->set("size", VIPS_SIZE_DOWN));
    blob = image.jpegsave_buffer(vips::VImage::option()
                                     ->set("Q", JpegQualityForCode(options.quality))
                                     ->set("strip", options.metadata != 3));
  } catch (const vips::VError& e) {
    *error = "cannot render " + source + ": " + e.what();
    vips_error_clear();
    return false;
  }
  size_t size = 0;
  const void* bytes = vips_blob_get(blob, &size);
  bool ok = WriteNewFileSafely(dest, bytes, size, error);
  vips_area_unref(VIPS_AREA(blob));
  return ok;
}

bool ImagePixelSize(const std::string& path, int* width, int* height) {
  InitVips();
  VipsImage* image = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!image) {
    vips_error_clear();
    return false;
  }
  *width = vips_image_get_width(image);
  *height = vips_image_get_height(image);
  g_object_unref(image);
  return true;
}

}  // namespace host
