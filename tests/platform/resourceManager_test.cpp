#include "platform/files/resourceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/appleDouble.h"
#include "platform/files/fileManager.h"
#include "platform/files/resourceFork.h"
#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr platform::ResType kVers = 0x76657273;  // 'vers'
constexpr platform::ResType kIcon = 0x49434E23;  // 'ICN#'
constexpr uint32_t kJPEG = 0x4A504547, kTtxt = 0x74747874, kTEXT = 0x54455854;

std::string AppResourceFile() { return std::string(TAVLO_SOURCE_DIR) + "/resources/TavloUploader.rsrc"; }

uint32_t BE32(const std::string& s, uint64_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}
uint32_t BE16(const std::string& s, uint64_t at) { return (uint32_t(uint8_t(s[at])) << 8) | uint8_t(s[at + 1]); }

void Put16(std::string* s, uint32_t v) {
  s->push_back(char(v >> 8));
  s->push_back(char(v));
}
void Put32(std::string* s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

// Reads a sidecar by hand from the published formats (RFC 1740, then the classic resource map),
// apart from the code under test: the Finder type and creator and one resource's data.
struct SidecarView {
  std::string type, creator;
  std::optional<std::string> resource;
};
SidecarView ReadSidecarByHand(const std::string& sidecarPath, uint32_t resType, int16_t resId) {
  SidecarView view;
  std::string s = ReadFile(sidecarPath);
  if (s.size() < 26 || BE32(s, 0) != 0x00051607 || BE32(s, 4) != 0x00020000) return view;
  std::string fork;
  for (uint32_t i = 0; i < BE16(s, 24); ++i) {
    uint32_t id = BE32(s, 26 + 12 * i), offset = BE32(s, 30 + 12 * i), length = BE32(s, 34 + 12 * i);
    if (uint64_t(offset) + length > s.size()) return view;
    if (id == 9 && length >= 8) view.type = s.substr(offset, 4), view.creator = s.substr(offset + 4, 4);
    if (id == 2) fork = s.substr(offset, length);
  }
  if (fork.size() < 16) return view;
  uint32_t dataOffset = BE32(fork, 0), mapOffset = BE32(fork, 4);
  uint32_t typeList = mapOffset + BE16(fork, mapOffset + 24);
  uint32_t types = (BE16(fork, typeList) + 1) & 0xFFFF;
  for (uint32_t t = 0; t < types; ++t) {
    uint32_t entry = typeList + 2 + 8 * t;
    if (BE32(fork, entry) != resType) continue;
    uint32_t refs = BE16(fork, entry + 4) + 1, list = typeList + BE16(fork, entry + 6);
    for (uint32_t r = 0; r < refs; ++r) {
      uint32_t ref = list + 12 * r;
      if (int16_t(BE16(fork, ref)) != resId) continue;
      uint32_t at = dataOffset + ((BE32(fork, ref + 4)) & 0xFFFFFF);
      view.resource = fork.substr(at + 4, BE32(fork, at));
    }
  }
  return view;
}

// Every test starts and ends with an empty resource chain.
class ResourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::ResFileChain().empty()); }
  void TearDown() override {
    for (platform::ResFileRefNum n : platform::ResFileChain()) platform::CloseResFile(n);
  }

  // An item with the given resources (type, id, name, data), made through the public calls.
  void MakeItem(const std::string& path, const std::vector<platform::ResourceItem>& items) {
    ASSERT_EQ(platform::CreateResFileAtPath(path, kTtxt, kTEXT), macerr::noErr);
    platform::ResFileRefNum n = platform::OpenResFileAtPath(path, platform::fsRdWrPerm);
    ASSERT_GT(n, 0);
    for (const auto& item : items) {
      platform::Handle h = platform::NewHandle(0);
      *h = item.data;
      platform::AddResource(h, item.type, item.id, item.name);
      ASSERT_EQ(platform::ResError(), macerr::noErr);
    }
    platform::CloseResFile(n);
    ASSERT_EQ(platform::ResError(), macerr::noErr);
  }
};

