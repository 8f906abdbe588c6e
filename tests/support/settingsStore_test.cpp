/*
 * Tests the password and preference helpers against real and fake stores. KeyringSession starts a
 * private D-Bus session bus and an unlocked gnome-keyring-daemon, exports the bus address while
 * they run, and is shared by the whole password suite; if it cannot start, the Secret Service
 * cases are skipped with the reason. Each password case runs against both the Secret Service
 * keychain and a file keychain in a temporary folder, installed as the Keychain override.
 * In-memory keychain and preference stores with fault injection check statuses, refused text and
 * key release.
 */
#include "support/settingsStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/security/keychain.h"
#include "platform/system/preferences.h"
#include "tests/testing/memoryKeychain.h"
#include "tests/testing/testing.h"

// Spawned children get this environment, which carries the session bus address once Start has set
// it.
extern char** environ;

namespace {

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;

// ---- A private keyring: a D-Bus session bus and an unlocked gnome-keyring-daemon ----------------

// Waits up to `millis` for the child to exit; kills it when it does not. Returns its wait status or
// -1.
int WaitOrKill(pid_t pid, int millis) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // With WNOHANG waitpid returns 0 while the child still runs, so only a match ends the wait
    // with a status.
    if (done == pid) return status;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Past the deadline the child is killed and reaped so no zombie remains; the caller sees -1 as
  // for a failed wait.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Starts argv with stdin and stdout on the given descriptors (-1: /dev/null), stderr on /dev/null.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd) {
  // argv points into the caller's strings, which must outlive the spawn call.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) {
    // The dup2 in the child gives a copy at descriptor 0 that survives exec, although both pipe
    // ends were opened close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // stderr always goes to /dev/null so daemon output does not mix with test output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

class KeyringSession {
 public:
  // Starts the bus and the daemon; false with the reason when that is not possible here.
  bool Start(std::string* why) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Fail(why, "no pipe");
    // --print-address=1 makes the bus write its address, ending in a newline, to descriptor 1,
    // which is the pipe's write end.
    bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, -1,
                 out[1]);
    // The parent closes its write end so read sees end of file if the bus exits before printing.
    close(out[1]);
    if (bus_ < 0) {
      close(out[0]);
      return Fail(why, "dbus-daemon cannot be started (is the dbus package installed?)");
    }
    std::string address;
    pollfd pfd{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until a newline arrives, the pipe closes or ten seconds pass, polling in 100 ms steps.
    while (address.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&pfd, 1, 100) > 0) {
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        address.append(buffer, size_t(n));
      }
    }
    close(out[0]);
    if (address.find('\n') == std::string::npos) return Fail(why, "dbus-daemon printed no address");
    address.erase(address.find('\n'));
    // From here on the address is in the environment, so the keyring daemon and gdbus below
    // connect to this bus.
    busAddress_.emplace("DBUS_SESSION_BUS_ADDRESS", address);

    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return Fail(why, "no pipe");
    // --unlock makes the daemon read its unlock password from stdin, here the read end of the
    // second pipe.
    keyring_ = Spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     in[0], -1);
    close(in[0]);
    const char unlockPassword[] = "test";
    // The password goes without a terminating NUL, and closing the write end marks where it ends.
    [[maybe_unused]] ssize_t written = write(in[1], unlockPassword, sizeof unlockPassword - 1);
    close(in[1]);
    if (keyring_ < 0) {
      return Fail(why, "gnome-keyring-daemon cannot be started (is gnome-keyring installed?)");
    }
    const pid_t waiter =
        Spawn({"gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.secrets"}, -1, -1);
    if (waiter < 0) return Fail(why, "gdbus cannot be started (is libglib2.0-bin installed?)");
    const int status = WaitOrKill(waiter, 15000);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return Fail(why, "the keyring daemon did not appear on the session bus");
    }
    return true;
  }

  // Runs both on a failure part-way through Start and at suite teardown; the pid checks skip
  // processes never started, and resetting each pid means a second call signals nothing.
  void Stop() {
    platform::SecretServiceKeychain::Disconnect();
    if (keyring_ > 0) {
      kill(keyring_, SIGTERM);
      WaitOrKill(keyring_, 5000);
      keyring_ = -1;
    }
    if (bus_ > 0) {
      kill(bus_, SIGTERM);
      WaitOrKill(bus_, 5000);
      bus_ = -1;
    }
    busAddress_.reset();  // the caller's bus address again
  }

 private:
  // Every failure path stops whatever has been started so far before reporting the reason.
  bool Fail(std::string* why, const std::string& reason) {
    *why = reason;
    Stop();
    return false;
  }

  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::optional<tavlo::testing::ScopedEnv> busAddress_;  // set while the session's bus runs
};

