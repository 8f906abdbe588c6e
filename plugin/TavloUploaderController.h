// TavloUploaderController: the object the host creates for the Tavlo Uploader plug-in. It answers
// the host's plug-in protocol, owns the settings panel's logic (filling it from the stored
// settings, checking and storing the user's entries when the export starts, turning the menu
// choices into a size limit and a privacy level), runs the export and the album chooser, and opens
// the link buttons' web pages.
//
// Lifetime: the host constructs it with its export manager (not owned; must outlive the
// controller), then loads the interface definition with the controller as owner (see
// platform/ui/interfaceLoader.h), which connects the outlets and actions and calls awakeFromNib. The
// outlets are borrowed from the view tree that the loader returned to the host; the host destroys
// that tree before the controller.
// Threads: every operation runs on the host's interface thread, except performExport (the host's
// export thread). They share only mProgress, guarded by mProgressLock, and mCancelExport, which is
// atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/mappedFile.h"
#include "platform/ui/widgets.h"
#include "plugin/ExportPluginProtocol.h"
#include "platform/ui/interfaceOwner.h"
#include "service/tavloServiceClient.h"
#include "support/ownedString.h"
#include "support/stringEngine.h"

class TavloUploaderPluginBox;
class iPhotoDBAccess;

// Keys and keychain service under which the panel's settings are stored.
inline constexpr char16_t kAccountNamePrefsKey[] = u"TavloUploaderAccountNamePrefsKey";
inline constexpr char16_t kSizePrefsKey[] = u"TavloPrivacySizeKey";
inline constexpr char16_t kPrivacyPrefsKey[] = u"TavloPrivacyPrefsKey";
inline constexpr char16_t kPasswordService[] = u"Vistrel tavlo Password";

class TavloUploaderController : public ExportPluginProtocol, public InterfaceOwner {
 public:
  // initWithExportImageObj: keeps the export manager (not owned) and creates the progress lock.
  explicit TavloUploaderController(ExportImageProtocol* exportMgr);
  // Releases the progress lock and message and the held strings (members, in reverse order).
  ~TavloUploaderController() override;
  TavloUploaderController(const TavloUploaderController&) = delete;
  TavloUploaderController& operator=(const TavloUploaderController&) = delete;

  // ---- ExportPluginProtocol ----
  std::u16string name() override;  // "Tavlo Uploader"
  void cancelExport() override;    // sets mCancelExport; takes no lock
  void unlockProgress() override;
  void lockProgress() override;
  ExportProgressRecord* progress() override;  // &mProgress
  // The export run (host's export thread): creates the album when one is set, then renders, locates
  // and uploads the selected photos one by one and writes each photo's address into its comment;
  // ends after the last photo, a failed render or a cancel, then opens the final web page.
  void performExport(const std::string& path) override;
  void startExport(const std::string& path) override;
  void clickExport() override;
  bool validateUserCreatedPath(const std::string& path) override;  // false
  bool handlesMovieFiles() override;                               // false
  bool treatSingleSelectionDifferently() override;                 // false
  std::string defaultDirectory() override;                         // "/tmp"
  std::string defaultFileName() override;                          // "tescht-tmp"
  std::string getDestinationPath() override;                       // ""
  bool wantsDestinationPrompt() override;                          // false
  std::string requiredFileType() override;                         // "jpg"
  void viewWillBeDeactivated() override;                           // nothing
  void viewWillBeActivated() override;                             // nothing
  platform::View* firstView() override;                            // mFirstView
  platform::View* settingsView() override;                         // mSettingsBox

  // ---- Interface definition owner ----
  bool setOutlet(std::string_view name, platform::Object* object) override;
  // Installs the plug-in's string table, translates the panel, then fills it from the stored
  // settings and the host's album information.
  void awakeFromNib() override;
  bool respondsToAction(std::string_view selector) const override;
  bool performAction(std::string_view selector, platform::Object* sender) override;

  // ---- Panel ----
  // Sets mAlbumName to the first album of the first photo (in the host's order) that is in an
  // album.
  void findAlbumName();
  // Takes account name and password from the panel; true when both are non-empty. On false the name
  // field gets the focus and the system beeps. With the keychain box on, both are stored either
  // way.
  bool getNameAndPassword();
  // Sets mPrivacy from the privacy menu and stores the menu's index.
  void getPrivacyStatus();
  // Link buttons: open the service's home page, the maker's site, the service's photo-book page.
  void tavloButton(platform::Object* sender);
  void vistrelButton(platform::Object* sender);
  void tavloFotobuchButton(platform::Object* sender);

  // ---- Album chooser ----
  // Rebuilds albumToolMenu after its three fixed items: the account's albums on the service, then
  // (when the library has any) an "iPhoto" header and the library's albums.
  void loadAlbumList(platform::Object* sender);
  // Puts the chosen menu item's title into the album field.
  void albumHit(platform::Object* sender);