TEST_F(ResourceManagerTest, ShippedApplicationFileHoldsTheVersionResources) {
  platform::ResFileRefNum app = platform::OpenApplicationResourceFile(AppResourceFile());
  ASSERT_GE(app, platform::kFirstResFileRefNum);
  EXPECT_EQ(platform::CurResFile(), app);

  struct Expected {
    int16_t id;
    std::string longVersion;
  };
  for (const Expected& e : {Expected{1, "0.1, Tavlo Uploader"}, Expected{3, "Tavlo Uploader 0.1"}}) {
    platform::Handle h = platform::GetResource(kVers, e.id);
    ASSERT_NE(h, nullptr) << e.id;
    const Bytes& v = *h;
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[0], 0x00);  // major 0 in BCD
    EXPECT_EQ(v[1], 0x10);  // minor 1, bug fix 0
    EXPECT_EQ(v[2], 0x80);  // release stage
    EXPECT_EQ(v[3], 0x00);  // prerelease level
    EXPECT_EQ((v[4] << 8) | v[5], 0);  // region: US
    std::string shortVersion(v.begin() + 7, v.begin() + 7 + v[6]);
    EXPECT_EQ(shortVersion, "0.1");
    size_t at = 7 + v[6];
    ASSERT_LT(at, v.size());
    ASSERT_EQ(v.size(), at + 1 + v[at]);
    EXPECT_EQ(std::string(v.begin() + at + 1, v.end()), e.longVersion);
  }
  EXPECT_EQ(platform::GetResource(kVers, 2), nullptr);
  EXPECT_EQ(platform::ResError(), macerr::resNotFound);

  // The shipped bytes came from a second writer of the format: ours writes the very same bytes.
  std::string shipped = ReadFile(AppResourceFile());
  platform::ResourceForkContents contents;
  ASSERT_EQ(platform::ParseResourceFork(reinterpret_cast<const uint8_t*>(shipped.data()), shipped.size(),
                                        &contents), macerr::noErr);
  Bytes ours = platform::SerializeResourceFork(contents);
  EXPECT_EQ(std::string(ours.begin(), ours.end()), shipped);

  // Opening it again gives the same file; it is never written.
  EXPECT_EQ(platform::OpenApplicationResourceFile(AppResourceFile()), app);
  EXPECT_EQ(platform::ResFileChain().size(), 1u);
}

