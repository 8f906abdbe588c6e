// The export dialog hosting the real plug-in panel as GTK widgets, driven in process as a user
// drives it: choices typed and picked in the GTK widgets, Return pressed through the dialog's key
// controller, the run polled on the main loop, checked at a real tavlo-localservice and in the
// library.
#include "desktop/exportDialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/libraryWindow.h"
#include "desktop/panelPeers.h"
#include "desktop/screenshot.h"
#include "host/uploadRecords.h"
#include "tests/desktop/desktopTesting.h"

using desktop_testing::Click;
using desktop_testing::DesktopTest;
using desktop_testing::FindButton;
using desktop_testing::LabelTexts;
using desktop_testing::PressKey;
using desktop_testing::RunFor;
using desktop_testing::RunUntil;
using desktop_testing::TickMonitor;

namespace {

class ExportDialogTest : public DesktopTest {
 protected:
  template <class T>
  T* Peer(desktop::ExportDialog& dialog, const std::string& id) {
    return dynamic_cast<T*>(dialog.panel()->PeerWithIdentifier(id));
  }

  void Type(desktop::ExportDialog& dialog, const std::string& id, const std::string& text) {
    auto* editable = Peer<Gtk::Editable>(dialog, id);
    ASSERT_NE(editable, nullptr) << id;
    editable->set_text(text);
  }

  // Chooses "Load Album List" in the album pop-up and waits until the load has run.
  void LoadAlbumList(desktop::ExportDialog& dialog, Gtk::MenuButton* albums) {
    Gtk::Button* load = FindButton(albums, "Load Album List");
    ASSERT_NE(load, nullptr);
    Click(load);
    // The load runs just after the click, under the busy cursor, which goes when it has ended.
    EXPECT_EQ(dialog.get_cursor() ? dialog.get_cursor()->get_name() : "", "wait");
    ASSERT_TRUE(RunUntil([&] { return !dialog.get_cursor(); }, 30));
  }
};

TEST_F(ExportDialogTest, ExportFromTheWindowUploadsTheSelectionAndWritesAddressesBack) {
  StartService({"Alps"});
  const int64_t a =
      AddPhoto("Forum & Café", "Ruins", {"old", "Stein"}, std::pair{41.8925, 12.4853});
  const int64_t b = AddPhoto("Tiber", "", {}, std::pair{41.89, 12.47});
  const int64_t c = AddPhoto("Left alone", "", {});
  AddToAlbum("Rome", a);
  AddToAlbum("Rome", b);

  desktop::LibraryWindow window(*library_);
  window.present();
  window.SelectPhotos({a, b});
  ASSERT_EQ(window.SelectedPhotos(), (std::vector<int64_t>{a, b}));
  TickMonitor ticks;
  desktop::ExportDialog* dialog = window.OpenExportDialog();
  ASSERT_NE(dialog, nullptr) << window.statusLabel().get_text();
  ASSERT_TRUE(RunUntil([&] { return dialog->get_visible() && dialog->get_width() > 0; }));

  // The album field starts with the first album of the selection, as the plug-in finds it.
  auto* albumField = Peer<Gtk::Entry>(*dialog, "albumNameField");
  ASSERT_NE(albumField, nullptr);
  EXPECT_EQ(albumField->get_text(), "Rome");

  Type(*dialog, "nameField", "ann");
  Type(*dialog, "passwordField", "s3cret");
  auto* size = Peer<Gtk::DropDown>(*dialog, "sizePopUp");
  auto* privacy = Peer<Gtk::DropDown>(*dialog, "privacyPopUp");
  ASSERT_TRUE(size && privacy);
  size->set_selected(3);     // 800 pixels
  privacy->set_selected(2);  // Family
  EXPECT_EQ(dialog->session()->SizeMenu()->indexOfSelectedItem(), 3);
  EXPECT_EQ(dialog->session()->PrivacyMenu()->indexOfSelectedItem(), 2);

  // An album from the service, chosen in the album pop-up, into an album the export creates.
  auto* albums = Peer<Gtk::MenuButton>(*dialog, "albumToolMenu");
  ASSERT_NE(albums, nullptr);
  LoadAlbumList(*dialog, albums);
  Gtk::Button* alps = FindButton(albums, "Alps");
  ASSERT_NE(alps, nullptr);
  Click(alps);
  ASSERT_TRUE(RunUntil([&] { return albumField->get_text() == "Alps"; }));
  Peer<Gtk::CheckButton>(*dialog, "createAlbumCheckbox")->set_active(true);
  EXPECT_EQ(dialog->session()->CreateAlbumCheckbox()->state(), platform::Button::kOnState);

  ASSERT_TRUE(PressKey(*dialog, GDK_KEY_Return));
  ASSERT_NE(dialog->run(), nullptr) << "Return did not start the export";
  ASSERT_TRUE(RunUntil([&] { return dialog->run()->finished(); }, 60));
  EXPECT_EQ(dialog->run()->uploadedCount(), 2);
  RecordProperty("longest_main_loop_gap_ms", int(ticks.longestGapSeconds() * 1000));
  EXPECT_LT(ticks.longestGapSeconds(), 1.0) << "the interface thread was held during the export";

  const auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].caption, "Forum & Café");
  EXPECT_EQ(uploads[0].description, "Ruins");
  EXPECT_EQ(uploads[0].tags, "old Stein");
  EXPECT_NEAR(uploads[0].latitude, 41.8925, 1e-4);
  EXPECT_EQ(uploads[1].caption, "Tiber");
  for (const auto& upload : uploads) {
    EXPECT_EQ(upload.account, "ann");
    EXPECT_EQ(upload.privacy, 800);
    EXPECT_EQ(upload.album, "Alps");
  }
  // Each address is appended to its photo's comment; the photo not selected is untouched.
  const std::vector<std::string> lines = dialog->OutcomeLines();
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string address = "http://" + host_ + "/photos/" + std::to_string(uploads[i].id);
    const auto photo = library_->Photo(i == 0 ? a : b);
    EXPECT_NE(photo->comment.find("\r\r" + address), std::string::npos) << photo->comment;
    EXPECT_NE(lines[i].find("uploaded: " + address), std::string::npos) << lines[i];
  }
  EXPECT_EQ(library_->Photo(a)->comment.substr(0, 5), "Ruins");
  // The uploads are recorded in the library, so tavlo-export knows them as uploaded.
  std::string error;
  auto records = host::UploadRecords::Open(library_->databasePath(), &error);
  ASSERT_TRUE(records) << error;
  auto record = records->Latest(a, host_, "ann");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->address, "http://" + host_ + "/photos/" + std::to_string(uploads[0].id));
  const tavlo::testing::ProgramResult md5 =
      tavlo::testing::RunProgram({"md5sum", library_->Photo(a)->imagePath});
  EXPECT_EQ(record->fileChecksum, md5.out.substr(0, 32));
  EXPECT_EQ(library_->Photo(c)->comment, "");
  // The final page was opened by the plug-in, and the choices were remembered.
  ASSERT_FALSE(workspace_.urls().empty());
  EXPECT_EQ(workspace_.urls().back(), "https://www.tavlo.com/my/photos/");
  EXPECT_EQ(dialog->cancelButton().get_label(), "Close");
  RunFor(0.2);
  EXPECT_TRUE(desktop::SaveWidgetPng(*dialog, ScreenshotPath("export-outcome-en.png")));

  // The details pane shows the written-back address as a link.
  window.SelectPhotos({a});
  RunFor(0.05);
  const std::string markup = window.detailsComment().get_label();
  EXPECT_NE(markup.find("<a href=\"http://" + host_ + "/photos/"), std::string::npos) << markup;
}

