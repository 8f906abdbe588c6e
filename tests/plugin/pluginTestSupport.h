// Shared pieces of the plug-in tests: a scripted export manager, the controller under test, and a
// fixture that loads the real panel definition and string tables with every platform layer faked.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/beep.h"
#include "platform/ui/interfaceLoader.h"
#include "platform/text/bundle.h"
#include "platform/security/keychain.h"
#include "platform/system/preferences.h"
#include "platform/ui/widgets.h"
#include "platform/ui/workspace.h"
#include "plugin/TavloUploaderController.h"
#include "plugin/TavloUploaderPluginBox.h"
#include "tests/testing/memoryKeychain.h"
#include "tests/testing/recordingWorkspace.h"

// The controller's private fields, for tests that set up or check its state directly.
struct TavloUploaderControllerPeer {
  explicit TavloUploaderControllerPeer(TavloUploaderController& c)
      : mSettingsBox(c.mSettingsBox),
        tavloName(c.tavloName),
        tavloPassword(c.tavloPassword),
        tavloAlbumName(c.tavloAlbumName),
        createAlbumCheckbox(c.createAlbumCheckbox),
        albumToolMenu(c.albumToolMenu),
        mAccountName(c.mAccountName),
        mAccountPwd(c.mAccountPwd),
        mSize(c.mSize),
        mPrivacy(c.mPrivacy),
        mAlbumName(c.mAlbumName),
        mProgress(c.mProgress),
        mProgressLock(c.mProgressLock),
        mCancelExport(c.mCancelExport) {}
  TavloUploaderPluginBox*& mSettingsBox;
  platform::TextField*& tavloName;
  platform::TextField*& tavloPassword;
  platform::TextField*& tavloAlbumName;
  platform::Button*& createAlbumCheckbox;
  platform::PopUpButton*& albumToolMenu;
  OwnedString& mAccountName;
  OwnedString& mAccountPwd;
  int32_t& mSize;
  int32_t& mPrivacy;
  OwnedString& mAlbumName;
  ExportProgressRecord& mProgress;
  std::mutex& mProgressLock;
  std::atomic<bool>& mCancelExport;
};

namespace tavlo::testing {

// An export manager answering from its fields and counting the calls the panel makes.
class FakeExportManager : public ExportImageProtocol {
 public:
  // Per photo: its album numbers (absent when nullopt).
  std::vector<std::optional<std::vector<int32_t>>> albumsPerPhoto;
  std::map<int32_t, std::u16string> albumNames;
  int startExportCalls = 0;
  int clickExportCalls = 0;

  int32_t imageCount() override { return int32_t(albumsPerPhoto.size()); }
  std::optional<std::vector<int32_t>> albumsOfImageAtIndex(int32_t index) override {
    return albumsPerPhoto.at(size_t(index));
  }
  std::u16string albumNameAtIndex(int32_t albumNumber) override { return albumNames[albumNumber]; }
  std::u16string imageTitleAtIndex(int32_t) override { return u""; }
  std::u16string imageCommentsAtIndex(int32_t) override { return u""; }
  std::vector<std::u16string> imageKeywordsAtIndex(int32_t) override { return {}; }
  std::optional<std::string> imagePathAtIndex(int32_t) override { return std::nullopt; }
  std::string sourcePathAtIndex(int32_t) override { return ""; }
  ExportImageSize imageSizeAtIndex(int32_t) override { return {}; }
  bool exportImageAtIndex(int32_t, const std::string&, const ImageExportOptions&) override {
    return false;
  }
  void startExport() override { ++startExportCalls; }
  void clickExport() override { ++clickExportCalls; }
};

// The controller with the export run left empty: the panel tests never start a run.
class PanelController : public TavloUploaderController {
 public:
  using TavloUploaderController::TavloUploaderController;
  void performExport(const std::string&) override {}
};

// Loads the real panel (resources/) for a controller, in the given language, with in-memory
// settings, keychain, beep and workspace, and shows it in a window.
class PanelTest : public ::testing::Test {
 protected:
  // Installs the fakes and the plug-in's bundle; the panel is loaded by LoadPanel.
  void UseLanguage(const std::string& language) {
    locator_ =
        std::make_unique<platform::FolderBundleLocator>(std::vector<std::string>{language}, false);
    ASSERT_TRUE(locator_->loadBundleAtPath(std::string(TAVLO_SOURCE_DIR) + "/resources"));
    useLocator_.emplace(locator_.get());
  }

  // Creates a controller for the manager and loads the panel for it (replacing any earlier one).
  void LoadPanel() {
    window_.reset();
    controller_ = std::make_unique<PanelController>(&manager_);
    InterfaceObjects objects;
    std::string error;
    ASSERT_EQ(LoadBundleInterface("com.vistrel.TavloUploader", "TavloUploaderPanel",
                                  controller_.get(), &objects, &error),
              0)
        << error;
    ASSERT_EQ(objects.topLevelObjects.size(), 1u);
    window_ = std::make_unique<platform::Window>();
    window_->setContentView(std::move(objects.topLevelObjects[0]));
  }

  void SetUp() override {
    RegisterTavloUploaderViewClasses();  // the panel's box class, as the plug-in's entry point does
    UseLanguage("en");
  }
  void TearDown() override {
    window_.reset();  // the views go before the controller they target
    controller_.reset();
  }

  template <class T>
  T* Find(const std::string& id) {
    platform::View* v = window_ ? window_->contentView()->findViewWithIdentifier(id) : nullptr;
    T* typed = dynamic_cast<T*>(v);
    EXPECT_NE(typed, nullptr) << "no " << id;
    return typed;
  }

  // Stores the settings as an earlier session would have.
  void StoreSettings(const std::string& name, const std::string& password, int32_t sizeIndex,
                     int32_t privacyIndex) {
    prefs_.domain.Set("TavloUploaderAccountNamePrefsKey", platform::PropertyValue::String(name));
    prefs_.domain.Set("TavloPrivacySizeKey", platform::PropertyValue::Integer(sizeIndex));
    prefs_.domain.Set("TavloPrivacyPrefsKey", platform::PropertyValue::Integer(privacyIndex));
    if (!password.empty()) keychain_.items[{"Vistrel tavlo Password", name}] = password;
  }

  FakeExportManager manager_;
  platform::MemoryPreferenceStore prefs_;
  platform::MemoryKeychain keychain_;
  platform::CountingBeeper beeper_;
  platform::RecordingWorkspace workspace_;
  platform::ScopedOverride<platform::PreferenceStore> usePrefs_{&prefs_};
  platform::ScopedOverride<platform::Keychain> useKeychain_{&keychain_};
  platform::ScopedOverride<platform::Beeper> useBeeper_{&beeper_};
  platform::ScopedOverride<platform::Workspace> useWorkspace_{&workspace_};
  std::unique_ptr<platform::FolderBundleLocator> locator_;
  std::optional<platform::ScopedOverride<platform::BundleLocator>> useLocator_;
  std::unique_ptr<PanelController> controller_;
  std::unique_ptr<platform::Window> window_;
};

}  // namespace tavlo::testing
