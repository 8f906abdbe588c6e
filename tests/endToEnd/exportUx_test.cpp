// tavlo-export as a user meets it, run as a child process against tavlo-localservice: photos uploaded
// once are not uploaded again (unless --force), every failure and each of the service's fault modes
// gets its own reason, the first three photos failing alike stop the run, exit statuses, the run's
// header, --dry-run, --json, re-import without duplicates, the album list failing versus empty, the
// command line's conventions, and an installed copy used outside the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "devservice/serviceStore.h"
#include "tests/endToEnd/localServiceFixture.h"
#include "tests/testing/childProcess.h"
#include "tests/testing/testImages.h"
#include "tests/testing/testing.h"

using tavlo::testing::BackgroundProgram;
using tavlo::testing::BuiltProgram;
using tavlo::testing::ProgramResult;
using tavlo::testing::RunProgram;
using tavlo::testing::TempDir;

namespace {

// Checks the export program as a user meets it, run as a child process against a local service
// whose fault modes are switched on over HTTP with curl. SetUp writes four JPEGs of different
// sizes, each titled p1 to p4 with exiftool, starts the service with account ann and password pw,
// and imports the folder, so every test begins with a library of four photos. ExportAll exports as
// ann with the password sent on standard input, and Fault arms a service fault before a run. The
// tests check exit statuses, printed reasons and headers, JSON reports, and the uploads the
// service records. kPassword is the account's password followed by the line break that ends input.
const std::string kPassword = "pw\n";

class ExportUxTest : public tavlo::testing::LocalServiceTest {
 protected:
  void SetUp() override {
    if (!tavlo::testing::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    SetUpHome();
    std::filesystem::create_directories(dir_.Join("photos/Trip"));
    // Photos of different sizes, so that each file's content differs.
    for (int i = 1; i <= 4; ++i) {
      const std::string name = "p" + std::to_string(i);
      // Widths 301 to 304 by 200, so each file's bytes differ and p1 is 301x200, as the dry run
      // reports.
      ASSERT_TRUE(tavlo::testing::MakeTestJpeg(dir_.Join("photos/Trip/" + name + ".jpg"), 300 + i, 200));
      ASSERT_TRUE(tavlo::testing::Exiftool({"-IPTC:ObjectName=" + name, dir_.Join("photos/Trip/" + name + ".jpg")}));
    }
    StartService({});
    ProgramResult import = Export({"library", "import", dir_.Join("photos")});
    ASSERT_EQ(import.exitCode, 0) << import.err;
  }

  void StartService(const std::vector<std::string>& extra) { LocalServiceTest::StartService("ann:pw", extra); }

  // An export of every photo as ann with the password on standard input.
  ProgramResult ExportAll(std::vector<std::string> extra = {}, const std::string& password = kPassword) {
    std::vector<std::string> args = {"export", "--account", "ann", "--password-stdin", "--no-open"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Export(args, password);
  }

  // Arms a fault of the local service for the next `count` requests of `endpoints`.
  void Fault(const std::string& query) {
    // With -f, curl exits nonzero on an HTTP error status, so a fault request the service refuses
    // fails the test.
    ProgramResult r = RunProgram({"curl", "-sf", "http://" + host_ + "/devservice/fault?" + query});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  size_t UploadCount() { return Uploads().size(); }
};

TEST_F(ExportUxTest, SecondExportUploadsNothingAndSaysSoForceUploadsAgain) {
  ProgramResult first = ExportAll({"--remember"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("4 of 4 photo(s) uploaded."), std::string::npos) << first.out;
  ASSERT_EQ(UploadCount(), 4u);

  // Gives no account or password, so it relies on the first run's --remember.
  ProgramResult second = Export({"export", "--no-open"});
  EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("Nothing to upload: all 4 photo(s) already uploaded to " + host_ +
                            " as ann (--force uploads them again)."),
            std::string::npos) << second.out;
  EXPECT_NE(second.out.find("  1  p1: already uploaded  http://" + host_ + "/photos/"), std::string::npos)
      << second.out;
  EXPECT_EQ(UploadCount(), 4u);

  // A photo whose file changed counts as not uploaded.
  auto photos = std::filesystem::path(dir_.Join("Lib/Originals/Trip"));
  // Rewrites p2 at a new size, so its content no longer matches what was uploaded.
  ASSERT_TRUE(tavlo::testing::MakeTestJpeg((photos / "p2.jpg").string(), 500, 300));
  ProgramResult changed = Export({"export", "--no-open"});
  EXPECT_EQ(changed.exitCode, 0) << changed.out << changed.err;
  EXPECT_NE(changed.out.find("1 of 1 photo(s) uploaded."), std::string::npos) << changed.out;
  EXPECT_NE(changed.out.find("Left out 3 photo(s) already uploaded"), std::string::npos) << changed.out;
  EXPECT_EQ(UploadCount(), 5u);

  // --force uploads photos 1 and 3 again although the service has them already, taking the count
  // from 5 to 7.
  ProgramResult forced = Export({"export", "--ids", "1,3", "--force", "--no-open"});
  EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;
  EXPECT_NE(forced.out.find("2 of 2 photo(s) uploaded."), std::string::npos) << forced.out;
  EXPECT_EQ(UploadCount(), 7u);
}

TEST_F(ExportUxTest, EachFaultModeGivesItsOwnReason) {
  struct Case {
    std::string fault;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"mode=close&endpoints=upload", "the connection to " + host_ + " was closed before the answer was complete"},
      {"mode=http500&endpoints=upload", "the service failed (HTTP 500)"},
      {"mode=http500&endpoints=upload&code=212", "the service failed (HTTP 500)"},
      {"mode=truncated&endpoints=upload", "the service's answer was cut off"},
      {"mode=not-utf8&endpoints=upload", "the service's answer is not readable text"},
      {"mode=slow&endpoints=upload&delay_ms=2500", "no answer from " + host_ + " within 1 s"},
      {"mode=close&endpoints=signature&count=2", "the connection to " + host_ + " was closed before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Arms the fault for one request, unless the case gives its own count, as the signature case
    // does with 2.
    Fault(c.fault + (c.fault.find("count=") == std::string::npos ? "&count=1" : ""));
    // --force is needed because earlier cases already uploaded photo 2; the 1 s timeout is shorter
    // than the 2.5 s delay of the slow case, which gives the "within 1 s" reason.
    ProgramResult run = ExportAll({"--ids", "1,2", "--force", "--timeout", "1", "-q"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;  // photo 2 went up
    EXPECT_NE(run.out.find("  1  p1: not uploaded: " + c.reason), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  2  p2: uploaded"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("To export the rest: tavlo-export --library " + dir_.Join("Lib") + " --service " +
                           host_ + " export --ids 1 --account ann"),
              std::string::npos) << run.out;
    // Turns the fault off so that the next case starts clean.
    Fault("mode=none");
  }
  // A wrong password gives status 1, with the service's error number in the reason.
  ProgramResult wrong = ExportAll({"--ids", "1", "--force"}, "nope\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.out.find("  1  p1: not uploaded: the service refused the password (error 203)"),
            std::string::npos) << wrong.out;
}

TEST_F(ExportUxTest, FirstThreeFailingAlikeStopTheRun) {
  // All four photos would fail the same way; the run stops after the third, and the fourth is
  // never tried.
  ProgramResult run = ExportAll({}, "nope\n");
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Stopped: the first three photos failed for the same reason (the service refused "
                         "the password (error 203))."),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  4  p4: not uploaded: the run was stopped before its turn"), std::string::npos)
      << run.out;
  // Only three uploads were tried (two requests each).
  ProgramResult requests = RunProgram({"curl", "-sf", "http://" + host_ + "/devservice/requests"});
  size_t posts = 0;
  // Counts each occurrence of the upload endpoint's name in the service's request log; three means
  // the fourth photo sent nothing.
  for (size_t at = 0; (at = requests.out.find("post_photo_xml", at)) != std::string::npos; ++at) ++posts;
  EXPECT_EQ(posts, 3u) << requests.out;
}

TEST_F(ExportUxTest, AlbumCreationFailureIsToldAndThePhotosGoUpWithoutIt) {
  // Only album creation fails, once, so the photo still goes up and the run ends with status 0.
  Fault("mode=http500&endpoints=create_album&count=1");
  ProgramResult run = ExportAll({"--ids", "1", "--into-album", "Trip 2026"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Album \"Trip 2026\": uploaded without the album: album creation failed (HTTP 500)"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  1  p1: uploaded  http://"), std::string::npos) << run.out;
}

TEST_F(ExportUxTest, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Unknown options and commands, bad values, an unknown id and conflicting album options all give
  // status 2; help and version give 0.
  const std::vector<Case> cases = {
      {{"export", "--bogus"}, 2},
      {{"export", "--size", "huge"}, 2},
      {{"export", "--privacy", "7"}, 2},
      {{"export", "--ids", "99"}, 2},
      {{"export", "--into-album", "A", "--no-album"}, 2},
      {{"frobnicate"}, 2},
      {{"library", "locate", "1", "100", "0"}, 2},
      {{"--help"}, 0},
      {{"--version"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    ProgramResult r = Export(c.args);
    EXPECT_EQ(r.exitCode, c.status) << r.out << r.err;
  }
  // With no arguments at all the program prints its help, which lists the exit statuses, and exits
  // with 2.
  ProgramResult none = RunProgram({BuiltProgram("tavlo-export")}, env_);
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.out.find("Exit status:"), std::string::npos) << none.out;  // the help, with the statuses
  ProgramResult version = Export({"--version"});
  EXPECT_NE(version.out.find("tavlo-export 0."), std::string::npos) << version.out;
  ProgramResult mistyped = Export({"export", "--privcy", "500"});
  EXPECT_NE(mistyped.err.find("did you mean --privacy?"), std::string::npos) << mistyped.err;
  // 0 all, 3 some, 1 none: a missing file leaves one out, a wrong password uploads nothing.
  std::filesystem::remove(dir_.Join("Lib/Originals/Trip/p4.jpg"));
  // With p4's file removed, photos 1 and 2 go up and 4 is left out, which gives 3.
  EXPECT_EQ(ExportAll({"--ids", "1,2,4"}).exitCode, 3);
  // Photos 1 and 2 are already on the service, so there is nothing to upload, and that still gives
  // 0.
  EXPECT_EQ(ExportAll({"--ids", "1,2"}).exitCode, 0);
  // --force makes photo 3 try again with a wrong password, so nothing goes up and the status is 1.
  EXPECT_EQ(ExportAll({"--ids", "3", "--force"}, "nope\n").exitCode, 1);
}

TEST_F(ExportUxTest, HeaderShowsEffectiveSettingsAndMenuTitlesAreAccepted) {
  // Menu titles such as "800 PIXELS" and "Family" are accepted in place of numbers; the header
  // names each setting's source as flag, stored or default.
  ProgramResult first = ExportAll({"--ids", "1", "--remember", "--size", "800 PIXELS", "--privacy", "Family"});
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("  account: ann  (flag)\n  service: " + host_ + "  (flag)\n  size:    800 pixels  (flag)\n"
                           "  privacy: Family  (flag)\n  album:   no album  (default)\n"),
            std::string::npos) << first.out;
  ProgramResult second = Export({"export", "--ids", "2", "--no-open"});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("  account: ann  (stored)\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("  size:    800 pixels  (stored)\n  privacy: Family  (stored)\n"), std::string::npos)
      << second.out;
  // Progress: one line per photo on a standard error that is not a terminal; none with -q.
  EXPECT_NE(second.err.find("[1/1] p2: uploaded\n"), std::string::npos) << second.err;
  ProgramResult quiet = Export({"export", "--ids", "3", "--no-open", "-q"});
  EXPECT_EQ(quiet.err.find("Upload Image"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find("[1/1]"), std::string::npos) << quiet.err;
  // Global options after the command.
  ProgramResult after = RunProgram({BuiltProgram("tavlo-export"), "export", "--ids", "4", "--no-open",
                                    "--library", dir_.Join("Lib"), "--service", host_},
                                   env_);
  EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
  // Photos 1 to 4 went up once each across the four runs.
  EXPECT_EQ(UploadCount(), 4u);
}

TEST_F(ExportUxTest, DryRunSendsNothingAndJsonReports) {
  // Privacy 1000 is shown as "Only me", and the dry run reports title, size, position and album
  // for each photo without sending any of them.
  ProgramResult dry = ExportAll({"--dry-run", "--size", "640", "--privacy", "1000", "--into-album", "X"});
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_NE(dry.out.find("  1  p1: would upload \"p1\", 301x200 (640 pixels), position none, album \"X\", "
                         "privacy Only me"),
            std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("Dry run: 4 photo(s) would be uploaded; nothing was sent."), std::string::npos);
  EXPECT_EQ(UploadCount(), 0u);

  std::filesystem::remove(dir_.Join("Lib/Originals/Trip/p3.jpg"));
  // With p3's file removed, the JSON report marks the third photo as left out and gives status 3
  // for three uploaded.
  ProgramResult run = ExportAll({"--json", "-q"});
  EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
  nlohmann::json doc = nlohmann::json::parse(run.out);
  ASSERT_EQ(doc["photos"].size(), 4u);
  EXPECT_EQ(doc["photos"][0]["status"], "uploaded");
  EXPECT_EQ(doc["photos"][0]["address"].get<std::string>().rfind("http://" + host_ + "/photos/", 0), 0u);
  EXPECT_EQ(doc["photos"][2]["status"], "left out");
  EXPECT_EQ(doc["uploaded"], 3);
  EXPECT_EQ(doc["exitStatus"], 3);
  EXPECT_EQ(doc["settings"]["account"]["from"], "flag");

  ProgramResult list = Export({"library", "list", "--json"});
  EXPECT_EQ(list.exitCode, 0);
  nlohmann::json library = nlohmann::json::parse(list.out);
  EXPECT_EQ(library["photos"].size(), 4u);
  EXPECT_EQ(library["albums"][0]["name"], "Trip");
}

TEST_F(ExportUxTest, ReimportAddsNothingTwice) {
  ASSERT_TRUE(tavlo::testing::WriteFile(dir_.Join("photos/broken.jpg"), "not a jpeg"));
  std::filesystem::copy_file(dir_.Join("photos/Trip/p1.jpg"), dir_.Join("photos/copy-of-p1.jpg"));
  // The folder now holds the four photos already imported, a copy of p1 and a file that is not a
  // JPEG: five duplicates and one unreadable file, so nothing is imported and the status is 1.
  ProgramResult again = Export({"library", "import", dir_.Join("photos")});
  EXPECT_EQ(again.exitCode, 1) << again.out << again.err;  // nothing imported, an unreadable file
  EXPECT_NE(again.out.find("Imported 0 photo(s)"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("skipped 5 duplicate(s) and 1 unreadable file(s)."), std::string::npos) << again.out;
  EXPECT_NE(again.err.find("skipped (unreadable) " + dir_.Join("photos/broken.jpg")), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("skipped (duplicate) " + dir_.Join("photos/copy-of-p1.jpg") +
                           ": the library holds the same photo already"),
            std::string::npos) << again.err;
}

TEST_F(ExportUxTest, AlbumListFailureIsToldApartFromNoAlbums) {
  // An account with no albums is a success and says so; a failed album list below gives status 1.
  ProgramResult empty = Export({"albums", "--account", "ann", "--password-stdin"}, kPassword);
  EXPECT_EQ(empty.exitCode, 0) << empty.out << empty.err;
  EXPECT_NE(empty.out.find("(the account ann has no albums on the service)"), std::string::npos) << empty.out;
  Fault("mode=http500&endpoints=list_albums&count=1");
  ProgramResult failed = Export({"albums", "--account", "ann", "--password-stdin", "--json"}, kPassword);
  EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("the service's album list could not be loaded: the service failed (HTTP 500)"),
            std::string::npos) << failed.err;
  nlohmann::json doc = nlohmann::json::parse(failed.out);
  // On failure the service's album list is null in the JSON rather than an empty array, while the
  // library's albums are still listed.
  EXPECT_TRUE(doc["serviceAlbums"].is_null());
  EXPECT_EQ(doc["libraryAlbums"][0], "Trip");
}

TEST_F(ExportUxTest, RememberSaysWhenNothingCouldBeStored) {
  // Leaves the export with no place to keep a password; the upload still succeeds with status 0,
  // and the message names the file store as a way out.
  env_["TAVLO_PASSWORD_STORE"] = "none";
  ProgramResult run = ExportAll({"--ids", "1", "--remember"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("the password could not be remembered: there is no keyring (Secret Service) and no "
                         "file store"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("TAVLO_PASSWORD_STORE=file:"), std::string::npos) << run.err;
}

TEST_F(ExportUxTest, OwnSizeHandsOverTheOriginalJpeg) {
  ProgramResult own = ExportAll({"--ids", "1", "--size", "own"});
  ASSERT_EQ(own.exitCode, 0) << own.out << own.err;
  // 302x200 already fits within 640, so this photo is also sent unchanged.
  ProgramResult small = ExportAll({"--ids", "2", "--size", "640"});  // fits: no change needed either
  ASSERT_EQ(small.exitCode, 0) << small.out << small.err;
  std::string error;
  auto store = devservice::ServiceStore::Open(dir_.Join("service"), &error);
  ASSERT_TRUE(store) << error;
  auto uploads = store->RecentPhotos(10);
  ASSERT_EQ(uploads.size(), 2u);
  // Reversed so that index 0 is photo 1's upload, matching the loop's file names.
  std::reverse(uploads.begin(), uploads.end());
  for (int i = 0; i < 2; ++i) {
    const std::string original = tavlo::testing::ReadFile(dir_.Join("Lib/Originals/Trip/p" + std::to_string(i + 1) + ".jpg"));
    const std::string sent = tavlo::testing::ReadFile(dir_.Join("service/photos/" + std::to_string(uploads[i].id) + ".jpg"));
    EXPECT_FALSE(original.empty());
    EXPECT_EQ(sent, original) << "photo " << i + 1;
  }
}

TEST_F(ExportUxTest, InstalledCopyWorksOutsideTheSourceTree) {
  const std::string prefix = dir_.Join("prefix");
  // TAVLO_BINARY_DIR is the build folder that the build passes to the test; the copy is installed
  // under a temporary prefix.
  ProgramResult install = RunProgram({"cmake", "--install", TAVLO_BINARY_DIR, "--prefix", prefix});
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
  EXPECT_TRUE(std::filesystem::exists(prefix + "/share/tavlo-uploader/resources/TavloUploaderPanel.json"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "/share/bash-completion/completions/tavlo-export"));
  EXPECT_TRUE(std::filesystem::exists(prefix + "/share/man/man1/tavlo-export.1"));
  const std::string program = prefix + "/bin/tavlo-export";
  ProgramResult help = RunProgram({program, "--help"}, env_);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("export"), std::string::npos);
  // Run from another working folder, with the source tree's resources out of reach.
  std::filesystem::create_directories(dir_.Join("elsewhere"));
  // The shell changes to the folder passed as $0 and then execs the installed program with the
  // remaining arguments, so only installed resources can be found.
  ProgramResult run = RunProgram({"sh", "-c", "cd \"$0\" && exec \"$@\"", dir_.Join("elsewhere"), program,
                                  "--library", dir_.Join("Lib"), "--service", host_, "export", "--account",
                                  "ann", "--password-stdin", "--no-open", "--ids", "1"},
                                 env_, kPassword);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("1 of 1 photo(s) uploaded."), std::string::npos) << run.out;
  // The completion script is valid bash and offers the export options.
  ProgramResult complete = RunProgram(
      {"bash", "-c", "source \"$0\"; COMP_WORDS=(tavlo-export export --pri); COMP_CWORD=2; _tavlo_export; "
                     "echo \"${COMPREPLY[@]}\"",
       prefix + "/share/bash-completion/completions/tavlo-export"});
  EXPECT_EQ(complete.out, "--privacy\n") << complete.err;
}

}  // namespace
