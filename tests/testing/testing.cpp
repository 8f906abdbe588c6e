/*
 * Holds the sandbox path that the test main sets, and makes temporary folders under it, along with
 * small file and string helpers for tests.
 */
#include "tests/testing/testing.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavlo::testing {
namespace {
// As a function-local static, the string is created on first use, before any caller reads it.
std::string& Sandbox() {
  static std::string dir;
  return dir;
}
std::atomic<int> gCounter{0};
}  // namespace

void SetSandboxDir(const std::string& dir) { Sandbox() = dir; }

const std::string& SandboxDir() { return Sandbox(); }

TempDir::TempDir() {
  std::string base = Sandbox().empty() ? std::filesystem::temp_directory_path().string() : Sandbox();
  // The counter keeps patterns distinct, such as tmp0-XXXXXX then tmp1-XXXXXX, before mkdtemp
  // fills in the Xs.
  std::string pattern = base + "/tmp" + std::to_string(gCounter++) + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : base;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // If the file can't be opened, nothing is inserted and the result is empty.
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

std::string UTF8(VSTString h) { return VSTStringCopyUTF8String(h); }

VSTString Str(const std::string& utf8) { return VSTStringFromUTF8(utf8.data(), VSTIndex(utf8.size())); }

}  // namespace tavlo::testing
