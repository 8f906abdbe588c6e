// Shared set-up of the window host's tests: GTK started once in process (the tests skip when there
// is no display), a sandbox per test (its own preferences, password file and library record), a
// library of small generated photos, a real tavlo-localservice on 127.0.0.1, and helpers that run
// the main loop until a condition holds, find GTK widgets, and measure the longest gap between
// main-loop ticks.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devservice/serviceStore.h"
#include "host/libraryLocation.h"
#include "host/photoLibrary.h"
#include "platform/ui/beep.h"
#include "platform/ui/workspace.h"
#include "tests/testing/childProcess.h"
#include "tests/testing/localServiceProgram.h"
#include "tests/testing/recordingWorkspace.h"
#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

namespace desktop_testing {

// Starts GTK once; false when there is no display to start it on.
inline bool StartGtk() {
  static const bool started = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return started;
}

// Runs the main loop until `done` holds; false when `seconds` pass first.
inline bool RunUntil(const std::function<bool()>& done, double seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Runs the main loop for a while.
inline void RunFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  RunUntil([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
}

// The longest time between two ticks of a 10 ms main-loop timer while it lives: a long gap means
// the interface thread was busy (or blocked) that long.
class TickMonitor {
 public:
  TickMonitor() {
    last_ = std::chrono::steady_clock::now();
    connection_ = Glib::signal_timeout().connect(
        [this] {
          const auto now = std::chrono::steady_clock::now();
          longest_ = std::max(longest_, now - last_);
          last_ = now;
          return true;
        },
        10);
  }
  ~TickMonitor() { connection_.disconnect(); }
  double longestGapSeconds() const { return std::chrono::duration<double>(longest_).count(); }

 private:
  sigc::connection connection_;
  std::chrono::steady_clock::time_point last_;
  std::chrono::steady_clock::duration longest_{};
};

// Depth-first search of a widget tree (popovers included) for the first widget that `match`
// accepts.
inline Gtk::Widget* FindWidget(Gtk::Widget* root, const std::function<bool(Gtk::Widget*)>& match) {
  if (!root) return nullptr;
  if (match(root)) return root;
  if (auto* menuButton = dynamic_cast<Gtk::MenuButton*>(root))
    if (Gtk::Widget* found = FindWidget(menuButton->get_popover(), match)) return found;
  for (Gtk::Widget* child = root->get_first_child(); child; child = child->get_next_sibling())
    if (Gtk::Widget* found = FindWidget(child, match)) return found;
  return nullptr;
}

// The button with that label below root, or null.
inline Gtk::Button* FindButton(Gtk::Widget* root, const std::string& label) {
  return dynamic_cast<Gtk::Button*>(FindWidget(root, [&](Gtk::Widget* w) {
    auto* button = dynamic_cast<Gtk::Button*>(w);
    return button && button->get_label() == Glib::ustring(label);
  }));
}

// Clicks the button as a mouse click does (GTK's activate() clicks only after a short animation).
inline void Click(Gtk::Button* button) {
  ASSERT_NE(button, nullptr);
  g_signal_emit_by_name(button->gobj(), "clicked");
}

// Every label text below root, in tree order.
inline std::vector<std::string> LabelTexts(Gtk::Widget* root) {
  std::vector<std::string> texts;
  FindWidget(root, [&](Gtk::Widget* w) {
    if (auto* label = dynamic_cast<Gtk::Label*>(w)) texts.push_back(label->get_text());
    return false;
  });
  return texts;
}

// Sends a key press through the window's key controllers, as GTK does for a key typed in it.
inline bool PressKey(Gtk::Window& window, guint keyval) {
  auto controllers = window.observe_controllers();
  for (guint i = 0; i < controllers->get_n_items(); ++i) {
    GObject* object = static_cast<GObject*>(g_list_model_get_item(controllers->gobj(), i));
    gboolean handled = FALSE;
    if (GTK_IS_EVENT_CONTROLLER_KEY(object))
      g_signal_emit_by_name(object, "key-pressed", keyval, 0u, GdkModifierType(0), &handled);
    g_object_unref(object);
    if (handled) return true;
  }
  return false;
}

// A test with GTK, a sandbox of its own, a library and a local service.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StartGtk()) GTEST_SKIP() << "no display to start GTK on (run under xvfb-run)";
    for (int i = 0; i < 10; ++i)
      std::filesystem::remove("/tmp/TavloUploaderTemp" + std::to_string(i) + ".jpg");
    std::filesystem::create_directories(dir_.Join("Library"));
    envs_.push_back(
        std::make_unique<tavlo::testing::ScopedEnv>("TAVLO_LIBRARY_DIR", dir_.Join("Library")));
    envs_.push_back(
        std::make_unique<tavlo::testing::ScopedEnv>("XDG_CONFIG_HOME", dir_.Join("config")));
    envs_.push_back(std::make_unique<tavlo::testing::ScopedEnv>(
        "TAVLO_PASSWORD_STORE", "file:" + dir_.Join("passwords.plist")));
    Language("en_US.UTF-8");
    std::string error;
    library_ = host::PhotoLibrary::Open(dir_.Join("Photos Library"), true, &error);
    ASSERT_TRUE(library_) << error;
    ASSERT_TRUE(host::RecordCurrentLibrary(library_->folder(), &error)) << error;
  }

  void TearDown() override {
    RunFor(0.05);
    while (!envs_.empty())
      envs_.pop_back();  // newest first, so each variable gets its old value back
  }

  // The user's language for the plug-in's tables and the window's own.
  void Language(const std::string& locale) {
    envs_.push_back(std::make_unique<tavlo::testing::ScopedEnv>("LANGUAGE", std::nullopt));
    envs_.push_back(std::make_unique<tavlo::testing::ScopedEnv>("LC_ALL", locale));
  }

  // Adds a photo (a generated JPEG) with its texts and a position kept in the library; its key.
  int64_t AddPhoto(const std::string& title, const std::string& comment,
                   std::vector<std::string> keywords,
                   std::optional<std::pair<double, double>> position = std::nullopt,
                   int width = 320, int height = 240) {
    const std::string file = dir_.Join("photo-" + std::to_string(++photoCount_) + ".jpg");
    EXPECT_TRUE(tavlo::testing::MakeTestJpeg(file, width, height));
    host::NewPhoto photo;
    photo.file = file;
    photo.title = title;
    photo.comment = comment;
    photo.keywords = std::move(keywords);
    photo.width = width;
    photo.height = height;
    if (position) {
      photo.latitude = position->first;
      photo.longitude = position->second;
    }
    std::string error;
    const int64_t key = library_->AddPhoto(photo, &error);
    EXPECT_NE(key, 0) << error;
    return key;
  }

  void AddToAlbum(const std::string& album, int64_t key) {
    std::string error;
    const int64_t albumKey = library_->AddAlbum(album, &error);
    ASSERT_NE(albumKey, 0) << error;
    ASSERT_TRUE(library_->AddPhotoToAlbum(albumKey, key, &error)) << error;
  }

  // Starts tavlo-localservice with the account ann (password "s3cret"), her albums on the service,
  // and extra options; points the plug-in at it.
  void StartService(const std::vector<std::string>& serviceAlbums = {},
                    const std::vector<std::string>& extra = {}) {
    const std::string data = dir_.Join("service");
    {
      std::string error;
      auto store = devservice::ServiceStore::Open(data, &error);
      ASSERT_TRUE(store) << error;
      ASSERT_TRUE(store->SetAccount("ann", "s3cret"));
      for (const std::string& album : serviceAlbums) store->CreateAlbum("ann", album);
    }
    std::vector<std::string> args = {"--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    tavlo::testing::StartLocalService(data, args, {}, &service_, &host_);
    envs_.push_back(std::make_unique<tavlo::testing::ScopedEnv>("TAVLO_API_HOST", host_));
  }

  std::vector<devservice::PhotoRecord> Uploads() {
    return tavlo::testing::ServiceUploads(dir_.Join("service"));
  }

  // Where the tests leave their screenshots.
  static std::string ScreenshotPath(const std::string& name) {
    const std::string folder = std::string(TAVLO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
  }

  tavlo::testing::TempDir dir_;
  std::vector<std::unique_ptr<tavlo::testing::ScopedEnv>> envs_;
  std::unique_ptr<host::PhotoLibrary> library_;
  std::unique_ptr<tavlo::testing::BackgroundProgram> service_;
  std::string host_;
  platform::RecordingWorkspace workspace_;
  platform::ScopedOverride<platform::Workspace> useWorkspace_{&workspace_};
  platform::CountingBeeper beeper_;
  platform::ScopedOverride<platform::Beeper> useBeeper_{&beeper_};
  int photoCount_ = 0;
};

}  // namespace desktop_testing
