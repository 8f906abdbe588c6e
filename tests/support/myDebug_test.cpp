/*
 * Tests the debug log writer against a fake SystemInfo whose clock, machine facts and desktop
 * folder are fixed, so each entry's bytes can be compared exactly. The fixture points the desktop
 * at a temporary folder and installs the fake for the test's lifetime. Log reads the log file from
 * that folder, and Entries strips the header that the first write to a new log puts in front. The
 * cases cover the header, appending, the layout of each entry kind, file entries, lost entries,
 * concurrent writers and the tick counter printed to stdout.
 */
#include "support/myDebug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/system/systemInfo.h"
#include "tests/testing/testing.h"

using tavlo::testing::ReadFile;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Fixed machine facts and clock; the desktop is a folder of the test's own.
class FakeSystem : public platform::SystemInfo {
 public:
  // The header's second, third and fourth lines are built from these four values, so changing them
  // means changing kHeader too.
  OSVersion GetOSVersion() override { return {6, 1, 12}; }
  int64_t PhysicalMemoryMB() override { return 24000; }
  int CPUCount() override { return 2; }
  int64_t CPUClockMHz() override { return 2400; }
  uint32_t TickCount() override { return ticks; }
  // A fixed local time makes every timestamped entry begin with exactly kPrefix.
  std::tm LocalTime() override {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 12;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    return tm;
  }
  std::string DesktopFolder() override { return desktop; }

  std::string desktop;
  uint32_t ticks = 0;
};

// Written once at the top of a new log and followed by two blank lines; Entries relies on matching
// it byte for byte.
constexpr const char* kHeader =
    "Vistrel Intel code running\n"
    "Mac OS X  6.1.12\n"
    "RAM:   24000  MB\n"
    "2 CPUs with 2400 MHz\n"
    "\n\n";
constexpr const char* kPrefix = "2026-12-12\t09:05:07\t";

class MyDebugTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ and system_ exist before override_ installs
  // the fake; the desktop is set afterwards in the body.
  MyDebugTest() : override_(&system_) { system_.desktop = dir_.path(); }
  std::string Log() const { return ReadFile(dir_.Join("DUD Log.txt")); }
  // What the entries appended after the header.
  std::string Entries() const {
    std::string log = Log();
    // A log without the exact header yields a marked string, so a header fault shows up in the
    // comparison instead of being skipped.
    return log.rfind(kHeader, 0) == 0 ? log.substr(strlen(kHeader)) : "<no header>" + log;
  }

  TempDir dir_;
  FakeSystem system_;
  platform::ScopedOverride<platform::SystemInfo> override_;
};

TEST_F(MyDebugTest, FirstEntryWritesTheHeaderOnce) {
  EXPECT_EQ(debugAssertFailed(-37, "/src/support/DUDCoreFunctions", 182), 0);
  // Fields are tab separated, and this assertion entry ends in a newline rather than the carriage
  // return most other entries use.
  EXPECT_EQ(Log(), std::string(kHeader) + kPrefix + "/src/support/DUDCoreFunctions\t182\t-37\n");
  debugAddLong(5);
  // A number added afterwards follows the entry directly with two trailing spaces, and the header
  // is not repeated.
  EXPECT_EQ(Entries(), std::string(kPrefix) + "/src/support/DUDCoreFunctions\t182\t-37\n5  ");
}

TEST_F(MyDebugTest, ExistingLogIsAppendedNeverTruncated) {
  ASSERT_TRUE(WriteFile(dir_.Join("DUD Log.txt"), "earlier\n"));
  debugAddLongHex(0xBEEF);
  // A log that already exists gets no header; the hex value follows the old content directly.
  EXPECT_EQ(Log(), "earlier\nbeef\n");
}

