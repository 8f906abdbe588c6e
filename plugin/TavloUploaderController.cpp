/*
 * Implements the panel and host-protocol side of the uploader controller. The loader connects the
 * outlets through setOutlet and then calls awakeFromNib, which fills the panel from stored
 * preferences, the password store and the host's albums. startExport later reads the panel back,
 * turns menu indexes into mSize and mPrivacy through fixed tables and stores those indexes before
 * the export manager is asked to start, so performExport sees the new values. Named actions are
 * dispatched through a table of member pointers. The panel helpers treat an unconnected outlet as
 * empty, off or index -1.
 */
#include "plugin/TavloUploaderController.h"

#include <array>

#include "platform/ui/beep.h"
#include "platform/ui/workspace.h"
#include "plugin/TavloUploaderPluginBox.h"
#include "support/cocoaUtils.h"
#include "support/localizedStrings.h"
#include "support/settingsStore.h"

namespace {

// Identifier of the plug-in's bundle, whose string tables the panel is translated from.
constexpr char16_t kPluginBundleIdentifier[] = u"com.vistrel.TavloUploader";
// Web pages of the link buttons.
constexpr char kTavloHomePage[] = "https://www.tavlo.com/";
constexpr char kVistrelHomePage[] = "https://www.vistrel.com/";

// Size limit in pixels by index of the size menu's item.
constexpr std::array<int32_t, 5> kSizeByIndex = {0, 1600, 1200, 800, 640};
// Privacy level by index of the privacy menu's item.
constexpr std::array<int32_t, 4> kPrivacyByIndex = {0, 500, 800, 1000};
// Used when the size menu's index falls outside kSizeByIndex, for example -1 from an unconnected
// menu.
constexpr int32_t kDefaultSize = 0;        // no limit
// Likewise for privacy; note that menu item 0 maps to level 0, not to this default.
constexpr int32_t kDefaultPrivacy = 1000;  // the most private level

// Constant handles (made once) for the stored settings' keys and the bundle identifier.
VSTString Constant(const char16_t* text) {
  // The length is counted in char16_t units up to the terminator.
  return VSTStringMakeConstant(text, std::char_traits<char16_t>::length(text));
}
VSTString AccountNameKey() {
  static const VSTString key = Constant(kAccountNamePrefsKey);
  return key;
}
VSTString SizeKey() {
  static const VSTString key = Constant(kSizePrefsKey);
  return key;
}
VSTString PrivacyKey() {
  static const VSTString key = Constant(kPrivacyPrefsKey);
  return key;
}
VSTString PasswordService() {
  static const VSTString service = Constant(kPasswordService);
  return service;
}
VSTString PluginBundleIdentifier() {
  static const VSTString identifier = Constant(kPluginBundleIdentifier);
  return identifier;
}

VSTString NewString(const std::u16string& text) {
  // The length is in UTF-16 code units, so a character outside the basic plane counts as two.
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()), VSTIndex(text.size()));
}

// A null handle gives empty text, so a missing setting clears the field.
std::u16string TextOf(VSTString h) { return h ? std::u16string(h->View()) : std::u16string(); }

// The text of a field as a new string; none when the field is not connected.
VSTString CopyFieldText(const platform::TextField* field) {
  return field ? NewString(field->stringValue()) : nullptr;
}

bool IsOn(const platform::Button* checkBox) {
  return checkBox && checkBox->state() == platform::Button::kOnState;
}

int32_t SelectedIndex(const platform::PopUpButton* popUp) {
  return popUp ? popUp->indexOfSelectedItem() : -1;
}

// Table of the actions the interface definition may connect to the controller.
using Action = void (TavloUploaderController::*)(platform::Object*);
// Selector strings keep their trailing colon and must match exactly; a new action needs an entry
// in kActions.
struct ActionEntry {
  std::string_view selector;
  Action action;
};
constexpr ActionEntry kActions[] = {
    {"tavloButton:", &TavloUploaderController::tavloButton},
    {"vistrelButton:", &TavloUploaderController::vistrelButton},
    {"tavloFotobuchButton:", &TavloUploaderController::tavloFotobuchButton},
    {"loadAlbumList:", &TavloUploaderController::loadAlbumList},
    {"albumHit:", &TavloUploaderController::albumHit},
};

}  // namespace

// mExportMgr may be null; each use below checks it first.
TavloUploaderController::TavloUploaderController(ExportImageProtocol* exportMgr)
    : mExportMgr(exportMgr) {
  mProgress.message.reset();
}

TavloUploaderController::~TavloUploaderController() = default;

