/*
 * Shows the library as an album sidebar, a photo grid and a details pane, and runs imports and
 * exports from its header. Reload re-reads the albums, FillAlbums rebuilds the sidebar, ShowAlbum
 * rebuilds the grid and requests thumbnails, and ShowDetails describes the first selected photo.
 * The filling_ flag keeps the sidebar's selection signal from re-entering this chain. Thumbnails
 * arrive through the loader's callback into a texture cache keyed by photo, which is kept across
 * grid rebuilds. An import runs on its own thread, shares its progress under importMutex_, and is
 * polled by a timer that reloads the window when it ends.
 */
#include "desktop/libraryWindow.h"

#include <cstdio>
#include <filesystem>

#include "desktop/desktopTexts.h"
#include "platform/ui/workspace.h"

namespace desktop {
namespace {

constexpr int kThumbnailSize = 160;
constexpr int kThumbnailThreads = 2;
constexpr unsigned kImportPollMillis = 100;

// The comment as markup: its text escaped, line breaks (the host keeps carriage returns) as new
// lines, and every web address a link.
Glib::ustring CommentMarkup(const std::string& comment) {
  // Carriage returns become new lines before scanning, so "a\rb" shows on two lines.
  std::string text;
  for (char c : comment) text += c == '\r' ? '\n' : c;
  Glib::ustring markup;
  size_t at = 0;
  while (at < text.size()) {
    size_t http = text.find("http://", at), https = text.find("https://", at);
    // npos is the largest size_t, so the minimum picks whichever scheme appears first, and is npos
    // only when neither does.
    size_t start = std::min(http, https);
    if (start == std::string::npos) break;
    size_t end = start;
    while (end < text.size() && !isspace(static_cast<unsigned char>(text[end])) &&
           text[end] != '"' && text[end] != '<' && text[end] != '>')
      ++end;
    // The text between links and the address itself are escaped separately, so markup in the
    // comment shows as plain text.
    markup += Glib::Markup::escape_text(text.substr(at, start - at));
    const Glib::ustring url = Glib::Markup::escape_text(text.substr(start, end - start));
    markup += "<a href=\"" + url + "\">" + url + "</a>";
    at = end;
  }
  markup += Glib::Markup::escape_text(text.substr(at));
  return markup;
}

std::string Position(double latitude, double longitude) {
  char text[64];
  // Uses six decimals: 48.1 and 11.5 give "48.100000, 11.500000".
  snprintf(text, sizeof text, "%.6f, %.6f", latitude, longitude);
  return text;
}

int CountPhotoFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  int count = 0;
  std::error_code ec;
  // Unreadable folders are skipped; any other error ends the count early with what was found so
  // far.
  for (auto it = fs::recursive_directory_iterator(
           folder, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
    // Only .jpg and .jpeg files, in any case, are counted; the total only scales the import
    // progress bar.
    if (ext == ".jpg" || ext == ".jpeg") ++count;
  }
  return count;
}

Gtk::Label* Caption(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0.0f);
  label->set_yalign(0.0f);
  label->add_css_class("dim-label");
  return label;
}

void ValueLabel(Gtk::Label& label) {
  label.set_xalign(0.0f);
  label.set_yalign(0.0f);
  label.set_wrap(true);
  label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label.set_selectable(true);
  label.set_max_width_chars(32);
}

}  // namespace

