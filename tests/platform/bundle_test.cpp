/*
 * Tests Bundle and FolderBundleLocator on bundle folders written into a temporary directory, each
 * holding an Info.plist with an identifier and optional development region plus one
 * language.lproj/Localizable.strings table per language. The tests cover how a localization is
 * chosen from a preference list, what a missing key or table returns, how a broken strings table
 * is partly loaded and reported, and which folders are refused. They also cover how the locator
 * finds bundles by identifier, whether loaded explicitly or found through the TAVLO_BUNDLE_PATH
 * search list, and how preferred languages are read from locale variables. The last test runs the
 * same checks on the project's own resources folder.
 */
#include "platform/text/bundle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/testing/testing.h"

namespace platform {
namespace {

using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
using tavlo::testing::ScopedEnv;

// Builds a minimal XML property list. The region key is added only when region is non-empty, which
// is how a bundle without a development region is made.
std::string InfoPlist(const std::string& identifier, const std::string& region) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>CFBundleIdentifier</key><string>" +
      identifier + "</string>";
  if (!region.empty())
    plist += "<key>CFBundleDevelopmentRegion</key><string>" + region + "</string>";
  return plist + "</dict></plist>\n";
}

// A bundle folder with the given languages, each with one entry "greeting".
std::string MakeBundle(const TempDir& dir, const std::string& name, const std::string& identifier,
                       const std::string& region,
                       std::initializer_list<std::pair<const char*, const char*>> languages) {
  // Each language gets its own table whose "greeting" entry is the paired text, so a looked-up
  // greeting shows which table answered.
  const std::string root = dir.Join(name);
  std::filesystem::create_directories(root);
  EXPECT_TRUE(WriteFile(root + "/Info.plist", InfoPlist(identifier, region)));
  for (const auto& [lang, greeting] : languages) {
    std::filesystem::create_directories(root + "/" + lang + ".lproj");
    EXPECT_TRUE(WriteFile(root + "/" + lang + ".lproj/Localizable.strings",
                          std::string("\"greeting\" = \"") + greeting + "\";\n"));
  }
  return root;
}

TEST(BundleTest, PicksTheUsersLanguageElseTheDevelopmentRegionElseEnglish) {
  TempDir dir;
  const std::string root =
      MakeBundle(dir, "b", "com.example.b", "fr",
                 {{"en", "Hello"}, {"de", "Hallo"}, {"fr", "Bonjour"}, {"pt_BR", "Ola"}});
  std::unique_ptr<Bundle> bundle = Bundle::OpenAtPath(root);
  ASSERT_TRUE(bundle);
  // The list is sorted rather than in creation order, since en was created first.
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"de", "en", "fr", "pt_BR"}));
  // Preferences are tried in order, each as a full match and then as the language without its
  // region. "ja" matches nothing and is skipped, so {"ja", "en_GB"} ends at en through en_GB. When
  // no preference matches, the development region fr is used, also for an empty list.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"de_DE"}, "de"},  // region falls back to its language
      {{"de-AT", "en"}, "de"},
      {{"pt-BR"}, "pt_BR"},  // "-" and "_" are the same
      {{"PT_br"}, "pt_BR"},  // and case does not matter
      {{"ja", "en_GB"}, "en"},
      {{"ja"}, "fr"},  // development region
      {{}, "fr"},
  };
  for (const auto& [languages, expected] : cases) {
    EXPECT_EQ(bundle->localizationFor(languages), expected) << testing::PrintToString(languages);
  }

  // Without a development region the last resort is English.
  const std::string plain =
      MakeBundle(dir, "c", "com.example.c", "", {{"de", "Hallo"}, {"en", "Hi"}});
  // Bundle c has no region entry and only de and en tables, so an unmatched "ja" falls back to en.
  EXPECT_EQ(Bundle::OpenAtPath(plain)->localizationFor({"ja"}), "en");
}

