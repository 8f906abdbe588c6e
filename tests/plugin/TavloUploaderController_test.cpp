/*
 * Drives the uploader's settings panel the way a user and the host would. The fixture loads the
 * panel into a window, and the tests find views by id, type into them or click them, then start an
 * export. Results are read back from the controller's private members through
 * TavloUploaderControllerPeer. They are also read from the fakes the fixture holds: the
 * preferences domain, keychain, beeper, workspace, and the export manager with its per-photo
 * albums. LoadPanel may be called several times in one test, and each call reflects the settings,
 * keychain items and albums stored just before it.
 */
#include "plugin/TavloUploaderController.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tests/plugin/pluginTestSupport.h"
#include "tests/testing/testing.h"

namespace tavlo::testing {
namespace {

using platform::Button;
using platform::KeyEvent;
using platform::PopUpButton;
using platform::TextField;
using platform::View;

// Returns the titles in menu order, one per item. A separator still gives an entry, which is why
// the album menus expect an empty third title.
std::vector<std::u16string> ItemTitles(PopUpButton* popUp) {
  std::vector<std::u16string> titles;
  for (int32_t i = 0; i < popUp->numberOfItems(); ++i) {
    titles.push_back(popUp->menu()->itemAtIndex(i)->title());
  }
  return titles;
}

// Every text a user can see in the tree, for checking that no reference or key is left over.
void CollectTexts(View* view, std::vector<std::u16string>* out) {
  if (view->toolTip()) out->push_back(*view->toolTip());
  if (auto* box = dynamic_cast<platform::Box*>(view)) out->push_back(box->title());
  if (auto* popUp = dynamic_cast<PopUpButton*>(view)) {
    std::vector<std::u16string> titles = ItemTitles(popUp);
    out->insert(out->end(), titles.begin(), titles.end());
  } else if (auto* button = dynamic_cast<Button*>(view)) {
    out->push_back(button->title());
  }
  if (auto* field = dynamic_cast<TextField*>(view)) {
    out->push_back(field->stringValue());
    if (field->placeholderString()) out->push_back(*field->placeholderString());
  }
  for (View* child : view->subviews()) CollectTexts(child, out);
}

// ---- The panel as a user sees it ----------------------------------------------------------------

struct LanguageCase {
  // Locale passed to UseLanguage; its first two letters also name the test instance.
  const char* language;
  const char16_t* boxTitle;
  const char16_t* nameLabel;
  const char16_t* namePlaceholder;
  const char16_t* nameToolTip;
  const char16_t* keychainTitle;
  // Five items, indexes 0 to 4, the same indexes that StoreSettings and the size tests use.
  std::vector<std::u16string> sizeItems;
  std::vector<std::u16string> privacyItems;
  std::vector<std::u16string> albumItems;
  const char16_t* albumPlaceholder;
  const char16_t* fotobuchTitle;
};

class PanelLanguageTest : public PanelTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(PanelLanguageTest, ShowsTranslatedTextsAndTheStoredSettings) {
  const LanguageCase& c = GetParam();
  // Set before LoadPanel, because the panel takes its texts when it is loaded.
  UseLanguage(c.language);
  // Stores the name, password, size index and privacy index, in that order, as the checks below
  // read them back.
  StoreSettings("anna", "s3cret", 4, 2);
  // Photo one has no album list, photo two an empty one, and photo three albums 7 and 2. The first
  // album of the first photo in any album is therefore 7, so the album field shows its name.
  manager_.albumsPerPhoto = {std::nullopt, std::vector<int32_t>{}, std::vector<int32_t>{7, 2}};
  manager_.albumNames = {{7, u"Urlaub 2009"}, {2, u"Family"}};
  LoadPanel();

