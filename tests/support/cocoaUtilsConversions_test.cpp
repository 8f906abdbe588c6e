/*
 * Tests cocoaUtils on this platform. Zip archives go through a copy tool and are checked with
 * unzip and diff. Image conversions between RasterImage forms are checked pixel by pixel with the
 * vips command line. Other tests cover path lookup from an FSRef with its 2047-byte limit, the
 * launch and quit stubs, and cuCreateAndOpenTextFile. A reference copy is made with cp -a before
 * archiving, because a successful archive with the removal flag deletes the source. Each test
 * works in its own TempDir.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <vips/vips8>

#include <filesystem>
#include <string>

#include "engines/fileEngine.h"
#include "platform/files/copyTool.h"
#include "support/cocoaUtils.h"
#include "tests/testing/childProcess.h"
#include "tests/testing/testing.h"

namespace {

namespace fs = std::filesystem;
using platform::RasterImage;
using tavlo::testing::ReadFile;
using tavlo::testing::RunProgram;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

// This environment is passed to unzip so that it lists and extracts the non-ASCII names under a
// UTF-8 locale.
const std::map<std::string, std::string> kUTF8Locale = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};

// A folder tree with non-ASCII names, an empty folder, a hidden file, a symbolic link and modes.
void MakeTree(const std::string& root) {
  fs::create_directories(root + "/Fotos/Müller");
  fs::create_directories(root + "/日本語/写真");
  fs::create_directories(root + "/leer");
  ASSERT_TRUE(WriteFile(root + "/Fotos/Müller/straße.txt", "Grüße\n"));
  ASSERT_TRUE(WriteFile(root + "/日本語/写真/桜.txt", std::string(100000, 'x')));
  ASSERT_TRUE(WriteFile(root + "/.hidden", ""));
  ASSERT_TRUE(WriteFile(root + "/script.sh", "#!/bin/sh\necho ok\n"));
  // Mode 0755 lets the extracted copy be checked for the owner execute bit.
  chmod((root + "/script.sh").c_str(), 0755);
  // The link target is relative, so it still resolves in the reference and extracted copies; diff
  // then compares the link itself.
  fs::create_symlink("Fotos/Müller/straße.txt", root + "/link to straße");
}

TEST(CocoaUtilsZip, FolderArchiveExtractsToTheSameTreeAndTheSourceGoes) {
  TempDir dir;
  const std::string source = dir.Join("Übersicht");
  MakeTree(source);
  // cp -a keeps modes and links, and this copy is the only tree left to compare with once
  // archiving removes the source.
  ASSERT_EQ(RunProgram({"cp", "-a", source, dir.Join("reference")}).exitCode, 0);

  // With true as the last argument, the source is removed after a successful archive, as the next
  // check shows.
  ASSERT_EQ(cocoaUtils::compressToZIPFile(source, dir.Join("out.zip"), true), 0);
  EXPECT_FALSE(fs::exists(source));

  // unzip -l lists every item by its UTF-8 name, relative to the folder (the folder itself is not
  // an entry).
  const auto listing = RunProgram({"unzip", "-l", dir.Join("out.zip")}, kUTF8Locale);
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  for (const char* name : {"Fotos/Müller/straße.txt", "日本語/写真/桜.txt", "leer/", ".hidden",
                           "script.sh", "link to straße"}) {
    EXPECT_NE(listing.out.find(name), std::string::npos) << name << "\n" << listing.out;
  }
  EXPECT_EQ(listing.out.find("Übersicht"), std::string::npos);

  const auto extracted =
      RunProgram({"unzip", "-q", dir.Join("out.zip"), "-d", dir.Join("extracted")}, kUTF8Locale);
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  // --no-dereference makes diff compare the symbolic link as a link rather than the file it points
  // to.
  const auto diff = RunProgram({"diff", "-r", "--no-dereference", dir.Join("reference"),
                                dir.Join("extracted")});
  EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
  EXPECT_TRUE(fs::is_symlink(dir.Join("extracted/link to straße")));
  EXPECT_NE(fs::status(dir.Join("extracted/script.sh")).permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

// A tool that fails with a status of its own, for the source-stays rule.
class FailingTool : public platform::CopyTool {
 public:
  // The tool records its arguments and fails with status 1, which is not a copytool code, to show
  // that the status passes through unchanged.
  int Run(const std::vector<std::string>& arguments) override {
    seen = arguments;
    return 1;
  }
  std::vector<std::string> seen;
};

TEST(CocoaUtilsZip, AFailedArchiveLeavesTheSource) {
  TempDir dir;
  const std::string source = dir.Join("keep");
  MakeTree(source);
  // The real tool, failing on the target.
  EXPECT_EQ(cocoaUtils::compressToZIPFile(source, dir.Join("missing/out.zip"), true),
            platform::copytool::kCantCreate);
  // The target folder does not exist, so the real tool returns kCantCreate and the source must
  // stay.
  EXPECT_TRUE(fs::exists(source + "/Fotos/Müller/straße.txt"));
  // A tool with another status: passed through, source kept, arguments as ditto takes them.
  FailingTool tool;
  // The override swaps in the failing tool until use goes out of scope at the end of the test.
  platform::ScopedOverride<platform::CopyTool> use(&tool);
  EXPECT_EQ(cocoaUtils::compressToZIPFile(source, dir.Join("out.zip"), true), 1);
  EXPECT_EQ(tool.seen, (std::vector<std::string>{"-ck", source, dir.Join("out.zip")}));
  EXPECT_TRUE(fs::exists(source + "/日本語/写真/桜.txt"));
}

TEST(CocoaUtilsZip, KeepsTheSourceWithoutTheFlag) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("a.txt"), "a"));
  // A single file can be archived too, and without the flag it stays next to the new zip.
  EXPECT_EQ(cocoaUtils::compressToZIPFile(dir.Join("a.txt"), dir.Join("a.zip"), false), 0);
  EXPECT_TRUE(fs::exists(dir.Join("a.txt")));
  EXPECT_TRUE(fs::exists(dir.Join("a.zip")));
}

// Runs `vips` and returns its standard output.
std::string Vips(const std::vector<std::string>& arguments) {
  // The program name comes first, followed by the given arguments; a nonzero exit counts as a test
  // failure and stdout is still returned.
  std::vector<std::string> argv{"vips"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto result = RunProgram(argv);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}
// vipsheader output ends with a newline, which is why the comparisons expect text such as "97\n".
std::string Header(const std::string& field, const std::string& path) {
  return RunProgram({"vipsheader", "-f", field, path}).out;
}
// Largest absolute difference of two images' pixels, by the vips command line.
double MaxDifference(const TempDir& dir, const std::string& a, const std::string& b) {
  // subtract can give negative values, so abs comes before max; a maximum of 0 then means every
  // pixel of every band is equal.
  Vips({"subtract", a, b, dir.Join("diff.v")});
  Vips({"abs", dir.Join("diff.v"), dir.Join("absdiff.v")});
  return std::stod(Vips({"max", dir.Join("absdiff.v")}));
}

// An opaque RGB image and an RGBA image whose alpha varies, with distinct pixels everywhere.
void MakeSources(const TempDir& dir) {
  // VIPS_INIT returns nonzero on failure, and the test stops there.
  if (VIPS_INIT("tests")) FAIL();
  // xyz gives a 97 by 61 image whose two bands hold each pixel's x and y.
  vips::VImage xy = vips::VImage::xyz(97, 61);
  vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
  // The third band is (x + 3y) mod 256. The pixel at (10, 20) becomes 10, 20, 70, and every value
  // fits in an unsigned char.
  vips::VImage rgb = x.bandjoin(y).bandjoin((x + y * 3) % 256).cast(VIPS_FORMAT_UCHAR);
  rgb = rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  rgb.write_to_file(dir.Join("rgb.png").c_str());
  // At (10, 20) this gives (70 + 20) mod 255 + 1 = 91. Alpha is never 0, so no pixel is fully
  // transparent.
  vips::VImage alpha = ((x * 7 + y) % 255 + 1).cast(VIPS_FORMAT_UCHAR);  // 1 to 255
  rgb.bandjoin(alpha).write_to_file(dir.Join("rgba.png").c_str());
}

TEST(CocoaUtilsImages, BothConversionsKeepSizeAndPixels) {
  TempDir dir;
  MakeSources(dir);
  for (const std::string name : {"rgb", "rgba"}) {
    const std::string source = dir.Join(name + ".png");
    const RasterImage original = RasterImage::FromFile(source);

    // Through the TIFF representation: the same bands and pixels.
    std::unique_ptr<RasterImage> cg = cocoaUtils::cuConvertNSImageToCGImageRef(&original);
    ASSERT_TRUE(cg) << name;
    cg->WriteToFile(dir.Join(name + "-cg.png"));
    EXPECT_EQ(Header("width", dir.Join(name + "-cg.png")), "97\n");
    EXPECT_EQ(Header("height", dir.Join(name + "-cg.png")), "61\n");
    // The first conversion must keep the band count: 3 for rgb, 4 for rgba.
    EXPECT_EQ(Header("bands", dir.Join(name + "-cg.png")), Header("bands", source));
    EXPECT_EQ(MaxDifference(dir, source, dir.Join(name + "-cg.png")), 0.0) << name;

    // Drawn into a new transparent canvas: RGBA with the source's colours and alpha.
    std::unique_ptr<RasterImage> ns = cocoaUtils::convertCGImageRefToNSImage(cg.get());
    ASSERT_TRUE(ns) << name;
    ns->WriteToFile(dir.Join(name + "-ns.png"));
    EXPECT_EQ(Header("width", dir.Join(name + "-ns.png")), "97\n");
    EXPECT_EQ(Header("height", dir.Join(name + "-ns.png")), "61\n");
    // The second conversion always yields four bands, whatever the source has.
    EXPECT_EQ(Header("bands", dir.Join(name + "-ns.png")), "4\n");
    // Band 0 with --n 3 takes the three colour bands, which are compared apart from alpha.
    Vips({"extract_band", dir.Join(name + "-ns.png"), dir.Join("ns-rgb.v"), "0", "--n", "3"});
    Vips({"extract_band", source, dir.Join("src-rgb.v"), "0", "--n", "3"});
    EXPECT_EQ(MaxDifference(dir, dir.Join("src-rgb.v"), dir.Join("ns-rgb.v")), 0.0) << name;
    Vips({"extract_band", dir.Join(name + "-ns.png"), dir.Join("ns-alpha.v"), "3"});
    // An opaque source has no alpha band, so the canvas alpha must be 255 everywhere, and its
    // minimum proves that.
    if (name == "rgb") {
      EXPECT_EQ(std::stod(Vips({"min", dir.Join("ns-alpha.v")})), 255.0);
    } else {
      Vips({"extract_band", source, dir.Join("src-alpha.v"), "3"});
      EXPECT_EQ(MaxDifference(dir, dir.Join("src-alpha.v"), dir.Join("ns-alpha.v")), 0.0);
    }
  }
}

TEST(CocoaUtilsImages, NoImageGivesNone) {
  EXPECT_EQ(cocoaUtils::cuConvertNSImageToCGImageRef(nullptr), nullptr);
  EXPECT_EQ(cocoaUtils::convertCGImageRefToNSImage(nullptr), nullptr);
  // earthMapImage gives no image here for any coordinates.
  EXPECT_EQ(cocoaUtils::earthMapImage(48.1, 11.6), nullptr);
  // Bad data makes FromData throw; it does not return an empty image.
  EXPECT_THROW(RasterImage::FromData("not an image", 12), platform::RasterImageError);
}

TEST(CocoaUtilsPaths, PathOfAReferenceUpTo2047Bytes) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f.txt"), ""));
  FSRef ref;
  ASSERT_EQ(platform::Files().FSPathMakeRef(dir.Join("f.txt"), &ref, nullptr), 0);
  EXPECT_EQ(cocoaUtils::cuGetPathFromFSRef(ref), dir.Join("f.txt"));

  // A path of 2047 bytes fits, 2048 does not: nested folders of 200-byte names.
  std::string path = dir.path();
  const std::string part(200, 'd');
  // Folders of 200 bytes are added while there is room left for a file name of at least 10 bytes.
  // A 20-byte temp path grows to 2030 bytes, leaving names of 16 and 17 bytes.
  while (path.size() + 1 + part.size() < 2047 - 10) {
    path += "/" + part;
    ASSERT_TRUE(fs::create_directory(path));
  }
  for (const size_t total : {size_t(2047), size_t(2048)}) {
    // The name length is chosen so that the whole path is exactly total bytes long, counting the
    // separator.
    const std::string file = path + "/" + std::string(total - path.size() - 1, 'f');
    ASSERT_EQ(file.size(), total);
    ASSERT_TRUE(WriteFile(file, ""));
    ASSERT_EQ(platform::Files().FSPathMakeRef(file, &ref, nullptr), 0);
    EXPECT_EQ(cocoaUtils::cuGetPathFromFSRef(ref).has_value(), total == 2047);
  }
  fs::remove(dir.Join("f.txt"));
  // The reference points to the deepest folder; once the tree is removed, the lookup must give no
  // path.
  ASSERT_EQ(platform::Files().FSPathMakeRef(path, &ref, nullptr), 0);
  fs::remove_all(dir.path() + "/" + part);
  EXPECT_FALSE(cocoaUtils::cuGetPathFromFSRef(ref).has_value());
}

TEST(CocoaUtilsProcess, LaunchAndQuitDoNothing) {
  // cocoaUtilsLaunch returns null, and calling quit twice in a row must not fail.
  EXPECT_EQ(cocoaUtilsLaunch(), nullptr);
  cocoaUtilsQuit();
  cocoaUtilsQuit();
}

}  // namespace

namespace {

TEST(CocoaUtilsFiles, CreateAndOpenTextFileEmptiesAnExistingFile) {
  TempDir dir;
  // Both a new path and an existing file must end up open and empty.
  for (const bool exists : {false, true}) {
    const std::string path = dir.Join(exists ? "old.txt" : "new.txt");
    if (exists) {
      ASSERT_TRUE(WriteFile(path, "previous contents"));
    }
    tavlo::testing::Owned pathText(tavlo::testing::Str(path));
    FSIORefNum fork = 0;
    ASSERT_EQ(cuCreateAndOpenTextFile(pathText, &fork), 0) << path;
    EXPECT_NE(fork, 0);
    // The length starts at 99, so the check proves that feGetEOF wrote 0.
    uint64_t length = 99;
    EXPECT_EQ(feGetEOF(fork, &length), 0);
    EXPECT_EQ(length, 0u);
    // A 3-byte write at offset 0 succeeding shows that the fork was opened for writing.
    EXPECT_EQ(feWriteToFile(fork, 0, 3, "new"), 0);  // open for writing
    EXPECT_EQ(platform::Files().FSCloseFork(fork), 0);
    EXPECT_EQ(ReadFile(path), "new");
  }
  FSIORefNum fork = 0;
  tavlo::testing::Owned missing(tavlo::testing::Str(dir.Join("no/such/folder.txt")));
  // A missing parent folder and a null path both give kCuCreateFileFailed.
  EXPECT_EQ(cuCreateAndOpenTextFile(missing, &fork), kCuCreateFileFailed);
  EXPECT_EQ(cuCreateAndOpenTextFile(nullptr, &fork), kCuCreateFileFailed);
}

}  // namespace
