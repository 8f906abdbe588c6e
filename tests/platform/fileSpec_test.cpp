// FSSpecs, catalogue information, Finder information, resource forks and item moves of
// the POSIX File Manager, on real files in the test's sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files/fileManager.h"
#include "platform/files/resourceManager.h"
#include "tests/testing/appleDoubleReader.h"
#include "tests/testing/testing.h"

using tavlo::testing::AppleDoubleEntryOf;
using tavlo::testing::Big16;
using tavlo::testing::Big32;
using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

namespace fs = std::filesystem;

// Builds a Pascal string: a length byte followed by the characters, copying at most 255 of them.
// It converts to the const uint8_t* that the FSSpec calls take.
struct Pascal {
  uint8_t bytes[256] = {};
  explicit Pascal(const std::string& s) {
    bytes[0] = uint8_t(s.size());
    std::memcpy(bytes + 1, s.data(), s.size() > 255 ? 255 : s.size());
  }
  operator const uint8_t*() const { return bytes; }
};

std::string SpecName(const FSSpec& spec) {
  // Reads the name as a length byte followed by that many characters.
  return std::string((const char*)spec.name + 1, spec.name[0]);
}

bool SameSpec(const FSSpec& a, const FSSpec& b) {
  // Compares all 64 bytes of the name buffer, including any past the length byte, so both specs
  // must have been filled the same way for this to hold.
  return a.vRefNum == b.vRefNum && a.parID == b.parID && std::memcmp(a.name, b.name, 64) == 0;
}

platform::FileManager& Files() { return platform::Files(); }

// The FSSpec of an existing item, through its reference.
FSSpec SpecOf(const std::string& path) {
  FSRef ref;
  FSSpec spec;
  EXPECT_EQ(Files().FSPathMakeRef(path, &ref, nullptr), macerr::noErr) << path;
  // kFSCatInfoNone with only the FSSpec out-parameter set asks for nothing but the spec.
  EXPECT_EQ(Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr),
            macerr::noErr);
  return spec;
}

// Reads a node ID through catalogue info. For a file this is the file's own ID, which the dirNFErr
// case below relies on.
uint32_t FolderID(const std::string& path) {
  FSRef ref;
  FSCatalogInfo info;
  EXPECT_EQ(Files().FSPathMakeRef(path, &ref, nullptr), macerr::noErr);
  EXPECT_EQ(Files().FSGetCatalogInfo(ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr),
            macerr::noErr);
  return info.nodeID;
}

TEST(FSSpecs, NameTheSameItemLaterAndAfterItsFolderIsRenamed) {
  TempDir dir;
  fs::create_directories(dir.Join("album"));
  ASSERT_TRUE(WriteFile(dir.Join("album/photo.jpg"), "jpeg"));
  FSSpec spec = SpecOf(dir.Join("album/photo.jpg"));
  EXPECT_EQ(SpecName(spec), "photo.jpg");
  EXPECT_EQ(spec.parID, FolderID(dir.Join("album")));
  // Folder IDs of ordinary items are at least 16, clear of the 1 and 2 used for the root's parent
  // and the root.
  EXPECT_GE(spec.parID, 16u);

  FSSpec again;
  // Rebuilding from volume, parent ID and name yields a byte-identical spec.
  EXPECT_EQ(Files().FSMakeFSSpec(spec.vRefNum, spec.parID, Pascal("photo.jpg"), &again), 0);
  EXPECT_TRUE(SameSpec(again, spec));

  // The folder renamed through the layer: the old FSSpec still reaches the photo.
  FSSpec album = SpecOf(dir.Join("album"));
  ASSERT_EQ(Files().FSpRename(album, Pascal("Album 2026")), macerr::noErr);
  FSRef ref;
  ASSERT_EQ(Files().FSpMakeFSRef(spec, &ref), macerr::noErr);
  // The parent ID keeps naming the folder after its rename through the layer, so the old spec
  // resolves under the new folder name.
  EXPECT_EQ(ref.path, dir.Join("Album 2026/photo.jpg"));

  // A missing item in an existing folder is an FSSpec with fnfErr.
  FSSpec missing;
  EXPECT_EQ(Files().FSMakeFSSpec(spec.vRefNum, spec.parID, Pascal("new.jpg"), &missing),
            macerr::fnfErr);
  // The spec is still filled in when the item does not exist, so it can be used to create the
  // item, as the create test below does.
  EXPECT_EQ(SpecName(missing), "new.jpg");
  EXPECT_EQ(missing.parID, spec.parID);
}

