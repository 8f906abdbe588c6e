// A raster image in place of both the toolkit's image (NSImage) and the graphics library's image
// (CGImage): width x height pixels held by libvips, with the few operations the shared utilities
// need: an empty (transparent) canvas, drawing one image into another, the TIFF representation, and
// decoding image data such as a TIFF file.
//
// Pixels: a canvas made here is 8-bit sRGB with alpha (4 bands, premultiplied nowhere); decoded
// images keep the bands and format their file has. Width and height count pixels (a point is a
// pixel). Images are values that share their pixels: copying is cheap, nothing is changed in place.
// Failures of libvips raise RasterImageError (the platform's standard exception for images).
// Thread safety: an image may be used from any thread, one operation at a time per image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vips {
class VImage;
}

namespace platform {

class RasterImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RasterImage {
 public:
  // A fully transparent 8-bit sRGB canvas with alpha. Raises for a width or height below 1.
  static RasterImage Blank(int width, int height);
  // Decodes the first image (page 0) of an image file's bytes (TIFF, PNG, JPEG ... as libvips reads
  // them); the pixels are decoded at once, so damaged data raises here, not later.
  static RasterImage FromData(const void* bytes, size_t count);
  // Decodes the first image of the file at path. Raises when it cannot.
  static RasterImage FromFile(const std::string& path);

  RasterImage(const RasterImage&);
  RasterImage& operator=(const RasterImage&);
  ~RasterImage();

  int width() const;
  int height() const;
  int bands() const;

  // The image as an uncompressed TIFF file (every band and the sample format kept). Raises when it
  // cannot be encoded.
  std::vector<uint8_t> TIFFRepresentation() const;
  // Draws source over this image ("over" compositing, alpha respected) into the rectangle (x, y,
  // width, height) in pixels from the top left, scaling the source to the rectangle; the parts
  // outside this image are clipped. This image becomes 8-bit sRGB with alpha.
  void Draw(const RasterImage& source, int x, int y, int width, int height);
  // Saves the image to path in the format of its extension (for tests and tools). Raises on failure.
  void WriteToFile(const std::string& path) const;

  const vips::VImage& vipsImage() const;

 private:
  explicit RasterImage(const vips::VImage& image);
  std::unique_ptr<vips::VImage> image_;
};

}  // namespace platform
