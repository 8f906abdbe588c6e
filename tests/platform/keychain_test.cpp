/*
 * Tests the password stores behind platform::Keychain. FileKeychain keeps generic passwords, keyed
 * by service and account, in a property list file with owner-only permissions, and it refuses to
 * read or overwrite a file it cannot decode. Keychain::Default picks its store from
 * TAVLO_PASSWORD_STORE, and without a session bus it reports the keyring unavailable at once.
 * MemoryKeychain fails chosen calls by their count. Failing finds leave the caller's password
 * untouched.
 */
#include "platform/security/keychain.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "tests/testing/memoryKeychain.h"
#include "tests/testing/testing.h"

namespace platform {
namespace {

using tavlo::testing::ReadFile;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

using tavlo::testing::ScopedEnv;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Keeps the set-ID and sticky bits as well, so any of them being set would also fail the 0600
  // and 0700 checks.
  return st.st_mode & 07777;
}

TEST(FileKeychainTest, AddsFindsAndDeletesItemsByServiceAndAccount) {
  TempDir dir;
  const std::string path = dir.Join("secrets/passwords.plist");
  FileKeychain keychain(path);
  std::string password = "unchanged";
  EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), macerr::errSecItemNotFound);
  EXPECT_EQ(password, "unchanged");
  EXPECT_EQ(keychain.deleteGenericPassword("svc", "anna"), macerr::errSecItemNotFound);

  // A NUL and a 0xFF byte show that passwords are stored as byte strings of a given length, not as
  // C strings or text.
  const std::string binary("p\0w\xFF", 4);
  ASSERT_EQ(keychain.addGenericPassword("svc", "anna", binary), 0);
  EXPECT_EQ(keychain.addGenericPassword("svc", "anna", "other"), macerr::errSecDuplicateItem);
  ASSERT_EQ(keychain.addGenericPassword("svc", "bert", "b"), 0);
  ASSERT_EQ(keychain.addGenericPassword("other service", "anna", "o"), 0);

  EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), 0);
  EXPECT_EQ(password, binary);
  // A null output pointer only checks that the item exists.
  EXPECT_EQ(keychain.findGenericPassword("svc", "anna", nullptr), 0);
  EXPECT_EQ(keychain.deleteGenericPassword("svc", "anna"), 0);
  EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), macerr::errSecItemNotFound);
  EXPECT_EQ(keychain.findGenericPassword("svc", "bert", &password), 0);
  EXPECT_EQ(password, "b");
  EXPECT_EQ(keychain.findGenericPassword("other service", "anna", &password), 0);
  EXPECT_EQ(password, "o");

  // The store file is created 0600 and the folder it needed 0700.
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(dir.Join("secrets")), 0700u);
  // An account that is not valid UTF-8 is refused with paramErr.
  EXPECT_EQ(keychain.addGenericPassword("svc", std::string("\xC3", 1), "x"), macerr::paramErr);
}

TEST(FileKeychainTest, LoosePermissionsAreTightenedBeforeUse) {
  TempDir dir;
  const std::string path = dir.Join("passwords.plist");
  FileKeychain keychain(path);
  ASSERT_EQ(keychain.addGenericPassword("svc", "anna", "secret"), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  std::string password;
  // Reading after the file was made 0644 succeeds and puts the mode back to 0600.
  EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), 0);
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(FileKeychainTest, ACorruptStoreIsNeitherReadNorOverwritten) {
  TempDir dir;
  const std::string path = dir.Join("passwords.plist");
  for (const std::string& bytes :
       {std::string("not a property list"),
        std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>items</key>"
                    "<string>x</string></dict></plist>")}) {
    // The second case is a well-formed property list whose items key holds a string, so decoding
    // fails on its shape as well as on bad syntax. In both cases add leaves the bytes unchanged.
    ASSERT_TRUE(WriteFile(path, bytes));
    FileKeychain keychain(path);
    std::string password = "unchanged";
    EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), macerr::errSecDecode);
    EXPECT_EQ(password, "unchanged");
    EXPECT_EQ(keychain.addGenericPassword("svc", "anna", "new"), macerr::errSecDecode);
    EXPECT_EQ(ReadFile(path), bytes);
  }
}

TEST(KeychainSelectionTest, TheEnvironmentChoosesTheStore) {
  TempDir dir;
  const std::string path = dir.Join("store.plist");
  Keychain& keychain = Keychain::Default();
  {
    // A file: prefix with an absolute path selects a file store at that path.
    ScopedEnv store("TAVLO_PASSWORD_STORE", "file:" + path);
    ASSERT_EQ(keychain.addGenericPassword("svc", "anna", "secret"), 0);
    std::string password;
    EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), 0);
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  // An empty or relative file path, "none", and "keyring" in this test environment all give
  // errSecNotAvailable for add and find.
  for (const char* choice : {"none", "file:", "file:relative/path", "keyring"}) {
    ScopedEnv store("TAVLO_PASSWORD_STORE", choice);
    EXPECT_EQ(keychain.addGenericPassword("svc", "anna", "x"), macerr::errSecNotAvailable)
        << choice;
    std::string password = "unchanged";
    EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), macerr::errSecNotAvailable);
    EXPECT_EQ(password, "unchanged");
  }
}

TEST(KeychainSelectionTest, WithoutASessionBusTheKeyringIsUnavailableAtOnce) {
  ScopedEnv store("TAVLO_PASSWORD_STORE", std::nullopt);
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv display("DISPLAY", std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  Keychain& keychain = Keychain::Default();
  EXPECT_EQ(keychain.addGenericPassword("svc", "anna", "x"), macerr::errSecNotAvailable);
  std::string password = "unchanged";
  EXPECT_EQ(keychain.findGenericPassword("svc", "anna", &password), macerr::errSecNotAvailable);
  EXPECT_EQ(password, "unchanged");
  EXPECT_EQ(keychain.deleteGenericPassword("svc", "anna"), macerr::errSecNotAvailable);
  // Not a timing assertion on speed, only that no call waited for the keyring timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kKeyringTimeoutMillis));
}

TEST(MemoryKeychainTest, FailsTheChosenCalls) {
  MemoryKeychain keychain;
  // Calls are counted across the object's life, starting at 1. The add is call 1, the first find
  // is call 2 and fails, and the second find is call 3.
  keychain.failCall = 2;
  EXPECT_EQ(keychain.addGenericPassword("s", "a", "p"), 0);
  EXPECT_EQ(keychain.findGenericPassword("s", "a", nullptr), macerr::errSecNotAvailable);
  EXPECT_EQ(keychain.findGenericPassword("s", "a", nullptr), 0);
  keychain.failCall = 4;
  // With failFromThenOn, call 4 and every later call fail, so neither delete removes the item and
  // one item remains.
  keychain.failFromThenOn = true;
  EXPECT_EQ(keychain.deleteGenericPassword("s", "a"), macerr::errSecNotAvailable);
  EXPECT_EQ(keychain.deleteGenericPassword("s", "a"), macerr::errSecNotAvailable);
  EXPECT_EQ(keychain.items.size(), 1u);
}

}  // namespace
}  // namespace platform
