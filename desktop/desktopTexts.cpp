/*
 * Locates the host's resource bundle and answers text lookups from it. The bundle is opened once,
 * lazily, and shared by all callers. Each lookup's UTF-16 result is returned as UTF-8, and the
 * argument form replaces numbered placeholders afterwards.
 */
#include "desktop/desktopTexts.h"

#include <filesystem>
#include <memory>
#include <mutex>

#include "host/libraryExportManager.h"
#include "platform/text/bundle.h"
#include "platform/text/uniString.h"

namespace desktop {
namespace {

// call_once runs the opening only once, even when several callers arrive first at the same time.
// If the folder cannot be opened, a bundle constructed directly with language "en" is kept
// instead.
std::shared_ptr<platform::Bundle> HostBundle() {
  static std::once_flag once;
  static std::shared_ptr<platform::Bundle> bundle;
  std::call_once(once, [] {
    std::unique_ptr<platform::Bundle> opened = platform::Bundle::OpenAtPath(DesktopBundlePath());
    bundle = opened ? std::shared_ptr<platform::Bundle>(std::move(opened))
                    : std::make_shared<platform::Bundle>("com.tavlo.Photos", "", "en");
  });
  return bundle;
}

}  // namespace

std::string DesktopBundlePath() {
  if (const char* path = getenv("TAVLO_PHOTOS_BUNDLE"); path && *path) return path;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path installed =
        exe.parent_path().parent_path() / "share/tavlo-photos/resources";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return TAVLO_DESKTOP_RESOURCES_DIR;
}

std::string Text(const char* key) {
  std::string out;
  platform::unicode::EncodeUTF8(HostBundle()->localizedString(host::ToUTF16(key), std::nullopt),
                                &out);
  return out;
}

std::string Text(const char* key, const std::vector<std::string>& args) {
  std::string text = Text(key);
  std::string out;
  // Only %1 to %9 are placeholders. With "%1 of %2" and {"3","5"} the result is "3 of 5". A %0, a
  // % at the end, or %3 with only two arguments stays as written.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const size_t n = size_t(text[i + 1] - '1');
      if (n < args.size()) {
        out += args[n];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace desktop