  // ---- Service operations (defined in plugin/TavloUploaderControllerService.cpp) ----
  // Thin forwards to TavloServiceClient and the answer readers (service/), which state the contracts.
  // Each builds its client from mAccountName, mAccountPwd, mPrivacy and mAlbumName as they are at the
  // call; the calls block the calling thread. Absent answers count as empty ones.
  VSTString getTavloAPISignatureSync();                // new string, owned by the caller
  VSTString getTavloAuthToken(VSTString signature);    // new string, owned by the caller
  TavloAnswer POSTFileDataSync(VSTString address, std::span<const uint8_t> fileData,
                               VSTString fileName);
  TavloAnswer uploadPhotoToTavloSync(std::span<const uint8_t> photo, VSTString name,
                                     VSTString description, VSTString keywords, float lattitude,
                                     float longitude);
  int32_t createAlbumInTavloSync(VSTString albumName);
  std::unique_ptr<VSTStringList> getAlbumNamesInTavloSync();  // null: no list
  VSTString makeStringFromArray(const std::vector<VSTString>& strings, VSTString divider);
  int32_t processTavloResult(const TavloAnswer& answer);
  VSTString getTavloResultURL(const TavloAnswer& answer);     // null: no address
  std::unique_ptr<VSTStringList> getAlbumListFromResult(const TavloAnswer& answer);

  // ---- Scripting bridge (defined in plugin/TavloUploaderControllerScripting.cpp) ----
  // getImageIDFromPath: the host's id of the photo whose image file is at imagePath (borrowed), as a
  // new string owned by the caller; null when the script fails or the host has no such photo.
  VSTString getImageIDFromPath(VSTString imagePath);
  // addCommentToiPhotoItem:photoID: appends two carriage returns and text to the comment of the photo
  // with photoID (both borrowed). Nothing happens for a null id or text; failures are not reported.
  void addCommentToiPhotoItem(VSTString text, VSTString photoID);

 private:
  // Tests reach the fields through this peer (tests/plugin/pluginTestSupport.h).
  friend struct TavloUploaderControllerPeer;

  // A service client for the account as the fields hold it now (plugin/TavloUploaderControllerService.cpp).
  TavloServiceClient client() const;

  // ---- Fields ----
  ExportImageProtocol* mExportMgr = nullptr;        // the host's export manager; not owned
  TavloUploaderPluginBox* mSettingsBox = nullptr;   // outlet: the settings panel
  platform::Control* mFirstView = nullptr;          // outlet: the control that gets focus first
  platform::TextField* tavloName = nullptr;         // outlet: account name
  platform::TextField* tavloPassword = nullptr;     // outlet: account password
  platform::Button* useKeychainCheckbox = nullptr;  // outlet: store name and password when starting
  platform::PopUpButton* sizePopUp = nullptr;       // outlet: size limit menu
  platform::PopUpButton* privacyPopUp = nullptr;    // outlet: privacy menu
  platform::TextField* tavloAlbumName = nullptr;    // outlet: album to upload into
  platform::Button* createAlbumCheckbox = nullptr;  // outlet: upload into the album when on
  platform::PopUpButton* albumToolMenu = nullptr;   // outlet: album chooser
  OwnedString mAccountName;  // account name last taken from the panel or preferences
  OwnedString mAccountPwd;   // password, likewise
  int32_t mSize = 0;         // size limit in pixels; 0 means no limit
  int32_t mPrivacy = 0;      // privacy level sent with each photo: 0, 500, 800 or 1000
  OwnedString mAlbumName;    // album to upload into; null for none
  ExportProgressRecord mProgress;    // shared with the host during the export run
  std::mutex mProgressLock;          // guards mProgress
  std::atomic<bool> mCancelExport{false};  // set when the host cancels

  // The export run's steps (plugin/TavloUploaderControllerExport.cpp), one photo's handles each.
  struct RunPhoto;
  // Shows "Creating Album..." and creates mAlbumName on the service; drops it unless the answer is
  // 0 or 213.
  void createRunAlbum();
  void showPhotoProgress(int32_t index, int32_t photoCount);
  // The host's texts of the photo, its id and source path, the joined keywords. False when the host
  // gives no image path (the photo is then skipped).
  bool readPhotoTexts(int32_t index, RunPhoto* photo);
  // Position from the source file's GPS data, else from the library (database null: not open).
  // False when the photo has none (either coordinate exactly 0.0).
  bool locatePhoto(RunPhoto* photo, iPhotoDBAccess* database);
  // Has the host render the photo into its temporary file, then reads the file back (mapped, not
  // copied) and removes it. False when the host could not render (the run ends); *bytes stays null
  // when the file could not be read.
  bool renderAndReadBack(const RunPhoto& photo, ImageExportOptions* options,
                         std::unique_ptr<platform::MappedFile>* bytes);
  // Uploads the photo; on success appends its address to the photo's comment in the host.
  void uploadAndWriteBack(const RunPhoto& photo, std::span<const uint8_t> bytes);
  // Marks the progress record stopped and opens the final web page.
  void finishRun(int32_t withoutPosition);
};