  EXPECT_EQ(Find<TavloUploaderPluginBox>("settingsBox")->title(), c.boxTitle);
  EXPECT_EQ(Find<TextField>("nameLabel")->stringValue(), c.nameLabel);
  TextField* name = Find<TextField>("nameField");
  EXPECT_EQ(name->placeholderString(), c.namePlaceholder);
  EXPECT_EQ(name->toolTip(), c.nameToolTip);
  EXPECT_EQ(Find<Button>("keychainCheckbox")->title(), c.keychainTitle);
  EXPECT_EQ(ItemTitles(Find<PopUpButton>("sizePopUp")), c.sizeItems);
  EXPECT_EQ(ItemTitles(Find<PopUpButton>("privacyPopUp")), c.privacyItems);
  PopUpButton* albums = Find<PopUpButton>("albumToolMenu");
  EXPECT_EQ(ItemTitles(albums), c.albumItems);
  // The third item is a separator, which is why its expected title is empty.
  EXPECT_TRUE(albums->menu()->itemAtIndex(2)->isSeparatorItem());
  EXPECT_EQ(Find<TextField>("albumNameField")->placeholderString(), c.albumPlaceholder);
  EXPECT_EQ(Find<Button>("fotobuchButton")->title(), c.fotobuchTitle);

  // Filled from the stored settings and the host's albums.
  EXPECT_EQ(name->stringValue(), u"anna");
  EXPECT_EQ(Find<TextField>("passwordField")->stringValue(), u"s3cret");
  EXPECT_EQ(Find<PopUpButton>("sizePopUp")->indexOfSelectedItem(), 4);
  EXPECT_EQ(Find<PopUpButton>("privacyPopUp")->indexOfSelectedItem(), 2);
  EXPECT_EQ(Find<TextField>("albumNameField")->stringValue(), u"Urlaub 2009");
  // With settings stored, the keychain box comes up on. The create-album box stays off even though
  // an album name was found.
  EXPECT_EQ(Find<Button>("keychainCheckbox")->state(), Button::kOnState);
  EXPECT_EQ(Find<Button>("createAlbumCheckbox")->state(), Button::kOffState);