TEST_F(ExportDialogTest, MissingPasswordBeepsAndPutsTheFocusInTheNameFieldWithoutExporting) {
  StartService();
  const int64_t a = AddPhoto("One", "", {});
  desktop::ExportDialog dialog(*library_, {a});
  std::string error;
  ASSERT_TRUE(dialog.Open(&error)) << error;
  dialog.present();
  ASSERT_TRUE(RunUntil([&] { return dialog.get_width() > 0; }));
  Type(dialog, "nameField", "ann");
  Peer<Gtk::PasswordEntry>(dialog, "passwordField")->grab_focus();
  const int64_t beeps = beeper_.beepCount();

  ASSERT_TRUE(PressKey(dialog, GDK_KEY_KP_Enter));  // the keypad's Enter presses Export too
  RunFor(0.05);
  EXPECT_EQ(dialog.run(), nullptr);
  EXPECT_EQ(beeper_.beepCount(), beeps + 1);
  Gtk::Widget* name = dialog.panel()->PeerWithIdentifier("nameField");
  Gtk::Widget* focus = dialog.get_focus();
  EXPECT_TRUE(focus && (focus == name || focus->is_ancestor(*name)))
      << "the focus is not in the name field";
  // A letter is no key equivalent: it goes on to the field.
  EXPECT_FALSE(PressKey(dialog, GDK_KEY_a));
  // The Export button does what Return does.
  Click(&dialog.exportButton());
  EXPECT_EQ(beeper_.beepCount(), beeps + 2);
  EXPECT_TRUE(Uploads().empty());
}