TEST_F(ResourceManagerTest, ChainIsSearchedFromTheCurrentFileDown) {
  TempDir dir;
  std::string a = dir.Join("a"), b = dir.Join("b");
  MakeItem(a, {{kIcon, 128, "icon", 0, {1, 1}}, {kVers, 5, "", 0, {0xA}}});
  MakeItem(b, {{kIcon, 129, "", 0, {2, 2}}, {kVers, 5, "", 0, {0xB}}});

  platform::ResFileRefNum app = platform::OpenApplicationResourceFile(AppResourceFile());
  platform::ResFileRefNum fa = platform::OpenResFileAtPath(a, platform::fsRdPerm);
  platform::ResFileRefNum fb = platform::OpenResFileAtPath(b, platform::fsRdPerm);
  ASSERT_TRUE(app > 0 && fa > 0 && fb > 0);
  EXPECT_EQ(platform::ResFileChain(), (std::vector<platform::ResFileRefNum>{fb, fa, app}));
  EXPECT_EQ(platform::CurResFile(), fb);
  for (platform::ResFileRefNum n : {app, fa, fb}) {
    EXPECT_GE(n, platform::kFirstResFileRefNum);
    EXPECT_LE(n, platform::kLastResFileRefNum);
  }

  // From b: b's own resources first, then a's, then the application's.
  EXPECT_EQ(*platform::GetResource(kVers, 5), Bytes{0xB});
  EXPECT_EQ(*platform::GetResource(kIcon, 128), (Bytes{1, 1}));
  EXPECT_NE(platform::GetResource(kVers, 1), nullptr);
  EXPECT_EQ(platform::Get1Resource(kIcon, 128), nullptr);
  EXPECT_EQ(platform::ResError(), macerr::resNotFound);
  EXPECT_NE(platform::Get1Resource(kIcon, 129), nullptr);
  // The same resource twice: the same handle.
  EXPECT_EQ(platform::GetResource(kIcon, 129), platform::Get1Resource(kIcon, 129));

  // From a: b is above the current file and not searched.
  platform::ResFileRefNum saved = platform::CurResFile();
  platform::UseResFile(fa);
  EXPECT_EQ(platform::ResError(), macerr::noErr);
  EXPECT_EQ(*platform::GetResource(kVers, 5), Bytes{0xA});
  EXPECT_EQ(platform::GetResource(kIcon, 129), nullptr);
  platform::UseResFile(0x7123);  // not open: the current file stays
  EXPECT_EQ(platform::ResError(), platform::kResFNotFound);
  EXPECT_EQ(platform::CurResFile(), fa);
  platform::UseResFile(saved);
  EXPECT_EQ(platform::CurResFile(), fb);

  // Opening an open fork again gives its number without making it current.
  EXPECT_EQ(platform::OpenResFileAtPath(dir.path() + "/../" + fs::path(dir.path()).filename().string() + "/a",
                                        platform::fsRdPerm), fa);
  EXPECT_EQ(platform::CurResFile(), fb);

  // Closing the current file makes the next one down current.
  platform::CloseResFile(fb);
  EXPECT_EQ(platform::ResError(), macerr::noErr);
  EXPECT_EQ(platform::CurResFile(), fa);
  platform::CloseResFile(fb);
  EXPECT_EQ(platform::ResError(), platform::kResFNotFound);
  platform::UseResFile(0);  // the bottom of the chain
  EXPECT_EQ(platform::CurResFile(), app);
  platform::CloseResFile(app);
  EXPECT_EQ(platform::CurResFile(), fa);
  platform::CloseResFile(fa);
  EXPECT_EQ(platform::CurResFile(), 0);
}

TEST_F(ResourceManagerTest, DetachedResourceIsAddedToAnotherFileAndWrittenOnClose) {
  TempDir dir;
  std::string item = dir.Join("report.txt");
  ASSERT_TRUE(WriteFile(item, "data fork"));
  ASSERT_EQ(platform::OpenApplicationResourceFile(AppResourceFile()) > 0, true);

  platform::Handle vers1 = platform::GetResource(kVers, 1);
  ASSERT_NE(vers1, nullptr);
  Bytes original = *vers1;
  EXPECT_EQ(platform::DisposeHandle(vers1), macerr::paramErr);  // still the file's
  platform::DetachResource(vers1);
  ASSERT_EQ(platform::ResError(), macerr::noErr);
  platform::ReleaseResource(vers1);  // no longer a resource
  EXPECT_EQ(platform::ResError(), macerr::resNotFound);
  platform::Handle again = platform::GetResource(kVers, 1);  // a fresh handle of the same data
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, vers1);
  EXPECT_EQ(*again, original);

  ASSERT_EQ(platform::CreateResFileAtPath(item, kTtxt, kTEXT), macerr::noErr);
  platform::ResFileRefNum file = platform::OpenResFileAtPath(item, platform::fsRdWrPerm);
  ASSERT_GT(file, 0);
  EXPECT_EQ(platform::Get1Resource(kVers, 1), nullptr);
  platform::AddResource(vers1, kVers, 1, "");
  ASSERT_EQ(platform::ResError(), macerr::noErr);
  platform::AddResource(vers1, kVers, 2, "");  // already a resource
  EXPECT_EQ(platform::ResError(), platform::kAddResFailed);
  platform::ReleaseResource(vers1);  // changed: left alone
  EXPECT_EQ(platform::ResError(), macerr::noErr);
  EXPECT_EQ(platform::Get1Resource(kVers, 1), vers1);
  platform::DetachResource(vers1);
  EXPECT_EQ(platform::ResError(), platform::kResAttrErr);

  // Nothing is written before the close.
  EXPECT_FALSE(ReadSidecarByHand(dir.Join("._report.txt"), kVers, 1).resource);
  platform::CloseResFile(file);
  ASSERT_EQ(platform::ResError(), macerr::noErr);
  SidecarView view = ReadSidecarByHand(dir.Join("._report.txt"), kVers, 1);
  ASSERT_TRUE(view.resource);
  EXPECT_EQ(*view.resource, std::string(original.begin(), original.end()));
  EXPECT_EQ(view.type, "TEXT");
  EXPECT_EQ(view.creator, "ttxt");
  EXPECT_EQ(ReadFile(item), "data fork");

  // A handle made by the caller goes back with DisposeHandle.
  platform::Handle mine = platform::NewHandle(3);
  EXPECT_EQ(*mine, (Bytes{0, 0, 0}));
  EXPECT_EQ(platform::DisposeHandle(mine), macerr::noErr);
  EXPECT_EQ(platform::DisposeHandle(nullptr), macerr::nilHandleErr);
}