  // Nothing is left untranslated: no reference text and no missing-entry key.
  std::vector<std::u16string> texts;
  CollectTexts(window_->contentView(), &texts);
  // substr(0, 2) on a text shorter than two characters returns it whole, so empty labels pass
  // these checks.
  for (const std::u16string& text : texts) {
    EXPECT_NE(text.substr(0, 2), u"##");
    EXPECT_NE(text.substr(0, 2), u"+#");
    EXPECT_EQ(text.find(u"STR#"), std::u16string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PanelLanguageTest,
    ::testing::Values(LanguageCase{"en",
                                   u"Tavlo Uploader",
                                   u"Account:",
                                   u"Tavlo user name",
                                   u"The name of your Tavlo account",
                                   u"Remember name and password",
                                   {u"Original size", u"1600 pixels", u"1200 pixels", u"800 pixels",
                                    u"640 pixels"},
                                   {u"Everyone", u"Friends and family", u"Family", u"Only me"},
                                   {u"Albums", u"Load Album List", u""},
                                   u"Album name",
                                   u"Tavlo Photo Book"},
                      LanguageCase{"de_DE",
                                   u"Tavlo Uploader",
                                   u"Konto:",
                                   u"Tavlo-Benutzername",
                                   u"Der Name Ihres Tavlo-Kontos",
                                   u"Name und Passwort merken",
                                   {u"Originalgr\u00f6\u00dfe", u"1600 Pixel", u"1200 Pixel",
                                    u"800 Pixel", u"640 Pixel"},
                                   {u"Alle", u"Freunde und Familie", u"Familie", u"Nur ich"},
                                   {u"Alben", u"Albenliste laden", u""},
                                   u"Albumname",
                                   u"Tavlo-Fotobuch"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
      // Names the instances by the first two letters of the locale: "en" and "de".
      return std::string(info.param.language).substr(0, 2);
    });

TEST_F(PanelTest, WithoutStoredSettingsTheFieldsAreEmptyAndTheMenusAtTheirFirstItem) {
  LoadPanel();
  EXPECT_EQ(Find<TextField>("nameField")->stringValue(), u"");
  EXPECT_EQ(Find<TextField>("passwordField")->stringValue(), u"");
  EXPECT_EQ(Find<PopUpButton>("sizePopUp")->indexOfSelectedItem(), 0);
  EXPECT_EQ(Find<PopUpButton>("privacyPopUp")->indexOfSelectedItem(), 0);
  EXPECT_EQ(Find<TextField>("albumNameField")->stringValue(), u"");
  // Absent settings leave null members rather than empty strings.
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mAccountName, nullptr);
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mAccountPwd, nullptr);
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mAlbumName, nullptr);
  EXPECT_EQ(keychain_.calls, 0);  // no account name, so no keychain lookup
}

TEST_F(PanelTest, AStoredNameWithoutKeychainItemLeavesThePasswordEmpty) {
  // The stored name alone fills the name field. The controller's password becomes an empty string,
  // unlike the null left when no name is stored at all.
  StoreSettings("anna", "", 0, 0);
  LoadPanel();
  EXPECT_EQ(Find<TextField>("nameField")->stringValue(), u"anna");
  EXPECT_EQ(Find<TextField>("passwordField")->stringValue(), u"");
  EXPECT_NE(TavloUploaderControllerPeer(*controller_).mAccountPwd, nullptr);  // the empty string, not none
}

TEST_F(PanelTest, AStoredIndexBeyondTheMenuSelectsNothing) {
  // Size index 9 lies past the five items and privacy -1 lies before the first. Both load as no
  // selection (-1) rather than being clamped.
  StoreSettings("anna", "pw", 9, -1);
  LoadPanel();
  EXPECT_EQ(Find<PopUpButton>("sizePopUp")->indexOfSelectedItem(), -1);
  EXPECT_EQ(Find<PopUpButton>("privacyPopUp")->indexOfSelectedItem(), -1);
}

// ---- Starting an export -------------------------------------------------------------------------

TEST_F(PanelTest, AnEmptyPasswordKeepsTheDialogOpenBeepsAndFocusesTheName) {
  LoadPanel();
  Find<TextField>("nameField")->setStringValue(u"anna");
  // Focus starts on the password field so the test can see it move.
  ASSERT_TRUE(window_->makeFirstResponder(Find<TextField>("passwordField")));

  // With the password empty, the start stops before reaching the manager.
  controller_->startExport("/tmp/ignored");

  EXPECT_EQ(manager_.startExportCalls, 0);
  EXPECT_EQ(beeper_.beepCount(), 1);
  EXPECT_EQ(window_->firstResponder(), Find<TextField>("nameField"));
  // The keychain box is on: the name is stored, and an empty password for it.
  EXPECT_EQ(prefs_.domain.Find("TavloUploaderAccountNamePrefsKey")->StringUTF8(), "anna");
  EXPECT_EQ(
      keychain_.items[std::make_pair(std::string("Vistrel tavlo Password"), std::string("anna"))],
      "");
  EXPECT_EQ(prefs_.domain.Find("TavloPrivacySizeKey"), nullptr);  // stopped before the menus
}

TEST_F(PanelTest, AnEmptyNameAlsoStopsTheStart) {
  LoadPanel();
  Find<TextField>("passwordField")->setStringValue(u"pw");
  // With the keychain box off, a failed check must store nothing anywhere.
  Find<Button>("keychainCheckbox")->setState(Button::kOffState);
  // Calling the check directly already beeps once. startExport runs it again and beeps a second
  // time, hence the count of 2 below.
  EXPECT_FALSE(controller_->getNameAndPassword());
  controller_->startExport("");
  EXPECT_EQ(manager_.startExportCalls, 0);
  EXPECT_EQ(beeper_.beepCount(), 2);
  EXPECT_EQ(window_->firstResponder(), Find<TextField>("nameField"));
  EXPECT_TRUE(keychain_.items.empty());  // keychain box off: nothing stored
  EXPECT_EQ(prefs_.domain.Find("TavloUploaderAccountNamePrefsKey"), nullptr);
}

TEST_F(PanelTest, MenuChoicesBecomeSizeAndPrivacyAndTheirIndexesAreStored) {
  struct Case {
    int32_t sizeIndex, expectedSize, privacyIndex, expectedPrivacy;
  };
  // Size indexes map to widths 0, 1600, 1200, 800 and 640, and no selection (-1) maps to 0.
  // Privacy indexes map to 0, 500, 800 and 1000, and -1 maps to 1000. Only the raw indexes, -1
  // included, are written to preferences.
  const Case cases[] = {{0, 0, 0, 0},      {1, 1600, 1, 500},  {2, 1200, 2, 800},
                        {3, 800, 3, 1000}, {4, 640, -1, 1000}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    // Reloading each round rebuilds the panel from what the previous round stored, so every field
    // is set again.
    LoadPanel();
    Find<TextField>("nameField")->setStringValue(u"anna");
    Find<TextField>("passwordField")->setStringValue(u"pw");
    Find<PopUpButton>("sizePopUp")->selectItemAtIndex(c.sizeIndex);
    Find<PopUpButton>("privacyPopUp")->selectItemAtIndex(c.privacyIndex);
    const int before = manager_.startExportCalls;
    controller_->startExport("");
    EXPECT_EQ(manager_.startExportCalls, before + 1);
    EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mSize, c.expectedSize) << c.sizeIndex;
    EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mPrivacy, c.expectedPrivacy) << c.privacyIndex;
    // 99 matches no case, so a stale value cannot pass as a stored one.
    int64_t stored = 99;
    ASSERT_TRUE(prefs_.domain.Find("TavloPrivacySizeKey")->GetInteger(&stored));
    EXPECT_EQ(stored, c.sizeIndex);
    ASSERT_TRUE(prefs_.domain.Find("TavloPrivacyPrefsKey")->GetInteger(&stored));
    EXPECT_EQ(stored, c.privacyIndex);
  }
  // Size item 4 chosen earlier comes back on the next panel load.
  LoadPanel();
  Find<PopUpButton>("sizePopUp")->selectItemAtIndex(4);
  Find<TextField>("nameField")->setStringValue(u"anna");
  Find<TextField>("passwordField")->setStringValue(u"pw");
  controller_->startExport("");
  LoadPanel();
  EXPECT_EQ(Find<PopUpButton>("sizePopUp")->indexOfSelectedItem(), 4);
  // The password comes back too, so the export stored it while the keychain box was in its default
  // on state.
  EXPECT_EQ(Find<TextField>("passwordField")->stringValue(), u"pw");
  // Every export in this test had both a name and a password, so none of them beeped.
  EXPECT_EQ(beeper_.beepCount(), 0);
}

