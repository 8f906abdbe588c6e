// One export dialog of the host: the plug-in created through its entry point with the host's export manager over
// a selection of the library, its panel loaded from the plug-in's bundle (which fills it from the
// stored settings), choices made in the panel, the Export button pressed, and the run performed on an
// export thread while the interface thread polls its progress and may cancel. The library answers
// the plug-in's scripts as "iPhoto" while the session lives.
// Threads: everything but the run itself is called on one (the interface) thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/exportPolling.h"
#include "host/libraryExportManager.h"
#include "host/libraryScripting.h"
#include "host/photoLibrary.h"
#include "platform/ui/widgets.h"
#include "plugin/ExportPluginProtocol.h"

namespace host {

// The folder of the plug-in's bundle (its panel definition and string tables): $TAVLO_PLUGIN_BUNDLE,
// else the installed copy beside the program (../share/tavlo-uploader/resources), else the source
// tree's resources/.
std::string PluginBundlePath();

// What the user sets in the panel; unset choices keep what the panel showed after loading.
struct PanelChoices {
  std::optional<std::string> account;
  std::optional<std::string> password;
  std::optional<bool> rememberInKeychain;
  std::optional<int> sizeIndex;     // item of the size menu: 0 own size, 1 1600, 2 1200, 3 800, 4 640
  std::optional<int> privacyIndex;  // item of the privacy menu: 0, 500, 800, 1000
  std::optional<std::string> albumName;
  std::optional<bool> uploadIntoAlbum;
};

class ExportSession {
 public:
  // The library must outlive the session. The selection is a list of photo keys.
  ExportSession(PhotoLibrary& library, std::vector<int64_t> selection);
  ~ExportSession();
  ExportSession(const ExportSession&) = delete;
  ExportSession& operator=(const ExportSession&) = delete;

  // Creates the plug-in and loads its panel (which fills it from the stored settings). False with
  // *error when the plug-in's bundle or panel can't be loaded.
  bool OpenPanel(std::string* error);
  void ApplyChoices(const PanelChoices& choices);
  // The panel's current account name and whether a password is filled in.
  std::string AccountShown() const;
  bool PasswordShown() const;

  // Presses Export. True when the plug-in let the host start (account fields complete).
  bool PressExport();
  // Whether the last press of Export (by PressExport, or by the plug-in's clickExport when the panel
  // handled Return or Enter) let the host start.
  bool exportStarted() const { return started_; }
  // Performs the run on an export thread; `onProgress` is called on this thread whenever the message
  // or item changes (polled every `pollMillis`), and the run is cancelled once `cancelRequested`
  // returns true. Returns when the run has ended.
  void RunExport(const std::function<void(const RunProgress&)>& onProgress,
                 const std::function<bool()>& cancelRequested, int pollMillis = 50);

  // Runs the album chooser and returns the menu as the panel shows it, one line per item.
  std::vector<std::string> LoadAlbumMenu();

  LibraryExportManager& manager() { return *manager_; }
  // The plug-in as the host drives it, through its protocol (progress, cancel); valid after OpenPanel.
  ExportPluginProtocol& plugin();
  // The window holding the loaded panel (its content view is the plug-in's settings box); null before
  // OpenPanel succeeded. Owned by the session; a window face binds its own widgets to it.
  platform::Window* panelWindow() const { return window_.get(); }
  // The panel's menus, check boxes and album field, found by their identifiers; null when the panel
  // has no such control.
  platform::PopUpButton* SizeMenu() const;
  platform::PopUpButton* PrivacyMenu() const;
  platform::Button* KeychainCheckbox() const;
  platform::Button* CreateAlbumCheckbox() const;
  platform::TextField* AlbumNameField() const;

 private:
  PhotoLibrary& library_;
  std::unique_ptr<LibraryExportManager> manager_;
  std::unique_ptr<ExportPluginProtocol> plugin_;
  std::unique_ptr<platform::Window> window_;
  LibraryScripting scripting_;
  std::unique_ptr<platform::ScopedScriptableApplication> registration_;
  bool started_ = false;
};

}  // namespace host
