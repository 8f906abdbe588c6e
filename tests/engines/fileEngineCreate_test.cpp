// Creating, opening and copying files and forks with the file engine, on real files; version and other
// resources are checked in the sidecar by the tests' own reader of the published formats.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engines/fileEngine.h"
#include "platform/files/resourceFileSpecs.h"
#include "tests/testing/appleDoubleReader.h"
#include "tests/testing/childProcess.h"
#include "tests/testing/testing.h"

using tavlo::testing::AppleDoubleEntryOf;
using tavlo::testing::Owned;
using tavlo::testing::ReadFile;
using tavlo::testing::ResourceOf;
using tavlo::testing::RunProgram;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

namespace fs = std::filesystem;
// The resource type of the version resources, used both for the application's resource file and
// for each created file's resource fork.
constexpr uint32_t kVers = 0x76657273;

// SetUp opens this file and AppVers reads it directly, so the expected versions come from the same
// file the engine was given.
const std::string kAppResources = std::string(TAVLO_SOURCE_DIR) + "/resources/TavloUploader.rsrc";

// The engine started with the application's resource file, as at start-up.
class FileEngine : public ::testing::Test {
 protected:
  // Each test starts from a freshly initialized engine whose resource chain holds the
  // application's resources; the resources are opened only after initialization succeeds.
  void SetUp() override {
    ASSERT_EQ(feInitialize(), 0);
    ASSERT_EQ(feOpenApplicationResources(kAppResources.c_str()), 0);
  }
  // The application's resource file is the only one that should remain in the chain, so any
  // resource file a test opens and does not close fails the test here.
  void TearDown() override { EXPECT_EQ(platform::ResFileChain().size(), 1u) << "a file left open"; }

  // Builds an FSSpec from a POSIX path by resolving the parent folder to volume and folder IDs,
  // then passing the file name as a Pascal string; for ".../log.txt" the name bytes are 7 followed
  // by "log.txt".
  static FSSpec Spec(const std::string& path) {
    fs::path p(path);
    int16_t volume = 0;
    uint32_t folder = 0;
    EXPECT_EQ(feGetVolRefAndDirIDFromPath(p.parent_path().c_str(), &volume, &folder), 0);
    uint8_t name[256] = {uint8_t(p.filename().string().size())};
    std::memcpy(name + 1, p.filename().c_str(), name[0]);
    FSSpec spec;
    OSStatus status = feMakeFSSpec(volume, folder, name, &spec);
    // fnfErr is accepted so a spec can name a file that a test is about to create; the spec is
    // returned in either case.
    EXPECT_TRUE(status == 0 || status == macerr::fnfErr) << status;
    return spec;
  }
  // Reads a file's resource fork as stored on disk: entry 2 of the "._name" AppleDouble sidecar
  // beside it, or an empty string when the sidecar or the entry is absent.
  static std::string ResourceFork(const std::string& item) {
    return AppleDoubleEntryOf(ReadFile(fs::path(item).parent_path() / ("._" + fs::path(item).filename().string())), 2)
        .value_or("");
  }
};

// Reads one version resource from the application's resource file with the tests' own parser;
// "missing" differs from the "none" used for created files, so a resource absent on both sides
// never compares equal.
std::string AppVers(int16_t id) {
  return ResourceOf(ReadFile(kAppResources), kVers, id).value_or("missing");
}