// ---- The password cases against both real stores ------------------------------------------------

enum class Backend { kSecretService, kFile };

class PasswordStoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  static void SetUpTestSuite() {}
  // The session is created by the first Secret Service test that needs it and stopped once, after
  // the suite's last test.
  static void TearDownTestSuite() {
    if (session_) {
      session_->Stop();
      delete session_;
      session_ = nullptr;
    }
  }

  void SetUp() override {
    if (GetParam() == Backend::kSecretService) {
      // skipReason_ remembers a failed start, so later tests skip without trying again.
      if (!session_ && skipReason_.empty()) {
        session_ = new KeyringSession;
        if (!session_->Start(&skipReason_)) {
          delete session_;
          session_ = nullptr;
        }
      }
      // GTEST_SKIP returns from SetUp, leaving keychain_ and the override unset for a skipped
      // test.
      if (!session_) GTEST_SKIP() << "no keyring daemon for this test: " << skipReason_;
      keychain_ = &secretService_;
    } else {
      // The file lives in the test's own temporary folder, so this backend starts empty for every
      // test.
      file_ = std::make_unique<platform::FileKeychain>(dir_.Join("passwords.plist"));
      keychain_ = file_.get();
    }
    use_.emplace(keychain_);
  }

  // A distinct account per test, so that the shared keyring of the suite starts clean for each.
  std::string Account(const std::string& name) const {
    // For a test named X, Account("anna") gives "anna-X".
    return name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  static inline KeyringSession* session_ = nullptr;
  static inline std::string skipReason_;
  TempDir dir_;
  platform::SecretServiceKeychain secretService_;
  std::unique_ptr<platform::FileKeychain> file_;
  platform::Keychain* keychain_ = nullptr;
  // Declared last, the override is destroyed first, before the keychains it points to.
  std::optional<platform::ScopedOverride<platform::Keychain>> use_;
};

// Wraps the account as an owned string, loads and returns the password as UTF-8; an empty result
// means nothing is stored.
std::string Load(VSTString service, const std::string& account) {
  Owned a(Str(account));
  Owned password(securityLoadPassword(service, a));
  EXPECT_NE(password.get(), nullptr);  // never null, also when nothing is stored
  return UTF8(password);
}

OSStatus Store(VSTString service, const std::string& account, const std::string& password) {
  Owned a(Str(account)), p(Str(password));
  return securityStorePassword(service, a, p);
}

TEST_P(PasswordStoreTest, StoringAgainReplacesThePassword) {
  const VSTString service = VSTSTR("Vistrel tavlo Password");
  const std::string anna = Account("anna");
  EXPECT_EQ(Load(service, anna), "");
  ASSERT_EQ(Store(service, anna, "first"), 0);
  EXPECT_EQ(Load(service, anna), "first");
  ASSERT_EQ(Store(service, anna, "second"), 0);
  EXPECT_EQ(Load(service, anna), "second");
  // Exactly one item: deleting it leaves none.
  EXPECT_EQ(keychain_->deleteGenericPassword("Vistrel tavlo Password", anna), 0);
  // errSecItemNotFound after a single delete shows the second store replaced the item rather than
  // adding another.
  EXPECT_EQ(keychain_->findGenericPassword("Vistrel tavlo Password", anna, nullptr),
            macerr::errSecItemNotFound);
}

TEST_P(PasswordStoreTest, ASecondAccountGetsItsOwnItem) {
  const VSTString service = VSTSTR("Vistrel tavlo Password");
  const std::string anna = Account("anna"), bert = Account("bert");
  ASSERT_EQ(Store(service, anna, "a-secret"), 0);
  ASSERT_EQ(Store(service, bert, "b-secret"), 0);
  EXPECT_EQ(Load(service, anna), "a-secret");
  EXPECT_EQ(Load(service, bert), "b-secret");
  // Items are keyed by service as well as by account.
  EXPECT_EQ(Load(VSTSTR("Another service"), anna), "");
}