TEST_F(ResourceManagerTest, OpenFailuresAndPermissions) {
  TempDir dir;
  std::string plain = dir.Join("plain"), infoOnly = dir.Join("infoOnly"), emptyFork = dir.Join("emptyFork"),
              damaged = dir.Join("damaged"), junk = dir.Join("junk");
  for (const std::string& p : {plain, infoOnly, emptyFork, damaged, junk}) ASSERT_TRUE(WriteFile(p, "x"));
  platform::AppleDoubleFile sidecar;
  sidecar.SetTypeAndCreator(kTEXT, kTtxt);
  ASSERT_EQ(platform::WriteAppleDoubleOf(infoOnly, sidecar), macerr::noErr);
  sidecar.hasResourceFork = true;  // an entry of length 0, as Mac OS X writes for no fork
  ASSERT_EQ(platform::WriteAppleDoubleOf(emptyFork, sidecar), macerr::noErr);
  sidecar.resourceFork = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2};
  ASSERT_EQ(platform::WriteAppleDoubleOf(damaged, sidecar), macerr::noErr);
  ASSERT_TRUE(WriteFile(dir.Join("._junk"), "the user's own file"));

  struct Case {
    std::string path;
    int8_t permission;
    OSErr status;
  };
  const Case cases[] = {
      {dir.Join("missing"), platform::fsRdPerm, macerr::fnfErr},
      {dir.Join("no/folder"), platform::fsRdPerm, macerr::fnfErr},
      {plain, platform::fsRdPerm, macerr::eofErr},
      {infoOnly, platform::fsCurPerm, macerr::eofErr},
      {emptyFork, platform::fsRdWrPerm, macerr::eofErr},
      {damaged, platform::fsRdPerm, platform::kMapReadErr},
      {junk, platform::fsRdPerm, platform::kMapReadErr},
      {plain, 5, macerr::paramErr},
      {plain, -1, macerr::paramErr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::OpenResFileAtPath(c.path, c.permission), -1) << c.path;
    EXPECT_EQ(platform::ResError(), c.status) << c.path << " " << int(c.permission);
  }
  EXPECT_TRUE(platform::ResFileChain().empty());
  EXPECT_EQ(platform::CurResFile(), 0);

  // Read-only: additions are refused and nothing is written.
  MakeItem(plain, {{kVers, 1, "", 0, {1}}});
  std::string before = ReadFile(dir.Join("._plain"));
  platform::ResFileRefNum n = platform::OpenResFileAtPath(plain, platform::fsRdPerm);
  ASSERT_GT(n, 0);
  platform::Handle h = platform::NewHandle(1);
  platform::AddResource(h, kVers, 2, "");
  EXPECT_EQ(platform::ResError(), platform::kAddResFailed);
  EXPECT_EQ(platform::DisposeHandle(h), macerr::noErr);
  platform::CloseResFile(n);
  EXPECT_EQ(ReadFile(dir.Join("._plain")), before);

  // A name over 255 bytes is refused; one of 255 is kept.
  n = platform::OpenResFileAtPath(plain, platform::fsCurPerm);
  ASSERT_GT(n, 0);
  h = platform::NewHandle(1);
  platform::AddResource(h, kVers, 2, std::string(256, 'n'));
  EXPECT_EQ(platform::ResError(), platform::kAddResFailed);
  platform::AddResource(h, kVers, 2, std::string(255, 'n'));
  EXPECT_EQ(platform::ResError(), macerr::noErr);
  platform::CloseResFile(n);
  ASSERT_EQ(platform::ResError(), macerr::noErr);
  platform::AppleDoubleFile back;
  ASSERT_EQ(platform::ReadAppleDoubleOf(plain, &back), macerr::noErr);
  platform::ResourceForkContents contents;
  ASSERT_EQ(platform::ParseResourceFork(back.resourceFork.data(), back.resourceFork.size(), &contents),
            macerr::noErr);
  ASSERT_EQ(contents.items.size(), 2u);
  EXPECT_EQ(contents.items[1].name, std::string(255, 'n'));
}