TEST_F(FileEngine, NewDataFileGetsTypeCreatorAndTheApplicationsVersions) {
  // Without these resources the comparisons below would fail for a reason unrelated to the engine,
  // so they are checked first.
  ASSERT_NE(AppVers(1), "missing");
  ASSERT_NE(AppVers(3), "missing");
  TempDir dir;
  FSSpec spec = Spec(dir.Join("log.txt"));
  FSIORefNum fork = 0;
  // Flag 1 creates and opens the data fork; the type and creator go into the sidecar's entry 9,
  // whose first 8 bytes are compared below.
  ASSERT_EQ(feCreateNewFile(spec, &fork, 1, 0x54455854, 0x74747874), 0);
  EXPECT_EQ(feWriteToFile(fork, 0, 5, "hello"), 0);
  EXPECT_EQ(platform::Files().FSCloseFork(fork), 0);
  EXPECT_EQ(ReadFile(dir.Join("log.txt")), "hello");
  std::string sidecar = ReadFile(dir.Join("._log.txt"));
  EXPECT_EQ(AppleDoubleEntryOf(sidecar, 9).value_or("").substr(0, 8), "TEXTttxt");
  std::string forkBytes = AppleDoubleEntryOf(sidecar, 2).value_or("");
  // The new fork holds the application's version 1 under id 1 and its version 3 under id 2, and no
  // id 3.
  EXPECT_EQ(ResourceOf(forkBytes, kVers, 1).value_or("none"), AppVers(1));
  EXPECT_EQ(ResourceOf(forkBytes, kVers, 2).value_or("none"), AppVers(3));
  EXPECT_FALSE(ResourceOf(forkBytes, kVers, 3).has_value());
}

TEST_F(FileEngine, CreatingOverAnExistingFile) {
  // Each case pre-creates a file; the create call must refuse with dupFNErr, yet add versions only
  // where the file had no version 1 of its own.
  struct Case {
    const char* what;
    bool hadVers1;
    std::string oldVers1;
  } cases[] = {
      {"plain file: gets versions, is not opened", false, ""},
      {"file with its own 'vers' 1: keeps it", true, "own version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.Join("old.txt");
    ASSERT_TRUE(WriteFile(path, "old contents"));
    FSSpec spec = Spec(path);
    if (c.hadVers1) {
      // Creates an empty resource fork; opening it then makes it the current resource file, which
      // is where AddResource puts the resource.
      ASSERT_EQ(platform::FSpCreateResFile(spec, 0, 0, -1), 0);
      OSErr status;
      platform::ResFileRefNum file = platform::FSpOpenResFile(spec, platform::fsRdWrPerm, &status);
      ASSERT_GT(file, 0);
      platform::Handle h = platform::NewHandle(c.oldVers1.size());
      std::memcpy(h->data(), c.oldVers1.data(), c.oldVers1.size());
      platform::AddResource(h, kVers, 1, "");
      // Closing writes the fork out, and ResError then reports whether that failed.
      platform::CloseResFile(file);
      ASSERT_EQ(platform::ResError(), 0);
    }
    // A sentinel: after the refused create it must still be here, showing no fork was opened for
    // the caller.
    FSIORefNum fork = 1234;
    EXPECT_EQ(feCreateNewFile(spec, &fork, 1, 0x54455854, 0x74747874), macerr::dupFNErr);
    EXPECT_EQ(fork, 1234);  // not opened
    EXPECT_EQ(ReadFile(path), "old contents");
    std::string forkBytes = ResourceFork(path);
    // A plain file gets the application's version 1 and an id 2; a file with its own id 1 keeps it
    // and gets no id 2.
    EXPECT_EQ(ResourceOf(forkBytes, kVers, 1).value_or("none"), c.hadVers1 ? c.oldVers1 : AppVers(1));
    EXPECT_EQ(ResourceOf(forkBytes, kVers, 2).has_value(), !c.hadVers1);
  }
}

TEST_F(FileEngine, ResourceFileIsCreatedOrOpenedAndGivenVersions) {
  TempDir dir;
  // The same path is used twice: the first pass creates the resource file and the second opens the
  // one already there, both with status 0.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing" : "new");
    FSSpec spec = Spec(dir.Join("prefs"));
    FSIORefNum file = 0;
    // Flag 0 selects the resource fork; the result is a resource file reference that the engine
    // leaves as the current resource file.
    ASSERT_EQ(feCreateNewFile(spec, &file, 0, 0x70726566, 0x74747874), 0);
    EXPECT_EQ(platform::CurResFile(), file);
    // The fork is read from disk only after this close, which also keeps TearDown's chain check
    // satisfied.
    platform::CloseResFile(file);
    ASSERT_EQ(platform::ResError(), 0);
    std::string forkBytes = ResourceFork(dir.Join("prefs"));
    EXPECT_EQ(ResourceOf(forkBytes, kVers, 1).value_or("none"), AppVers(1));
    EXPECT_EQ(ResourceOf(forkBytes, kVers, 2).value_or("none"), AppVers(3));
  }
}

