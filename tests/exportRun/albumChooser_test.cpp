// The album chooser on the real panel, against the local photo service over HTTP and a real library
// database.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "devservice/localService.h"
#include "host/libraryLocation.h"
#include "host/photoLibrary.h"
#include "tests/plugin/pluginTestSupport.h"
#include "tests/testing/testing.h"

using tavlo::testing::TempDir;

namespace {

// Drives the album chooser on a real panel against a local photo service and a real library
// database. SetUp points the library folder at a temp directory, starts an empty service, loads
// the panel and fills in the account fields; each test then seeds service albums and library
// albums and calls Load. StartFreshService and LibraryAlbums share generation_, so each restart
// gets its own service data and library folder. MenuAfterFixedItems turns the album menu, past its
// three fixed items, into strings for comparison.
class AlbumChooserTest : public tavlo::testing::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // Set before the service starts and the panel loads; TearDown resets it last.
    libraryDir_.emplace("TAVLO_LIBRARY_DIR", dir_.Join("UserLibrary"));
    StartFreshService();
    LoadPanel();
    Find<platform::TextField>("nameField")->setStringValue(u"ann");
    Find<platform::TextField>("passwordField")->setStringValue(u"pw");
  }
  void TearDown() override {
    // The panel is torn down first, then the service, then the environment overrides.
    PanelTest::TearDown();
    service_.reset();
    apiHost_.reset();
    libraryDir_.reset();
  }

  // A new service with its own empty data, and no library recorded.
  void StartFreshService() {
    // The old service stops before its preferences are removed; ++generation_ gives each start its
    // own data folder, e.g. "service1" and then "service2".
    service_.reset();
    std::filesystem::remove(host::HostPreferencesPath());
    devservice::LocalServiceOptions options;
    options.dataDir = dir_.Join("service" + std::to_string(++generation_));
    options.accounts = {{"ann", "pw"}};
    service_ = std::make_unique<devservice::LocalService>(options);
    std::string error;
    ASSERT_TRUE(service_->Start(&error)) << error;
    // Resetting first restores the previous override before the new host and port are set.
    apiHost_.reset();
    apiHost_.emplace("TAVLO_API_HOST", service_->hostAndPort());
  }

  void ServiceAlbums(const std::vector<std::string>& names) {
    for (const std::string& n : names) service_->store()->CreateAlbum("ann", n);
  }
  void LibraryAlbums(const std::vector<std::string>& names) {
    std::string error;
    // Named by the current generation, so each restart in a case loop opens a library folder of
    // its own.
    auto library = host::PhotoLibrary::Open(dir_.Join("Lib" + std::to_string(generation_)), true, &error);
    ASSERT_TRUE(library) << error;
    ASSERT_TRUE(host::RecordCurrentLibrary(library->folder(), &error)) << error;
    // AddAlbum reports success with a positive result.
    for (const std::string& n : names) ASSERT_GT(library->AddAlbum(n, &error), 0) << error;
  }

  // The menu as a user sees it after the three fixed items: titles, "-" for a separator, and
  // "(title)" for a disabled item.
  std::vector<std::string> MenuAfterFixedItems() {
    std::vector<std::string> out;
    platform::Menu* menu = TavloUploaderControllerPeer(*controller_).albumToolMenu->menu();
    // Index 3 is the first item after the fixed ones.
    for (int32_t i = 3; i < menu->numberOfItems(); ++i) {
      platform::MenuItem* item = menu->itemAtIndex(i);
      std::string title(item->title().begin(), item->title().end());
      if (item->isSeparatorItem()) out.push_back("-");
      else if (!item->isEnabled()) out.push_back("(" + title + ")");
      else out.push_back(title);
    }
    return out;
  }

  void Load() { controller_->loadAlbumList(nullptr); }

  TempDir dir_;
  int generation_ = 0;
  std::optional<tavlo::testing::ScopedEnv> libraryDir_, apiHost_;
  std::unique_ptr<devservice::LocalService> service_;
};

TEST_F(AlbumChooserTest, ServiceAlbumsSeparatorHeaderAndLibraryAlbumsRebuiltOnEachLoad) {
  ServiceAlbums({"A", "B"});
  LibraryAlbums({"C"});
  Load();
  Load();
  // Three fixed items plus A, B, separator, header and C make 8; loading twice still gives 8, so
  // the list is rebuilt rather than appended to.
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).albumToolMenu->menu()->numberOfItems(), 8);
  EXPECT_EQ(MenuAfterFixedItems(), (std::vector<std::string>{"A", "B", "-", "(iPhoto)", "C"}));
  // Index 6 is the header: three fixed items, then A, B and the separator.
  platform::MenuItem* header = TavloUploaderControllerPeer(*controller_).albumToolMenu->menu()->itemAtIndex(6);
  EXPECT_TRUE(header->action().empty());
  EXPECT_EQ(header->target(), nullptr);
  // C follows the header and is the only enabled library album.
  platform::MenuItem* c = TavloUploaderControllerPeer(*controller_).albumToolMenu->menu()->itemAtIndex(7);
  EXPECT_EQ(c->action(), "albumHit:");
  EXPECT_EQ(c->target(), controller_.get());

  // Choosing C puts it into the album field and leaves the check box alone.
  const int32_t boxState = TavloUploaderControllerPeer(*controller_).createAlbumCheckbox->state();
  controller_->albumHit(c);
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).tavloAlbumName->stringValue(), u"C");
  EXPECT_EQ(TavloUploaderControllerPeer(*controller_).createAlbumCheckbox->state(), boxState);
}

TEST_F(AlbumChooserTest, SeparatorOnlyBetweenTwoNonEmptySections) {
  struct Case {
    const char* name;
    std::vector<std::string> service, library;
    bool haveLibrary;
    bool serviceFails;
    std::vector<std::string> expected;
  } cases[] = {
      {"library only", {}, {"C", "D"}, true, false, {"(iPhoto)", "C", "D"}},
      {"library without albums", {"A", "B"}, {}, true, false, {"A", "B"}},
      {"no library", {"A"}, {}, false, false, {"A"}},
      {"service failure", {"A"}, {"C"}, true, true, {"(iPhoto)", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartFreshService();
    ServiceAlbums(c.service);
    if (c.haveLibrary) LibraryAlbums(c.library);
    // The fault is armed for one list-albums call, which fails with HTTP 500; only the library
    // section remains and no separator appears.
    if (c.serviceFails) {
      devservice::FaultRule rule;
      rule.mode = devservice::FaultMode::kHttp500;
      rule.endpoints = devservice::kEndpointListAlbums;
      service_->faults().Arm(rule, 1);
    }
    Load();
    EXPECT_EQ(MenuAfterFixedItems(), c.expected);
  }
}

TEST_F(AlbumChooserTest, IncompleteAccountLeavesTheMenuAlone) {
  ServiceAlbums({"A"});
  Load();
  // With the password blank the account is incomplete, so the next Load beeps once and keeps the
  // menu from the previous Load.
  Find<platform::TextField>("passwordField")->setStringValue(u"");
  const int64_t beeps = beeper_.beepCount();
  Load();
  EXPECT_EQ(beeper_.beepCount(), beeps + 1);
  EXPECT_EQ(MenuAfterFixedItems(), std::vector<std::string>{"A"});
}

}  // namespace