TEST_F(MyDebugTest, EachEntryKindHasItsExactBytes) {
  // A length byte of 4 followed by five letters: only the four counted bytes may reach the log.
  const uint8_t pstring[] = {4, 'P', 'a', 's', 'c', '!'};
  struct Case {
    const char* name;
    void (*write)(const uint8_t*);
    std::string bytes;
  } cases[] = {
      {"protocoll", [](const uint8_t*) { debugProtocoll("Error in Datasize", "/m/memoryEngine2", 1481); },
       std::string(kPrefix) + "/m/memoryEngine2\t1481  \tError in Datasize\r"},
      {"long string", [](const uint8_t*) { debugProtocolLongString("ab\0c", 4, "/f", -3); },
       std::string(kPrefix) + "/f\t-3  \t" + std::string("ab\0c", 4) + "\r"},
      {"pstring", [](const uint8_t* p) { debugProtocollPString(p, "/f", 7); },
       std::string(kPrefix) + "/f\t7  \tPasc\r"},
      {"cfstring roman", [](const uint8_t*) { debugLogCFString(Str("Caf\xC3\xA9")); },
       std::string(kPrefix) + "Caf\x8E\r"},
      {"cfstring utf8", [](const uint8_t*) { debugLogCFString(Str("\xD0\x96\xD0\xB8")); },
       std::string(kPrefix) + "\xD0\x96\xD0\xB8\r"},
      {"cfstring null", [](const uint8_t*) { debugLogCFString(nullptr); },
       std::string(kPrefix) + "\r"},
      {"format", [](const uint8_t*) { debugFormat("item %d of %s", 3, "four"); },
       "item 3 of four\r"},
      {"add to log", [](const uint8_t* p) { debugAddToLog(p); }, "Pasc"},
      {"long", [](const uint8_t*) { debugAddLong(-42); }, "-42  "},
      {"long long", [](const uint8_t*) { debugAddLongLong(18446744073709551615ULL); },
       "18446744073709551615  "},
      {"long hex", [](const uint8_t*) { debugAddLongHex(0xDEADBEEF); }, "deadbeef\n"},
      {"uint16 hex", [](const uint8_t*) { debugAddUInt16Hex(0xA5); }, "a5\n"},
      {"uint16 octal", [](const uint8_t*) { debugAddUInt16Octal(0755); }, "755\n"},
  };
  for (const Case& c : cases) {
    // Each case starts without a log, so each gets a fresh header, which Entries then removes.
    std::filesystem::remove(dir_.Join("DUD Log.txt"));
    c.write(pstring);
    EXPECT_EQ(Entries(), c.bytes) << c.name;
  }
}

TEST_F(MyDebugTest, FormatOutputIsCutAt2047Bytes) {
  std::string longText(3000, 'x');
  debugFormat("%s", longText.c_str());
  // 2047 bytes of output survive, followed by the carriage return the format entry adds.
  EXPECT_EQ(Entries(), std::string(2047, 'x') + "\r");
}

TEST_F(MyDebugTest, FilePathEntries) {
  ASSERT_TRUE(WriteFile(dir_.Join("photo.jpg"), "x"));
  FSRef ref;
  ASSERT_EQ(platform::Files().FSPathMakeRef(dir_.Join("photo.jpg"), &ref, nullptr), 0);
  struct Case {
    const char* label;
    int32_t number;
    std::string bytes;
  } cases[] = {
      {nullptr, 0, std::string(kPrefix) + dir_.Join("photo.jpg") + "\r"},
      {"open", 0, std::string(kPrefix) + "open\t" + dir_.Join("photo.jpg") + "\r"},
      {"open", -43, std::string(kPrefix) + "open\t-43  \t" + dir_.Join("photo.jpg") + "\r"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.Join("DUD Log.txt"));
    // A null label drops the label field and a zero number drops the number field; a non-zero
    // number sits between label and path with two trailing spaces.
    debugLogFilePath(&ref, c.label, c.number);
    EXPECT_EQ(Entries(), c.bytes);
  }
}

TEST_F(MyDebugTest, FileInformationAddsSixNumbersOrAnAssertion) {
  const std::string file = dir_.Join("info.txt");
  ASSERT_TRUE(WriteFile(file, "x"));
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  FSRef ref;
  ASSERT_EQ(platform::Files().FSPathMakeRef(file, &ref, nullptr), 0);
  debugLogFileInformation(&ref, "info", 0);
  std::string entries = Entries();
  std::string first = std::string(kPrefix) + "info\t" + file + "\r";
  ASSERT_EQ(entries.rfind(first, 0), 0u) << entries;
  std::string numbers = entries.substr(first.size());
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), '\n'), 6) << numbers;
  EXPECT_EQ(numbers.substr(0, 2), "0\n");  // node flags of a file
  // The last of the six lines carries the permission bits in octal, 640 from the chmod above.
  EXPECT_TRUE(numbers.size() >= 4 && numbers.substr(numbers.size() - 4) == "640\n") << numbers;

  std::filesystem::remove(dir_.Join("DUD Log.txt"));
  std::filesystem::remove(file);  // the reference now names nothing
  debugLogFileInformation(&ref, nullptr, 0);
  entries = Entries();
  EXPECT_EQ(entries.rfind(std::string(kPrefix) + "\r", 0), 0u) << entries;
  // After the failed lookup an assertion entry follows, naming the logger's source file and ending
  // in status -43.
  EXPECT_NE(entries.find("myDebug.cpp\t"), std::string::npos) << entries;
  EXPECT_EQ(entries.substr(entries.size() - 5), "\t-43\n") << entries;
}