TEST(BundleTest, MissingKeysGiveTheDefaultOrTheKey) {
  TempDir dir;
  const std::string root =
      MakeBundle(dir, "b", "com.example.b", "en", {{"en", "Hello"}, {"de", "Hallo"}});
  std::unique_ptr<Bundle> bundle = Bundle::OpenAtPath(root);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->localizedString(u"greeting", std::nullopt, "Localizable", {"de"}), u"Hallo");
  EXPECT_EQ(bundle->localizedString(u"greeting", std::nullopt, "Localizable", {"en"}), u"Hello");
  // For a missing key, no default gives the key itself and a default gives the default. An empty
  // default counts as none and gives the key, and a table name with no file, "Other", behaves the
  // same way.
  EXPECT_EQ(bundle->localizedString(u"STR#1:1", std::nullopt, "Localizable", {"de"}), u"STR#1:1");
  EXPECT_EQ(bundle->localizedString(u"STR#1:1", u"fallback", "Localizable", {"de"}), u"fallback");
  EXPECT_EQ(bundle->localizedString(u"STR#1:1", u"", "Localizable", {"de"}), u"STR#1:1");
  EXPECT_EQ(bundle->localizedString(u"greeting", std::nullopt, "Other", {"de"}), u"greeting");
}

TEST(BundleTest, ABrokenTableKeepsItsEntriesBeforeTheErrorAndIsReported) {
  TempDir dir;
  const std::string root = MakeBundle(dir, "b", "com.example.b", "en", {{"en", "Hello"}});
  ASSERT_TRUE(WriteFile(root + "/en.lproj/Localizable.strings",
                        "\"greeting\" = \"Hello\";\n\"broken\" = \"x\"\n\"after\" = \"y\";\n"));
  std::unique_ptr<Bundle> bundle = Bundle::OpenAtPath(root);
  EXPECT_EQ(bundle->localizedString(u"greeting", std::nullopt, "Localizable", {"en"}), u"Hello");
  EXPECT_EQ(bundle->localizedString(u"after", std::nullopt, "Localizable", {"en"}), u"after");
  // checkTables reports the broken table once, with its path relative to the bundle folder.
  const std::vector<std::string> problems = bundle->checkTables();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0],
            "en.lproj/Localizable.strings: line 3, column 1: expected ';' after the entry");
}

TEST(BundleTest, AFolderWithoutUsableInfoIsNoBundle) {
  TempDir dir;
  // Refused in turn: a missing folder, a folder without Info.plist, an unparsable Info.plist, and
  // one with an empty identifier.
  EXPECT_EQ(Bundle::OpenAtPath(dir.Join("missing")), nullptr);
  std::filesystem::create_directories(dir.Join("x"));
  EXPECT_EQ(Bundle::OpenAtPath(dir.Join("x")), nullptr);
  ASSERT_TRUE(WriteFile(dir.Join("x/Info.plist"), "not a plist"));
  EXPECT_EQ(Bundle::OpenAtPath(dir.Join("x")), nullptr);
  ASSERT_TRUE(WriteFile(dir.Join("x/Info.plist"), InfoPlist("", "en")));
  EXPECT_EQ(Bundle::OpenAtPath(dir.Join("x")), nullptr);
}