LibraryWindow::LibraryWindow(host::PhotoLibrary& library) : library_(library) {
  set_title(Text("window.title"));
  set_default_size(1100, 700);

  importButton_.set_label(Text("button.import"));
  exportButton_.set_label(Text("button.export"));
  exportButton_.add_css_class("suggested-action");
  header_.pack_start(importButton_);
  header_.pack_end(exportButton_);
  set_titlebar(header_);
  importButton_.signal_clicked().connect(sigc::mem_fun(*this, &LibraryWindow::ChooseImportFolder));
  exportButton_.signal_clicked().connect([this] { OpenExportDialog(); });

  albumList_.set_selection_mode(Gtk::SelectionMode::SINGLE);
  albumList_.add_css_class("navigation-sidebar");
  albumScroll_.set_child(albumList_);
  albumScroll_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  albumScroll_.set_size_request(200, -1);
  // Row 0 is all photos and row i is albums_[i-1]; any index outside that range also means all
  // photos.
  albumList_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
    if (filling_ || !row) return;
    const int index = row->get_index();
    const std::optional<int64_t> album =
        index <= 0 || size_t(index) > albums_.size()
            ? std::nullopt
            : std::optional<int64_t>(albums_[size_t(index - 1)].key);
    // GTK selects the focused row again when the focus moves into the list: nothing changes then.
    if (album != shownAlbum_) ShowAlbum(album);
  });

  grid_.set_selection_mode(Gtk::SelectionMode::MULTIPLE);
  grid_.set_homogeneous(true);
  grid_.set_valign(Gtk::Align::START);
  grid_.set_max_children_per_line(30);
  grid_.set_column_spacing(6);
  grid_.set_row_spacing(6);
  grid_.set_margin(8);
  grid_.signal_selected_children_changed().connect(
      sigc::mem_fun(*this, &LibraryWindow::ShowDetails));
  gridScroll_.set_child(grid_);
  gridScroll_.set_hexpand(true);
  gridScroll_.set_vexpand(true);

  details_.set_margin(12);
  details_.set_row_spacing(6);
  details_.set_column_spacing(12);
  details_.set_size_request(300, -1);
  int row = 0;
  for (auto [key, label] : {std::pair{"details.title", &titleValue_},
                            {"details.comment", &commentValue_},
                            {"details.keywords", &keywordsValue_},
                            {"details.position", &positionValue_}}) {
    details_.attach(*Caption(Text(key)), 0, row);
    ValueLabel(*label);
    details_.attach(*label, 1, row);
    ++row;
  }
  // Addresses in the comment open through the platform's workspace, as the plug-in's pages do.
  commentValue_.signal_activate_link().connect(
      [](const Glib::ustring& uri) {
        platform::Workspaces().openURL(uri);
        return true;
      },
      false);

  inner_.set_start_child(gridScroll_);
  inner_.set_end_child(details_);
  inner_.set_resize_end_child(false);
  inner_.set_shrink_end_child(false);
  outer_.set_start_child(albumScroll_);
  outer_.set_end_child(inner_);
  outer_.set_resize_start_child(false);
  outer_.set_shrink_start_child(false);
  outer_.set_vexpand(true);

  statusLabel_.set_xalign(0.0f);
  statusLabel_.set_hexpand(true);
  statusLabel_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  importProgress_.set_visible(false);
  importProgress_.set_valign(Gtk::Align::CENTER);
  importProgress_.set_size_request(240, -1);
  statusBar_.set_margin(6);
  statusBar_.append(statusLabel_);
  statusBar_.append(importProgress_);
  layout_.append(outer_);
  layout_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  layout_.append(statusBar_);
  set_child(layout_);

  thumbnails_ = std::make_unique<ThumbnailLoader>(
      library_.folder(), kThumbnailSize, kThumbnailThreads,
      [this](int64_t key, const Glib::RefPtr<Gdk::Texture>& texture) {
        // A null texture leaves the cell as it is. A texture for a photo not in the grid is still
        // cached for later rebuilds.
        if (!texture) return;
        textures_[key] = texture;
        if (auto found = pictures_.find(key); found != pictures_.end())
          found->second->set_paintable(texture);
      });
  Reload();
}

LibraryWindow::~LibraryWindow() {
  // The export dialog goes first, which stops a run still going. thumbnails_ is released here,
  // while the maps its callback writes still exist.
  exportDialog_.reset();
  if (importThread_.joinable()) importThread_.join();
  thumbnails_.reset();
}

void LibraryWindow::Reload() {
  albums_ = library_.Albums();
  // An album that no longer exists falls back to all photos.
  if (shownAlbum_) {
    bool present = false;
    for (const host::LibraryAlbum& album : albums_) present = present || album.key == *shownAlbum_;
    if (!present) shownAlbum_.reset();
  }
  FillAlbums();
  ShowAlbum(shownAlbum_);
}

void LibraryWindow::FillAlbums() {
  // Set while rows are removed, appended and selected, so the row handler does not call ShowAlbum
  // in between.
  filling_ = true;
  while (Gtk::Widget* row = albumList_.get_row_at_index(0)) albumList_.remove(*row);
  auto addRow = [this](const std::string& name, size_t count, bool heading) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* label = Gtk::make_managed<Gtk::Label>(name);
    label->set_xalign(0.0f);
    label->set_hexpand(true);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    if (heading) label->add_css_class("heading");
    auto* number = Gtk::make_managed<Gtk::Label>(std::to_string(count));
    number->add_css_class("dim-label");
    box->append(*label);
    box->append(*number);
    box->set_margin(4);
    albumList_.append(*box);
  };
  addRow(Text("library.allPhotos"), library_.Photos().size(), true);
  for (const host::LibraryAlbum& album : albums_) addRow(album.name, album.photoKeys.size(), false);
  int selected = 0;
  // The row of the shown album is one past its index in albums_. It is 0 when showing all photos
  // or when the album is not found.
  for (size_t i = 0; shownAlbum_ && i < albums_.size(); ++i)
    if (albums_[i].key == *shownAlbum_) selected = int(i) + 1;
  albumList_.select_row(*albumList_.get_row_at_index(selected));
  filling_ = false;
}

