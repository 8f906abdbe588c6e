// The installed programs as a user runs them: `tavlo-export library import` of a folder of real JPEGs
// whose metadata exiftool wrote, `tavlo-export export` into an album against `tavlo-localservice`, and
// what the library and the service hold afterwards; cancel by signal, a service that goes away, a photo
// file deleted from the library (left out, the rest go up), and settings remembered between two runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "devservice/serviceStore.h"
#include "host/photoLibrary.h"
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

// Runs the installed export program as a child process, the way a user would, against a local
// service started for each test. SetUp creates a home folder, writes three JPEGs with exiftool
// metadata (title, caption, keywords, GPS position), and starts the service. The tests import that
// folder into a library and export it. They then check the program's output and exit status, the
// uploads the service recorded, and the comments written back to the library's photos. They also
// cover cancelling by signal, a service that is stopped or killed, a deleted photo file, and
// settings remembered from one run to the next.
class EndToEndTest : public tavlo::testing::LocalServiceTest {
 protected:
  void SetUp() override {
    if (!tavlo::testing::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    SetUpHome();
    MakePhotos();
    StartService({});
  }

  void StartService(const std::vector<std::string>& extra) {
    LocalServiceTest::StartService("ann:s3cret \"pw\"", extra);
  }

  void MakePhotos() {
    const std::string photos = dir_.Join("photos");
    std::filesystem::create_directories(photos + "/Rome");
    auto make = [&](const std::string& name, const std::vector<std::string>& tags) {
      ASSERT_TRUE(tavlo::testing::MakeTestJpeg(photos + "/" + name, 320, 240));
      std::vector<std::string> args = {"-charset", "iptc=UTF8", "-IPTC:CodedCharacterSet=UTF8"};
      args.insert(args.end(), tags.begin(), tags.end());
      args.push_back(photos + "/" + name);
      ASSERT_TRUE(tavlo::testing::Exiftool(args));
    };
    make("Rome/forum.jpg", {"-IPTC:ObjectName=Forum & Caf\xC3\xA9", "-IPTC:Caption-Abstract=Ruins",
                            "-IPTC:Keywords=old", "-IPTC:Keywords=Stein", "-GPSLatitude=41.8925",
                            "-GPSLatitudeRef=N", "-GPSLongitude=12.4853", "-GPSLongitudeRef=E"});
    make("Rome/tiber.jpg", {"-IPTC:ObjectName=Tiber", "-GPSLatitude=41.89", "-GPSLatitudeRef=N",
                            "-GPSLongitude=12.47", "-GPSLongitudeRef=E"});
    make("sydney.jpg", {"-IPTC:ObjectName=Sydney", "-GPSLatitude=33.8688", "-GPSLatitudeRef=S",
                        "-GPSLongitude=151.2093", "-GPSLongitudeRef=E"});
  }

  std::unique_ptr<host::PhotoLibrary> Library() {
    std::string error;
    // The error text is printed only on failure; on failure a null pointer is returned to the
    // caller.
    auto library = host::PhotoLibrary::Open(dir_.Join("Lib"), false, &error);
    EXPECT_TRUE(library) << error;
    return library;
  }

};

TEST_F(EndToEndTest, ImportThenExportIntoAnAlbumWritesEachAddressBack) {
  ProgramResult import = Export({"library", "import", dir_.Join("photos")});
  ASSERT_EQ(import.exitCode, 0) << import.err;
  EXPECT_NE(import.out.find("Imported 3 photo(s)"), std::string::npos) << import.out;

  ProgramResult run = Export({"export", "--account", "ann", "--password-stdin", "--remember", "--size",
                              "800", "--privacy", "800", "--into-album", "Rom & mehr", "--no-open"},
                             "s3cret \"pw\"\n");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3 of 3 photo(s) uploaded."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Final page: https://www.tavlo.com/my/photos/"), std::string::npos) << run.out;

  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(uploads[0].caption, "Forum & Caf\xC3\xA9");
  EXPECT_EQ(uploads[0].description, "Ruins");
  EXPECT_EQ(uploads[0].tags, "old Stein");
  EXPECT_NEAR(uploads[0].latitude, 41.8925, 1e-4);
  EXPECT_NEAR(uploads[0].longitude, 12.4853, 1e-4);
  EXPECT_NEAR(uploads[2].latitude, -33.8688, 1e-4);
  for (const auto& u : uploads) {
    EXPECT_EQ(u.privacy, 800);
    EXPECT_EQ(u.album, "Rom & mehr");
    EXPECT_EQ(u.account, "ann");
  }

  auto library = Library();
  auto photos = library->Photos();
  ASSERT_EQ(photos.size(), 3u);
  for (size_t i = 0; i < photos.size(); ++i) {
    // Each photo's comment must gain the address of its own upload, built from the service host
    // and the upload's id, after two carriage returns; this also shows that uploads are in library
    // order.
    const std::string address = "http://" + host_ + "/photos/" + std::to_string(uploads[i].id);
    EXPECT_NE(photos[i].comment.find("\r\r" + address), std::string::npos) << photos[i].comment;
  }
  // The original caption stays at the start of the comment, with the address added after it.
  EXPECT_EQ(photos[0].comment.substr(0, 5), "Ruins");
  // Also checks that the export removed every temporary file it made.
  EXPECT_FALSE(TempFilesRemain());
}

