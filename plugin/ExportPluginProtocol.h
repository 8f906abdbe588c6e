// The export plug-in host interface: the three protocols through which the host's export dialog and
// an export plug-in talk to each other, and the two records they share.
//
// - ExportImageProtocol: the host's export manager, called by the plug-in. The plug-in does not own
//   it.
// - ExportPluginProtocol: the plug-in's controller, created by the host with the export manager
//   (the constructor plays the part of `initWithExportImageObj:`) and called by the host.
// - ExportPluginBoxProtocol: the plug-in's settings box, to which the host passes key equivalents.
//
// Texts are UTF-16 (std::u16string); file-system paths are UTF-8 byte strings (std::string).
// Threads: every call is made on the host's interface thread, except
// ExportPluginProtocol::performExport, which the host makes on an export thread of its own. The two
// meet only in the progress record, which the host reads between lockProgress() and
// unlockProgress().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class View;
class KeyEvent;
}  // namespace platform

// Four-character code of the JPEG format in the export options record.
constexpr uint32_t kExportFormatJPEG = 0x4A504547;  // 'JPEG'

// Options passed to the host for each rendered photo: six 32-bit fields in this order.
struct ImageExportOptions {
  uint32_t format = kExportFormatJPEG;  // file format code
  uint32_t quality = 2;                 // quality code
  uint32_t rotation = 0;                // rotation
  uint32_t width = 0;                   // in pixels
  uint32_t height = 0;                  // in pixels
  uint32_t metadata = 3;                // metadata code
};

// Width and height of a photo in pixels, as the host keeps them.
struct ExportImageSize {
  float width = 0.0f;
  float height = 0.0f;
};

// The export run's progress as the host shows it. Written by the plug-in and read by the host, both
// only while the plug-in's progress lock is held.
struct ExportProgressRecord {
  uint32_t currentItem = 0;  // index (from 0) of the photo being worked on
  uint32_t totalItems = 0;   // never written by the plug-in
  std::optional<std::u16string>
      message;                         // text shown by the host; none when there is nothing to show
  bool indeterminateProgress = false;  // never written by the plug-in
  bool shouldCancel = false;           // never written by the plug-in
  bool shouldStop = false;             // true once the run has ended
};

// The host's export manager. A photo index runs from 0 to imageCount() - 1.
class ExportImageProtocol {
 public:
  virtual ~ExportImageProtocol() = default;

  // Number of selected photos.
  virtual int32_t imageCount() = 0;
  // Numbers of the albums the photo belongs to, in the host's order; may be empty or absent.
  virtual std::optional<std::vector<int32_t>> albumsOfImageAtIndex(int32_t index) = 0;
  // Name of the album with that number.
  virtual std::u16string albumNameAtIndex(int32_t albumNumber) = 0;
  virtual std::u16string imageTitleAtIndex(int32_t index) = 0;
  virtual std::u16string imageCommentsAtIndex(int32_t index) = 0;
  virtual std::vector<std::u16string> imageKeywordsAtIndex(int32_t index) = 0;
  // Path of the photo's image file, or absent.
  virtual std::optional<std::string> imagePathAtIndex(int32_t index) = 0;
  // Path of the photo's source (original) file.
  virtual std::string sourcePathAtIndex(int32_t index) = 0;
  virtual ExportImageSize imageSizeAtIndex(int32_t index) = 0;
  // Renders the photo into the file at `dest` with the given options; true on success.
  virtual bool exportImageAtIndex(int32_t index, const std::string& dest,
                                  const ImageExportOptions& options) = 0;
  // Begins the export; the host then calls the plug-in's performExport on its export thread.
  virtual void startExport() = 0;
  // Acts as the dialog's Export button.
  virtual void clickExport() = 0;
};

// The plug-in's side, implemented by the plug-in's controller.
class ExportPluginProtocol {
 public:
  virtual ~ExportPluginProtocol() = default;

  // The plug-in's name as the host lists it.
  virtual std::u16string name() = 0;

  // ---- Export run and progress ----
  // Asks a running export to stop before its next photo; takes no lock.
  virtual void cancelExport() = 0;
  virtual void unlockProgress() = 0;
  virtual void lockProgress() = 0;
  // The progress record itself (not a copy); read it only between lockProgress and unlockProgress.
  virtual ExportProgressRecord* progress() = 0;
  // Runs the export; called by the host on its export thread. The path is not used.
  virtual void performExport(const std::string& path) = 0;

  // ---- Dialog ----
  // Checks and stores the settings, then lets the host start (or not, when the account is
  // incomplete).
  virtual void startExport(const std::string& path) = 0;
  // Acts as the dialog's Export button (forwarded to the export manager).
  virtual void clickExport() = 0;
  virtual bool validateUserCreatedPath(const std::string& path) = 0;
  virtual bool handlesMovieFiles() = 0;
  virtual bool treatSingleSelectionDifferently() = 0;
  virtual std::string defaultDirectory() = 0;
  virtual std::string defaultFileName() = 0;
  virtual std::string getDestinationPath() = 0;
  virtual bool wantsDestinationPrompt() = 0;
  virtual std::string requiredFileType() = 0;
  virtual void viewWillBeDeactivated() = 0;
  virtual void viewWillBeActivated() = 0;
  // The control that gets keyboard focus first; not owned by the caller.
  virtual platform::View* firstView() = 0;
  // The settings panel the host shows in its dialog; not owned by the caller.
  virtual platform::View* settingsView() = 0;
};

// The plug-in's settings box: the host passes it the key equivalents typed in the dialog.
class ExportPluginBoxProtocol {
 public:
  virtual ~ExportPluginBoxProtocol() = default;
  // Whether the key was handled.
  virtual bool performKeyEquivalent(const platform::KeyEvent& event) = 0;
};
