// References, names, paths, item information, aliases, volumes of a disk and the trash through the
// file engine, on real files (and fixture mount tables for the volumes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engines/fileEngine.h"
#include "platform/files/aliasRecord.h"
#include "platform/files/resourceFileSpecs.h"
#include "platform/files/volumeTable.h"
#include "platform/system/systemInfo.h"
#include "support/DUDCoreFunctions.h"
#include "tests/engines/fileEngineTesting.h"
#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Ref;
using tavlo::testing::Spec;
using tavlo::testing::ReadFile;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;
using tavlo::testing::WriteFile;

namespace {

namespace fs = std::filesystem;

// Builds an HFSUniStr255 from UTF-16 text; the length is in code units, and the text must fit the
// array.
HFSUniStr255 Name(std::u16string_view text) {
  HFSUniStr255 name;
  name.length = uint16_t(text.size());
  std::copy(text.begin(), text.end(), name.unicode);
  return name;
}

// The inverse of Name: exactly length units, so a name cut at a NUL reads back without its tail.
std::u16string Text(const HFSUniStr255& name) {
  return std::u16string(reinterpret_cast<const char16_t*>(name.unicode), name.length);
}

TEST(FeCheckFileNameRef, MakesNamesSafe) {
  // A leading '.' becomes ',', ':' becomes ';', '/' and each of *?<>|" become '-', and a trailing
  // '.' or space becomes '-'.
  struct Case {
    std::u16string in;
    std::u16string out;
    OSStatus status;
  } cases[] = {
      {u".a:b/c.", u",a;b-c-", 0},
      {u"a*b?c<d>e|f\"g", u"a-b-c-d-e-f-g", 0},
      {std::u16string(u".a\0bc.", 6), u".a", 0},  // NUL ends the name; nothing else changes
      {u"ok name", u"ok name", 0},
      {u"trailing ", u"trailing-", 0},
      {u".", u",", 0},  // the first character, changed before the last is looked at
      {u"", u"", -1},
  };
  for (const Case& c : cases) {
    // The trace narrows each UTF-16 unit to a char, which is enough for these ASCII names.
    SCOPED_TRACE(std::string(c.in.begin(), c.in.end()));
    HFSUniStr255 name = Name(c.in);
    // The name is rewritten in place; empty names and a null pointer give -1.
    EXPECT_EQ(feCheckFileNameRef(&name), c.status);
    EXPECT_EQ(Text(name), c.out);
  }
  EXPECT_EQ(feCheckFileNameRef(nullptr), -1);
}

TEST(FeGetUniqueFileName, TakesTheFirstFreeNumber) {
  TempDir dir;
  FSRef folder = Ref(dir.path());
  Owned base(Str("Photo")), ext(Str(".jpg"));
  // A number is always appended, starting at 1 even though the bare "Photo.jpg" is free.
  Owned first(feGetUniqueFileName(folder, base, ext));
  EXPECT_EQ(UTF8(first), "Photo 1.jpg");
  ASSERT_TRUE(WriteFile(dir.Join("Photo 1.jpg"), ""));
  ASSERT_TRUE(WriteFile(dir.Join("Photo.jpg"), ""));
  // The bare "Photo.jpg" existing does not matter; only the numbered names count, so 1 being taken
  // gives 2.
  Owned second(feGetUniqueFileName(folder, base, ext));
  EXPECT_EQ(UTF8(second), "Photo 2.jpg");
  // Fills 2 through 100, so every numbered candidate is taken.
  for (int n = 2; n <= 100; ++n)
    ASSERT_TRUE(WriteFile(dir.Join("Photo " + std::to_string(n) + ".jpg"), ""));
  Owned full(feGetUniqueFileName(folder, base, ext));
  EXPECT_EQ(UTF8(full), "Photo 100.jpg");  // all taken: the last candidate, which exists
}

TEST(FileEngineRefs, SpecsIDsNamesAndPaths) {
  TempDir dir;
  fs::create_directories(dir.Join("Trip: Day 1"));
  ASSERT_TRUE(WriteFile(dir.Join("Trip: Day 1/img.jpg"), "12345"));
  // The engine's paths are compared against the canonical form of the temporary folder.
  const std::string real = fs::canonical(dir.path()).string();

  int16_t volume = 0;
  uint32_t folderID = 0;
  ASSERT_EQ(feGetVolRefAndDirIDFromPath((real + "/Trip: Day 1").c_str(), &volume, &folderID), 0);
  EXPECT_EQ(feGetVolRefAndDirIDFromPath((real + "/none").c_str(), &volume, &folderID),
            macerr::fnfErr);
  // Looks the folder up again, so the checks below use IDs from a successful call whatever the
  // failed lookup left in the outputs.
  ASSERT_EQ(feGetVolRefAndDirIDFromPath((real + "/Trip: Day 1").c_str(), &volume, &folderID), 0);
  FSRef folder;
  ASSERT_EQ(feMakeFSRefFromNodeID(volume, folderID, &folder), 0);
  EXPECT_EQ(folder.path, real + "/Trip: Day 1");
  EXPECT_TRUE(feIsFolder(folder));

  FSRef file;
  Owned name(Str("img.jpg"));
  ASSERT_EQ(feMakeFSRefFromParent(folder, name, &file), 0);
  EXPECT_FALSE(feIsFolder(file));
  EXPECT_EQ(feGetFileDataSize(file), 5u);
  EXPECT_EQ(feGetVolumeRefFromFSRef(file), volume);
  Owned item(feGetItemNameFromRef(file));
  EXPECT_EQ(UTF8(item), "img.jpg");
  Owned posix(feGetPathFromFSRef(file, 0));
  EXPECT_EQ(UTF8(posix), real + "/Trip: Day 1/img.jpg");
  Owned hfs(feGetPathFromFSRef(file, 1));
  // The HFS form drops the leading '/', joins components with ':' and turns a ':' inside a name
  // into '/', so "Trip: Day 1" appears as "Trip/ Day 1" after the volume name "Root".
  std::string expectedHFS = real.substr(1);
  for (char& c : expectedHFS) c = c == '/' ? ':' : c;
  EXPECT_EQ(UTF8(hfs), "Root:" + expectedHFS + ":Trip/ Day 1:img.jpg");
  Owned folderPath(feGetPathCFString(volume, folderID));
  EXPECT_EQ(UTF8(folderPath), "Root:" + expectedHFS + ":Trip/ Day 1");

  FSRef parent;
  ASSERT_EQ(feGetParentRef(file, &parent), 0);
  // Compared by inode, which identifies the same directory however each reference was made.
  EXPECT_EQ(parent.inode, folder.inode);
  FSSpec spec;
  ASSERT_EQ(feMakeFSSpecFromFSRef(file, &spec), 0);
  EXPECT_EQ(spec.parID, folderID);
  uint32_t id = 0;
  EXPECT_EQ(feGetDirID(Spec(real + "/Trip: Day 1"), &id), 0);
  EXPECT_EQ(id, folderID);
  FSSpec fast;
  // The fast variant returns no status; only its name bytes are compared with the spec made from
  // the FSRef.
  feMakeFastFSSpec(volume, folderID, spec.name, &fast);
  EXPECT_EQ(std::memcmp(fast.name, spec.name, 64), 0);
  // A missing item: ID 2 and the file system's status.
  uint8_t missing[] = {4, 'n', 'o', 'n', 'e'};
  FSSpec gone;
  EXPECT_EQ(feMakeFSSpec(volume, folderID, missing, &gone), macerr::fnfErr);
  id = 77;
  EXPECT_EQ(feGetDirID(gone, &id), macerr::fnfErr);
  EXPECT_EQ(id, 2u);
}

TEST(FileEngineRefs, FileURLs) {
  TempDir dir;
  // The name holds a space, a '%' and a two-byte UTF-8 letter, which the URLs below
  // percent-encode.
  ASSERT_TRUE(WriteFile(dir.Join("a b%c\xC3\xA9.jpg"), "x"));
  // Accepted are escapes in either case, a "localhost" host, an upper-case scheme and a trailing
  // query and fragment; a missing file, another host or scheme, a cut-off escape, an encoded NUL
  // and an empty string give paramErr.
  struct Case {
    std::string url;
    OSStatus status;
  } cases[] = {
      {"file://" + dir.path() + "/a%20b%25c%C3%A9.jpg", 0},
      {"file://localhost" + dir.path() + "/a%20b%25c%c3%a9.jpg", 0},
      {"FILE://" + dir.path() + "/a%20b%25c%C3%A9.jpg?x#y", 0},
      {"file://" + dir.path() + "/missing.jpg", macerr::paramErr},
      {"file://server" + dir.path() + "/a%20b%25c%C3%A9.jpg", macerr::paramErr},
      {"http://example.com/a.jpg", macerr::paramErr},
      {"file://" + dir.path() + "/a%2", macerr::paramErr},
      {"file://" + dir.path() + "/a%00b", macerr::paramErr},
      {"", macerr::paramErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FSRef ref;
    Owned url(Str(c.url));
    EXPECT_EQ(feGetFSRefFromCFURL(url, &ref), c.status);
    if (c.status == 0) {
      // On success the reference's path names the real file, checked by reading its one byte.
      EXPECT_EQ(ReadFile(ref.path), "x");
    }
  }
}

TEST(FileEngineRefs, SpecialFolders) {
  // Among these values only 13 yields a path, the platform's desktop folder, which must exist; 12
  // and -1 yield null.
  Owned desktop(feGetPathOfSpecialFolder(13));
  ASSERT_NE(desktop.get(), nullptr);
  EXPECT_EQ(UTF8(desktop), platform::System().DesktopFolder());
  EXPECT_TRUE(fs::is_directory(UTF8(desktop)));
  EXPECT_EQ(feGetPathOfSpecialFolder(12), nullptr);
  EXPECT_EQ(feGetPathOfSpecialFolder(-1), nullptr);
}

TEST(FileEngineItems, FinderInformationDatesAndInvisibility) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f"), "x"));
  // UTIME_OMIT leaves the access time alone while the modification time is set to 1600000000
  // seconds after the Unix epoch.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("f").c_str(), times, 0), 0);
  FSRef ref = Ref(dir.Join("f"));
  // The engine's date is the Unix seconds plus 2082844800, held in 32 bits.
  EXPECT_EQ(feGetFileModificationDate(ref), uint32_t(1600000000u + 2082844800u));
  // Both start at 1 so a call that fails to write them cannot pass.
  OSType type = 1, creator = 1;
  EXPECT_EQ(feGetFileTypeAndCreator(ref, &type, &creator), 0);
  // A file with no sidecar has type 0.
  EXPECT_EQ(type, 0u);
  EXPECT_FALSE(feHasCustomIcon(ref));
  FSSpec spec = Spec(dir.Join("f"));
  EXPECT_EQ(feMakeFileInvisible(spec, 1), 0);
  FInfo info;
  ASSERT_EQ(platform::Files().FSpGetFInfo(spec, &info), 0);
  // Exact equality shows that no other Finder flag was set along with kIsInvisible.
  EXPECT_EQ(info.fdFlags, kIsInvisible);
  EXPECT_EQ(feMakeFileInvisible(spec, 2), 0);  // anything but 1 clears
  ASSERT_EQ(platform::Files().FSpGetFInfo(spec, &info), 0);
  EXPECT_EQ(info.fdFlags, 0);
  info.fdFlags = kHasCustomIcon;
  ASSERT_EQ(platform::Files().FSpSetFInfo(spec, info), 0);
  // The custom-icon answer comes from the Finder flags written through the file manager just
  // above.
  EXPECT_TRUE(feHasCustomIcon(ref));
  // Gone items: the value functions give 0 and false.
  fs::remove(dir.Join("f"));
  EXPECT_EQ(feGetFileModificationDate(ref), 0u);
  EXPECT_EQ(feGetFileDataSize(ref), 0u);
  EXPECT_FALSE(feIsFolder(ref));
  EXPECT_EQ(feGetVolumeRefFromFSRef(ref), 0);
  EXPECT_EQ(feGetItemNameFromRef(ref), nullptr);
  EXPECT_EQ(feGetPathFromFSRef(ref, 0), nullptr);
  // Unlike the value functions above, this call reports fnfErr.
  EXPECT_EQ(feGetFileTypeAndCreator(ref, &type, &creator), macerr::fnfErr);
}

TEST(FileEngineItems, HostileNamesAndPathsAreStatuses) {
  TempDir dir;
  FSRef folder = Ref(dir.path());
  // 255 code units: more bytes than a file name may have.
  Owned longName(Str(std::string(255, 'a')));
  std::u16string units(255, u'\u00E9');
  HFSUniStr255 hfs = Name(units);
  // 255 units of a letter that takes two bytes in UTF-8 make 510 bytes, too many for a name
  // although the unit count fits.
  Owned accented(utMakeCFStringFromHFSString(&hfs, nullptr));
  FSRef out;
  EXPECT_EQ(feCreateFolder(folder, accented, &out), macerr::bdNamErr);
  EXPECT_EQ(feMakeFSRefFromParent(folder, accented, &out), macerr::bdNamErr);
  EXPECT_FALSE(feItemExists(folder, accented));
  // 255 ASCII letters are 255 bytes, which fit, so this succeeds.
  EXPECT_EQ(feCreateFolder(folder, longName, &out), 0);  // 255 bytes fit
  EXPECT_TRUE(feItemExists(folder, longName));
  FSIORefNum fork = 0;
  // The Unicode create checks the same byte limit and refuses with bdNamErr.
  EXPECT_EQ(feCreateAndOpenDataFileUnicode(folder, hfs, &fork, &out, 0, 0), macerr::bdNamErr);
  // A path in a missing folder.
  EXPECT_EQ(feDeleteFileAtPath(dir.Join("no/such/file").c_str()), macerr::fnfErr);
  int16_t volume;
  uint32_t id;
  EXPECT_EQ(feGetVolRefAndDirIDFromPath(dir.Join("no/such").c_str(), &volume, &id), macerr::fnfErr);
  // A null path is refused with paramErr.
  EXPECT_EQ(feGetVolRefAndDirIDFromPath(nullptr, &volume, &id), macerr::paramErr);
  // A FSSpec name of 64 bytes is refused, never cut.
  uint8_t name64[65] = {64};
  std::memset(name64 + 1, 'x', 64);
  FSSpec spec;
  EXPECT_EQ(feMakeFSSpec(Spec(dir.path()).vRefNum, 2, name64, &spec), macerr::bdNamErr);
}

TEST(FileEngineItems, FoldersRenamingAndDeletion) {
  TempDir dir;
  FSRef folder = Ref(dir.path()), made;
  Owned name(Str("Album"));
  ASSERT_EQ(feCreateFolder(folder, name, &made), 0);
  EXPECT_TRUE(feIsFolder(made));
  // A second folder of the same name is refused with dupFNErr.
  EXPECT_EQ(feCreateFolder(folder, name, &made), macerr::dupFNErr);
  uint8_t newName[] = {6, 'A', 'l', 'b', 'u', 'm', '2'};
  // The new name is a Pascal string: length byte 6, then "Album2".
  ASSERT_EQ(feRenameFolder(Spec(dir.Join("Album")), newName), 0);
  EXPECT_TRUE(fs::is_directory(dir.Join("Album2")));
  ASSERT_TRUE(WriteFile(dir.Join("f.txt"), "x"));
  ASSERT_TRUE(WriteFile(dir.Join("._f.txt"), "sidecar"));
  uint8_t renamed[] = {5, 'g', '.', 't', 'x', 't'};
  // Renaming a file carries its "._" sidecar along.
  ASSERT_EQ(feRenameFile(Spec(dir.Join("f.txt")), renamed), 0);
  EXPECT_EQ(ReadFile(dir.Join("._g.txt")), "sidecar");
  // Deleting by path removes the sidecar as well as the file.
  ASSERT_EQ(feDeleteFileAtPath(dir.Join("g.txt").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir.Join("g.txt")));
  EXPECT_FALSE(fs::exists(dir.Join("._g.txt")));
}

TEST(FileEngineItems, AliasFilesResolveToTheirTargets) {
  TempDir dir;
  fs::create_directories(dir.Join("Photos"));
  ASSERT_TRUE(WriteFile(dir.Join("Photos/target.jpg"), "t"));
  const std::string real = fs::canonical(dir.path()).string();
  FSSpec target = Spec(real + "/Photos/target.jpg");

  // Makes an alias file: an empty data fork, a new resource fork holding the record as resource id
  // 0, then Finder flags that carry kIsAlias only when flag is set.
  auto makeAlias = [&](const std::string& path, const platform::AliasRecordInfo& info, bool flag) {
    ASSERT_TRUE(WriteFile(path, ""));
    FSSpec spec = Spec(path);
    std::vector<uint8_t> record;
    ASSERT_EQ(platform::MakeAliasRecord(info, &record), 0);
    ASSERT_EQ(platform::FSpCreateResFile(spec, 0, 0, -1), 0);
    OSErr status;
    platform::ResFileRefNum file = platform::FSpOpenResFile(spec, platform::fsRdWrPerm, &status);
    ASSERT_GT(file, 0);
    platform::Handle h = platform::NewHandle(record.size());
    std::copy(record.begin(), record.end(), h->begin());
    platform::AddResource(h, 0x616c6973, 0, "");
    platform::CloseResFile(file);
    ASSERT_EQ(platform::ResError(), 0);
    FInfo info2;
    info2.fdFlags = flag ? kIsAlias : 0;
    ASSERT_EQ(platform::Files().FSpSetFInfo(spec, info2), 0);
  };
  platform::AliasRecordInfo byPath;
  byPath.fileName = "target.jpg";
  byPath.posixPath = real + "/Photos/target.jpg";
  // This record's path names a file that does not exist, so resolving it has to go by volume name,
  // parent folder ID and file name.
  platform::AliasRecordInfo byIDs;
  byIDs.volumeName = "Root";
  byIDs.parentDirID = target.parID;
  byIDs.fileName = "target.jpg";
  byIDs.posixPath = real + "/Photos/moved-away.jpg";
  // Keeps those IDs but names a file absent from the folder, so neither route finds a target.
  platform::AliasRecordInfo nowhere = byIDs;
  nowhere.fileName = "missing.jpg";
  struct Case {
    const char* name;
    platform::AliasRecordInfo info;
    bool flag;
    bool resolves;
  } cases[] = {
      {"by path", byPath, true, true},
      {"by volume, folder and name", byIDs, true, true},
      {"nowhere", nowhere, true, false},
      {"not flagged as an alias", byPath, false, false},
  };
  // The chain length before the loop; each resolution must close the alias file it opened.
  const size_t openFiles = platform::ResFileChain().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeAlias(dir.Join(c.name), c.info, c.flag);
    FSSpec spec = Spec(dir.Join(c.name));
    FSSpec before = spec;
    // On success the spec is replaced by the target's; on failure it is left as it was.
    EXPECT_EQ(feResolveAlias(&spec), c.resolves);
    const FSSpec& expected = c.resolves ? target : before;
    EXPECT_EQ(spec.parID, expected.parID);
    EXPECT_EQ(std::memcmp(spec.name, expected.name, 64), 0);
    EXPECT_EQ(platform::ResFileChain().size(), openFiles);  // the alias file was closed
  }
  // A record whose lengths lie: false, nothing read out of bounds.
  ASSERT_TRUE(WriteFile(dir.Join("liar"), ""));
  FSSpec liar = Spec(dir.Join("liar"));
  ASSERT_EQ(platform::FSpCreateResFile(liar, 0, 0, -1), 0);
  OSErr status;
  platform::ResFileRefNum file = platform::FSpOpenResFile(liar, platform::fsRdWrPerm, &status);
  std::vector<uint8_t> record;
  ASSERT_EQ(platform::MakeAliasRecord(byPath, &record), 0);
  record[4] = 0x7F;  // the record size says far more than there is
  platform::Handle h = platform::NewHandle(record.size());
  std::copy(record.begin(), record.end(), h->begin());
  platform::AddResource(h, 0x616c6973, 0, "");
  platform::CloseResFile(file);
  FInfo info;
  info.fdFlags = kIsAlias;
  ASSERT_EQ(platform::Files().FSpSetFInfo(liar, info), 0);
  EXPECT_FALSE(feResolveAlias(&liar));
}