TEST_F(FileEngine, CreateAndOpenTextFileByPath) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("old.txt"), "kept"));
  // An existing file is opened without truncation and keeps its 4 bytes, a new one starts empty, a
  // missing parent folder gives fnfErr and a 300-character name gives bdNamErr.
  struct Case {
    std::string path;
    OSStatus status;
    std::string contents;
  } cases[] = {
      {dir.Join("old.txt"), 0, "kept"},
      {dir.Join("new.txt"), 0, ""},
      {dir.Join("missing/new.txt"), macerr::fnfErr, ""},
      {dir.Join(std::string(300, 'n')), macerr::bdNamErr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FSIORefNum fork = 0;
    Owned path(Str(c.path));
    ASSERT_EQ(feCreateAndOpenTextFile(path, &fork), c.status);
    if (c.status != 0) continue;
    // Starts at 99 so a call that leaves the length untouched cannot pass for an empty file.
    uint64_t length = 99;
    EXPECT_EQ(feGetEOF(fork, &length), 0);
    EXPECT_EQ(length, c.contents.size());
    EXPECT_EQ(feAppendToFile(fork, 1, "+"), 0);  // opened read-write
    EXPECT_EQ(platform::Files().FSCloseFork(fork), 0);
    // The "+" lands after the old contents, which shows the fork was writable and the existing
    // file was not truncated.
    EXPECT_EQ(ReadFile(c.path), c.contents + "+");
  }
}

TEST_F(FileEngine, CreateAndOpenDataFileUnicode) {
  TempDir dir;
  FSRef folder;
  Owned p(Str(dir.path()));
  ASSERT_EQ(feMakeFSRefFromPath(p, &folder), 0);
  HFSUniStr255 name;
  // An accented letter and a character outside the basic plane, which takes a surrogate pair; the
  // length counts code units, so the pair counts as two.
  const std::u16string text = u"Caf\u00E9 \U0001F4F7.jpg";
  name.length = uint16_t(text.size());
  std::copy(text.begin(), text.end(), name.unicode);
  FSIORefNum fork = 0;
  FSRef made;
  ASSERT_EQ(feCreateAndOpenDataFileUnicode(folder, name, &fork, &made, 0x4A504547, 0x3842494D), 0);
  EXPECT_EQ(feWriteToFile(fork, 0, 3, "jpg"), 0);
  EXPECT_EQ(platform::Files().FSCloseFork(fork), 0);
  // The UTF-16 name comes out as UTF-8 in the path: the accented letter takes two bytes and the
  // surrogate pair four.
  const std::string path = dir.Join("Caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg");
  EXPECT_EQ(made.path, path);
  EXPECT_EQ(ReadFile(path), "jpg");
  EXPECT_EQ(AppleDoubleEntryOf(ReadFile(dir.Join("._Caf\xC3\xA9 \xF0\x9F\x93\xB7.jpg")), 9)
                .value_or("")
                .substr(0, 8),
            "JPEG8BIM");
  // Read back through the engine, the type and creator match those given at creation, not only in
  // the raw sidecar bytes.
  OSType type = 0, creator = 0;
  EXPECT_EQ(feGetFileTypeAndCreator(made, &type, &creator), 0);
  EXPECT_EQ(type, 0x4A504547u);
  EXPECT_EQ(creator, 0x3842494Du);
  // A second create of the same name is refused with dupFNErr, whatever type and creator are
  // given.
  EXPECT_EQ(feCreateAndOpenDataFileUnicode(folder, name, &fork, &made, 0, 0), macerr::dupFNErr);
}