TEST(FSSpecs, RootFolderIsTwoAndItsParentOne) {
  FSRef root;
  ASSERT_EQ(Files().FSPathMakeRef("/", &root, nullptr), macerr::noErr);
  FSCatalogInfo info;
  FSSpec spec;
  // Filled with non-empty values so that an empty path afterwards shows the call cleared it.
  FSRef parent{"x", 1, 1};
  ASSERT_EQ(
      Files().FSGetCatalogInfo(root, kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume,
                               &info, nullptr, &spec, &parent),
      macerr::noErr);
  EXPECT_EQ(info.nodeID, fsRtDirID);
  EXPECT_EQ(info.parentDirID, 1u);
  EXPECT_EQ(spec.parID, 1u);
  EXPECT_EQ(SpecName(spec), "Root");
  EXPECT_TRUE(parent.path.empty());  // a root has no parent folder
  FSSpec fromID;
  // A null name with the root folder's ID gives the spec of that folder itself, equal to the one
  // catalogue info returned.
  EXPECT_EQ(Files().FSMakeFSSpec(info.volume, fsRtDirID, nullptr, &fromID), macerr::noErr);
  EXPECT_TRUE(SameSpec(fromID, spec));
}

TEST(FSSpecs, BadNamesFoldersAndVolumesAreStatuses) {
  TempDir dir;
  FSSpec folder = SpecOf(dir.path());
  uint32_t id = FolderID(dir.path());
  FSSpec spec;
  struct Case {
    int16_t volume;
    uint32_t dirID;
    std::string name;
    OSErr status;
  } cases[] = {
      {folder.vRefNum, id, std::string(63, 'a'), macerr::fnfErr},
      {folder.vRefNum, id, std::string(64, 'a'), macerr::bdNamErr},  // never cut to 63
      {folder.vRefNum, id, std::string(255, 'a'), macerr::bdNamErr},
      {folder.vRefNum, id, "a/b", macerr::bdNamErr},
      {folder.vRefNum, id, "..", macerr::bdNamErr},
      {folder.vRefNum, 0xFFFFFFF0u, "a", macerr::dirNFErr},
      {12345, 2, "a", macerr::nsvErr},
  };
  // 63 characters fit an FSSpec name and only fail as a missing file. 64 or more are refused
  // outright, as are separators, "..", a directory ID naming no folder and an unknown volume
  // number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.dirID));
    EXPECT_EQ(Files().FSMakeFSSpec(c.volume, c.dirID, Pascal(c.name), &spec), c.status);
  }
  // A file's ID is no folder.
  ASSERT_TRUE(WriteFile(dir.Join("f"), ""));
  // A directory ID must name a folder; the ID of a plain file gives dirNFErr.
  EXPECT_EQ(Files().FSMakeFSSpec(folder.vRefNum, FolderID(dir.Join("f")), Pascal("x"), &spec),
            macerr::dirNFErr);
  // A FSSpec naming a long file that exists is refused the same way.
  ASSERT_TRUE(WriteFile(dir.Join(std::string(100, 'b')), ""));
  FSRef ref;
  ASSERT_EQ(Files().FSPathMakeRef(dir.Join(std::string(100, 'b')), &ref, nullptr), macerr::noErr);
  // An existing item whose name is longer than 63 characters cannot be expressed as an FSSpec, so
  // catalogue info refuses the spec with bdNamErr.
  EXPECT_EQ(Files().FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr),
            macerr::bdNamErr);
}