TEST_F(MyDebugTest, UnwritableDesktopDropsTheEntry) {
  ASSERT_TRUE(WriteFile(dir_.Join("plain-file"), "x"));
  system_.desktop = dir_.Join("plain-file/Desktop");  // a path below a file: nothing can be made there
  EXPECT_EQ(debugProtocoll("lost", "/f", 1), 0);
  // Returns 0 even though nothing could be opened, so a caller cannot tell a dropped entry from a
  // written one by the result.
  EXPECT_EQ(debugOpenLogfile(), 0);
  // An empty desktop path is handled the same way: no log and no error.
  system_.desktop = "";
  EXPECT_EQ(debugAssertFailed(-1, "/f", 1), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("DUD Log.txt")));
}

// A file system whose opens fail: the entry is lost, nothing else happens.
class FailingOpen : public platform::FileManagerWrapper {
 public:
  FailingOpen() : FileManagerWrapper(&platform::FileManager::Default()) {}
  // Every open fails with permErr, whatever the reference.
  OSErr FSOpenFork(const FSRef&, bool, FSIORefNum*) override { return macerr::permErr; }
};

TEST_F(MyDebugTest, FailedOpenLosesOnlyTheEntry) {
  FailingOpen failing;
  {
    platform::ScopedOverride<platform::FileManager> files(&failing);
    EXPECT_EQ(debugOpenLogfile(), 0);
  }
  // A log that cannot be opened for appending (here a folder in its place) loses the entry only.
  std::filesystem::remove(dir_.Join("DUD Log.txt"));
  // A folder at the log's name makes the append open fail even with the normal file manager.
  ASSERT_TRUE(std::filesystem::create_directory(dir_.Join("DUD Log.txt")));
  EXPECT_EQ(debugFormat("lost"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Join("DUD Log.txt")));
  // The folder stays empty: nothing was written into it or put in its place.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Join("DUD Log.txt")));
}

TEST_F(MyDebugTest, EntriesFromTwoThreadsAtOnceAreNeitherLostNorTornAndTheHeaderStaysFirst) {
  constexpr int kPerThread = 400;
  auto writer = [](char tag) {
    for (int i = 0; i < kPerThread; ++i) {
      // Each message is unique per thread and index, and long enough that unsynchronised writes
      // would visibly interleave.
      const std::string message = std::string(1, tag) + std::to_string(i) + std::string(150, tag);
      debugProtocoll(message.c_str(), "/src/support/myDebug", i);
    }
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  const std::string log = Log();
  ASSERT_EQ(log.rfind(kHeader, 0), 0u) << log.substr(0, 200);
  std::string entries = log.substr(strlen(kHeader));
  // Every entry is whole: prefix, path, line, message, CR; and each one is there exactly once.
  std::set<std::string> seen;
  size_t start = 0;
  while (start < entries.size()) {
    // Entries end in a carriage return and hold none inside, so splitting on it yields whole
    // entries.
    const size_t cr = entries.find('\r', start);
    ASSERT_NE(cr, std::string::npos) << entries.substr(start, 200);
    const std::string entry = entries.substr(start, cr - start);
    start = cr + 1;
    ASSERT_EQ(entry.rfind(std::string(kPrefix) + "/src/support/myDebug\t", 0), 0u) << entry;
    const size_t tab = entry.rfind('\t');
    const std::string message = entry.substr(tab + 1);
    const char tag = message[0];
    ASSERT_TRUE(tag == 'a' || tag == 'b') << entry;
    // A message is the tag, the index digits, then 150 tag letters; for index 17 of thread a it is
    // "a17" plus 150 letters, size 153, so the digits are substr(1, 2).
    const std::string number = message.substr(1, message.size() - 151);
    ASSERT_EQ(message, std::string(1, tag) + number + std::string(150, tag)) << entry;
    // The line field written into the entry is the index, so the digits taken from the message
    // must match it.
    ASSERT_EQ(entry, std::string(kPrefix) + "/src/support/myDebug\t" + number + "  \t" + message);
    EXPECT_TRUE(seen.insert(message).second) << message;
  }
  // 800 distinct messages show that none was lost or written twice.
  EXPECT_EQ(seen.size(), size_t(2 * kPerThread));
}

TEST_F(MyDebugTest, CounterAndNumberPrint) {
  system_.ticks = 1000;
  debugCounterStart();
  // The fake tick count moves by 90 between start and stop, and stop prints that difference.
  system_.ticks = 1090;
  ::testing::internal::CaptureStdout();
  debugCounterStop();
  debugDisplayNumber(-5);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Vistrel Time: 90 ticks\nVistrel: -5\n");
}

}  // namespace