// ---- ExportPluginProtocol -----------------------------------------------------------------------

std::u16string TavloUploaderController::name() { return u"Tavlo Uploader"; }

// Takes no lock, so the host can cancel while the export thread holds mProgressLock.
void TavloUploaderController::cancelExport() { mCancelExport.store(true); }

void TavloUploaderController::unlockProgress() { mProgressLock.unlock(); }

// std::mutex is not recursive, so the host must pair each lockProgress with unlockProgress.
void TavloUploaderController::lockProgress() { mProgressLock.lock(); }

// The pointer stays valid as long as the controller lives.
ExportProgressRecord* TavloUploaderController::progress() { return &mProgress; }

void TavloUploaderController::startExport(const std::string& /*path*/) {
  // With an incomplete account, nothing else is stored and the host is not started.
  if (!getNameAndPassword()) return;
  getPrivacyStatus();

  const int32_t sizeIndex = SelectedIndex(sizePopUp);
  mSize = kDefaultSize;
  // Example: index 2 gives 1200 pixels; -1 or 5 leaves 0, meaning no limit.
  if (sizeIndex >= 0 && size_t(sizeIndex) < kSizeByIndex.size()) mSize = kSizeByIndex[sizeIndex];
  // Stores the menu index rather than the pixel value, because awakeFromNib reselects this index.
  prefStoreUInt32(SizeKey(), sizeIndex);

  // This replaces the name found by findAlbumName; with the checkbox off or unconnected, the run
  // has no album.
  mAlbumName.reset(IsOn(createAlbumCheckbox) ? CopyFieldText(tavloAlbumName) : nullptr);

  if (mExportMgr) mExportMgr->startExport();
}

void TavloUploaderController::clickExport() {
  if (mExportMgr) mExportMgr->clickExport();
}

// Fixed answers: no destination prompt or path, JPEG output, and the host's path arguments are
// ignored.
bool TavloUploaderController::validateUserCreatedPath(const std::string& /*path*/) { return false; }
bool TavloUploaderController::handlesMovieFiles() { return false; }
bool TavloUploaderController::treatSingleSelectionDifferently() { return false; }
std::string TavloUploaderController::defaultDirectory() { return "/tmp"; }
std::string TavloUploaderController::defaultFileName() { return "tescht-tmp"; }
std::string TavloUploaderController::getDestinationPath() { return ""; }
bool TavloUploaderController::wantsDestinationPrompt() { return false; }
std::string TavloUploaderController::requiredFileType() { return "jpg"; }
void TavloUploaderController::viewWillBeDeactivated() {}
void TavloUploaderController::viewWillBeActivated() {}
// Both return borrowed outlets, which stay null until setOutlet connects them.
platform::View* TavloUploaderController::firstView() { return mFirstView; }
platform::View* TavloUploaderController::settingsView() { return mSettingsBox; }

// ---- Interface definition owner -----------------------------------------------------------------

namespace {

// Connects `object` to `field` when it is of the outlet's kind (null disconnects).
template <class T>
bool Connect(T** field, platform::Object* object) {
  // A null object disconnects the outlet and still counts as a success.
  if (!object) {
    *field = nullptr;
    return true;
  }
  T* typed = dynamic_cast<T*>(object);
  // An object of the wrong kind is refused and the outlet keeps its previous value.
  if (!typed) return false;
  *field = typed;
  return true;
}

}  // namespace

bool TavloUploaderController::setOutlet(std::string_view name, platform::Object* object) {
  using namespace platform;
  if (name == "mSettingsBox") return Connect<TavloUploaderPluginBox>(&mSettingsBox, object);
  if (name == "mFirstView") return Connect<Control>(&mFirstView, object);
  if (name == "tavloName") return Connect<TextField>(&tavloName, object);
  if (name == "tavloPassword") return Connect<TextField>(&tavloPassword, object);
  if (name == "useKeychainCheckbox") return Connect<Button>(&useKeychainCheckbox, object);
  if (name == "sizePopUp") return Connect<PopUpButton>(&sizePopUp, object);
  if (name == "privacyPopUp") return Connect<PopUpButton>(&privacyPopUp, object);
  if (name == "tavloAlbumName") return Connect<TextField>(&tavloAlbumName, object);
  if (name == "createAlbumCheckbox") return Connect<Button>(&createAlbumCheckbox, object);
  if (name == "albumToolMenu") return Connect<PopUpButton>(&albumToolMenu, object);
  // An unknown outlet name is refused; names match exactly and are case-sensitive.
  return false;
}