TEST_F(ExportDialogTest, AlbumChooserListsServiceAlbumsThenTheLibrarysUnderAHeader) {
  StartService({"Alps", "Beach"});
  const int64_t a = AddPhoto("One", "", {});
  AddToAlbum("Garden", a);
  desktop::ExportDialog dialog(*library_, {a});
  std::string error;
  ASSERT_TRUE(dialog.Open(&error)) << error;
  dialog.present();
  Type(dialog, "nameField", "ann");
  Type(dialog, "passwordField", "s3cret");
  auto* albums = Peer<Gtk::MenuButton>(dialog, "albumToolMenu");
  ASSERT_NE(albums, nullptr);
  EXPECT_EQ(albums->get_label(), "Albums");

  for (int load = 0; load < 2; ++load) {  // loading twice gives the same menu, not a doubled one
    LoadAlbumList(dialog, albums);
    EXPECT_EQ(LabelTexts(albums->get_popover()),
              (std::vector<std::string>{"Load Album List", "Alps", "Beach", "iPhoto", "Garden"}));
  }
  // The header is no button and can't be chosen; a library album can.
  EXPECT_EQ(FindButton(albums, "iPhoto"), nullptr);
  Click(FindButton(albums, "Garden"));
  ASSERT_TRUE(
      RunUntil([&] { return Peer<Gtk::Entry>(dialog, "albumNameField")->get_text() == "Garden"; }));
  EXPECT_FALSE(Peer<Gtk::CheckButton>(dialog, "createAlbumCheckbox")->get_active());
}

TEST_F(ExportDialogTest, CancelDuringASlowUploadStopsAfterTheCurrentPhoto) {
  StartService({}, {"--fault", "slow", "--fault-endpoints", "upload", "--fault-delay-ms", "1500"});
  std::vector<int64_t> keys;
  for (int i = 0; i < 4; ++i) keys.push_back(AddPhoto("Photo " + std::to_string(i + 1), "", {}));
  desktop::ExportDialog dialog(*library_, keys);
  std::string error;
  ASSERT_TRUE(dialog.Open(&error)) << error;
  dialog.present();
  Type(dialog, "nameField", "ann");
  Type(dialog, "passwordField", "s3cret");
  Click(&dialog.exportButton());
  ASSERT_NE(dialog.run(), nullptr);
  ASSERT_TRUE(
      RunUntil([&] { return dialog.progressLabel().get_text() == "Upload Image 1 of 4"; }, 30))
      << dialog.progressLabel().get_text();
  TickMonitor ticks;
  Click(&dialog.cancelButton());
  EXPECT_EQ(dialog.progressLabel().get_text(), "Cancelling after the current photo…");
  // Closing the window while the run goes on cancels it too and keeps the dialog.
  dialog.close();
  EXPECT_TRUE(dialog.get_visible());
  ASSERT_TRUE(RunUntil([&] { return dialog.run()->finished(); }, 60));
  EXPECT_LT(ticks.longestGapSeconds(), 1.0);

  EXPECT_TRUE(dialog.run()->cancelled());
  const int uploaded = dialog.run()->uploadedCount();
  EXPECT_GE(uploaded, 1);
  EXPECT_LT(uploaded, 4);
  EXPECT_EQ(Uploads().size(), size_t(uploaded));
  const std::vector<std::string> lines = dialog.OutcomeLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "Photo 4: not uploaded: the run was cancelled before its turn");
  EXPECT_NE(std::string(dialog.progressLabel().get_text()).find("cancelled"), std::string::npos);
  // The photos rendered ahead of the cancel are gone with their folder.
  const std::string aheadPrefix = "TavloRenderAhead-" + std::to_string(getpid()) + ".";
  for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
    EXPECT_NE(entry.path().filename().string().rfind(aheadPrefix, 0), 0u) << entry.path();
}

TEST_F(ExportDialogTest, PhotoWhoseFileIsGoneIsLeftOutAndTheRestGoUp) {
  StartService();
  const int64_t gone = AddPhoto("Gone", "", {});
  const int64_t kept = AddPhoto("Kept", "", {});
  std::filesystem::remove(library_->Photo(gone)->imagePath);
  desktop::ExportDialog dialog(*library_, {gone, kept});
  std::string error;
  ASSERT_TRUE(dialog.Open(&error)) << error;
  Type(dialog, "nameField", "ann");
  Type(dialog, "passwordField", "s3cret");
  Click(&dialog.exportButton());
  ASSERT_NE(dialog.run(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return dialog.run()->finished(); }, 60));
  const std::vector<std::string> lines = dialog.OutcomeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Gone: left out: its file ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("is missing"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("Kept: uploaded: http://", 0), 0u) << lines[1];
  EXPECT_EQ(dialog.progressLabel().get_text(), "1 of 2 photo(s) uploaded.");
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0].caption, "Kept");

  // Nothing left to export: the dialog says so instead of opening.
  std::filesystem::remove(library_->Photo(kept)->imagePath);
  desktop::ExportDialog empty(*library_, {gone, kept});
  EXPECT_FALSE(empty.Open(&error));
  EXPECT_EQ(error, "There are no photos to export.");
}

}  // namespace