class VolumesOnDisk : public ::testing::Test {
 protected:
  // The volume table is shared, so the root a test points it at is reset after each test.
  void TearDown() override { platform::VolumeTable::Shared().SetRoot(""); }
  // Scans volume indexes from 1 until VolumeAtIndex fails and returns the reference number of the
  // volume mounted at the given point, or 0 when none matches; the tests treat 0 as not found.
  int16_t VolumeAt(const std::string& mountPoint) {
    for (int i = 1;; ++i) {
      platform::VolumeInfo v;
      if (platform::VolumeTable::Shared().VolumeAtIndex(i, &v) != 0) return 0;
      if (v.mountPoint == mountPoint) return v.vRefNum;
    }
  }
};

TEST_F(VolumesOnDisk, CountsThePartitionsOfOnePhysicalDisk) {
  // Points the table at a fixture tree with its own mount table and device information.
  platform::VolumeTable::Shared().SetRoot(std::string(TAVLO_SOURCE_DIR) +
                                          "/tests/fixtures/mounts/threeDisks");
  struct Case {
    const char* mountPoint;
    int32_t count;
  } cases[] = {
      {"/", 3},
      {"/boot", 3},
      {"/srv", 3},   // sda1, sda2, sda3
      {"/home", 1},  // the only partition of the NVMe disk
      {"/media/user/USB Stick", 1},
      {"/snap/core/1", 1},  // a whole loop device
      {"/dev/shm", 1},
      {"/proc", 1},  // no block device: not "disk..."
      {"/var/lib/docker/overlay2/abc/merged", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountPoint);
    int16_t volume = VolumeAt(c.mountPoint);
    ASSERT_NE(volume, 0);
    // The count is the number of mounted volumes on the same physical disk as the given volume.
    EXPECT_EQ(feNumberOfVolumesOnDisk(volume), c.count);
  }
  EXPECT_EQ(feNumberOfVolumesOnDisk(-1), 1);  // an unknown volume
}

