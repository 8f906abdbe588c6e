/*
 * Makes JPEG files through libvips, and runs exiftool by passing an argv array to
 * platform::RunAndCapture.
 */
#include "tests/testing/testImages.h"

#include <vips/vips.h>

#include <mutex>

#include "platform/system/systemInfo.h"

namespace tavlo::testing {

bool MakeTestJpeg(const std::string& path, int width, int height) {
  static std::once_flag once;
  // libvips is initialised once per process, even if several threads call this at the same time.
  std::call_once(once, [] { VIPS_INIT("tavlo-tests"); });
  VipsImage* gradient = nullptr;
  VipsImage* colour = nullptr;
  VipsImage* bytes = nullptr;
  // vips_xyz gives each pixel's coordinates as two bands. Cast to bytes and joined with a constant
  // third band of 96, these are saved as a JPEG at quality 85. The && chain stops at the first
  // failure, so later outputs stay null and are skipped by the unrefs.
  bool ok = vips_xyz(&gradient, width, height, nullptr) == 0 &&
            vips_cast(gradient, &colour, VIPS_FORMAT_UCHAR, nullptr) == 0 &&
            vips_bandjoin_const1(colour, &bytes, 96.0, nullptr) == 0 &&
            vips_jpegsave(bytes, path.c_str(), "Q", 85, nullptr) == 0;
  if (bytes) g_object_unref(bytes);
  if (colour) g_object_unref(colour);
  if (gradient) g_object_unref(gradient);
  // Clearing libvips' error buffer keeps this failure's messages out of later calls.
  if (!ok) vips_error_clear();
  return ok;
}

bool Exiftool(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"exiftool", "-q", "-overwrite_original"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::string out;
  // The captured output is discarded; only success matters.
  return platform::RunAndCapture(argv.data(), &out);
}

bool HaveExiftool() {
  const char* argv[] = {"exiftool", "-ver", nullptr};
  std::string out;
  return platform::RunAndCapture(argv, &out);
}

}  // namespace tavlo::testing
