// What the end-to-end tests share: a scratch home (HOME, XDG config, the Library's preferences, a
// password file, a browser that opens nothing), a tavlo-localservice on a free port with one
// account, and tavlo-export run as a child process against it with a library in the scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/testing/childProcess.h"
#include "tests/testing/localServiceProgram.h"
#include "tests/testing/testing.h"

namespace tavlo::testing {

class LocalServiceTest : public ::testing::Test {
 protected:
  // Prepares the scratch home; the temporary render files of an earlier run are removed so that
  // TempFilesRemain() speaks of this test only.
  void SetUpHome() {
    for (int i = 0; i < 10; ++i)
      std::filesystem::remove("/tmp/TavloUploaderTemp" + std::to_string(i) + ".jpg");
    env_ = {{"HOME", dir_.Join("home")},
            {"XDG_CONFIG_HOME", dir_.Join("home/.config")},
            {"TAVLO_LIBRARY_DIR", dir_.Join("home/Library")},
            {"TAVLO_PASSWORD_STORE", "file:" + dir_.Join("home/passwords.plist")},
            {"BROWSER", "true"}};
    std::filesystem::create_directories(dir_.Join("home"));
  }

  // Starts the local service with the account "name:password" and `extra` arguments; host_ is then
  // its "127.0.0.1:port".
  void StartService(const std::string& account, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"--account", account};
    args.insert(args.end(), extra.begin(), extra.end());
    StartLocalService(dir_.Join("service"), args, env_, &service_, &host_);
  }

  // tavlo-export on the scratch library and the local service, with `input` on standard input.
  ProgramResult Export(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv = {BuiltProgram("tavlo-export"), "--library", dir_.Join("Lib"),
                                     "--service", host_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, env_, input);
  }

  // What the service holds, oldest upload first.
  std::vector<devservice::PhotoRecord> Uploads() { return ServiceUploads(dir_.Join("service")); }

  static bool TempFilesRemain() {
    for (int i = 0; i < 10; ++i)
      if (std::filesystem::exists("/tmp/TavloUploaderTemp" + std::to_string(i) + ".jpg")) return true;
    return false;
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<BackgroundProgram> service_;
  std::string host_;
};

}  // namespace tavlo::testing