TEST_F(VolumesOnDisk, DisksOneAndTenStayApart) {
  TempDir root;
  std::string table;
  // The tree imitates a mount table at proc/self/mountinfo and, under sys, block-device links from
  // major:minor numbers to partition folders.
  fs::create_directories(root.Join("proc/self"));
  fs::create_directories(root.Join("sys/dev/block"));
  // Eleven disks of one partition each, and a second partition on disk1 and on disk10.
  int mount = 1;
  // For disk d and partition p: a partition folder whose "partition" file holds p, a link
  // sys/dev/block/(8+d):p to it, and a mount table line mounting that device at /m and the running
  // mount number.
  auto add = [&](int disk, int part) {
    std::string dir = "sys/devices/block/sd" + std::to_string(disk) + "/p" + std::to_string(part);
    fs::create_directories(root.Join(dir));
    ASSERT_TRUE(WriteFile(root.Join(dir + "/partition"), std::to_string(part) + "\n"));
    std::string dev = std::to_string(8 + disk) + ":" + std::to_string(part);
    fs::create_symlink("../../" + dir.substr(4), root.Join("sys/dev/block/" + dev));
    table += std::to_string(mount) + " 1 " + dev + " / /m" + std::to_string(mount) +
             " rw - ext4 /dev/x rw\n";
    ++mount;
  };
  // Mounts follow call order: disks 0 to 10 take /m1 to /m11, so /m2 is disk 1 and /m11 is disk
  // 10; the two second partitions take /m12 and /m13.
  for (int disk = 0; disk <= 10; ++disk) add(disk, 1);
  add(1, 2);
  add(10, 2);
  ASSERT_TRUE(WriteFile(root.Join("proc/self/mountinfo"), table));
  platform::VolumeTable::Shared().SetRoot(root.path());
  std::string id;
  ASSERT_EQ(platform::Files().FSCopyDiskIDForVolume(VolumeAt("/m2"), &id), 0);
  // The two IDs share the prefix "disk1"; the counts below show that neither disk's partitions are
  // counted for the other.
  EXPECT_EQ(id, "disk1s1");
  ASSERT_EQ(platform::Files().FSCopyDiskIDForVolume(VolumeAt("/m11"), &id), 0);
  EXPECT_EQ(id, "disk10s1");
  // Disks 1 and 10 each have two mounted partitions, while disk 0 has one.
  EXPECT_EQ(feNumberOfVolumesOnDisk(VolumeAt("/m2")), 2);
  EXPECT_EQ(feNumberOfVolumesOnDisk(VolumeAt("/m11")), 2);
  EXPECT_EQ(feNumberOfVolumesOnDisk(VolumeAt("/m1")), 1);
}

}  // namespace
