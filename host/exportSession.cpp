/*
 * Drives one export dialog. The constructor builds the export manager with hooks back into the
 * session and registers the library's scripting under the application name. OpenPanel loads the
 * plug-in's bundle, creates the plug-in over that manager, and hosts the panel's first top-level
 * view in a window. The remaining methods read or set the panel's controls by identifier, or drive
 * the plug-in. Every control lookup goes through FindView on window_, so before OpenPanel succeeds
 * the setters do nothing and the getters return null, empty or false.
 */
#include "host/exportSession.h"

#include <unistd.h>

#include <filesystem>

#include "platform/text/bundle.h"
#include "platform/text/uniString.h"
#include "platform/ui/interfaceLoader.h"
#include "plugin/pluginEntry.h"

namespace host {
namespace {

// Converts through the platform's UTF-8 encoder into a fresh string; every title and field value
// handed back to callers passes through here.
std::string UTF8(const std::u16string& text) {
  std::string out;
  platform::unicode::EncodeUTF8(text, &out);
  return out;
}

// Identifiers of the panel's controls in the plug-in's interface definition.
constexpr char kNameField[] = "nameField";
constexpr char kPasswordField[] = "passwordField";
constexpr char kKeychainCheckbox[] = "keychainCheckbox";
constexpr char kSizePopUp[] = "sizePopUp";
constexpr char kPrivacyPopUp[] = "privacyPopUp";
constexpr char kAlbumNameField[] = "albumNameField";
constexpr char kCreateAlbumCheckbox[] = "createAlbumCheckbox";
constexpr char kAlbumToolMenu[] = "albumToolMenu";
// The album menu's item that (re)loads the list.
constexpr char kLoadAlbumListAction[] = "loadAlbumList:";

// The panel's control with that identifier, when it is there and of that kind.
template <class T>
T* FindView(platform::Window* window, const std::string& id) {
  // A null window or content view (panel not opened) yields null, and so does a control that
  // exists under the identifier but is of another class, because dynamic_cast fails.
  if (!window || !window->contentView()) return nullptr;
  return dynamic_cast<T*>(window->contentView()->findViewWithIdentifier(id));
}

// Each of these three setters skips an unset choice, so the panel keeps the value it loaded from
// stored settings, and quietly skips a control the panel lacks.
void SetText(platform::Window* window, const char* id, const std::optional<std::string>& text) {
  if (!text) return;
  if (auto* field = FindView<platform::TextField>(window, id)) field->setStringValue(ToUTF16(*text));
}

void SetCheck(platform::Window* window, const char* id, const std::optional<bool>& on) {
  if (!on) return;
  if (auto* box = FindView<platform::Button>(window, id))
    box->setState(*on ? platform::Button::kOnState : platform::Button::kOffState);
}

void Select(platform::Window* window, const char* id, const std::optional<int>& index) {
  if (!index) return;
  // The index goes to the pop-up exactly as given.
  if (auto* popUp = FindView<platform::PopUpButton>(window, id)) popUp->selectItemAtIndex(*index);
}

}  // namespace

std::string PluginBundlePath() {
  // Precedence is a non-empty environment value, then the installed layout, then the build's
  // resource folder; an empty variable counts as unset.
  if (const char* path = getenv("TAVLO_PLUGIN_BUNDLE"); path && *path) return path;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two levels up from the executable: /opt/x/bin/tool gives
    // /opt/x/share/tavlo-uploader/resources.
    std::filesystem::path installed = exe.parent_path().parent_path() / "share/tavlo-uploader/resources";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  // Reached when /proc/self/exe can't be read or the installed folder is not a directory.
  return TAVLO_RESOURCES_DIR;
}

ExportSession::ExportSession(PhotoLibrary& library, std::vector<int64_t> selection)
    : library_(library), scripting_(library) {
  ExportDialogHooks hooks;
  // This is the only place started_ becomes true, and PressExport reads it back after the
  // plug-in's startExport. clickExport sends the panel's own Return or Enter through the same
  // PressExport path.
  hooks.startExport = [this] { started_ = true; };
  hooks.clickExport = [this] { PressExport(); };
  manager_ = std::make_unique<LibraryExportManager>(library_, std::move(selection), std::move(hooks));
  // The registration lasts as long as this member, so scripting_ answers scripts only while the
  // session lives; both are destroyed after the destructor body, after the window and the plug-in.
  registration_ = std::make_unique<platform::ScopedScriptableApplication>(
      LibraryScripting::kApplicationName, &scripting_);
}

ExportSession::~ExportSession() {
  window_.reset();  // the views go before the plug-in they target
  plugin_.reset();
}

bool ExportSession::OpenPanel(std::string* error) {
  // When the bundle registry is not folder-based, no path is loaded and no error is raised.
  auto* locator = dynamic_cast<platform::FolderBundleLocator*>(&platform::Bundles());
  const std::string bundlePath = PluginBundlePath();
  if (locator && !locator->loadBundleAtPath(bundlePath)) {
    *error = "the plug-in's bundle is missing or broken at " + bundlePath;
    return false;
  }
  // The plug-in is kept even if loading its interface fails below, so plugin() and PressExport can
  // still reach it.
  ExportPluginInstance instance = CreateExportPlugin(manager_.get());
  plugin_ = std::move(instance.plugin);
  InterfaceObjects objects;
  if (LoadBundleInterface(instance.bundleIdentifier, instance.panelName, instance.panelOwner,
                          &objects, error) != 0)
    return false;
  if (objects.topLevelObjects.empty()) {
    *error = "the plug-in's panel is empty";
    return false;
  }
  window_ = std::make_unique<platform::Window>();
  // Only the first top-level object becomes the content view; any others are dropped along with
  // objects.
  window_->setContentView(std::move(objects.topLevelObjects[0]));
  return true;
}

void ExportSession::ApplyChoices(const PanelChoices& choices) {
  // Before OpenPanel succeeds the window is null, and every setter below then does nothing.
  platform::Window* window = window_.get();
  SetText(window, kNameField, choices.account);
  SetText(window, kPasswordField, choices.password);
  SetCheck(window, kKeychainCheckbox, choices.rememberInKeychain);
  Select(window, kSizePopUp, choices.sizeIndex);
  Select(window, kPrivacyPopUp, choices.privacyIndex);
  SetText(window, kAlbumNameField, choices.albumName);
  SetCheck(window, kCreateAlbumCheckbox, choices.uploadIntoAlbum);
}

std::string ExportSession::AccountShown() const {
  const auto* field = FindView<platform::TextField>(window_.get(), kNameField);
  return field ? UTF8(field->stringValue()) : "";
}

bool ExportSession::PasswordShown() const {
  const auto* field = FindView<platform::TextField>(window_.get(), kPasswordField);
  // Reports only whether the field is non-empty; the password text itself is not returned.
  return field && !field->stringValue().empty();
}

bool ExportSession::PressExport() {
  // Reset first so that a refused press reports false rather than an earlier acceptance. If the
  // plug-in does not call the startExport hook during this call, the result is false.
  started_ = false;
  // plugin_ must already exist, that is, OpenPanel must have reached plug-in creation.
  plugin_->startExport("");
  return started_;
}

void ExportSession::RunExport(const std::function<void(const RunProgress&)>& onProgress,
                              const std::function<bool()>& cancelRequested, int pollMillis) {
  // Blocks the calling thread until the run ends, polling every pollMillis.
  PollExportRun(*plugin_, onProgress, cancelRequested, pollMillis);
  // However the run ended (done, cancelled, a failed render), nothing rendered ahead is wanted now.
  manager_->DiscardRenderedAhead();
}

std::vector<std::string> ExportSession::LoadAlbumMenu() {
  std::vector<std::string> lines;
  platform::PopUpButton* menuButton = FindView<platform::PopUpButton>(window_.get(), kAlbumToolMenu);
  if (!menuButton || !menuButton->menu()) return lines;
  platform::Menu* menu = menuButton->menu();
  // Choose the menu's "load" item, as the user does: its action goes to its target, the plug-in.
  for (int32_t i = 0; i < menu->numberOfItems(); ++i) {
    platform::MenuItem* item = menu->itemAtIndex(i);
    // The item is matched by its action name and a non-null target, and only the first such item
    // fires. If there is none, the menu is listed as it already stands.
    if (item->action() == kLoadAlbumListAction && item->target()) {
      item->target()->performAction(item->action(), item);
      break;
    }
  }
  // A pull-down menu shows its first item as the button's title, not in the list.
  for (int32_t i = menuButton->pullsDown() ? 1 : 0; i < menu->numberOfItems(); ++i) {
    platform::MenuItem* item = menu->itemAtIndex(i);
    if (item->isSeparatorItem()) lines.push_back("--------");
    else if (!item->isEnabled()) lines.push_back("[" + UTF8(item->title()) + "]");
    else lines.push_back(UTF8(item->title()));
  }
  return lines;
}

// Dereferences plugin_ directly, so callers need OpenPanel to have created the plug-in.
ExportPluginProtocol& ExportSession::plugin() { return *plugin_; }

// Each of these accessors looks the control up afresh; the pointer stays owned by the window.
platform::PopUpButton* ExportSession::SizeMenu() const {
  return FindView<platform::PopUpButton>(window_.get(), kSizePopUp);
}

platform::PopUpButton* ExportSession::PrivacyMenu() const {
  return FindView<platform::PopUpButton>(window_.get(), kPrivacyPopUp);
}

platform::Button* ExportSession::KeychainCheckbox() const {
  return FindView<platform::Button>(window_.get(), kKeychainCheckbox);
}

platform::Button* ExportSession::CreateAlbumCheckbox() const {
  return FindView<platform::Button>(window_.get(), kCreateAlbumCheckbox);
}

platform::TextField* ExportSession::AlbumNameField() const {
  return FindView<platform::TextField>(window_.get(), kAlbumNameField);
}

}  // namespace host
