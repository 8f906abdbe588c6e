// Renders a photo as a JPEG file for the export manager, with libvips: fit within the options' width x
// height keeping the aspect ratio (never enlarging; 0 x 0 keeps the photo's own size), decoding at a
// reduced size where the format allows (shrink-on-load), EXIF and IPTC carried over for metadata code 3,
// and the quality code mapped to a JPEG quality. A JPEG source goes straight to the JPEG loader,
// decoded at the largest power-of-two scale (up to 1/8) that still leaves at least the box's size,
// then resized (docs/export-speed.md gives the measurements behind that choice); other formats go
// through libvips' thumbnail, which picks the loader.
//
// The destination is written safely even in a shared folder such as /tmp: it is created exclusively and
// never through a symbolic link; a stale regular file of the same user is replaced, anything else there
// (another user's file, a link) makes the render fail without touching it. The file gets mode 0600.
// Thread safety: may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/ExportPluginProtocol.h"

namespace host {

// Starts libvips for the process (once; every function here calls it itself).
void InitRenderer();

// JPEG quality for the export options' quality code (0 low, 1 medium, 2 high, 3 maximum).
int JpegQualityForCode(uint32_t code);

// A photo's pixel size as the caller already knows it (the library's record), so that the photo need
// not be opened once more to learn it; zeros when unknown. Only a hint: the file decides.
struct KnownPixelSize {
  int width = 0;
  int height = 0;
};

// Renders `source` into `dest`. False (and *error set) when the source can't be decoded, the
// destination is unsafe or can't be written; nothing is left at `dest` then.
bool RenderJPEG(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                std::string* error, KnownPixelSize known = {});

// The JPEG decode scale (1, 2, 4 or 8) used for a photo of width x height fitted into the box (a zero
// side is no limit): the largest power of two whose reduced image still covers the box in either
// orientation (so an EXIF rotation cannot make it too small).
int JpegShrinkForBox(int width, int height, uint32_t boxWidth, uint32_t boxHeight);

// Threads libvips may use for one image operation (process-wide). Renders of several photos side by
// side each want 1: JPEG decoding is serial anyway, and the photos then share the cores.
void SetRenderConcurrency(int threads);

// Creates `path` exclusively (no symbolic link followed, mode 0600, close-on-exec), replacing a stale
// regular file of the same user; its descriptor, or -1 and *error set when the path holds anything
// else (another user's file, a link, a folder) or cannot be created.
int CreateNewFileSafely(const std::string& path, std::string* error);

// Creates `path` exclusively (no symbolic link followed, mode 0600), replacing a stale regular file
// of the same user, and writes `data` into it. False and *error set on any failure; a partly written
// file is removed.
bool WriteNewFileSafely(const std::string& path, const void* data, size_t size, std::string* error);

// Pixel size of an image file without decoding its pixels; false when it can't be read.
bool ImagePixelSize(const std::string& path, int* width, int* height);

}  // namespace host
