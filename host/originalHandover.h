// Handing over a photo's original file instead of rendering it: when the export asks for a JPEG at the
// photo's own size (or larger), unrotated and with its metadata kept, and the original is a JPEG of
// that size, re-encoding it would only make it bigger and lose quality, so its bytes are written to
// the destination as they are (with the same safety rules as a render: WriteNewFileSafely).
// Thread-safe.
#pragma once

#include <string>

#include "plugin/ExportPluginProtocol.h"

namespace host {

// True when the original needs no change for `options` and was written to `dest`. False when it needs
// rendering, or when writing failed (*error set then, nothing left at `dest`; the caller renders).
bool HandOverOriginal(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                      std::string* error);

}  // namespace host
