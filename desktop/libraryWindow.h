// The window host's main window over one photo library: the albums in a sidebar ("All Photos"
// first), the photos of the chosen album as a grid of thumbnails (made in the background by a
// ThumbnailLoader) with multiple selection, and the selected photo's title, comment (web addresses
// in it shown as links, opened through the platform workspace), keywords and position with where it
// comes from (the photo's file, else the library). The header bar has "Import Folder…" (the import
// runs on a worker thread with its progress shown at the bottom of the window) and "Export…" (the
// export dialog over the selected photos, or all shown ones when none is selected).
// The interface thread never imports, renders or uploads: those run on worker threads.
// Ownership: the library must outlive the window. Threads: interface thread.
#pragma once

#include <gtkmm.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/exportDialog.h"
#include "desktop/thumbnailLoader.h"
#include "host/libraryImporter.h"
#include "host/photoLibrary.h"

namespace desktop {

class LibraryWindow : public Gtk::Window {
 public:
  explicit LibraryWindow(host::PhotoLibrary& library);
  ~LibraryWindow() override;

  // Reads the albums and photos again, keeping the album shown when it is still there.
  void Reload();
  // Shows the photos of an album (none: all photos).
  void ShowAlbum(std::optional<int64_t> albumKey);
  // Selects exactly these photos of the grid (others shown stay unselected).
  void SelectPhotos(const std::vector<int64_t>& keys);
  std::vector<int64_t> SelectedPhotos() const;
  // The photos an export takes: the selected ones, else every photo shown.
  std::vector<int64_t> ExportSelection() const;
  // Opens the export dialog over ExportSelection(); null (after telling the user) when it can't.
  ExportDialog* OpenExportDialog();
  ExportDialog* exportDialog() { return exportDialog_.get(); }
  // Imports the folder on a worker thread; false when an import is going on already.
  bool StartImport(const std::string& folder);
  bool importing() const { return importThread_.joinable(); }
  const host::ImportResult& lastImport() const { return lastImport_; }

  // For tests and screenshots.
  std::vector<int64_t> ShownPhotos() const { return shownKeys_; }
  size_t ThumbnailsShown() const;
  ThumbnailLoader& thumbnails() { return *thumbnails_; }
  Gtk::ListBox& albumList() { return albumList_; }
  Gtk::Label& detailsTitle() { return titleValue_; }
  Gtk::Label& detailsComment() { return commentValue_; }
  Gtk::Label& detailsKeywords() { return keywordsValue_; }
  Gtk::Label& detailsPosition() { return positionValue_; }
  Gtk::Label& statusLabel() { return statusLabel_; }

 private:
  void FillAlbums();
  void ShowDetails();
  bool PollImport();
  void ChooseImportFolder();

  host::PhotoLibrary& library_;
  std::vector<host::LibraryAlbum> albums_;
  std::optional<int64_t> shownAlbum_;
  std::vector<int64_t> shownKeys_;  // in grid order
  std::map<int64_t, Gtk::Picture*> pictures_;
  std::map<int64_t, Glib::RefPtr<Gdk::Texture>> textures_;
  std::unique_ptr<ThumbnailLoader> thumbnails_;
  std::unique_ptr<ExportDialog> exportDialog_;
  Glib::RefPtr<Gtk::FileChooserNative> folderChooser_;

  // The import on its worker thread and what it reports.
  std::thread importThread_;
  std::atomic<bool> importDone_{false};
  std::atomic<int> importTotal_{0};
  std::atomic<int> importSeen_{0};
  std::mutex importMutex_;
  std::string importFile_;
  host::ImportResult lastImport_;

  Gtk::HeaderBar header_;
  Gtk::Button importButton_;
  Gtk::Button exportButton_;
  Gtk::Box layout_{Gtk::Orientation::VERTICAL, 0};
  Gtk::Paned outer_{Gtk::Orientation::HORIZONTAL};
  Gtk::Paned inner_{Gtk::Orientation::HORIZONTAL};
  Gtk::ScrolledWindow albumScroll_;
  Gtk::ListBox albumList_;
  Gtk::ScrolledWindow gridScroll_;
  Gtk::FlowBox grid_;
  Gtk::Grid details_;
  Gtk::Label titleValue_, commentValue_, keywordsValue_, positionValue_;
  Gtk::Box statusBar_{Gtk::Orientation::HORIZONTAL, 12};
  Gtk::Label statusLabel_;
  Gtk::ProgressBar importProgress_;
  bool filling_ = false;  // set while the sidebar is rebuilt, so its selection signal is ignored
};

}  // namespace desktop
