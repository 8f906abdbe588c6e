#include "host/exportSession.h"

#include <unistd.h>

#include <filesystem>

#include "platform/text/bundle.h"
#include "plugin/interfaceLoader.h"

namespace host {
namespace {

constexpr char kPluginBundleIdentifier[] = "com.vistrel.TavloUploader";
constexpr char kPanelName[] = "TavloUploaderPanel";

std::string UTF8(const std::u16string& text) {
  std::string out;
  platform::unicode::EncodeUTF8(text, &out);
  return out;
}

template <class T>
T* FindView(platform::Window* window, const std::string& id) {
  if (!window || !window->contentView()) return nullptr;
  return dynamic_cast<T*>(window->contentView()->findViewWithIdentifier(id));
}

}  // namespace

std::string PluginBundlePath() {
  if (const char* path = getenv("TAVLO_PLUGIN_BUNDLE"); path && *path) return path;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path installed = exe.parent_path().parent_path() / "share/tavlo-uploader/resources";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return TAVLO_RESOURCES_DIR;
}

ExportSession::ExportSession(PhotoLibrary& library, std::vector<int64_t> selection)
    : library_(library), scripting_(library) {
  ExportDialogHooks hooks;
  hooks.startExport = [this] { started_ = true; };
  hooks.clickExport = [this] { PressExport(); };
  manager_ = std::make_unique<LibraryExportManager>(library_, std::move(selection), std::move(hooks));
  registration_ = std::make_unique<platform::ScopedScriptableApplication>(
      LibraryScripting::kApplicationName, &scripting_);
}

ExportSession::~ExportSession() {
  window_.reset();  // the views go before the controller they target
  controller_.reset();
}

bool ExportSession::OpenPanel(std::string* error) {
  auto* locator = dynamic_cast<platform::FolderBundleLocator*>(&platform::Bundles());
  const std::string bundlePath = PluginBundlePath();
  if (locator && !locator->loadBundleAtPath(bundlePath)) {
    *error = "the plug-in's bundle is missing or broken at " + bundlePath;
    return false;
  }
  controller_ = std::make_unique<TavloUploaderController>(manager_.get());
  InterfaceObjects objects;
  if (LoadBundleInterface(kPluginBundleIdentifier, kPanelName, controller_.get(), &objects, error) != 0)
    return false;
  if (objects.topLevelObjects.empty()) {
    *error = "the plug-in's panel is empty";
    return false;
  }
  window_ = std::make_unique<platform::Window>();
  window_->setContentView(std::move(objects.topLevelObjects[0]));
  return true;
}

void ExportSession::ApplyChoices(const PanelChoices& choices) {
  TavloUploaderController& c = *controller_;
  if (choices.account && c.tavloName) c.tavloName->setStringValue(ToUTF16(*choices.account));
  if (choices.password && c.tavloPassword) c.tavloPassword->setStringValue(ToUTF16(*choices.password));
  if (choices.rememberInKeychain && c.useKeychainCheckbox)
    c.useKeychainCheckbox->setState(*choices.rememberInKeychain ? platform::Button::kOnState
                                                                 : platform::Button::kOffState);
  if (choices.sizeIndex && c.sizePopUp) c.sizePopUp->selectItemAtIndex(*choices.sizeIndex);
  if (choices.privacyIndex && c.privacyPopUp) c.privacyPopUp->selectItemAtIndex(*choices.privacyIndex);
  if (choices.albumName && c.tavloAlbumName) c.tavloAlbumName->setStringValue(ToUTF16(*choices.albumName));
  if (choices.uploadIntoAlbum && c.createAlbumCheckbox)
    c.createAlbumCheckbox->setState(*choices.uploadIntoAlbum ? platform::Button::kOnState
                                                             : platform::Button::kOffState);
}

std::string ExportSession::AccountShown() const {
  return controller_ && controller_->tavloName ? UTF8(controller_->tavloName->stringValue()) : "";
}

bool ExportSession::PasswordShown() const {
  return controller_ && controller_->tavloPassword && !controller_->tavloPassword->stringValue().empty();
}

bool ExportSession::PressExport() {
  started_ = false;
  controller_->startExport("");
  return started_;
}

void ExportSession::RunExport(const std::function<void(const RunProgress&)>& onProgress,
                              const std::function<bool()>& cancelRequested, int pollMillis) {
  PollExportRun(*controller_, onProgress, cancelRequested, pollMillis);
}

std::vector<std::string> ExportSession::LoadAlbumMenu() {
  std::vector<std::string> lines;
  controller_->loadAlbumList(nullptr);
  platform::PopUpButton* menuButton = controller_->albumToolMenu;
  if (!menuButton || !menuButton->menu()) return lines;
  platform::Menu* menu = menuButton->menu();
  // A pull-down menu shows its first item as the button's title, not in the list.
  for (int32_t i = menuButton->pullsDown() ? 1 : 0; i < menu->numberOfItems(); ++i) {
    platform::MenuItem* item = menu->itemAtIndex(i);
    if (item->isSeparatorItem()) lines.push_back("--------");
    else if (!item->isEnabled()) lines.push_back("[" + UTF8(item->title()) + "]");
    else lines.push_back(UTF8(item->title()));
  }
  return lines;
}

}  // namespace host
