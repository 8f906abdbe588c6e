// tavlo-localservice as a child process of a test: starting it and reading what it holds. Header
// only, for test executables that link devservice.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "devservice/serviceStore.h"
#include "tests/testing/childProcess.h"

namespace tavlo::testing {

// Starts tavlo-localservice on a free port with its data in `dataDir` and `extra` arguments; *host
// is then its "127.0.0.1:port" (a test failure when it does not say where it listens).
inline void StartLocalService(const std::string& dataDir, const std::vector<std::string>& extra,
                              const std::map<std::string, std::string>& env,
                              std::unique_ptr<BackgroundProgram>* service, std::string* host) {
  std::vector<std::string> argv = {BuiltProgram("tavlo-localservice"), "--port", "0", "--data-dir",
                                   dataDir};
  argv.insert(argv.end(), extra.begin(), extra.end());
  *service = std::make_unique<BackgroundProgram>(argv, env);
  const std::string line = (*service)->WaitForLine("http://127.0.0.1:");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(line, match, std::regex("127\\.0\\.0\\.1:[0-9]+")))
      << (*service)->err();
  *host = match.str();
}

// The photos the service in `dataDir` holds, oldest upload first.
inline std::vector<devservice::PhotoRecord> ServiceUploads(const std::string& dataDir) {
  std::string error;
  auto store = devservice::ServiceStore::Open(dataDir, &error);
  EXPECT_TRUE(store) << error;
  auto photos = store ? store->RecentPhotos(1000) : std::vector<devservice::PhotoRecord>{};
  std::reverse(photos.begin(), photos.end());
  return photos;
}

}  // namespace tavlo::testing