TEST(FSSpecs, ModificationDatesCountFrom1904) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f"), "x"));
  // Index 0 sets the access time and index 1 the modification time; only the modification time
  // carries half a second.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("f").c_str(), times, 0), 0);
  FSRef ref;
  ASSERT_EQ(Files().FSPathMakeRef(dir.Join("f"), &ref, nullptr), 0);
  FSCatalogInfo info;
  ASSERT_EQ(Files().FSGetCatalogInfo(ref, kFSCatInfoContentMod, &info, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(info.contentModDate.highSeconds, 0);
  // 2082844800 seconds separate the 1904 and 1970 epochs, so 1700000000 becomes 3782844800. That
  // still fits the low 32 bits and leaves highSeconds at 0.
  EXPECT_EQ(info.contentModDate.lowSeconds, 1700000000u + 2082844800u);
  // The fraction counts 1/65536 of a second: 500000000 ns is one half, which is 32768.
  EXPECT_EQ(info.contentModDate.fraction, 32768);
}

TEST(FinderInfo, IsWrittenToTheSidecarInThePublishedFormat) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("doc.txt"), "text"));
  FSSpec spec = SpecOf(dir.Join("doc.txt"));
  FInfo info;
  ASSERT_EQ(Files().FSpGetFInfo(spec, &info), macerr::noErr);  // no sidecar: all zero
  EXPECT_EQ(info.fdType, 0u);
  EXPECT_FALSE(fs::exists(dir.Join("._doc.txt")));
  info.fdType = 0x54455854;     // 'TEXT'
  info.fdCreator = 0x74747874;  // 'ttxt'
  info.fdFlags = kIsInvisible | kHasCustomIcon;
  ASSERT_EQ(Files().FSpSetFInfo(spec, info), macerr::noErr);
  // Setting Finder info writes the ._ sidecar beside the file. Entry 9 holds type then creator,
  // with the big-endian flags at offset 8.
  auto entry = AppleDoubleEntryOf(ReadFile(dir.Join("._doc.txt")), 9);
  ASSERT_TRUE(entry.has_value());
  ASSERT_GE(entry->size(), 32u);
  EXPECT_EQ(entry->substr(0, 8), "TEXTttxt");
  EXPECT_EQ(Big16(*entry, 8), kIsInvisible | kHasCustomIcon);
  FInfo back;
  ASSERT_EQ(Files().FSpGetFInfo(spec, &back), macerr::noErr);
  EXPECT_EQ(back.fdCreator, 0x74747874u);
  FSRef ref;
  FSCatalogInfo cat;
  ASSERT_EQ(Files().FSpMakeFSRef(spec, &ref), 0);
  ASSERT_EQ(Files().FSGetCatalogInfo(ref, kFSCatInfoFinderInfo, &cat, nullptr, nullptr, nullptr),
            0);
  // Catalogue info's finderInfo bytes come from the same sidecar entry, starting with the type.
  EXPECT_EQ(std::string((const char*)cat.finderInfo, 4), "TEXT");
  // The data fork is untouched.
  EXPECT_EQ(ReadFile(dir.Join("doc.txt")), "text");
}