void LibraryWindow::ShowAlbum(std::optional<int64_t> albumKey) {
  shownAlbum_ = albumKey;
  // The loader is told to forget before the old cells are removed. textures_ survives and fills
  // the new cells at once.
  thumbnails_->Forget();
  while (Gtk::Widget* child = grid_.get_child_at_index(0)) grid_.remove(*child);
  pictures_.clear();
  shownKeys_.clear();

  std::vector<host::LibraryPhoto> photos;
  if (!albumKey) {
    photos = library_.Photos();
  } else {
    for (const host::LibraryAlbum& album : albums_)
      if (album.key == *albumKey)
        for (int64_t key : album.photoKeys)
          if (auto photo = library_.Photo(key)) photos.push_back(std::move(*photo));
  }
  for (const host::LibraryPhoto& photo : photos) {
    auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* picture = Gtk::make_managed<Gtk::Picture>();
    picture->set_size_request(kThumbnailSize, kThumbnailSize);
    picture->set_can_shrink(true);
    picture->set_keep_aspect_ratio(true);
    if (auto texture = textures_.find(photo.key); texture != textures_.end()) {
      picture->set_paintable(texture->second);
    }
    // Asked for every time, so a thumbnail older than its photo's file is made again.
    thumbnails_->Request(photo.key, photo.imagePath);
    auto* title =
        Gtk::make_managed<Gtk::Label>(photo.title.empty() ? Text("outcome.untitled") : photo.title);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    title->set_max_width_chars(18);
    cell->append(*picture);
    cell->append(*title);
    grid_.append(*cell);
    pictures_[photo.key] = picture;
    shownKeys_.push_back(photo.key);
  }
  // During an import the status label belongs to PollImport.
  if (!importing())
    statusLabel_.set_text(photos.empty() ? Text("library.empty")
                                         : Text("library.count", {std::to_string(photos.size())}));
  ShowDetails();
}

void LibraryWindow::SelectPhotos(const std::vector<int64_t>& keys) {
  grid_.unselect_all();
  // Keys not shown in the grid are ignored; the grid order decides the selection, not the order of
  // keys.
  for (size_t i = 0; i < shownKeys_.size(); ++i)
    if (std::find(keys.begin(), keys.end(), shownKeys_[i]) != keys.end())
      grid_.select_child(*grid_.get_child_at_index(int(i)));
}

std::vector<int64_t> LibraryWindow::SelectedPhotos() const {
  std::vector<int64_t> keys;
  // In grid order, which is the library's order, whatever order they were clicked in.
  for (size_t i = 0; i < shownKeys_.size(); ++i) {
    const Gtk::FlowBoxChild* child = grid_.get_child_at_index(int(i));
    if (child && child->is_selected()) keys.push_back(shownKeys_[i]);
  }
  return keys;
}

std::vector<int64_t> LibraryWindow::ExportSelection() const {
  std::vector<int64_t> keys = SelectedPhotos();
  // Nothing selected means exporting every photo in the grid.
  return keys.empty() ? shownKeys_ : keys;
}

size_t LibraryWindow::ThumbnailsShown() const {
  size_t count = 0;
  // Counts the cells that already have a texture, whether from the cache or the loader.
  for (const auto& [key, picture] : pictures_) count += picture->get_paintable() ? 1 : 0;
  return count;
}

void LibraryWindow::ShowDetails() {
  const std::vector<int64_t> selected = SelectedPhotos();
  std::optional<host::LibraryPhoto> photo;
  // Only the first selected photo, in grid order, is described.
  if (!selected.empty()) photo = library_.Photo(selected.front());
  if (!photo) {
    // The title says nothing is selected only when nothing is. A selected key the library no
    // longer finds clears every field.
    titleValue_.set_text(selected.empty() ? Text("details.nothingSelected") : "");
    commentValue_.set_text("");
    keywordsValue_.set_text("");
    positionValue_.set_text("");
    return;
  }
  titleValue_.set_text(photo->title);
  commentValue_.set_markup(CommentMarkup(photo->comment));
  std::string keywords;
  for (const std::string& keyword : photo->keywords)
    keywords += (keywords.empty() ? "" : ", ") + keyword;
  keywordsValue_.set_text(keywords);
  // Where the export finds the position: the photo's own file first, else the library.
  host::PhotoMetadata metadata;
  std::string error;
  // A failed read, or a file without both coordinates, falls through to the library's position.
  if (host::ReadPhotoMetadata(photo->sourcePath, &metadata, &error) && metadata.latitude &&
      metadata.longitude) {
    positionValue_.set_text(Position(*metadata.latitude, *metadata.longitude) + "\n(" +
                            Text("details.fromFile") + ")");
  } else if (photo->latitude && photo->longitude) {
    positionValue_.set_text(Position(*photo->latitude, *photo->longitude) + "\n(" +
                            Text("details.fromLibrary") + ")");
  } else {
    positionValue_.set_text(Text("details.none"));
  }
}

