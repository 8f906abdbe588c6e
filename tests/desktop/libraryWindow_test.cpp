// The library window: an import of a folder of 200 photos on a worker thread while the main loop
// keeps ticking, the grid filled with thumbnails made in the background and kept in the library
// folder, the albums of the sidebar, the details of the selected photo, and screenshots of the
// window and the export dialog in English and German.
#include "desktop/libraryWindow.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vips/vips8>

#include "desktop/exportDialog.h"
#include "desktop/screenshot.h"
#include "desktop/thumbnailLoader.h"
#include "tests/desktop/desktopTesting.h"

using desktop_testing::DesktopTest;
using desktop_testing::LabelTexts;
using desktop_testing::RunFor;
using desktop_testing::RunUntil;
using desktop_testing::TickMonitor;

namespace {

class LibraryWindowTest : public DesktopTest {
 protected:
  static int AlbumRows(desktop::LibraryWindow& window) {
    int rows = 0;
    while (window.albumList().get_row_at_index(rows)) ++rows;
    return rows;
  }
  static bool ThumbnailsDone(desktop::LibraryWindow& window) {
    return window.thumbnails().pending() == 0 &&
           window.ThumbnailsShown() == window.ShownPhotos().size();
  }
};

TEST_F(LibraryWindowTest, ImportOf200PhotosRunsBesideAResponsiveWindowAndFillsTheGrid) {
  const std::string folder = dir_.Join("import");
  for (int i = 0; i < 200; ++i) {
    const std::string sub = folder + (i < 120 ? "/Beach" : "/Hills");
    std::filesystem::create_directories(sub);
    // Distinct sizes give distinct files (the import leaves out content it holds already).
    ASSERT_TRUE(
        tavlo::testing::MakeTestJpeg(sub + "/p" + std::to_string(i) + ".jpg", 200 + i, 150));
  }
  desktop::LibraryWindow window(*library_);
  window.present();
  ASSERT_TRUE(RunUntil([&] { return window.get_width() > 0; }));
  EXPECT_EQ(window.statusLabel().get_text(),
            "No photos here yet. Import a folder of photos to begin.");

  // A second connection holds the library's write lock at first, so that the import waits at its
  // first photo (the library waits up to 5 s for a lock) and its progress is seen however fast the
  // rest goes.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(library_->databasePath().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  TickMonitor ticks;
  ASSERT_TRUE(window.StartImport(folder));
  EXPECT_FALSE(window.StartImport(folder)) << "a second import started during the first";
  const bool sawProgress = RunUntil(
      [&] { return window.statusLabel().get_text().find("Importing 1 of 200") == 0; }, 3);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_TRUE(RunUntil([&] { return !window.importing(); }, 120));
  ASSERT_TRUE(RunUntil([&] { return ThumbnailsDone(window); }, 120));
  RecordProperty("longest_main_loop_gap_ms", int(ticks.longestGapSeconds() * 1000));
  EXPECT_LT(ticks.longestGapSeconds(), 1.0) << "the interface thread was held during the import";
  EXPECT_TRUE(sawProgress);

  EXPECT_EQ(window.lastImport().imported, 200);
  EXPECT_EQ(window.statusLabel().get_text(),
            "Imported 200 photo(s); 0 already in the library; 0 unreadable.");
  EXPECT_EQ(window.ShownPhotos().size(), 200u);
  EXPECT_EQ(AlbumRows(window), 3);  // All Photos, Beach, Hills
  // Every thumbnail is kept in the library folder, shrunk to at most 160 pixels.
  for (int64_t key : {window.ShownPhotos().front(), window.ShownPhotos().back()}) {
    vips::VImage thumbnail = vips::VImage::new_from_file(
        desktop::ThumbnailLoader::CachePath(library_->folder(), key).c_str());
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 160);
  }

  // The sidebar shows one album's photos; with none selected, an export takes all of them.
  window.albumList().select_row(*window.albumList().get_row_at_index(2));
  EXPECT_EQ(window.ShownPhotos().size(), 80u);
  EXPECT_EQ(window.ExportSelection(), window.ShownPhotos());
}

TEST_F(LibraryWindowTest, DetailsShowTheSelectedPhotoAndWhereItsPositionComesFrom) {
  const int64_t placed = AddPhoto("Harbour", "Evening\r\rhttp://example.test/photos/7",
                                  {"sea", "Hafen"}, std::pair{-33.8568, 151.2153});
  const int64_t unplaced = AddPhoto("Kitchen <b>", "", {});
  desktop::LibraryWindow window(*library_);
  window.present();
  EXPECT_EQ(window.detailsTitle().get_text(), "Select a photo to see its details.");

  window.SelectPhotos({placed});
  EXPECT_EQ(window.detailsTitle().get_text(), "Harbour");
  EXPECT_EQ(window.detailsKeywords().get_text(), "sea, Hafen");
  EXPECT_EQ(window.detailsPosition().get_text(), "-33.856800, 151.215300\n(kept in the library)");
  EXPECT_EQ(window.detailsComment().get_text(), "Evening\n\nhttp://example.test/photos/7");
  const std::string markup = window.detailsComment().get_label();
  EXPECT_NE(markup.find("<a href=\"http://example.test/photos/7\">"), std::string::npos) << markup;
  // A link in the comment opens through the platform's workspace.
  gboolean handled = FALSE;
  g_signal_emit_by_name(window.detailsComment().gobj(), "activate-link",
                        "http://example.test/photos/7", &handled);
  EXPECT_TRUE(handled);
  ASSERT_EQ(workspace_.urls().size(), 1u);
  EXPECT_EQ(workspace_.urls()[0], "http://example.test/photos/7");

  window.SelectPhotos({unplaced});
  EXPECT_EQ(window.detailsTitle().get_text(), "Kitchen <b>");  // text, not markup
  EXPECT_EQ(window.detailsPosition().get_text(), "none");
  EXPECT_EQ(window.ExportSelection(), (std::vector<int64_t>{unplaced}));
}

