// The window host's own texts in the user's language, and the GTK system beep.
#include "desktop/desktopTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "desktop/gtkBeeper.h"
#include "tests/desktop/desktopTesting.h"
#include "tests/testing/testing.h"

namespace {

TEST(DesktopTextsTest, TextsFollowTheLanguageAndFillTheirPlaceholders) {
  tavlo::testing::ScopedEnv noLanguageList("LANGUAGE", std::nullopt);
  {
    tavlo::testing::ScopedEnv german("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(desktop::Text("button.import"), "Ordner importieren…");
    EXPECT_EQ(desktop::Text("import.progress", {"3", "200", "a.jpg"}),
              "Importiere 3 von 200: a.jpg");
  }
  tavlo::testing::ScopedEnv english("LC_ALL", "en_GB.UTF-8");
  EXPECT_EQ(desktop::Text("button.import"), "Import Folder…");
  // A value not given leaves its placeholder as it is.
  EXPECT_EQ(desktop::Text("import.progress", {"3"}), "Importing 3 of %2: %3");
  EXPECT_EQ(desktop::Text("no.such.key"), "no.such.key");
}

TEST(DesktopTextsTest, EveryKeyHasAGermanText) {
  // Both tables hold the same keys: a key missing in German would show in English or as the key.
  auto keys = [](const std::string& language) {
    std::set<std::string> found;
    std::string text = tavlo::testing::ReadFile(desktop::DesktopBundlePath() + "/" + language +
                                                ".lproj/Localizable.strings");
    for (size_t at = 0; (at = text.find("\n\"", at)) != std::string::npos;) {
      const size_t end = text.find('"', at + 2);
      found.insert(text.substr(at + 2, end - at - 2));
      at = end;
    }
    return found;
  };
  EXPECT_FALSE(keys("en").empty());
  EXPECT_EQ(keys("en"), keys("de"));
}

TEST(GtkBeeperTest, BeepsFromAnyThreadAreCounted) {
  if (!desktop_testing::StartGtk())
    GTEST_SKIP() << "no display to start GTK on (run under xvfb-run)";
  desktop::GtkBeeper beeper;
  beeper.beep();
  std::thread([&] { beeper.beep(); }).join();
  desktop_testing::RunFor(0.05);  // the other thread's beep sounds on the main loop
  EXPECT_EQ(beeper.beepCount(), 2);
}

}  // namespace