TEST(ResourceForks, OpenedForWritingAreStoredInTheSidecarOnClose) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f"), "data"));
  FSSpec spec = SpecOf(dir.Join("f"));
  FInfo info;
  info.fdType = 0x4A504547;  // 'JPEG'
  ASSERT_EQ(Files().FSpSetFInfo(spec, info), 0);
  FSIORefNum fork = 0;
  ASSERT_EQ(Files().FSpOpenRF(spec, platform::fsRdWrPerm, &fork), macerr::noErr);
  uint64_t size = 99;
  // size starts at 99 so the 0 shows the call wrote it: a sidecar without a resource fork opens as
  // an empty fork.
  EXPECT_EQ(Files().FSGetForkSize(fork, &size), 0);
  EXPECT_EQ(size, 0u);
  size_t actual = 0;
  ASSERT_EQ(Files().FSWriteFork(fork, 0, 6, "fork!!", &actual), 0);
  // Six bytes written, then the size cut to 5, leaves "fork!".
  ASSERT_EQ(Files().FSSetForkSize(fork, 5), 0);
  ASSERT_EQ(Files().FSCloseFork(fork), macerr::noErr);
  // The fork reaches the sidecar as entry 2 on close. The Finder info set before it, entry 9, is
  // kept beside it, and the data fork is untouched.
  std::string sidecar = ReadFile(dir.Join("._f"));
  EXPECT_EQ(AppleDoubleEntryOf(sidecar, 2).value_or("?"), "fork!");
  EXPECT_EQ(AppleDoubleEntryOf(sidecar, 9).value_or("?").substr(0, 4), "JPEG");
  EXPECT_EQ(ReadFile(dir.Join("f")), "data");

  // Read-only: the bytes come back, changes are refused.
  ASSERT_EQ(Files().FSpOpenRF(spec, platform::fsRdPerm, &fork), macerr::noErr);
  char buffer[5] = {};
  EXPECT_EQ(Files().FSReadFork(fork, 0, 5, buffer, &actual), 0);
  EXPECT_EQ(std::string(buffer, 5), "fork!");
  // Opened with fsRdPerm, both writing and truncation fail, and closing leaves the sidecar as it
  // was.
  EXPECT_NE(Files().FSWriteFork(fork, 0, 1, "x", &actual), macerr::noErr);
  EXPECT_NE(Files().FSSetForkSize(fork, 0), macerr::noErr);
  EXPECT_EQ(Files().FSCloseFork(fork), macerr::noErr);
  EXPECT_EQ(AppleDoubleEntryOf(ReadFile(dir.Join("._f")), 2).value_or("?"), "fork!");

  // A missing file has no resource fork to open.
  FSSpec missing;
  // Only the filled-in spec is needed here, so the status of this call is ignored.
  Files().FSMakeFSSpec(spec.vRefNum, spec.parID, Pascal("nope"), &missing);
  EXPECT_EQ(Files().FSpOpenRF(missing, platform::fsRdPerm, &fork), macerr::fnfErr);
}

TEST(ResourceForks, SidecarsWhoseOffsetsLieAreAStatus) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f"), "data"));
  // Magic, version, filler, two entries: Finder info and a resource fork far past the end.
  std::string bad("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  bad += std::string(16, '\0') + std::string("\x00\x02", 2);
  bad += std::string("\x00\x00\x00\x09\x00\x00\x00\x32\x00\x00\x00\x20", 12);
  bad += std::string("\x00\x00\x00\x02\x7F\xFF\xFF\xF0\x00\x00\x10\x00", 12);
  // The sidecar is written verbatim so it can be compared byte for byte after the failing calls.
  ASSERT_TRUE(WriteFile(dir.Join("._f"), bad));
  FSSpec spec = SpecOf(dir.Join("f"));
  FInfo info;
  FSIORefNum fork = 0;
  EXPECT_EQ(Files().FSpGetFInfo(spec, &info), macerr::paramErr);
  // A sidecar whose entry lies past its end gives paramErr for both Finder info and the resource
  // fork, and no fork number is handed out.
  EXPECT_EQ(Files().FSpOpenRF(spec, platform::fsRdPerm, &fork), macerr::paramErr);
  EXPECT_EQ(fork, 0);
  EXPECT_EQ(ReadFile(dir.Join("._f")), bad);  // nothing is lost
}