TEST_F(ResourceManagerTest, CreateResFile) {
  TempDir dir;
  std::string fresh = dir.Join("fresh.txt");
  ASSERT_EQ(platform::CreateResFileAtPath(fresh, kTtxt, kTEXT), macerr::noErr);
  EXPECT_EQ(platform::ResError(), macerr::noErr);
  EXPECT_TRUE(fs::is_regular_file(fresh));
  EXPECT_EQ(fs::file_size(fresh), 0u);
  SidecarView view = ReadSidecarByHand(dir.Join("._fresh.txt"), kVers, 1);
  EXPECT_EQ(view.type, "TEXT");
  EXPECT_EQ(view.creator, "ttxt");
  // The new fork is an empty resource map, which opens.
  platform::ResFileRefNum n = platform::OpenResFileAtPath(fresh, platform::fsRdPerm);
  ASSERT_GT(n, 0);
  platform::CloseResFile(n);

  EXPECT_EQ(platform::CreateResFileAtPath(fresh, kTtxt, kTEXT), macerr::dupFNErr);
  EXPECT_EQ(platform::ResError(), macerr::dupFNErr);

  // An existing file keeps its data and its Finder information.
  std::string photo = dir.Join("photo.jpg");
  ASSERT_TRUE(WriteFile(photo, "jpeg"));
  platform::AppleDoubleFile info;
  info.SetTypeAndCreator(kJPEG, kTtxt);
  ASSERT_EQ(platform::WriteAppleDoubleOf(photo, info), macerr::noErr);
  ASSERT_EQ(platform::CreateResFileAtPath(photo, 0x3F3F3F3F, kTEXT), macerr::noErr);
  view = ReadSidecarByHand(dir.Join("._photo.jpg"), kVers, 1);
  EXPECT_EQ(view.type, "JPEG");
  EXPECT_EQ(ReadFile(photo), "jpeg");

  EXPECT_EQ(platform::CreateResFileAtPath(dir.Join("no/such/file"), kTtxt, kTEXT), macerr::dirNFErr);
  EXPECT_FALSE(fs::exists(dir.Join("no")));

  // Someone's own "._name" that is not AppleDouble is left alone.
  ASSERT_TRUE(WriteFile(dir.Join("notes"), "n"));
  ASSERT_TRUE(WriteFile(dir.Join("._notes"), "keep me"));
  EXPECT_EQ(platform::CreateResFileAtPath(dir.Join("notes"), kTtxt, kTEXT), platform::kMapReadErr);
  EXPECT_EQ(ReadFile(dir.Join("._notes")), "keep me");

  // The sidecar cannot be written: the item made for it is removed again.
  fs::create_directories(dir.Join("._blocked/x"));
  EXPECT_NE(platform::CreateResFileAtPath(dir.Join("blocked"), kTtxt, kTEXT), macerr::noErr);
  EXPECT_FALSE(fs::exists(dir.Join("blocked")));
}