bool TavloUploaderController::respondsToAction(std::string_view selector) const {
  for (const ActionEntry& entry : kActions) {
    if (entry.selector == selector) return true;
  }
  return false;
}

bool TavloUploaderController::performAction(std::string_view selector, platform::Object* sender) {
  for (const ActionEntry& entry : kActions) {
    if (entry.selector == selector) {
      (this->*entry.action)(sender);
      return true;
    }
  }
  return false;
}

void TavloUploaderController::awakeFromNib() {
  // Localise the panel first: install the plug-in's string table and translate the reference texts.
  initStringBundle(PluginBundleIdentifier());
  cocoaUtils::translateOneView(mSettingsBox);

  mAccountName.reset();
  prefLoadString(AccountNameKey(), mAccountName.addr());
  if (tavloName) tavloName->setStringValue(TextOf(mAccountName));

  // The password is looked up under the account name, so with no stored name the password field is
  // cleared.
  mAccountPwd.reset(mAccountName ? securityLoadPassword(PasswordService(), mAccountName) : nullptr);
  if (tavloPassword) tavloPassword->setStringValue(TextOf(mAccountPwd));

  // Starts at 0 (the first menu item), which stays selected if the load leaves the value
  // unchanged.
  int32_t sizeIndex = 0;
  prefLoadUInt32(SizeKey(), &sizeIndex);
  if (sizePopUp) sizePopUp->selectItemAtIndex(sizeIndex);

  int32_t privacyIndex = 0;
  prefLoadUInt32(PrivacyKey(), &privacyIndex);
  if (privacyPopUp) privacyPopUp->selectItemAtIndex(privacyIndex);

  // The album field shows the first album of the selection, or stays empty when there is none.
  findAlbumName();
  if (tavloAlbumName) tavloAlbumName->setStringValue(TextOf(mAlbumName));
}

// ---- Panel --------------------------------------------------------------------------------------

void TavloUploaderController::findAlbumName() {
  // Cleared first so that a selection in no album leaves no album set.
  mAlbumName.reset();
  if (!mExportMgr) return;
  const int32_t count = mExportMgr->imageCount();
  // Example: photo 0 is in no album and photo 1 is in albums {7, 3}; the name of album 7 is used
  // and the loop ends.
  for (int32_t i = 0; i < count; ++i) {
    const std::optional<std::vector<int32_t>> albums = mExportMgr->albumsOfImageAtIndex(i);
    if (!albums || albums->empty()) continue;
    mAlbumName.reset(NewString(mExportMgr->albumNameAtIndex(albums->front())));
    return;
  }
}

bool TavloUploaderController::getNameAndPassword() {
  mAccountName.reset(CopyFieldText(tavloName));
  mAccountPwd.reset(CopyFieldText(tavloPassword));

  // Example: name "x" with an empty password gives false.
  const bool complete = VSTStringGetLength(mAccountPwd) > 0 && VSTStringGetLength(mAccountName) > 0;
  if (!complete) {
    if (tavloName) {
      // The name field gets the focus even when only the password is missing.
      if (platform::Window* window = tavloName->window()) window->makeFirstResponder(tavloName);
    }
    platform::Beep();
  }
  if (IsOn(useKeychainCheckbox)) {
    prefStoreString(AccountNameKey(), mAccountName);
    // The password goes to the password store under the service name and the account name.
    securityStorePassword(PasswordService(), mAccountName, mAccountPwd);
  }
  return complete;
}

void TavloUploaderController::getPrivacyStatus() {
  const int32_t index = SelectedIndex(privacyPopUp);
  mPrivacy = kDefaultPrivacy;
  // Example: index 1 gives 500; -1 from an unconnected menu gives 1000.
  if (index >= 0 && size_t(index) < kPrivacyByIndex.size()) mPrivacy = kPrivacyByIndex[index];
  prefStoreUInt32(PrivacyKey(), index);
}

void TavloUploaderController::tavloButton(platform::Object* /*sender*/) {
  // The result of openURL is ignored, so a page that fails to open shows no error.
  platform::Workspaces().openURL(kTavloHomePage);
}

void TavloUploaderController::vistrelButton(platform::Object* /*sender*/) {
  platform::Workspaces().openURL(kVistrelHomePage);
}

void TavloUploaderController::tavloFotobuchButton(platform::Object* /*sender*/) {
  const OwnedString address(iuGetIndCFString(999, 1));
  // No page opens when the lookup yields null; otherwise openURL still checks the address form.
  if (address) platform::Workspaces().openURL(VSTStringCopyUTF8String(address));
}