ExportDialog* LibraryWindow::OpenExportDialog() {
  // A visible dialog is brought forward rather than replaced; a hidden one is destroyed before a
  // new one is built.
  if (exportDialog_ && exportDialog_->get_visible()) {
    exportDialog_->present();
    return exportDialog_.get();
  }
  exportDialog_.reset();
  auto dialog = std::make_unique<ExportDialog>(library_, ExportSelection());
  std::string error;
  if (!dialog->Open(&error)) {
    // On failure the dialog is discarded and its error goes to the status label.
    statusLabel_.set_text(error);
    return nullptr;
  }
  dialog->set_transient_for(*this);
  // A finished run changes comments in the library, so the details are refreshed.
  dialog->setFinishedHandler([this] { ShowDetails(); });
  exportDialog_ = std::move(dialog);
  exportDialog_->present();
  return exportDialog_.get();
}

void LibraryWindow::ChooseImportFolder() {
  // Kept in a member so the native chooser lives until its response; it is released inside the
  // response handler.
  folderChooser_ = Gtk::FileChooserNative::create(Text("import.chooseFolder"), *this,
                                                  Gtk::FileChooser::Action::SELECT_FOLDER);
  folderChooser_->signal_response().connect([this](int response) {
    if (response == Gtk::ResponseType::ACCEPT)
      if (auto file = folderChooser_->get_file()) StartImport(file->get_path());
    folderChooser_.reset();
  });
  folderChooser_->show();
}

bool LibraryWindow::StartImport(const std::string& folder) {
  // Only one import runs at a time.
  if (importing()) return false;
  importDone_ = false;
  importTotal_ = 0;
  importSeen_ = 0;
  importButton_.set_sensitive(false);
  importProgress_.set_visible(true);
  importProgress_.set_fraction(0.0);
  statusLabel_.set_text(Text("import.counting"));
  // folder is captured by value because the argument may be gone when the thread runs.
  importThread_ = std::thread([this, folder] {
    // Counting comes first; until the first file is seen, the poll only pulses the bar.
    importTotal_ = CountPhotoFiles(folder);
    host::ImportResult result =
        host::ImportFolder(library_, folder, [this](const std::string& path) {
          // The file name is written under importMutex_ because the poll reads it from the
          // interface thread.
          std::lock_guard<std::mutex> lock(importMutex_);
          importFile_ = std::filesystem::path(path).filename().string();
          ++importSeen_;
        });
    {
      std::lock_guard<std::mutex> lock(importMutex_);
      lastImport_ = std::move(result);
    }
    // Set after the result is stored, so the poll can read lastImport_ once it sees the flag.
    importDone_ = true;
  });
  Glib::signal_timeout().connect(sigc::mem_fun(*this, &LibraryWindow::PollImport),
                                 kImportPollMillis);
  return true;
}

bool LibraryWindow::PollImport() {
  if (!importDone_) {
    std::string file;
    {
      std::lock_guard<std::mutex> lock(importMutex_);
      file = importFile_;
    }
    // Both counts are read once so the label and the bar agree.
    const int total = importTotal_, seen = importSeen_;
    if (seen > 0) {
      // max keeps the shown total at least the count seen: 12 files seen of 10 counted reads as 12
      // of 12.
      statusLabel_.set_text(Text(
          "import.progress", {std::to_string(seen), std::to_string(std::max(seen, total)), file}));
      // Clamped to 1 for the same reason; with no files counted, the fraction stays 0.
      importProgress_.set_fraction(total > 0 ? std::min(1.0, double(seen) / total) : 0.0);
    } else {
      importProgress_.pulse();
    }
    return true;
  }
  // The thread has finished its work by now, so joining does not block the interface.
  importThread_.join();
  importProgress_.set_visible(false);
  importButton_.set_sensitive(true);
  // The done text is set after Reload, which may write the photo count to the status label.
  Reload();
  statusLabel_.set_text(Text("import.done", {std::to_string(lastImport_.imported),
                                             std::to_string(lastImport_.duplicates.size()),
                                             std::to_string(lastImport_.skipped.size())}));
  return false;
}

}  // namespace desktop