TEST(BundleTest, LocatorFindsLoadedBundlesAndThoseOnTheBundlePath) {
  TempDir dir;
  const std::string a = MakeBundle(dir, "a", "com.example.a", "en", {{"en", "A"}});
  MakeBundle(dir, "shelf/b", "com.example.b", "en", {{"en", "B"}});

  // The search list is colon-separated. Its nonexistent first entry must be skipped, and bundle b
  // sits inside the listed folder as shelf/b.
  ScopedEnv path("TAVLO_BUNDLE_PATH", "/nonexistent:" + dir.Join("shelf"));
  FolderBundleLocator locator(std::vector<std::string>{"en"});
  // Bundle a is not under the search list, so it stays unknown until it is loaded explicitly.
  EXPECT_EQ(locator.bundleWithIdentifier("com.example.a"), nullptr);
  std::shared_ptr<Bundle> loaded = locator.loadBundleAtPath(a);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(locator.bundleWithIdentifier("com.example.a"), loaded);
  // A repeat load returns the same shared object, not a second bundle.
  EXPECT_EQ(locator.loadBundleAtPath(a), loaded);  // loading twice gives the same bundle

  std::shared_ptr<Bundle> b = locator.bundleWithIdentifier("com.example.b");
  ASSERT_TRUE(b);
  // With no table or languages passed, the lookup still reaches b's Localizable table and finds
  // "B".
  EXPECT_EQ(b->localizedString(u"greeting", std::nullopt), u"B");
  // The second search returns the same object, so bundles found on the path are kept.
  EXPECT_EQ(locator.bundleWithIdentifier("com.example.b"), b);
  EXPECT_EQ(locator.bundleWithIdentifier("com.example.none"), nullptr);

  // With environment paths off, the search list is ignored and b cannot be found.
  FolderBundleLocator closed(std::vector<std::string>{"en"}, /*useEnvironmentPaths=*/false);
  EXPECT_EQ(closed.bundleWithIdentifier("com.example.b"), nullptr);
}

TEST(BundleTest, MainBundleIsTheSetOneElseAnEmptyBundle) {
  TempDir dir;
  const std::string app = MakeBundle(dir, "app", "com.example.app", "en", {{"en", "App"}});
  // With the variable unset no main bundle is configured, and mainBundle must still return a
  // bundle rather than null.
  ScopedEnv main("TAVLO_MAIN_BUNDLE", std::nullopt);
  FolderBundleLocator locator(std::vector<std::string>{"en"});
  std::shared_ptr<Bundle> empty = locator.mainBundle();
  ASSERT_TRUE(empty);
  // The empty bundle has no tables, so a lookup returns the default it was given.
  EXPECT_EQ(empty->localizedString(u"1", u"1"), u"1");
  EXPECT_TRUE(locator.setMainBundlePath(app));
  EXPECT_EQ(locator.mainBundle()->identifier(), "com.example.app");
  // A path that holds no bundle is refused, and setMainBundlePath reports this by returning false.
  EXPECT_FALSE(locator.setMainBundlePath(dir.Join("none")));
}

TEST(BundleTest, PreferredLanguagesComeFromTheLocaleVariables) {
  struct Case {
    std::optional<std::string> language, lcAll, lcMessages, lang;
    std::vector<std::string> expected;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG, and only the first one set counts.
  // Encoding and modifier are cut off, so "fr_FR.UTF-8@euro" gives fr_FR. A colon-separated
  // LANGUAGE list comes first and is followed by the locale's language, unless the locale is C.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "de_DE.UTF-8", {"de_DE"}},
      {std::nullopt, "fr_FR.UTF-8@euro", "de_DE", "en_US", {"fr_FR"}},
      {std::nullopt, std::nullopt, "it_IT.UTF-8", "en_US", {"it_IT"}},
      {"de:en_GB", std::nullopt, std::nullopt, "fr_FR.UTF-8", {"de", "en_GB", "fr_FR"}},
      {"de:en", std::nullopt, std::nullopt, "C", {}},  // LANGUAGE is ignored in the C locale
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // Each variable is set or unset for this iteration only, so one case cannot leak into the
    // next.
    ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lcAll), d("LC_MESSAGES", c.lcMessages),
        e("LANG", c.lang);
    EXPECT_EQ(PreferredLanguagesFromEnvironment(), c.expected)
        << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(BundleTest, ThePluginsOwnTablesAreSound) {
  // TAVLO_SOURCE_DIR is the source tree, so this reads the shipped resources folder rather than a
  // test bundle.
  std::unique_ptr<Bundle> bundle = Bundle::OpenAtPath(std::string(TAVLO_SOURCE_DIR) + "/resources");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->identifier(), "com.vistrel.TavloUploader");
  // An empty list means every table there parsed without error.
  EXPECT_EQ(bundle->checkTables(), std::vector<std::string>{});
  EXPECT_EQ(bundle->localizations(), (std::vector<std::string>{"de", "en"}));
}

}  // namespace
}  // namespace platform