TEST_F(EndToEndTest, SecondRunRemembersAccountSizePrivacyAndPassword) {
  ASSERT_EQ(Export({"library", "import", dir_.Join("photos")}).exitCode, 0);
  ProgramResult first = Export({"export", "--ids", "1", "--account", "ann", "--password-stdin",
                                "--remember", "--size", "640", "--privacy", "1000", "--no-open"},
                               "s3cret \"pw\"\n");
  ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
  // No account, size, privacy or password is given, so this run depends entirely on what
  // --remember stored in the first run.
  ProgramResult second = Export({"export", "--ids", "2", "--no-open"});
  ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].account, "ann");
  EXPECT_EQ(uploads[1].privacy, 1000);  // a forgotten choice would be the first item, 0
  // The second run stored the size item its panel showed: the remembered 640 (item 4).
  const std::string prefs = tavlo::testing::ReadFile(dir_.Join("home/.config/com.apple.iPhoto.plist"));
  // The preferences file holds the index of the size item, not the pixel count.
  EXPECT_NE(prefs.find("<key>TavloPrivacySizeKey</key>\n\t<integer>4</integer>"), std::string::npos) << prefs;
}

TEST_F(EndToEndTest, CancelBySignalEndsTheRunAfterTheCurrentPhoto) {
  ASSERT_EQ(Export({"library", "import", dir_.Join("photos")}).exitCode, 0);
  // The service is restarted with uploads delayed by 1.5 s, so a cancel can arrive while one is
  // still under way.
  service_.reset();
  StartService({"--fault", "slow", "--fault-endpoints", "upload", "--fault-delay-ms", "1500"});
  ProgramResult stored = Export({"export", "--ids", "3", "--account", "ann", "--password-stdin",
                                 "--remember", "--no-open"},
                                "s3cret \"pw\"\n");
  ASSERT_EQ(stored.exitCode, 0) << stored.err;  // stores the account for the run below
  // Gives neither account nor password, so it relies on what the run above stored.
  BackgroundProgram cancelled({BuiltProgram("tavlo-export"), "--library", dir_.Join("Lib"), "--service",
                               host_, "export", "--no-open"},
                              env_);
  // Photo 3 is on the service already, so the run has two. The first is under way (its upload is
  // answered after 1.5 s): the host cancels now.
  ASSERT_TRUE(cancelled.WaitForText("Upload Image 1 of 2", 60)) << cancelled.err();
  cancelled.Signal(SIGINT);
  // 130 is 128 plus SIGINT's number 2, the usual status for a program ended by an interrupt.
  EXPECT_EQ(cancelled.Wait(60), 130) << cancelled.out() << cancelled.err();
  EXPECT_NE(cancelled.out().find("Cancelled."), std::string::npos) << cancelled.out();
  EXPECT_NE(cancelled.out().find("1 of 2 photo(s) uploaded."), std::string::npos) << cancelled.out();
  EXPECT_NE(cancelled.out().find("  2  Tiber: not uploaded: the run was cancelled before its turn"),
            std::string::npos) << cancelled.out();
  // The resume command lists only photo 2, the one that never started, and carries the account and
  // the service.
  EXPECT_NE(cancelled.out().find("To export the rest: tavlo-export --library " + dir_.Join("Lib") +
                                 " --service " + host_ + " export --ids 2 --account ann"),
            std::string::npos) << cancelled.out();
  EXPECT_EQ(Library()->Photos().size(), 3u);
  EXPECT_FALSE(TempFilesRemain());
}