TEST_F(FileEngine, WriteAndDataForkFlagsCountOnlyWhenExactlyOne) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f"), "data"));
  FSSpec spec = Spec(dir.Join("f"));
  // Gives the file a resource fork so the cases that select it can open it.
  ASSERT_EQ(platform::FSpCreateResFile(spec, 0, 0, -1), 0);
  struct Case {
    int write, dataFork;
    bool writable, data;
  } cases[] = {{1, 1, true, true}, {2, 1, false, true}, {0, 1, false, true}, {-1, 1, false, true},
               {1, 2, true, false}, {0, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.write) + "/" + std::to_string(c.dataFork));
    FSIORefNum fork = 0;
    ASSERT_EQ(feOpenExistingFile(spec, &fork, c.write, c.dataFork), 0);
    if (c.data) {
      // Only the first case can write; it turns "data" into "Data", and the final check uses that
      // to show that no read-only case wrote.
      EXPECT_EQ(feWriteToFile(fork, 0, 1, "D") == 0, c.writable);
      EXPECT_EQ(platform::Files().FSCloseFork(fork), 0);
    } else {
      EXPECT_EQ(platform::CurResFile(), fork);
      platform::Handle h = platform::NewHandle(1);
      platform::AddResource(h, 0x54455354, 1, "");
      // Adding a resource succeeds only when the resource file was opened for writing.
      EXPECT_EQ(platform::ResError() == 0, c.writable);
      if (platform::ResError() != 0) platform::DisposeHandle(h);
      platform::CloseResFile(fork);
    }
  }
  EXPECT_EQ(ReadFile(dir.Join("f")), "Data");
  // Through a reference the same.
  FSRef ref;
  Owned p(Str(dir.Join("f")));
  ASSERT_EQ(feMakeFSRefFromPath(p, &ref), 0);
  FSIORefNum fork = 0;
  // Through an FSRef the same rule holds: write flag 2 opens the data fork read-only, so the write
  // below fails.
  ASSERT_EQ(feOpenExistingFileRef(ref, &fork, 2, 1), 0);
  EXPECT_NE(feWriteToFile(fork, 0, 1, "x"), 0);
  EXPECT_EQ(platform::Files().FSCloseFork(fork), 0);
  // A file without a resource fork: the Resource Manager's status.
  ASSERT_TRUE(WriteFile(dir.Join("plain"), ""));
  EXPECT_EQ(feOpenExistingFile(Spec(dir.Join("plain")), &fork, 0, 0), macerr::eofErr);
  // On failure the output holds -1 rather than the 0 it started with.
  EXPECT_EQ(fork, -1);
}

// Counts the reads and writes of the copy and their sizes.
class CountingFiles : public platform::FileManagerWrapper {
 public:
  // Wraps the default file manager: each read and write is recorded by its requested size and then
  // forwarded unchanged.
  CountingFiles() : FileManagerWrapper(&platform::FileManager::Default()) {}
  OSErr FSReadFork(FSIORefNum n, uint64_t o, size_t c, void* b, size_t* a) override {
    reads.push_back(c);
    return target_->FSReadFork(n, o, c, b, a);
  }
  OSErr FSWriteFork(FSIORefNum n, uint64_t o, size_t c, const void* b, size_t* a) override {
    writes.push_back(c);
    return target_->FSWriteFork(n, o, c, b, a);
  }
  // Requested byte counts in call order, compared against each case's expected chunk sequence.
  std::vector<size_t> reads, writes;
};

