/*
 * Checks numbered-string lookup against two bundles written to disk for each test: a plug-in
 * bundle whose per-language Localizable.strings tables hold "STR#table:index" keys, and a main
 * bundle keyed by bare index. Use builds a folder locator that prefers one language, loads both
 * bundles, installs it as the process-wide bundle locator and then names the plug-in as the string
 * bundle. Get asks for a key and converts the owned result to UTF-8. A key no table holds comes
 * back as its own text.
 */
#include "support/localizedStrings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/text/bundle.h"
#include "tests/testing/testing.h"

namespace {

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;
using tavlo::testing::WriteFile;

// A plug-in bundle and a main bundle in a temporary folder, found through a locator of their own.
class LocalizedStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeBundle("plugin", "com.example.plugin",
               {{"en",
                 "\"STR#999:1\" = \"https://example.com/book\";\n"
                 "\"STR#-1:5\" = \"minus one\";\n\"STR#-25536:1\" = \"cut\";\n"},
                {"de", "\"STR#999:1\" = \"https://example.com/de/buch\";\n"}});
    // The main bundle's table holds only key 2, so lookups of any other bare index take the
    // missing-key path.
    MakeBundle("app", "com.example.app", {{"en", "\"2\" = \"%f\\u00b0\";\n"}});
  }

  void MakeBundle(const std::string& name, const std::string& id,
                  std::initializer_list<std::pair<const char*, std::string>> tables) {
    const std::string root = dir_.Join(name);
    std::filesystem::create_directories(root);
    ASSERT_TRUE(
        WriteFile(root + "/Info.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                  "</key><string>" +
                      id + "</string></dict></plist>"));
    for (const auto& [lang, text] : tables) {
      std::filesystem::create_directories(root + "/" + lang + ".lproj");
      ASSERT_TRUE(WriteFile(root + "/" + lang + ".lproj/Localizable.strings", text));
    }
  }

  // Locator preferring `language`, with both bundles loaded, installed for the test.
  void Use(const std::string& language) {
    locator_ =
        std::make_unique<platform::FolderBundleLocator>(std::vector<std::string>{language}, false);
    ASSERT_TRUE(locator_->loadBundleAtPath(dir_.Join("plugin")));
    ASSERT_TRUE(locator_->setMainBundlePath(dir_.Join("app")));
    // Emplacing into the optional destroys the previous override before the new one is built, so a
    // test may call Use more than once.
    use_.emplace(locator_.get());
    initStringBundle(VSTSTR("com.example.plugin"));
  }

  // Owned releases the looked-up string once it has been copied into the returned std::string.
  static std::string Get(int16_t table, int16_t index) {
    Owned text(iuGetIndCFString(table, index));
    return UTF8(text);
  }

  TempDir dir_;
  std::unique_ptr<platform::FolderBundleLocator> locator_;
  std::optional<platform::ScopedOverride<platform::BundleLocator>> use_;
};

TEST_F(LocalizedStringsTest, LooksUpNumberedStringsInTheUsersLanguage) {
  Use("de_DE");
  EXPECT_EQ(Get(999, 1), "https://example.com/de/buch");
  Use("en");
  EXPECT_EQ(Get(999, 1), "https://example.com/book");
}

TEST_F(LocalizedStringsTest, KeysAreBuiltFrom16BitNumbersAndComeBackWhenMissing) {
  Use("en");
  EXPECT_EQ(Get(999, 2), "STR#999:2");
  EXPECT_EQ(Get(-1, 5), "minus one");
  EXPECT_EQ(Get(1100, 0), "STR#1100:0");
  const int32_t big = 40000;  // cut to 16 bits by the call: -25536
  EXPECT_EQ(Get(static_cast<int16_t>(big), 1), "cut");
  Use("de");
  EXPECT_EQ(Get(-1, 5), "STR#-1:5");  // German has no such entry, and there is no per-key fallback
}

TEST_F(LocalizedStringsTest, WithoutAStringBundleLookupsGiveTheKey) {
  Use("en");
  // An identifier that no loaded bundle carries behaves like having no string bundle at all.
  initStringBundle(VSTSTR("com.example.unknown"));
  EXPECT_EQ(Get(999, 1), "STR#999:1");
  initStringBundle(nullptr);
  EXPECT_EQ(Get(999, 1), "STR#999:1");
}

TEST_F(LocalizedStringsTest, MainBundleStringsUseTheBareIndex) {
  Use("en");
  Owned two(iuGetIndCMMCFString(2));
  EXPECT_EQ(UTF8(two), "%f\xC2\xB0");
  Owned one(iuGetIndCMMCFString(1));
  EXPECT_EQ(UTF8(one), "1");
  Owned negative(iuGetIndCMMCFString(-3));
  EXPECT_EQ(UTF8(negative), "-3");
}

}  // namespace