TEST(ItemMoves, TakeTheSidecarAlong) {
  TempDir dir;
  fs::create_directories(dir.Join("sub"));
  ASSERT_TRUE(WriteFile(dir.Join("a.jpg"), "a"));
  ASSERT_TRUE(WriteFile(dir.Join("._a.jpg"), "sidecar"));
  ASSERT_TRUE(WriteFile(dir.Join("sub/taken.jpg"), "t"));
  FSSpec spec = SpecOf(dir.Join("a.jpg"));

  // Renaming also renames the ._ sidecar to match.
  ASSERT_EQ(Files().FSpRename(spec, Pascal("b.jpg")), macerr::noErr);
  EXPECT_EQ(ReadFile(dir.Join("._b.jpg")), "sidecar");
  EXPECT_FALSE(fs::exists(dir.Join("._a.jpg")));

  spec = SpecOf(dir.Join("b.jpg"));
  // FSpCatMove keeps the name and moves both the data file and its sidecar into the folder given
  // by the second spec.
  ASSERT_EQ(Files().FSpCatMove(spec, SpecOf(dir.Join("sub"))), macerr::noErr);
  EXPECT_EQ(ReadFile(dir.Join("sub/b.jpg")), "a");
  EXPECT_EQ(ReadFile(dir.Join("sub/._b.jpg")), "sidecar");

  // A taken name is refused and nothing moves.
  spec = SpecOf(dir.Join("sub/b.jpg"));
  EXPECT_EQ(Files().FSpRename(spec, Pascal("taken.jpg")), macerr::dupFNErr);
  EXPECT_EQ(ReadFile(dir.Join("sub/taken.jpg")), "t");
  EXPECT_EQ(Files().FSpRename(spec, Pascal("x/y")), macerr::bdNamErr);

  // Deleting removes the sidecar as well as the file.
  ASSERT_EQ(Files().FSpDelete(spec), macerr::noErr);
  EXPECT_FALSE(fs::exists(dir.Join("sub/b.jpg")));
  EXPECT_FALSE(fs::exists(dir.Join("sub/._b.jpg")));

  // A folder that is not empty is busy; a folder into itself is a bad move.
  FSSpec sub = SpecOf(dir.Join("sub"));
  // sub still holds taken.jpg, so deleting it fails with fBsyErr instead of removing its contents.
  EXPECT_EQ(Files().FSpDelete(sub), macerr::fBsyErr);
  fs::create_directories(dir.Join("sub/inner"));
  EXPECT_EQ(Files().FSpCatMove(sub, SpecOf(dir.Join("sub/inner"))), macerr::badMovErr);
}

TEST(ItemMoves, CreateMakesTheFileWithTypeAndCreator) {
  TempDir dir;
  FSSpec folder = SpecOf(dir.path());
  FSSpec spec;
  ASSERT_EQ(Files().FSMakeFSSpec(folder.vRefNum, FolderID(dir.path()), Pascal("new.txt"), &spec),
            macerr::fnfErr);
  // The creator is passed before the type, yet the sidecar stores the type first, so 'ttxt' and
  // 'TEXT' come back as "TEXTttxt".
  ASSERT_EQ(Files().FSpCreate(spec, 0x74747874, 0x54455854, -1), macerr::noErr);
  EXPECT_EQ(Files().FSpCreate(spec, 0, 0, -1), macerr::dupFNErr);
  EXPECT_EQ(ReadFile(dir.Join("new.txt")), "");
  EXPECT_EQ(AppleDoubleEntryOf(ReadFile(dir.Join("._new.txt")), 9).value_or("").substr(0, 8),
            "TEXTttxt");
  // No type and creator: no sidecar.
  FSSpec plain;
  Files().FSMakeFSSpec(folder.vRefNum, FolderID(dir.path()), Pascal("plain"), &plain);
  ASSERT_EQ(Files().FSpCreate(plain, 0, 0, -1), macerr::noErr);
  EXPECT_FALSE(fs::exists(dir.Join("._plain")));
}

}  // namespace
