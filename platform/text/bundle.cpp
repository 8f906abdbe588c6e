/*
 * Bundle reads Info.plist when opened, lists its .lproj folders once, picks a language by matching
 * the caller's preferences against those folder names, and caches each parsed table by its full
 * path under its own mutex. FolderBundleLocator keeps opened bundles in a list searched by
 * identifier, falls back to scanning $TAVLO_BUNDLE_PATH on a miss, and holds the main bundle apart
 * from that list. Both the string lookups and pathForResource ask the registered locator, through
 * Bundles(), for preferred languages on every call, so a swapped locator takes effect at once.
 */
#include "platform/text/bundle.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/files/propertyList.h"
#include "platform/text/uniString.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// "de-DE" and "de_DE" name the same language; compare without case.
std::string NormalizeLanguage(std::string_view name) {
  // Works byte by byte on ASCII only: "pt-BR" gives "pt_br", and bytes outside A-Z pass through
  // unchanged.
  std::string out;
  for (char c : name) {
    if (c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    out += c;
  }
  return out;
}

// Expects normalized input, so only '_' splits: "de_de" gives "de", while "en" comes back whole.
std::string LanguagePart(const std::string& normalized) {
  const size_t cut = normalized.find('_');
  return cut == std::string::npos ? normalized : normalized.substr(0, cut);
}

// Cuts at the first '.' or '@': "sr@latin" gives "sr", and "C.UTF-8" gives "C".
std::string StripLocaleDecorations(std::string value) {
  const size_t cut = value.find_first_of(".@");
  if (cut != std::string::npos) value.erase(cut);
  return value;
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

// An empty variable counts as unset, so LANG is used when LC_ALL is set but empty.
std::vector<std::string> PreferredLanguagesFromEnvironment() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  std::vector<std::string> out;
  const std::string bare = StripLocaleDecorations(locale);
  // Stripped first, so "C.UTF-8" also counts as the plain locale and yields an empty list.
  const bool plainC = bare == "C" || bare == "POSIX";
  if (const char* list = getenv("LANGUAGE"); list && *list && !plainC) {
    std::string entries = list;
    size_t start = 0;
    // Using <= visits the piece after the last colon, and empty pieces are dropped: "de:fr:" gives
    // "de", "fr".
    while (start <= entries.size()) {
      size_t end = entries.find(':', start);
      if (end == std::string::npos) end = entries.size();
      std::string entry = StripLocaleDecorations(entries.substr(start, end - start));
      if (!entry.empty()) out.push_back(entry);
      start = end + 1;
    }
  }
  // The locale comes after the $LANGUAGE entries and may repeat one of them.
  if (!bare.empty() && !plainC) out.push_back(bare);
  return out;
}

// ---- Bundle -------------------------------------------------------------------------------------

Bundle::Bundle(std::string identifier, std::string resourcePath, std::string developmentRegion)
    : identifier_(std::move(identifier)),
      resourcePath_(std::move(resourcePath)),
      developmentRegion_(std::move(developmentRegion)) {}

std::unique_ptr<Bundle> Bundle::OpenAtPath(const std::string& resourcePath) {
  PropertyValue info;
  if (ReadDictionaryFile(resourcePath + "/Info.plist", &info) != PlistStatus::kOK) return nullptr;
  const PropertyValue* id = info.Find("CFBundleIdentifier");
  // An empty identifier is refused, so among opened bundles only the empty main bundle has
  // identifier "".
  if (!id || !id->IsString() || id->StringUTF8().empty()) return nullptr;
  std::string region;
  // A missing or non-string region leaves "", which makes localizationFor skip the
  // development-region step.
  if (const PropertyValue* r = info.Find("CFBundleDevelopmentRegion"); r && r->IsString()) {
    region = r->StringUTF8();
  }
  std::error_code ec;
  // "res/../res/" becomes an absolute, normalized path, and on failure the given path is kept;
  // trailing slashes are trimmed afterwards so that later joins with "/" give no "//".
  std::string absolute = fs::absolute(resourcePath, ec).lexically_normal().string();
  if (ec) absolute = resourcePath;
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return std::make_unique<Bundle>(id->StringUTF8(), absolute, region);
}

// Concurrent first callers list the folder once; a listing error stops quietly with what was
// found, and a non-directory named "x.lproj" is ignored. Each call returns a copy.
std::vector<std::string> Bundle::localizations() const {
  // The bundle's folders do not change while it is loaded: list them once.
  std::call_once(localizationsOnce_, [this] {
    if (resourcePath_.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(resourcePath_, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code dirErr;
      if (p.extension() == ".lproj" && fs::is_directory(p, dirErr)) {
        localizations_.push_back(p.stem().string());
      }
    }
    // Sorting makes the have.front() fallback the alphabetically first language.
    std::sort(localizations_.begin(), localizations_.end());
  });
  return localizations_;
}

// Both sides are normalized but the folder's own spelling is returned. Example: preferred
// {"de-DE"} with folders {"de", "en"}: "de_de" matches nothing, then "de" matches, giving "de".
// When two folders normalize alike, the first in sorted order wins.
std::string Bundle::localizationFor(const std::vector<std::string>& preferredLanguages) const {
  const std::vector<std::string> have = localizations();
  if (have.empty()) return "";
  auto find = [&have](const std::string& wanted) -> std::string {
    for (const std::string& h : have) {
      if (NormalizeLanguage(h) == wanted) return h;
    }
    return "";
  };
  for (const std::string& lang : preferredLanguages) {
    const std::string wanted = NormalizeLanguage(lang);
    if (wanted.empty()) continue;
    if (std::string h = find(wanted); !h.empty()) return h;
    if (std::string h = find(LanguagePart(wanted)); !h.empty()) return h;
  }
  if (!developmentRegion_.empty()) {
    if (std::string h = find(NormalizeLanguage(developmentRegion_)); !h.empty()) return h;
  }
  // Only a folder normalizing to exactly "en" matches here, not "en_US".
  if (std::string h = find("en"); !h.empty()) return h;
  return have.front();
}

// A missing or broken file is cached too, so a table added or fixed later is not seen while the
// bundle lives. std::map keeps references stable across later inserts.
const StringsTable& Bundle::Table(const std::string& path) {
  // Called with mutex_ held.
  auto it = tables_.find(path);
  if (it != tables_.end()) return it->second;
  StringsTable table;
  ReadStringsFile(path, &table, nullptr);  // a missing or broken table gives what could be read
  return tables_.emplace(path, std::move(table)).first->second;
}

std::u16string Bundle::localizedString(std::u16string_view key,
                                       const std::optional<std::u16string>& defaultValue,
                                       std::string_view table,
                                       const std::vector<std::string>& preferredLanguages) {
  // Chosen before locking; with no localizations or an empty table name the lookup goes straight
  // to the default.
  const std::string lang = localizationFor(preferredLanguages);
  if (!lang.empty() && !table.empty()) {
    const std::string path =
        resourcePath_ + "/" + lang + ".lproj/" + std::string(table) + ".strings";
    // The first lookup of a table reads and parses the file while holding the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    const StringsTable& entries = Table(path);
    auto it = entries.find(std::u16string(key));
    if (it != entries.end()) return it->second;
  }
  // An empty default counts as none: key u"Cancel" with default u"" gives u"Cancel".
  if (defaultValue && !defaultValue->empty()) return *defaultValue;
  return std::u16string(key);
}

std::u16string Bundle::localizedString(std::u16string_view key,
                                       const std::optional<std::u16string>& defaultValue,
                                       std::string_view table) {
  return localizedString(key, defaultValue, table, Bundles().preferredLanguages());
}

// "icon" with "png" gives "icon.png"; an empty ext keeps the bare name.
std::string Bundle::pathForResource(std::string_view name, std::string_view ext) const {
  if (resourcePath_.empty() || name.empty()) return "";
  std::string file(name);
  if (!ext.empty()) file += "." + std::string(ext);
  // A name containing '/' is refused, so lookups reach only files directly inside the bundle or
  // language folder.
  if (file.find('/') != std::string::npos) return "";
  const std::string lang = localizationFor(Bundles().preferredLanguages());
  if (!lang.empty()) {
    const std::string localized = resourcePath_ + "/" + lang + ".lproj/" + file;
    if (IsFile(localized)) return localized;
  }
  const std::string plain = resourcePath_ + "/" + file;
  return IsFile(plain) ? plain : "";
}

// Reads every file afresh without touching the table cache. Files are sorted for a stable report,
// and an unlistable folder is skipped without a report.
std::vector<std::string> Bundle::checkTables() {
  std::vector<std::string> problems;
  for (const std::string& lang : localizations()) {
    const std::string folder = resourcePath_ + "/" + lang + ".lproj";
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".strings") files.push_back(it->path().filename().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      StringsTable table;
      StringsFileError error;
      const OSErr err = ReadStringsFile(folder + "/" + file, &table, &error);
      // paramErr means a syntax or encoding problem with a position; any other non-zero status,
      // such as a directory named "x.strings", is reported by its number.
      if (err == macerr::paramErr) {
        problems.push_back(lang + ".lproj/" + file + ": " + error.Describe());
      } else if (err != macerr::noErr) {
        problems.push_back(lang + ".lproj/" + file + ": cannot be read (status " +
                           std::to_string(err) + ")");
      }
    }
  }
  return problems;
}

// ---- FolderBundleLocator ------------------------------------------------------------------------

FolderBundleLocator::FolderBundleLocator(std::optional<std::vector<std::string>> languages,
                                         bool useEnvironmentPaths)
    : languages_(std::move(languages)), useEnvironmentPaths_(useEnvironmentPaths) {}

// Linear scan returning the first match; callers hold mutex_.
std::shared_ptr<Bundle> FolderBundleLocator::FindLoaded(std::string_view identifier) {
  for (const auto& b : bundles_) {
    if (b->identifier() == identifier) return b;
  }
  return nullptr;
}

// The folder is read outside the lock; if the same identifier was loaded meanwhile or earlier, the
// earlier bundle is returned and the new one dropped.
std::shared_ptr<Bundle> FolderBundleLocator::loadBundleAtPath(const std::string& resourcePath) {
  std::shared_ptr<Bundle> bundle = Bundle::OpenAtPath(resourcePath);
  if (!bundle) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::shared_ptr<Bundle> existing = FindLoaded(bundle->identifier())) return existing;
  bundles_.push_back(bundle);
  return bundle;
}

