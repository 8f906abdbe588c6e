/*
 * Implements RasterImage on libvips: each image owns a heap-allocated VImage handle, and every
 * libvips call goes through Guarded, which initialises libvips once and turns VError into
 * RasterImageError. Blank, FromData and FromFile all finish with copy_memory, so decoding happens
 * at once and failures surface in the constructor call. Draw brings both images to 8-bit sRGB with
 * alpha, scales the source to the rectangle, composites in float and replaces this image's handle
 * with the result.
 */
#include "platform/graphics/rasterImage.h"

#include <vips/vips8>

#include <mutex>

namespace platform {
namespace {

void InitVips() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A failed initialisation only clears libvips's error buffer; call_once still counts it as
    // done, so it is not retried.
    if (VIPS_INIT("tavlo") != 0) vips_error_clear();
  });
}

// Runs a libvips call, turning its exception into the image exception.
template <class F>
auto Guarded(F&& call) -> decltype(call()) {
  InitVips();
  try {
    return call();
  } catch (const vips::VError& e) {
    throw RasterImageError(e.what());
  }
}

// 8-bit sRGB with an alpha band.
vips::VImage AsRGBA8(vips::VImage image) {
  // Grey or other non-sRGB images, and sRGB images with fewer than three bands, are converted to
  // sRGB first.
  if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.bands() < 3) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
  // An opaque alpha of 255 is appended when there is none, so a 3-band image becomes 4 bands.
  if (!image.has_alpha()) image = image.bandjoin_const({255});
  return image;
}

}  // namespace

RasterImage::RasterImage(const vips::VImage& image) : image_(std::make_unique<vips::VImage>(image)) {}
RasterImage::RasterImage(const RasterImage& other)
    : image_(std::make_unique<vips::VImage>(*other.image_)) {}
RasterImage& RasterImage::operator=(const RasterImage& other) {
  // Only the VImage handle is assigned; this object keeps its own heap handle, and the self-check
  // avoids assigning a handle to itself.
  if (this != &other) *image_ = *other.image_;
  return *this;
}
RasterImage::~RasterImage() = default;

RasterImage RasterImage::Blank(int width, int height) {
  if (width < 1 || height < 1) throw RasterImageError("image size must be at least 1 x 1");
  return Guarded([&] {
    // Four zero bands give zero alpha, so every pixel is transparent black; the interpretation is
    // set explicitly so AsRGBA8 later treats the canvas as sRGB.
    vips::VImage canvas = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 4))
                              .cast(VIPS_FORMAT_UCHAR)
                              .copy(vips::VImage::option()->set(
                                  "interpretation", VIPS_INTERPRETATION_sRGB));
    return RasterImage(canvas.copy_memory());
  });
}

RasterImage RasterImage::FromData(const void* bytes, size_t count) {
  if (!bytes || count == 0) throw RasterImageError("no image data");
  return Guarded([&] {
    // The loader reads lazily from the caller's buffer: decode into memory before returning.
    vips::VImage image = vips::VImage::new_from_buffer(
        bytes, count, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return RasterImage(image.copy_memory());
  });
}

RasterImage RasterImage::FromFile(const std::string& path) {
  // copy_memory here too, so an unreadable file raises now rather than on first use.
  return Guarded([&] { return RasterImage(vips::VImage::new_from_file(path.c_str()).copy_memory()); });
}

int RasterImage::width() const { return image_->width(); }
int RasterImage::height() const { return image_->height(); }
int RasterImage::bands() const { return image_->bands(); }
const vips::VImage& RasterImage::vipsImage() const { return *image_; }

std::vector<uint8_t> RasterImage::TIFFRepresentation() const {
  return Guarded([&] {
    // The blob belongs to the caller; its bytes are copied into the vector before it is
    // unreferenced.
    VipsBlob* blob = image_->tiffsave_buffer(
        vips::VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_NONE));
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + length);
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
  });
}

void RasterImage::Draw(const RasterImage& source, int x, int y, int width, int height) {
  // An empty rectangle draws nothing and leaves this image's format unchanged.
  if (width < 1 || height < 1) return;
  Guarded([&] {
    vips::VImage overlay = AsRGBA8(*source.image_);
    if (overlay.width() != width || overlay.height() != height) {
      // Separate horizontal and vertical factors: a 100 x 50 source drawn into 200 x 100 uses 2.0
      // and 2.0; into 200 x 25, 2.0 and 0.5.
      overlay = overlay.resize(double(width) / overlay.width(),
                               vips::VImage::option()->set("vscale",
                                                           double(height) / overlay.height()));
    }
    // This image is converted as well, which is why it ends up as 8-bit sRGB with alpha after any
    // drawing.
    vips::VImage base = AsRGBA8(*image_);
    // Blend in float and round to the nearest value at the end (an 8-bit blend truncates), so a
    // pixel drawn over transparency keeps its exact colour.
    vips::VImage drawn = base.cast(VIPS_FORMAT_FLOAT)
                             .composite2(overlay.cast(VIPS_FORMAT_FLOAT), VIPS_BLEND_MODE_OVER,
                                         vips::VImage::option()->set("x", x)->set("y", y))
                             .rint()
                             .cast(VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation",
                                                               VIPS_INTERPRETATION_sRGB));
    *image_ = drawn.copy_memory();
  });
}

void RasterImage::WriteToFile(const std::string& path) const {
  // libvips picks the saver from the path's extension.
  Guarded([&] { image_->write_to_file(path.c_str()); });
}

}  // namespace platform