TEST_F(ResourceManagerTest, CloseKeepsConcurrentFinderInfoAndSurvivesAFailedWrite) {
  TempDir dir;
  std::string item = dir.Join("doc");
  MakeItem(item, {{kVers, 1, "", 0, {1}}});
  platform::ResFileRefNum n = platform::OpenResFileAtPath(item, platform::fsRdWrPerm);
  ASSERT_GT(n, 0);
  platform::Handle h = platform::NewHandle(2);
  platform::AddResource(h, kIcon, 1, "");

  // Someone changes the Finder information while the fork is open: the close keeps it.
  platform::AppleDoubleFile sidecar;
  ASSERT_EQ(platform::ReadAppleDoubleOf(item, &sidecar), macerr::noErr);
  sidecar.SetTypeAndCreator(kJPEG, kTtxt);
  ASSERT_EQ(platform::WriteAppleDoubleOf(item, sidecar), macerr::noErr);

  // The sidecar's name is taken by a folder: the close fails and the file stays open.
  fs::rename(dir.Join("._doc"), dir.Join("saved"));
  fs::create_directories(dir.Join("._doc/x"));
  platform::CloseResFile(n);
  EXPECT_NE(platform::ResError(), macerr::noErr);
  EXPECT_EQ(platform::ResFileChain(), std::vector<platform::ResFileRefNum>{n});
  EXPECT_EQ(platform::Get1Resource(kIcon, 1), h);

  fs::remove_all(dir.Join("._doc"));
  fs::rename(dir.Join("saved"), dir.Join("._doc"));
  platform::CloseResFile(n);
  ASSERT_EQ(platform::ResError(), macerr::noErr);
  EXPECT_TRUE(platform::ResFileChain().empty());
  SidecarView view = ReadSidecarByHand(dir.Join("._doc"), kIcon, 1);
  EXPECT_EQ(view.type, "JPEG");
  ASSERT_TRUE(view.resource);
  EXPECT_EQ(*view.resource, std::string(2, '\0'));
  EXPECT_TRUE(ReadSidecarByHand(dir.Join("._doc"), kVers, 1).resource);

  // The item is gone: the changes go with it.
  n = platform::OpenResFileAtPath(item, platform::fsRdWrPerm);
  ASSERT_GT(n, 0);
  platform::AddResource(platform::NewHandle(1), kIcon, 2, "");
  fs::remove(item);
  fs::remove(dir.Join("._doc"));
  platform::CloseResFile(n);
  EXPECT_EQ(platform::ResError(), macerr::fnfErr);
  EXPECT_TRUE(platform::ResFileChain().empty());
  EXPECT_FALSE(fs::exists(dir.Join("._doc")));
}

TEST_F(ResourceManagerTest, ResourceFileNumbersDifferFromDataForks) {
  TempDir dir;
  std::string item = dir.Join("doc");
  MakeItem(item, {{kVers, 1, "", 0, {1}}});
  platform::FileManager& files = platform::FileManager::Default();
  FSRef ref;
  ASSERT_EQ(files.FSPathMakeRef(item, &ref, nullptr), macerr::noErr);
  std::vector<FSIORefNum> forks;
  for (int i = 0; i < 3; ++i) {
    FSIORefNum fork = 0;
    ASSERT_EQ(files.FSOpenFork(ref, false, &fork), macerr::noErr);
    forks.push_back(fork);
  }
  platform::ResFileRefNum n = platform::OpenResFileAtPath(item, platform::fsRdPerm);
  ASSERT_GE(n, platform::kFirstResFileRefNum);
  for (FSIORefNum fork : forks) {
    EXPECT_GT(fork, 0);
    EXPECT_LT(fork, platform::kFirstResFileRefNum);
    files.FSCloseFork(fork);
  }
  platform::CloseResFile(n);
}