// main_ is not added to bundles_, so bundleWithIdentifier finds the main bundle only if it was
// also loaded.
bool FolderBundleLocator::setMainBundlePath(const std::string& resourcePath) {
  std::shared_ptr<Bundle> bundle = Bundle::OpenAtPath(resourcePath);
  if (!bundle) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  main_ = std::move(bundle);
  return true;
}

std::shared_ptr<Bundle> FolderBundleLocator::bundleWithIdentifier(std::string_view identifier) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::shared_ptr<Bundle> b = FindLoaded(identifier)) return b;
  }
  // Without environment paths only bundles loaded with loadBundleAtPath are found.
  if (!useEnvironmentPaths_) return nullptr;
  const char* paths = getenv("TAVLO_BUNDLE_PATH");
  if (!paths || !*paths) return nullptr;
  std::string entries = paths;
  size_t start = 0;
  // Each listed folder is tried itself and then its immediate subfolders (not deeper), opening
  // every candidate's Info.plist until the identifier matches; the order among subfolders is the
  // directory's.
  while (start <= entries.size()) {
    size_t end = entries.find(':', start);
    if (end == std::string::npos) end = entries.size();
    const std::string folder = entries.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || !IsFolder(folder)) continue;
    // The folder may be a bundle itself or hold bundles.
    std::vector<std::string> candidates{folder};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), stop; !ec && it != stop; it.increment(ec)) {
      std::error_code dirErr;
      if (it->is_directory(dirErr)) candidates.push_back(it->path().string());
    }
    for (const std::string& candidate : candidates) {
      std::shared_ptr<Bundle> b = Bundle::OpenAtPath(candidate);
      if (b && b->identifier() == identifier) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked again under the lock, since another thread may have added this identifier during
        // the scan.
        if (std::shared_ptr<Bundle> existing = FindLoaded(identifier)) return existing;
        bundles_.push_back(b);
        return b;
      }
    }
  }
  return nullptr;
}

// The lock is held while $TAVLO_MAIN_BUNDLE is opened; a failed open is retried on the next call
// because main_ stays empty.
std::shared_ptr<Bundle> FolderBundleLocator::mainBundle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (main_) return main_;
  if (useEnvironmentPaths_) {
    if (const char* path = getenv("TAVLO_MAIN_BUNDLE"); path && *path) {
      if (std::shared_ptr<Bundle> b = Bundle::OpenAtPath(path)) {
        main_ = std::move(b);
        return main_;
      }
    }
  }
  // No main bundle: an empty one, every lookup of which gives the default or the key.
  static const std::shared_ptr<Bundle> empty = std::make_shared<Bundle>("", "", "");
  return empty;
}

std::vector<std::string> FolderBundleLocator::preferredLanguages() {
  // A fixed list is returned even when empty; otherwise the environment is read again on each
  // call.
  if (languages_) return *languages_;
  return PreferredLanguagesFromEnvironment();
}

// Built on first use with environment languages and environment paths enabled.
BundleLocator& BundleLocator::Default() {
  static FolderBundleLocator locator;
  return locator;
}

}  // namespace platform