TEST_F(FileEngine, CopiesInChunksOfAtMost16MiB) {
  TempDir dir;
  constexpr uint64_t kMiB16 = 16777216;
  struct Case {
    uint64_t length;
    std::vector<size_t> chunks;
  } cases[] = {
      {0, {}},
      {5, {5}},
      {kMiB16 - 1, {size_t(kMiB16 - 1)}},
      {kMiB16, {size_t(kMiB16)}},
      {kMiB16 + 1, {size_t(kMiB16), 1}},
  };
  // Every copy starts reading at offset 7, so the source is 7 bytes longer than the largest copy;
  // its bytes vary with position so a copy from the wrong offset shows up in the compare.
  std::string source(kMiB16 + 1 + 7, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = char(i * 131 + i / 4099);
  ASSERT_TRUE(WriteFile(dir.Join("src"), source));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The destination is reset to two bytes in each case; the copy writes at offset 2, so these
    // bytes must survive and the file must end at 2 + length.
    ASSERT_TRUE(WriteFile(dir.Join("dst"), "ab"));
    FSRef src, dst;
    Owned s(Str(dir.Join("src"))), d(Str(dir.Join("dst")));
    ASSERT_EQ(feMakeFSRefFromPath(s, &src), 0);
    ASSERT_EQ(feMakeFSRefFromPath(d, &dst), 0);
    FSIORefNum in = 0, out = 0;
    ASSERT_EQ(feOpenExistingFileRef(src, &in, 0, 1), 0);
    ASSERT_EQ(feOpenExistingFileRef(dst, &out, 1, 1), 0);
    CountingFiles counting;
    {
      // The counting manager is installed only for the copy, so the opens before it and the closes
      // after it go through the default manager and are not counted.
      platform::ScopedOverride<platform::FileManager> use(&counting);
      EXPECT_EQ(feCopyFileData(in, 7, c.length, out, 2), 0);
    }
    EXPECT_EQ(counting.reads, c.chunks);
    EXPECT_EQ(counting.writes, c.chunks);
    platform::Files().FSCloseFork(in);
    platform::Files().FSCloseFork(out);
    std::string copied = ReadFile(dir.Join("dst"));
    ASSERT_EQ(copied.size(), 2 + c.length);
    EXPECT_TRUE(copied.compare(2, std::string::npos, source, 7, c.length) == 0);
  }
}

// Moves one byte fewer than asked, with no error, or fails outright.
class ShortFiles : public platform::FileManagerWrapper {
 public:
  // Wraps the default manager: shortRead or shortWrite hands the real call one byte fewer than
  // asked, so it succeeds with a short count, and failRead fails before any read.
  ShortFiles() : FileManagerWrapper(&platform::FileManager::Default()) {}
  OSErr FSReadFork(FSIORefNum n, uint64_t o, size_t c, void* b, size_t* a) override {
    if (failRead) return macerr::ioErr;
    return target_->FSReadFork(n, o, shortRead ? c - 1 : c, b, a);
  }
  OSErr FSWriteFork(FSIORefNum n, uint64_t o, size_t c, const void* b, size_t* a) override {
    return target_->FSWriteFork(n, o, shortWrite ? c - 1 : c, b, a);
  }
  bool shortRead = false, shortWrite = false, failRead = false;
};

// A transfer that moves fewer bytes than asked without an error is reported as resNotFound, while
// a real read error passes through as ioErr.
TEST_F(FileEngine, ShortTransfersOfACopyAreResNotFound) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("src"), "0123456789"));
  ASSERT_TRUE(WriteFile(dir.Join("dst"), ""));
  FSRef src, dst;
  Owned s(Str(dir.Join("src"))), d(Str(dir.Join("dst")));
  ASSERT_EQ(feMakeFSRefFromPath(s, &src), 0);
  ASSERT_EQ(feMakeFSRefFromPath(d, &dst), 0);
  FSIORefNum in = 0, out = 0;
  ASSERT_EQ(feOpenExistingFileRef(src, &in, 0, 1), 0);
  ASSERT_EQ(feOpenExistingFileRef(dst, &out, 1, 1), 0);
  struct Case {
    bool shortRead, shortWrite, failRead;
    OSStatus status;
  } cases[] = {{true, false, false, macerr::resNotFound},
               {false, true, false, macerr::resNotFound},
               {false, false, true, macerr::ioErr},
               {false, false, false, 0}};
  // The same open forks serve every case; each case installs a fresh wrapper, which is removed
  // when that iteration ends.
  for (const Case& c : cases) {
    ShortFiles files;
    files.shortRead = c.shortRead;
    files.shortWrite = c.shortWrite;
    files.failRead = c.failRead;
    platform::ScopedOverride<platform::FileManager> use(&files);
    // Copies 10 bytes from offset 0 to offset 0; with shortRead the real read is asked for 9.
    EXPECT_EQ(feCopyFileData(in, 0, 10, out, 0), c.status);
  }
  platform::Files().FSCloseFork(in);
  platform::Files().FSCloseFork(out);
}