TEST_P(PasswordStoreTest, NonASCIIPasswordsAreStoredAsUTF8AndReadBackUnchanged) {
  const VSTString service = VSTSTR("Vistrel tavlo Password");
  const std::string account = Account("J\xC3\xBCrgen");
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd \xE2\x9C\x93 \xF0\x9F\x99\x82";
  ASSERT_EQ(Store(service, account, password), 0);
  EXPECT_EQ(Load(service, account), password);
  std::string raw;
  // The keychain itself holds the UTF-8 bytes, not another encoding.
  ASSERT_EQ(keychain_->findGenericPassword("Vistrel tavlo Password", account, &raw), 0);
  EXPECT_EQ(raw, password);
}

TEST_P(PasswordStoreTest, AnEmptyPasswordIsStoredForItsAccount) {
  const VSTString service = VSTSTR("Vistrel tavlo Password");
  const std::string anna = Account("anna");
  ASSERT_EQ(Store(service, anna, "old"), 0);
  ASSERT_EQ(Store(service, anna, ""), 0);
  // The item still exists with an empty password, so storing the empty string does not delete it.
  EXPECT_EQ(keychain_->findGenericPassword("Vistrel tavlo Password", anna, nullptr), 0);
  EXPECT_EQ(Load(service, anna), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, PasswordStoreTest,
                         ::testing::Values(Backend::kSecretService, Backend::kFile),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // These names end each test's name, so Account also differs between
                           // backends, for example anna-StoringAgainReplacesThePassword/File.
                           return info.param == Backend::kSecretService ? "SecretService" : "File";
                         });

// ---- Keychain failures (in-memory store with fault injection) -----------------------------------

TEST(SecurityStorePasswordTest, ReportsTheKeychainsStatusAndLosesNothing) {
  struct Case {
    const char* name;
    int failCall;  // calls: 1 add (duplicate), 2 find, 3 delete, 4 add again, 5 restore
    OSStatus expected;
    const char* storedAfter;
  };
  // Whichever keychain call fails, its status comes back and the item still holds the old
  // password; only the run without a fault leaves the new one.
  const Case cases[] = {
      {"first add", 1, macerr::errSecNotAvailable, "old"},
      {"find", 2, macerr::errSecNotAvailable, "old"},
      {"delete", 3, macerr::errSecNotAvailable, "old"},
      {"second add (old password put back)", 4, macerr::errSecNotAvailable, "old"},
      {"none", 0, 0, "new"},
  };
  for (const Case& c : cases) {
    platform::MemoryKeychain keychain;
    // Each case starts from an existing item, so the first add collides and the store goes on to
    // find, delete and add again.
    keychain.items[{"svc", "anna"}] = "old";
    keychain.failCall = c.failCall;
    platform::ScopedOverride<platform::Keychain> use(&keychain);
    EXPECT_EQ(Store(VSTSTR("svc"), "anna", "new"), c.expected) << c.name;
    // operator[] would insert an empty value if the item were gone, so a lost password shows up as
    // a mismatch.
    EXPECT_EQ(keychain.items[std::make_pair(std::string("svc"), std::string("anna"))],
              c.storedAfter)
        << c.name;
  }
}

TEST(SecurityStorePasswordTest, WithoutAKeychainStoringFailsAndLoadingGivesTheEmptyString) {
  platform::MemoryKeychain keychain;
  keychain.failCall = 1;
  // With failFromThenOn every call from the first on fails, as if no keychain were reachable.
  keychain.failFromThenOn = true;
  platform::ScopedOverride<platform::Keychain> use(&keychain);
  EXPECT_EQ(Store(VSTSTR("svc"), "anna", "pw"), macerr::errSecNotAvailable);
  EXPECT_EQ(Load(VSTSTR("svc"), "anna"), "");
  // A string without a UTF-8 form is refused rather than stored cut.
  const UniChar lone[] = {0xD800};
  // A lone high surrogate has no UTF-8 form.
  Owned broken(VSTStringFromUTF16(lone, 1));
  // Faults are switched off so the refusal comes from the conversion, not from the keychain.
  keychain.failCall = 0;
  Owned account(Str("anna"));
  EXPECT_EQ(securityStorePassword(VSTSTR("svc"), account, broken), macerr::paramErr);
  EXPECT_TRUE(keychain.items.empty());
}