// A Mac zip archive keeps a file's Finder information and resource fork in "__MACOSX/._name". The
// AppleDouble bytes here are made by hand, laid out the way Mac OS X writes them ("Mac OS X" in
// the filler, the Finder information entry padded to 3760 bytes, the resource fork last).
std::string MacAppleDouble(const std::string& versData) {
  std::string fork;  // classic resource fork with 'vers' 1 by hand
  std::string data;
  Put32(&data, uint32_t(versData.size()));
  data += versData;
  std::string map(16, '\0');
  Put32(&map, 0);           // next map
  Put16(&map, 0);           // file reference
  Put16(&map, 0);           // attributes
  Put16(&map, 28);          // type list offset
  Put16(&map, 28 + 2 + 8 + 12);  // name list offset
  Put16(&map, 0);           // one type
  Put32(&map, kVers);
  Put16(&map, 0);           // one resource
  Put16(&map, 10);          // its reference list, from the type list
  Put16(&map, 1);           // ID 1
  Put16(&map, 0xFFFF);      // no name
  Put32(&map, 0);           // attributes 0, data offset 0
  Put32(&map, 0);
  std::string header;
  Put32(&header, 256);
  Put32(&header, uint32_t(256 + data.size()));
  Put32(&header, uint32_t(data.size()));
  Put32(&header, uint32_t(map.size()));
  map.replace(0, 16, header);
  fork = header + std::string(240, '\0') + data + map;

  std::string ad;
  Put32(&ad, 0x00051607);
  Put32(&ad, 0x00020000);
  ad += "Mac OS X        ";
  Put16(&ad, 2);
  Put32(&ad, 9), Put32(&ad, 50), Put32(&ad, 3760);
  Put32(&ad, 2), Put32(&ad, 50 + 3760), Put32(&ad, uint32_t(fork.size()));
  std::string finder = "JPEGttxt";
  finder.resize(32, '\0');
  finder += "ATTR";
  finder.resize(3760, '\0');
  return ad + finder + fork;
}

TEST_F(ResourceManagerTest, MacZipSidecarGivesTypeCreatorAndResources) {
  if (std::system("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    GTEST_SKIP() << "zip and unzip are needed";
  }
  TempDir dir;
  const std::string vers("\x02\x05\x80\x00\x00\x00\x03" "2.5" "\x0D" "2.5, from Mac", 24);
  fs::create_directories(dir.Join("mac/__MACOSX"));
  ASSERT_TRUE(WriteFile(dir.Join("mac/photo.jpg"), "\xFF\xD8\xFF\xE0 jpeg"));
  ASSERT_TRUE(WriteFile(dir.Join("mac/__MACOSX/._photo.jpg"), MacAppleDouble(vers)));
  std::string zip = "cd '" + dir.Join("mac") + "' && zip -q -r ../photo.zip photo.jpg __MACOSX";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  std::string unzip = "unzip -q '" + dir.Join("photo.zip") + "' -d '" + dir.Join("out") + "'";
  ASSERT_EQ(std::system(unzip.c_str()), 0);
  fs::rename(dir.Join("out/__MACOSX/._photo.jpg"), dir.Join("out/._photo.jpg"));

  std::string photo = dir.Join("out/photo.jpg");
  platform::AppleDoubleFile sidecar;
  ASSERT_EQ(platform::ReadAppleDoubleOf(photo, &sidecar), macerr::noErr);
  EXPECT_EQ(sidecar.FileType(), kJPEG);
  EXPECT_EQ(sidecar.Creator(), kTtxt);
  platform::ResFileRefNum n = platform::OpenResFileAtPath(photo, platform::fsCurPerm);
  ASSERT_GT(n, 0) << platform::ResError();
  platform::Handle h = platform::Get1Resource(kVers, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::string(h->begin(), h->end()), vers);

  // Adding a resource and closing keeps Mac OS X's extra Finder bytes and the type and creator.
  platform::AddResource(platform::NewHandle(4), kIcon, 128, "");
  platform::CloseResFile(n);
  ASSERT_EQ(platform::ResError(), macerr::noErr);
  SidecarView view = ReadSidecarByHand(dir.Join("out/._photo.jpg"), kVers, 1);
  EXPECT_EQ(view.type, "JPEG");
  EXPECT_EQ(view.creator, "ttxt");
  ASSERT_TRUE(view.resource);
  EXPECT_EQ(*view.resource, vers);
  ASSERT_EQ(platform::ReadAppleDoubleOf(photo, &sidecar), macerr::noErr);
  ASSERT_EQ(sidecar.finderInfoTail.size(), 3760u - 32);
  EXPECT_EQ(std::string(sidecar.finderInfoTail.begin(), sidecar.finderInfoTail.begin() + 4), "ATTR");
}

}  // namespace