TEST_F(LibraryWindowTest, ThumbnailOfAFileThatIsNoImageIsRefusedAndNothingIsKept) {
  const std::string bad = dir_.Join("not-an-image.jpg");
  ASSERT_TRUE(tavlo::testing::WriteFile(bad, "this is text"));
  const std::string cache = desktop::ThumbnailLoader::CachePath(dir_.Join("lib"), 1);
  std::string error;
  EXPECT_FALSE(desktop::ThumbnailLoader::MakeThumbnail(bad, cache, 160, &error));
  EXPECT_NE(error.find("cannot make a thumbnail"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(cache));
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(cache).parent_path()));

  // A small photo is not enlarged, and a kept thumbnail is used again while it is newer.
  const std::string small = dir_.Join("small.jpg");
  ASSERT_TRUE(tavlo::testing::MakeTestJpeg(small, 80, 60));
  ASSERT_TRUE(desktop::ThumbnailLoader::MakeThumbnail(small, cache, 160, &error)) << error;
  EXPECT_EQ(vips::VImage::new_from_file(cache.c_str()).width(), 80);
  const auto made = std::filesystem::last_write_time(cache);
  ASSERT_TRUE(desktop::ThumbnailLoader::MakeThumbnail(small, cache, 160, &error)) << error;
  EXPECT_EQ(std::filesystem::last_write_time(cache), made);
}

// Screenshots of the window and the export dialog, in each language, to the build folder.
class ScreenshotTest : public DesktopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScreenshotTest, WindowAndExportDialogAreTranslated) {
  const std::string language = GetParam();
  Language(language == "de" ? "de_DE.UTF-8" : "en_US.UTF-8");
  const int64_t a = AddPhoto("Harbour Bridge", "Evening light", {"sea", "bridge"},
                             std::pair{-33.8523, 151.2108}, 640, 480);
  const int64_t b = AddPhoto("Opera", "", {"music"}, std::pair{-33.8568, 151.2153}, 480, 640);
  AddPhoto("Café Centraal", "", {}, std::nullopt, 640, 400);
  AddToAlbum("Sydney", a);
  AddToAlbum("Sydney", b);
  desktop::LibraryWindow window(*library_);
  window.present();
  window.SelectPhotos({a});
  ASSERT_TRUE(RunUntil([&] { return window.get_width() > 0 && window.ThumbnailsShown() == 3; }));
  RunFor(0.3);
  EXPECT_EQ(window.get_title(), language == "de" ? "Tavlo Fotos" : "Tavlo Photos");
  const std::vector<std::string> windowTexts = LabelTexts(&window);
  const std::string import = language == "de" ? "Ordner importieren…" : "Import Folder…";
  EXPECT_NE(std::find(windowTexts.begin(), windowTexts.end(), import), windowTexts.end());
  const std::string windowShot = ScreenshotPath("main-window-" + language + ".png");
  ASSERT_TRUE(desktop::SaveWidgetPng(window, windowShot));

  desktop::ExportDialog* dialog = window.OpenExportDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(RunUntil([&] { return dialog->get_width() > 0; }));
  RunFor(0.3);
  const std::vector<std::string> texts = LabelTexts(dialog);
  for (const char* text :
       language == "de" ? std::vector<const char*>{"Konto:", "Sichtbarkeit:", "Tavlo-Startseite",
                                                   "Alben", "Exportieren", "Abbrechen"}
                        : std::vector<const char*>{"Account:", "Privacy:", "Tavlo Home Page",
                                                   "Albums", "Export", "Cancel"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  for (const std::string& text : texts) EXPECT_EQ(text.find("STR#"), std::string::npos) << text;
  const std::string dialogShot = ScreenshotPath("export-dialog-" + language + ".png");
  ASSERT_TRUE(desktop::SaveWidgetPng(*dialog, dialogShot));

  // Each picture is a PNG of the whole window, as an independent reader sees it.
  for (auto [path, widget] :
       {std::pair<std::string, Gtk::Widget*>{windowShot, &window}, {dialogShot, dialog}}) {
    vips::VImage png = vips::VImage::new_from_file(path.c_str());
    EXPECT_EQ(png.width(), widget->get_width());
    EXPECT_EQ(png.height(), widget->get_height());
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, ::testing::Values("en", "de"));

}  // namespace
