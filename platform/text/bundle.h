// Bundles (in place of CFBundle): a bundle is a resources folder with an "Info.plist" naming it
// (CFBundleIdentifier, and optionally CFBundleDevelopmentRegion, the language of last resort) and
// one "<lang>.lproj" folder per language holding its string tables ("<table>.strings", see
// stringsFile.h).
//
//   resources/Info.plist
//   resources/en.lproj/Localizable.strings
//   resources/de.lproj/Localizable.strings
//
// Language: the first of the user's preferred languages for which the bundle has an .lproj folder
// ("de_DE" matches de_DE.lproj, de-DE.lproj, then de.lproj), else the development region, else
// "en", else the first one the bundle has. A key missing from that language's table gives the
// caller's default value, or the key itself when there is none.
//
// Bundles are found by identifier through a BundleLocator (swappable for tests). The Linux locator
// knows the bundles loaded with loadBundleAtPath and those in the folders listed in
// $TAVLO_BUNDLE_PATH (colon-separated); the main bundle (the running application's) is the one set
// with setMainBundlePath, else the folder $TAVLO_MAIN_BUNDLE, else an empty bundle without tables.
// Bundles are shared: a caller may keep one beyond the life of the locator that found it.
// Thread safety: lookups may be made from any thread (tables are read once and cached under a
// lock).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/registry.h"
#include "platform/text/stringsFile.h"

namespace platform {

class Bundle {
 public:
  // A bundle over `resourcePath` (may be empty for a bundle without resources).
  Bundle(std::string identifier, std::string resourcePath, std::string developmentRegion);
  // Reads resourcePath/Info.plist; null when it is missing, unreadable, not a dictionary or has no
  // CFBundleIdentifier string.
  static std::unique_ptr<Bundle> OpenAtPath(const std::string& resourcePath);

  const std::string& identifier() const { return identifier_; }
  const std::string& resourcePath() const { return resourcePath_; }
  const std::string& developmentRegion() const { return developmentRegion_; }

  // Languages the bundle has (names of its .lproj folders without the extension), sorted.
  std::vector<std::string> localizations() const;
  // The language lookups use for these preferred languages (see above); "" when the bundle has
  // none.
  std::string localizationFor(const std::vector<std::string>& preferredLanguages) const;

  // Looks `key` up in `table` of the language picked for `preferredLanguages`. A missing key (or a
  // missing table) gives `defaultValue` when that is present and not empty, else the key.
  std::u16string localizedString(std::u16string_view key,
                                 const std::optional<std::u16string>& defaultValue,
                                 std::string_view table,
                                 const std::vector<std::string>& preferredLanguages);
  // As above with the locator's preferred languages.
  std::u16string localizedString(std::u16string_view key,
                                 const std::optional<std::u16string>& defaultValue,
                                 std::string_view table = "Localizable");

  // Path of resource "name.ext" in the picked language's folder, else in the bundle folder; "" when
  // there is none.
  std::string pathForResource(std::string_view name, std::string_view ext) const;

  // Reads every table of every language and describes each problem found
  // ("de.lproj/Localizable.strings: line 3, column 7: expected ';' after the entry"); empty when
  // all tables are sound.
  std::vector<std::string> checkTables();

 private:
  // The parsed table at path (cached); entries before a syntax error are kept.
  const StringsTable& Table(const std::string& path);

  std::string identifier_;
  std::string resourcePath_;
  std::string developmentRegion_;
  mutable std::once_flag localizationsOnce_;
  mutable std::vector<std::string> localizations_;
  std::mutex mutex_;
  std::map<std::string, StringsTable> tables_;
};

class BundleLocator {
 public:
  virtual ~BundleLocator() = default;
  // The bundle with that identifier, or null.
  virtual std::shared_ptr<Bundle> bundleWithIdentifier(std::string_view identifier) = 0;
  // The running application's bundle; never null.
  virtual std::shared_ptr<Bundle> mainBundle() = 0;
  // The user's languages, most preferred first (e.g. "de_DE", "de", "en").
  virtual std::vector<std::string> preferredLanguages() = 0;

  static BundleLocator& Default();
};

inline BundleLocator& Bundles() { return Registry<BundleLocator>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class BundleLocatorWrapper : public BundleLocator {
 public:
  explicit BundleLocatorWrapper(BundleLocator* target) : target_(target) {}
  std::shared_ptr<Bundle> bundleWithIdentifier(std::string_view identifier) override {
    return target_->bundleWithIdentifier(identifier);
  }
  std::shared_ptr<Bundle> mainBundle() override { return target_->mainBundle(); }
  std::vector<std::string> preferredLanguages() override { return target_->preferredLanguages(); }

 protected:
  BundleLocator* target_;
};

// Bundles in folders, as described above. `languages` fixes the preferred languages; without it
// they come from the environment ($LANGUAGE, then $LC_ALL, $LC_MESSAGES, $LANG).
class FolderBundleLocator : public BundleLocator {
 public:
  explicit FolderBundleLocator(std::optional<std::vector<std::string>> languages = std::nullopt,
                               bool useEnvironmentPaths = true);
  // Opens the bundle at resourcePath and keeps it (a bundle already loaded with that identifier is
  // returned instead). Null when the folder is no bundle.
  std::shared_ptr<Bundle> loadBundleAtPath(const std::string& resourcePath);
  // Makes the bundle at resourcePath the main bundle; false when it is no bundle.
  bool setMainBundlePath(const std::string& resourcePath);

  std::shared_ptr<Bundle> bundleWithIdentifier(std::string_view identifier) override;
  std::shared_ptr<Bundle> mainBundle() override;
  std::vector<std::string> preferredLanguages() override;

 private:
  std::shared_ptr<Bundle> FindLoaded(std::string_view identifier);

  std::optional<std::vector<std::string>> languages_;
  bool useEnvironmentPaths_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Bundle>> bundles_;
  std::shared_ptr<Bundle> main_;
};

// The user's preferred languages from the environment: the entries of $LANGUAGE (unless the locale
// is "C" or "POSIX"), then the first of $LC_ALL, $LC_MESSAGES, $LANG; encodings and modifiers
// dropped ("de_DE.UTF-8@euro" gives "de_DE"). Empty when none is set.
std::vector<std::string> PreferredLanguagesFromEnvironment();

}  // namespace platform
