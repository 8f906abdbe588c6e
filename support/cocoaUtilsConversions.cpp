// cocoaUtils: image conversions, the path of a file reference, zip archives, launch and quit.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "engines/fileEngine.h"

#include "platform/files/copyTool.h"
#include "support/cocoaUtils.h"

namespace {

// The path buffer of cuGetPathFromFSRef, terminator included.
constexpr size_t kPathBufferSize = 2048;

}  // namespace

// Blank runs before Draw, so a RasterImageError from Draw leaves result holding the blank or
// partly drawn canvas; one from Blank leaves it null.
std::unique_ptr<platform::RasterImage> cocoaUtils::convertCGImageRefToNSImage(
    const platform::RasterImage* image) {
  if (!image) return nullptr;
  std::unique_ptr<platform::RasterImage> result;
  try {
    result = std::make_unique<platform::RasterImage>(
        platform::RasterImage::Blank(image->width(), image->height()));
    result->Draw(*image, 0, 0, image->width(), image->height());
  } catch (const platform::RasterImageError&) {
    // The image as far as it was made.
  }
  return result;
}

std::unique_ptr<platform::RasterImage> cocoaUtils::cuConvertNSImageToCGImageRef(
    const platform::RasterImage* image) {
  if (!image) return nullptr;
  try {
    // An empty TIFF representation is treated like a failed one, so FromData is never given zero
    // bytes.
    const std::vector<uint8_t> tiff = image->TIFFRepresentation();
    if (tiff.empty()) return nullptr;
    return std::make_unique<platform::RasterImage>(
        platform::RasterImage::FromData(tiff.data(), tiff.size()));
  } catch (const platform::RasterImageError&) {
    return nullptr;
  }
}

std::optional<std::string> cocoaUtils::cuGetPathFromFSRef(const FSRef& ref) {
  std::string path;
  if (platform::Files().FSRefMakePath(ref, &path) != macerr::noErr) return std::nullopt;
  // A path of 2047 bytes still fits the 2048-byte buffer with its terminator; 2048 bytes or more
  // gives no path.
  if (path.size() >= kPathBufferSize) return std::nullopt;
  return path;
}

int32_t cocoaUtils::compressToZIPFile(const std::string& sourcePath, const std::string& targetPath,
                                      bool deleteOriginal) {
  // Only status 0 lets the source be removed; the error_code overload keeps remove_all from
  // throwing, so a failed removal is dropped and the archive status is returned unchanged.
  const int32_t status = platform::Ditto().Run({"-ck", sourcePath, targetPath});
  if (deleteOriginal && status == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(sourcePath, ignored);
  }
  return status;
}

std::unique_ptr<platform::RasterImage> cocoaUtils::earthMapImage(double, double) { return nullptr; }

OSErr cuCreateAndOpenTextFile(VSTString path, FSIORefNum* fork) {
  const std::string file = VSTStringCopyUTF8String(path);
  // An empty UTF-8 path skips open and counts as kCuCreateFileFailed; the descriptor only creates
  // or empties the file and is closed at once, since the fork is reopened by reference.
  const int fd = file.empty() ? -1 : open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return kCuCreateFileFailed;
  close(fd);
  FSRef ref;
  if (const OSErr err = platform::Files().FSPathMakeRef(file, &ref, nullptr); err != macerr::noErr) {
    return err;
  }
  return OSErr(feOpenExistingFileRef(ref, fork, 1, 1));
}

void* cocoaUtilsLaunch() { return nullptr; }
void cocoaUtilsQuit() {}