TEST_F(PanelTest, TheAlbumIsUsedOnlyWithItsBoxOn) {
  // One photo is in album 3, so the album field is filled at load while the create-album box stays
  // off.
  manager_.albumsPerPhoto = {std::vector<int32_t>{3}};
  manager_.albumNames = {{3, u"Trip"}};
  LoadPanel();
  Find<TextField>("nameField")->setStringValue(u"anna");
  Find<TextField>("passwordField")->setStringValue(u"pw");
  ASSERT_EQ(Find<TextField>("albumNameField")->stringValue(), u"Trip");

  controller_->startExport("");
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mAlbumName, nullptr);  // box off: no album, text or not

  // The click turns the create-album box on.
  Find<Button>("createAlbumCheckbox")->performClick();
  Find<TextField>("albumNameField")->setStringValue(u"Caf\u00e9");
  controller_->startExport("");
  // The album name is held as UTF-8, so the accented letter becomes two bytes.
  EXPECT_EQ(UTF8(TavloUploaderControllerPeer(*controller_).mAlbumName), "Caf\xC3\xA9");

  Find<TextField>("albumNameField")->setStringValue(u"");
  controller_->startExport("");
  ASSERT_NE(TavloUploaderControllerPeer(*controller_).mAlbumName, nullptr);  // empty, but present
  EXPECT_EQ(VSTStringGetLength(TavloUploaderControllerPeer(*controller_).mAlbumName), 0);
}

