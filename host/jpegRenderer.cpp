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
void InitRenderer() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("tavlo");
    vips_cache_set_max(0);  // photos change between runs: never answer from a cached operation
    vips_concurrency_set(2);
  });
}

namespace {

std::string Errno(const std::string& what) { return what + ": " + strerror(errno); }

// Largest side a box may ask for; also stands for "no limit".
constexpr uint32_t kMaxSide = 100000;

// Whether the file starts like a JPEG (SOI and the start of a marker).
bool IsJpegFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[3] = {0, 0, 0};
  const bool jpeg = pread(fd, magic, 3, 0) == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
  close(fd);
  return jpeg;
}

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

int CreateNewFileSafely(const std::string& path, std::string* error) {
  int fd = OpenExclusive(path);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      *error = Errno("cannot inspect " + path);
      return -1;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      *error = path + " exists and is not a file of this user: refusing to write through it";
      return -1;
    }
    if (unlink(path.c_str()) != 0) {
      *error = Errno("cannot replace stale " + path);
      return -1;
    }
    fd = OpenExclusive(path);
  }
  if (fd < 0) *error = Errno("cannot create " + path);
  return fd;
}

bool WriteNewFileSafely(const std::string& path, const void* data, size_t size, std::string* error) {
  const int fd = CreateNewFileSafely(path, error);
  if (fd < 0) return false;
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

int JpegShrinkForBox(int width, int height, uint32_t boxWidth, uint32_t boxHeight) {
  if (width <= 0 || height <= 0) return 1;
  // The factor by which the photo must shrink to fit the box, in the orientation that needs less.
  auto factor = [](int w, int h, uint32_t bw, uint32_t bh) {
    const double fw = bw > 0 ? double(w) / double(bw) : 1.0;
    const double fh = bh > 0 ? double(h) / double(bh) : 1.0;
    return std::max(fw, fh);
  };
  const double needed = std::min(factor(width, height, boxWidth, boxHeight),
                                 factor(height, width, boxWidth, boxHeight));
  int shrink = 1;
  while (shrink < 8 && double(shrink * 2) <= needed) shrink *= 2;
  return shrink;
}

void SetRenderConcurrency(int threads) {
  InitRenderer();
  vips_concurrency_set(std::max(1, threads));
}

bool RenderJPEG(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                std::string* error, KnownPixelSize known) {
  InitRenderer();
  // Fit within the box; a zero side means "no limit on that side" (and thumbnail never enlarges).
  const uint32_t boxWidth = std::min<uint32_t>(options.width, kMaxSide);
  const uint32_t boxHeight = std::min<uint32_t>(options.height, kMaxSide);
  const int fitWidth = boxWidth > 0 ? int(boxWidth) : int(kMaxSide);
  auto fit = [boxHeight] {
    return vips::VImage::option()
        ->set("height", boxHeight > 0 ? int(boxHeight) : int(kMaxSide))
        ->set("size", VIPS_SIZE_DOWN);
  };
  vips::VImage image;
  try {
    if (IsJpegFile(source)) {
      // The JPEG loader directly, at the decode scale the box allows. The size is learnt from the
      // header only when the caller does not know it; a wrong guess is caught by the loaded size.
      int width = known.width, height = known.height;
      vips::VImage header;
      if (width <= 0 || height <= 0) {
        header = vips::VImage::jpegload(source.c_str(),
                                        vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        width = header.width();
        height = header.height();
      }
      const int shrink = JpegShrinkForBox(width, height, boxWidth, boxHeight);
      vips::VImage loaded = shrink == 1 && header.get_image()
                                ? header
                                : vips::VImage::jpegload(source.c_str(), vips::VImage::option()
                                                                             ->set("shrink", shrink)
                                                                             ->set("access", VIPS_ACCESS_SEQUENTIAL));
      if (!header.get_image() &&
          (loaded.width() != (width + shrink - 1) / shrink || loaded.height() != (height + shrink - 1) / shrink)) {
        // The file is not the size we were told: choose the scale from its own header.
        return RenderJPEG(source, dest, options, error, KnownPixelSize{});
      }
      image = loaded.thumbnail_image(fitWidth, fit());
    } else {
      image = vips::VImage::thumbnail(source.c_str(), fitWidth, fit());
    }
  } catch (const vips::VError&) {
    // Not an image libvips can open (or no such file): the header could not be read.
    *error = "cannot read image " + source;
    vips_error_clear();
    return false;
  }
  VipsBlob* blob = nullptr;
  try {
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
  InitRenderer();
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