TEST_F(FileEngine, CopiesAResourceForkOnlyToAFileWithoutOne) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("src"), "s"));
  ASSERT_TRUE(WriteFile(dir.Join("dst"), "d"));
  FSSpec src = Spec(dir.Join("src")), dst = Spec(dir.Join("dst"));
  FSIORefNum file = 0;
  // Flag 0 makes a new resource file and leaves it current, so the resource added next goes into
  // the source's fork.
  ASSERT_EQ(feCreateNewFile(src, &file, 0, 0x54455854, 0x74747874), 0);
  platform::Handle h = platform::NewHandle(4);
  std::memcpy(h->data(), "abcd", 4);
  platform::AddResource(h, 0x54455354, 128, "named");
  platform::CloseResFile(file);
  ASSERT_EQ(platform::ResError(), 0);

  // The destination gets the source's resource fork byte for byte and its type and creator in
  // entry 9, while its data fork "d" is left alone.
  ASSERT_EQ(feCopyRessourceFile(src, dst), 0);
  EXPECT_EQ(ResourceFork(dir.Join("dst")), ResourceFork(dir.Join("src")));
  EXPECT_EQ(ResourceOf(ResourceFork(dir.Join("dst")), 0x54455354, 128).value_or(""), "abcd");
  EXPECT_EQ(AppleDoubleEntryOf(ReadFile(dir.Join("._dst")), 9).value_or("").substr(0, 8), "TEXTttxt");
  EXPECT_EQ(ReadFile(dir.Join("dst")), "d");

  // Now the destination has a fork: -48 and nothing copied.
  ASSERT_TRUE(WriteFile(dir.Join("other"), ""));
  FSSpec other = Spec(dir.Join("other"));
  // The second source is a different file with an empty fork, so an unchanged sidecar shows that
  // nothing from it was written.
  ASSERT_EQ(platform::FSpCreateResFile(other, 0, 0, -1), 0);
  const std::string before = ReadFile(dir.Join("._dst"));
  EXPECT_EQ(feCopyRessourceFile(other, dst), macerr::dupFNErr);
  EXPECT_EQ(ReadFile(dir.Join("._dst")), before);
}

// A Mac zip's "__MACOSX/._name" entry, unpacked beside its file, gives that file's type, creator and
// resource fork.
TEST_F(FileEngine, MacZipSidecarGivesTypeCreatorAndResourceFork) {
  TempDir dir;
  auto unzip = RunProgram({"unzip", "-q", std::string(TAVLO_SOURCE_DIR) + "/tests/fixtures/macZip/photo.zip",
                           "-d", dir.path()}, {}, "", 30);
  // Exit code 127 is the shell's code for a command it cannot find, so the test is skipped rather
  // than failed.
  if (unzip.exitCode == 127) GTEST_SKIP() << "unzip is not installed";
  ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
  // The engine reads the sidecar from beside the file, not from the __MACOSX folder, so it is
  // moved there before the file is referenced.
  fs::rename(dir.Join("__MACOSX/._photo.jpg"), dir.Join("._photo.jpg"));
  FSRef ref;
  Owned p(Str(dir.Join("photo.jpg")));
  ASSERT_EQ(feMakeFSRefFromPath(p, &ref), 0);
  OSType type = 0, creator = 0;
  ASSERT_EQ(feGetFileTypeAndCreator(ref, &type, &creator), 0);
  EXPECT_EQ(type, 0x4A504547u);     // 'JPEG'
  EXPECT_EQ(creator, 0x3842494Du);  // '8BIM'
  FSIORefNum file = 0;
  // Flags 0 and 0 open the resource fork from the sidecar as the current resource file, which
  // Get1Resource then searches.
  ASSERT_EQ(feOpenExistingFileRef(ref, &file, 0, 0), 0);
  platform::Handle text = platform::Get1Resource(0x54455854, 128);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text->begin(), text->end()), "hello from a Mac");
  platform::CloseResFile(file);
  // The data size is that of photo.jpg itself, unaffected by the sidecar.
  EXPECT_EQ(feGetFileDataSize(ref), 25u);
}

}  // namespace