TEST_F(PanelTest, TheAlbumIsTheFirstAlbumOfTheFirstPhotoInOne) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::vector<int32_t>>> albums;
    const char* expected;  // null: none
  };
  // Photos with no album list (nullopt) or an empty one are skipped. The first photo with any
  // album supplies its first album, so {7, 2} gives "Seven", and a later photo never overrides an
  // earlier one.
  const Case cases[] = {
      {"only the third photo is in albums",
       {std::nullopt, std::vector<int32_t>{}, std::vector<int32_t>{7, 2}},
       "Seven"},
      {"first photo wins", {std::vector<int32_t>{2}, std::vector<int32_t>{7}}, "Two"},
      {"no photo in an album", {std::nullopt, std::vector<int32_t>{}}, nullptr},
      {"no photos", {}, nullptr},
  };
  for (const Case& c : cases) {
    manager_.albumsPerPhoto = c.albums;
    // The names are set again each round; each LoadPanel picks the album afresh from the current
    // photos.
    manager_.albumNames = {{7, u"Seven"}, {2, u"Two"}};
    LoadPanel();
    if (c.expected) {
      EXPECT_EQ(UTF8(TavloUploaderControllerPeer(*controller_).mAlbumName), c.expected) << c.name;
    } else {
      EXPECT_EQ(TavloUploaderControllerPeer(*controller_).mAlbumName, nullptr) << c.name;
    }
  }
}

// ---- Keys and buttons ---------------------------------------------------------------------------

TEST_F(PanelTest, ReturnAndEnterPressExportOtherKeysGoToTheBox) {
  LoadPanel();
  TavloUploaderPluginBox* box = Find<TavloUploaderPluginBox>("settingsBox");
  ExportPluginBoxProtocol* protocol = box;
  // Each pair holds the typed characters and whether the box handles them as an export click. The
  // counter rises by exactly one on handled keys only. A two-character string that starts with a
  // carriage return is still handled; tab, letters and the empty string are not.
  const std::pair<std::u16string, bool> cases[] = {
      {u"\r", true}, {u"\x03", true},  {u"\n", true},    {u"\f", true}, {u"\t", false},
      {u"a", false}, {u"\x0b", false}, {u"\x1b", false}, {u"", false},  {u"\x0d\x61", true},
  };
  int clicks = 0;
  for (const auto& [characters, handled] : cases) {
    EXPECT_EQ(protocol->performKeyEquivalent(KeyEvent(u"x", characters)), handled);
    if (handled) ++clicks;
    EXPECT_EQ(manager_.clickExportCalls, clicks);
  }
  // The window passes its key equivalents to the box too.
  EXPECT_TRUE(window_->performKeyEquivalent(KeyEvent::Key(u"\r", platform::kShiftKeyMask)));
  EXPECT_EQ(manager_.clickExportCalls, clicks + 1);
}

TEST_F(PanelTest, OtherKeysReachTheBoxsOwnHandling) {
  LoadPanel();
  TavloUploaderPluginBox* box = Find<TavloUploaderPluginBox>("settingsBox");
  Button* home = Find<Button>("tavloButton");
  // Gives the link button a Command-H key equivalent. The box finds it among its own buttons and
  // clicks it, which opens that button's page, and no export click follows.
  home->setKeyEquivalent(u"h", platform::kCommandKeyMask);
  EXPECT_TRUE(box->performKeyEquivalent(KeyEvent::Key(u"h", platform::kCommandKeyMask)));
  EXPECT_EQ(workspace_.urls(), std::vector<std::string>{"https://www.tavlo.com/"});
  EXPECT_EQ(manager_.clickExportCalls, 0);
}

