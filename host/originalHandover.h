// Handing over a photo's original file instead of rendering it: when the export asks for a JPEG that
// the original already is (it fits the size limit or the limit is the photo's own size, it needs no
// rotation, its metadata is to be kept), re-encoding would only make it bigger and lose quality, so
// its bytes are copied to the destination as they are: a reflink where the file system offers one,
// else a copy in the kernel (host/fileCopy), with the same safety rules as a render
// (CreateNewFileSafely). Only the header is read to decide; memory does not grow with the file.
// Thread-safe.
#pragma once

#include <string>

#include "host/jpegRenderer.h"
#include "plugin/ExportPluginProtocol.h"

namespace host {

// True when the original needs no change for `options` and was copied to `dest`. False when it needs
// rendering, or when copying failed (*error set then, nothing left at `dest`; the caller renders).
// `known` is the photo's size as the caller knows it: a photo known to exceed the box is declined
// without opening it.
bool HandOverOriginal(const std::string& source, const std::string& dest, const ImageExportOptions& options,
                      std::string* error, KnownPixelSize known = {});

}  // namespace host
