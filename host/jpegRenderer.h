// Renders a photo as a JPEG file for the export manager, with libvips: fit within the options' width x
// height keeping the aspect ratio (never enlarging; 0 x 0 keeps the photo's own size), decoding at a
// reduced size where the format allows (shrink-on-load), EXIF and IPTC carried over for metadata code 3,
// and the quality code mapped to a JPEG quality.
//
// The destination is written safely even in a shared folder such as /tmp: it is created exclusively and
// never through a symbolic link; a stale regular file of the same user is replaced, anything else there
// (another user's file, a link) makes the render fail without touching it. The file gets mode 0600.
// Thread safety: may be called from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "plugin/ExportPluginProtocol.h"

namespace host {

// JPEG quality for the export options' quality code (0 low, 1 medium, 2 high, 3 maximum).
int JpegQualityForCode(uint32_t code);

// Renders `source` into `dest`. False (and *error set) when the source can't be decoded, the
// destination is unsafe or can't be written; nothing is left at `dest` then.
bool RenderJPEG(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                std::string* error);

// Creates `path` exclusively (no symbolic link followed, mode 0600), replacing a stale regular file
// of the same user, and writes `data` into it. False and *error set on any failure; a partly written
// file is removed.
bool WriteNewFileSafely(const std::string& path, const void* data, size_t size, std::string* error);

// Pixel size of an image file without decoding its pixels; false when it can't be read.
bool ImagePixelSize(const std::string& path, int* width, int* height);

}  // namespace host