TEST_F(PanelTest, LinkButtonsOpenTheirPages) {
  // With German set, the photo-book button opens a page for that language. The pages are listed in
  // the order the buttons are clicked.
  UseLanguage("de");
  LoadPanel();
  Find<Button>("tavloButton")->performClick();
  Find<Button>("vistrelButton")->performClick();
  Find<Button>("fotobuchButton")->performClick();
  EXPECT_EQ(workspace_.urls(),
            (std::vector<std::string>{"https://www.tavlo.com/", "https://www.vistrel.com/",
                                      "https://www.tavlo.com/de/fotobuch/"}));
}

// ---- Host protocol ------------------------------------------------------------------------------

TEST_F(PanelTest, AnswersTheHostsFixedQuestions) {
  LoadPanel();
  // Reads through the host's protocol, as the host sees the controller.
  ExportPluginProtocol* plugin = controller_.get();
  EXPECT_EQ(plugin->name(), u"Tavlo Uploader");
  EXPECT_EQ(plugin->defaultDirectory(), "/tmp");
  EXPECT_EQ(plugin->defaultFileName(), "tescht-tmp");
  EXPECT_EQ(plugin->getDestinationPath(), "");
  EXPECT_EQ(plugin->requiredFileType(), "jpg");
  EXPECT_FALSE(plugin->wantsDestinationPrompt());
  EXPECT_FALSE(plugin->validateUserCreatedPath("/tmp/x"));
  EXPECT_FALSE(plugin->handlesMovieFiles());
  EXPECT_FALSE(plugin->treatSingleSelectionDifferently());
  // Called only to show that both run after load without disturbing the checks that follow.
  plugin->viewWillBeActivated();
  plugin->viewWillBeDeactivated();
  EXPECT_EQ(plugin->settingsView(), Find<TavloUploaderPluginBox>("settingsBox"));
  EXPECT_EQ(plugin->firstView(), Find<TextField>("nameField"));
  // Loading wires the box back to its controller.
  EXPECT_EQ(Find<TavloUploaderPluginBox>("settingsBox")->mPlugin, controller_.get());
  // clickExport goes straight to the manager.
  plugin->clickExport();
  EXPECT_EQ(manager_.clickExportCalls, 1);
}

TEST_F(PanelTest, ProgressIsTheRecordItselfGuardedByTheLock) {
  LoadPanel();
  ExportPluginProtocol* plugin = controller_.get();
  ExportProgressRecord* record = plugin->progress();
  // This is the controller's own record, not a copy, so the host and the controller share one
  // record; that sharing is why a lock guards it.
  EXPECT_EQ(record, &TavloUploaderControllerPeer(*controller_).mProgress);
  EXPECT_FALSE(record->message.has_value());
  EXPECT_FALSE(record->shouldStop);

  plugin->lockProgress();
  bool lockedOut = false;
  // Tried from a second thread, so the check is about exclusion between threads. join makes the
  // thread's write to lockedOut visible before it is read.
  std::thread other([&] { lockedOut = !TavloUploaderControllerPeer(*controller_).mProgressLock.try_lock(); });
  other.join();
  plugin->unlockProgress();
  EXPECT_TRUE(lockedOut);
  // After unlockProgress the lock is free again; it is unlocked at once to leave it as it was
  // found.
  ASSERT_TRUE(TavloUploaderControllerPeer(*controller_).mProgressLock.try_lock());
  TavloUploaderControllerPeer(*controller_).mProgressLock.unlock();

  EXPECT_FALSE(TavloUploaderControllerPeer(*controller_).mCancelExport.load());
  // Cancelling sets the atomic flag the controller keeps for this purpose.
  plugin->cancelExport();
  EXPECT_TRUE(TavloUploaderControllerPeer(*controller_).mCancelExport.load());
}

}  // namespace
}  // namespace tavlo::testing