TEST_F(EndToEndTest, DeletedPhotoFileIsLeftOutAndTheRestGoUp) {
  ASSERT_EQ(Export({"library", "import", dir_.Join("photos")}).exitCode, 0);
  auto photos = Library()->Photos();
  // Deletes the second photo's file after import, so the library still lists it but cannot read
  // it.
  std::filesystem::remove(photos[1].imagePath);
  ProgramResult run = Export({"export", "--account", "ann", "--password-stdin", "--no-open"},
                             "s3cret \"pw\"\n");
  // Status 3 means some photos were uploaded but not all.
  EXPECT_EQ(run.exitCode, 3) << run.err;  // some uploaded, not all
  EXPECT_NE(run.err.find("left out photo 2 (Tiber): its file " + photos[1].imagePath + " is missing"),
            std::string::npos) << run.err;
  EXPECT_NE(run.out.find("  2  Tiber: left out: its file"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 of 3 photo(s) uploaded."), std::string::npos) << run.out;
  EXPECT_EQ(Uploads().size(), 2u);
  EXPECT_EQ(Library()->Photos().size(), 3u);
  EXPECT_FALSE(TempFilesRemain());
}

TEST_F(EndToEndTest, ServiceGoneMeansNothingUploadedAndAClearMessage) {
  ASSERT_EQ(Export({"library", "import", dir_.Join("photos")}).exitCode, 0);
  service_.reset();  // stopped: nothing listens on its port any more
  ProgramResult run = Export({"export", "--account", "ann", "--password-stdin", "--no-open"},
                             "s3cret \"pw\"\n");
  // Status 1 means nothing was uploaded.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("nothing could be uploaded"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("0 of 3 photo(s) uploaded."), std::string::npos) << run.out;
  // No photo may have an address written into its comment.
  for (const auto& photo : Library()->Photos()) EXPECT_EQ(photo.comment.find("http://"), std::string::npos);
  EXPECT_FALSE(TempFilesRemain());
}

TEST_F(EndToEndTest, ServiceGoingAwayMidRunLeavesTheRestNotUploaded) {
  ASSERT_EQ(Export({"library", "import", dir_.Join("photos")}).exitCode, 0);
  service_.reset();
  // Every upload is answered after 2 s, so the second one is still under way when the service dies.
  StartService({"--fault", "slow", "--fault-endpoints", "upload", "--fault-delay-ms", "2000"});
  std::vector<std::string> argv = {BuiltProgram("tavlo-export"), "--library", dir_.Join("Lib"),
                                   "--service", host_, "export", "--account", "ann",
                                   "--password-stdin", "--no-open"};
  // The password arrives on standard input from a file.
  ASSERT_TRUE(tavlo::testing::WriteFile(dir_.Join("pw.txt"), "s3cret \"pw\"\n"));
  // The shell opens the password file as standard input and then execs the program; the program's
  // path becomes $0 and the other arguments become "$@", so the exit status seen is the program's
  // own.
  BackgroundProgram run({"sh", "-c", "exec \"$0\" \"$@\" < " + dir_.Join("pw.txt"), argv[0], argv[1],
                         argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9]},
                        env_);
  // Once the first photo's address is in its comment, the service goes away.
  bool firstDone = false;
  // Checks the library every 20 ms, for at most about 20 s, until the first photo's comment holds
  // an address.
  for (int i = 0; i < 1000 && !firstDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto photos = Library()->Photos();
    firstDone = !photos.empty() && photos[0].comment.find("http://") != std::string::npos;
  }
  ASSERT_TRUE(firstDone) << run.err();
  service_->Signal(SIGKILL);  // gone at once, without finishing what it was doing
  service_.reset();
  // Photo 1 was uploaded and photo 3 was not, which gives status 3.
  EXPECT_EQ(run.Wait(120), 3) << run.out() << run.err();  // some uploaded, not all
  EXPECT_NE(run.out().find("1 of 3 photo(s) uploaded."), std::string::npos) << run.out();
  // Refused, or closed when its kept-alive connection died with the service.
  EXPECT_NE(run.out().find("  3  Sydney: not uploaded: the connection to " + host_ + " was "),
            std::string::npos) << run.out();
  auto photos = Library()->Photos();
  ASSERT_EQ(photos.size(), 3u);
  // Only the first photo got an address; the third has none.
  EXPECT_EQ(photos[2].comment.find("http://"), std::string::npos);
  EXPECT_FALSE(TempFilesRemain());
}

TEST_F(EndToEndTest, HelpAndBadArguments) {
  ProgramResult help = RunProgram({BuiltProgram("tavlo-export"), "--help"}, env_);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("export"), std::string::npos);
  ASSERT_EQ(Export({"library", "import", dir_.Join("photos")}).exitCode, 0);
  // 7 is not an accepted size, and bad arguments give status 2.
  ProgramResult bad = Export({"export", "--size", "7"});
  EXPECT_EQ(bad.exitCode, 2);
  ProgramResult noLibrary = RunProgram({BuiltProgram("tavlo-export"), "--library", dir_.Join("none"),
                                        "library", "list"},
                                       env_);
  // A library folder that does not exist gives status 1 and the message below.
  EXPECT_EQ(noLibrary.exitCode, 1);
  EXPECT_NE(noLibrary.err.find("no photo library"), std::string::npos) << noLibrary.err;
}

}  // namespace