// ---- Preferences --------------------------------------------------------------------------------

class PrefFunctionsTest : public ::testing::Test {
 protected:
  platform::MemoryPreferenceStore store_;
  // Built after store_, so the override points at a constructed store and is removed before the
  // store is destroyed.
  platform::ScopedOverride<platform::PreferenceStore> use_{&store_};
};

TEST_F(PrefFunctionsTest, IntegersComeBackFromNumbersAndFromText) {
  struct Case {
    const char* name;
    platform::PropertyValue stored;
    OSStatus status;
    int32_t value;
  };
  // Text is read from its leading digits after blanks, ignoring what follows; a value outside the
  // int32 range gives -1 and leaves the output at 77. A real is cut toward zero, 2.9 giving 2.
  const Case cases[] = {
      {"number", platform::PropertyValue::Integer(4), 0, 4},
      {"negative number", platform::PropertyValue::Integer(-1), 0, -1},
      {"the digit 3 as text", platform::PropertyValue::String("3"), 0, 3},
      {"text with blanks", platform::PropertyValue::String("  12abc"), 0, 12},
      {"text that is no number", platform::PropertyValue::String("abc"), 0, 0},
      {"real", platform::PropertyValue::Real(2.9), 0, 2},
      {"beyond 32 bits", platform::PropertyValue::Integer(int64_t(1) << 40), -1, 77},
      {"beyond 32 bits as text", platform::PropertyValue::String("1099511627776"), -1, 77},
      {"below 32 bits as text", platform::PropertyValue::String(" -2147483649"), -1, 77},
      {"the 32-bit limits as text", platform::PropertyValue::String("\t2147483647"), 0, 2147483647},
      {"the lowest as text", platform::PropertyValue::String("-2147483648x"), 0, INT32_MIN},
      {"many zeros as text", platform::PropertyValue::String("000000000000000000007"), 0, 7},
      {"boolean", platform::PropertyValue::Boolean(true), -1, 77},
      {"data", platform::PropertyValue::Data({1, 2}), -1, 77},
      {"never written", platform::PropertyValue(), -1, 77},
  };
  for (const Case& c : cases) {
    // The domain is reset every round so a value from an earlier case cannot answer a later one.
    store_.domain = platform::PropertyValue::Dictionary();
    if (!c.stored.IsNone()) store_.domain.Set("TavloPrivacySizeKey", c.stored);
    // 77 is a sentinel: cases with status -1 expect it unchanged.
    int32_t value = 77;
    EXPECT_EQ(prefLoadUInt32(VSTSTR("TavloPrivacySizeKey"), &value), c.status) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST_F(PrefFunctionsTest, StoredIntegersAreSigned32BitNumbers) {
  // Despite the UInt32 name the value is stored and read back signed: -1 stays -1.
  ASSERT_EQ(prefStoreUInt32(VSTSTR("TavloPrivacyPrefsKey"), -1), 0);
  const platform::PropertyValue* v = store_.domain.Find("TavloPrivacyPrefsKey");
  ASSERT_NE(v, nullptr);
  int64_t n = 0;
  ASSERT_TRUE(v->GetInteger(&n));
  EXPECT_EQ(n, -1);
  int32_t back = 0;
  EXPECT_EQ(prefLoadUInt32(VSTSTR("TavloPrivacyPrefsKey"), &back), 0);
  EXPECT_EQ(back, -1);
}

TEST_F(PrefFunctionsTest, StringsRoundTripAndAnythingElseLeavesTheOutputAlone) {
  VSTString value = nullptr;
  EXPECT_EQ(prefLoadString(VSTSTR("TavloUploaderAccountNamePrefsKey"), &value), 0);
  EXPECT_EQ(value, nullptr);  // never written: unchanged

  Owned name(Str("J\xC3\xBCrgen"));
  ASSERT_EQ(prefStoreString(VSTSTR("TavloUploaderAccountNamePrefsKey"), name), 0);
  EXPECT_EQ(prefLoadString(VSTSTR("TavloUploaderAccountNamePrefsKey"), &value), 0);
  EXPECT_EQ(UTF8(value), "J\xC3\xBCrgen");
  // The loaded string belongs to the caller, who releases it.
  VSTStringRelease(&value);

  // A value of another type is not handed out as a string.
  store_.domain.Set("TavloUploaderAccountNamePrefsKey", platform::PropertyValue::Integer(5));
  EXPECT_EQ(prefLoadString(VSTSTR("TavloUploaderAccountNamePrefsKey"), &value), 0);
  // An integer under the key still reports 0 but yields no string.
  EXPECT_EQ(value, nullptr);

  // Storing none removes the key.
  ASSERT_EQ(prefStoreString(VSTSTR("TavloUploaderAccountNamePrefsKey"), nullptr), 0);
  EXPECT_EQ(store_.domain.Find("TavloUploaderAccountNamePrefsKey"), nullptr);
}

TEST_F(PrefFunctionsTest, EveryPrefFunctionReleasesItsKey) {
  VSTString key = Str("OwnedKey");
  // Each of the four calls below consumes one reference to its key, taking the count from 5 back
  // to 1.
  for (int i = 0; i < 4; ++i) key->Retain();  // one reference for each call below
  ASSERT_EQ(key->RefCount(), 5);
  Owned value(Str("v"));
  prefStoreString(key, value);
  VSTString loaded = nullptr;
  prefLoadString(key, &loaded);
  VSTStringRelease(&loaded);
  prefStoreUInt32(key, 1);
  int32_t n = 0;
  prefLoadUInt32(key, &n);
  EXPECT_EQ(key->RefCount(), 1);
  VSTStringRelease(&key);
}

TEST_F(PrefFunctionsTest, TextsTheFileCannotKeepAreRefusedNotCutOrRenamed) {
  Owned first(Str("anna"));
  ASSERT_EQ(prefStoreString(VSTSTR("TavloUploaderAccountNamePrefsKey"), first), 0);
  const UniChar withNul[] = {u'b', u'o', 0, u'b'};
  const UniChar unpaired[] = {u'k', 0xD800};
  Owned nul(VSTStringFromUTF16(withNul, 4));
  Owned surrogate(VSTStringFromUTF16(unpaired, 2));
  // A value holding U+0000 or without a UTF-8 form: refused, the old value stays.
  EXPECT_EQ(prefStoreString(VSTSTR("TavloUploaderAccountNamePrefsKey"), nul), macerr::paramErr);
  EXPECT_EQ(prefStoreString(VSTSTR("TavloUploaderAccountNamePrefsKey"), surrogate), macerr::paramErr);
  // Neither refused store reached the store: the earlier value is still there.
  EXPECT_EQ(store_.domain.Find("TavloUploaderAccountNamePrefsKey")->StringUTF8(), "anna");
  // Such a key is refused too, instead of storing under a different (cut or empty) key.
  VSTString nulKey = VSTStringFromUTF16(withNul, 4);
  EXPECT_EQ(prefStoreString(nulKey, first), macerr::paramErr);
  VSTString badKey = VSTStringFromUTF16(unpaired, 2);
  EXPECT_EQ(prefStoreUInt32(badKey, 3), macerr::paramErr);
  EXPECT_EQ(store_.domain.Find(""), nullptr);
  EXPECT_EQ(store_.domain.Find("bo"), nullptr);
  EXPECT_EQ(store_.writes, 1);  // nothing but the first store reached the preference system
}

TEST_F(PrefFunctionsTest, AFailedWriteIsReported) {
  // The first write succeeds; the second and every later one fail.
  store_.failWriteAt = 2;
  store_.failWritesFromThenOn = true;
  Owned first(Str("first"));
  EXPECT_EQ(prefStoreString(VSTSTR("k"), first), 0);
  Owned name(Str("anna"));
  EXPECT_NE(prefStoreString(VSTSTR("k"), name), 0);
  EXPECT_NE(prefStoreUInt32(VSTSTR("k"), 3), 0);
  // Both failed writes leave the first value in place.
  EXPECT_EQ(store_.domain.Find("k")->StringUTF8(), "first");
}

}  // namespace
