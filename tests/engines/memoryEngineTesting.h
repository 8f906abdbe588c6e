// Helpers for the memory engine's tests: data areas built and read back independently of the engine
// (little-endian machine assumed, as on every machine these tests run on), the debug log redirected
// into a test folder, and a scoped allocation limit that makes growth fail on demand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/memoryEngine2.h"
#include "engines/memoryEngineInternal.h"
#include "platform/system/systemInfo.h"
#include "tests/testing/testing.h"

namespace m2test {

struct Rec {
  uint32_t id;
  uint32_t type;
  std::string data;
  bool operator==(const Rec&) const = default;
};

inline void PutWord(std::string* out, uint32_t w, bool bigEndian = false) {
  for (int i = 0; i < 4; i++) {
    int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out->push_back(static_cast<char>((w >> shift) & 0xFF));
  }
}

inline uint32_t GetWord(const std::string& bytes, size_t at, bool bigEndian = false) {
  uint32_t w = 0;
  for (int i = 0; i < 4; i++) {
    int shift = bigEndian ? 24 - 8 * i : 8 * i;
    w |= uint32_t(uint8_t(bytes[at + i])) << shift;
  }
  return w;
}

// A data area written by hand: header words ItemID, ItemSize, ItemType, then the data.
inline std::string AreaBytes(const std::vector<Rec>& records, bool bigEndian = false) {
  std::string out;
  for (const Rec& r : records) {
    PutWord(&out, r.id, bigEndian);
    PutWord(&out, uint32_t(r.data.size()), bigEndian);
    PutWord(&out, r.type, bigEndian);
    out += r.data;
  }
  return out;
}

// The used bytes of an array.
inline std::string Bytes(const FlexDynArray& a) {
  return a.TotalDataSize ? std::string(reinterpret_cast<const char*>(a.Data), a.TotalDataSize) : "";
}

// Parses an area by hand; stops (and fails the test) at a record that runs past the end.
inline std::vector<Rec> ParseArea(const std::string& bytes) {
  std::vector<Rec> out;
  size_t at = 0;
  while (at + 12 <= bytes.size()) {
    uint32_t size = GetWord(bytes, at + 4);
    if (at + 12 + uint64_t{size} > bytes.size()) {
      ADD_FAILURE() << "record at " << at << " runs past the end";
      break;
    }
    out.push_back(Rec{GetWord(bytes, at), GetWord(bytes, at + 8), bytes.substr(at + 12, size)});
    at += 12 + size;
  }
  return out;
}

inline std::vector<Rec> Records(const FlexDynArray& a) { return ParseArea(Bytes(a)); }

// An array whose area holds exactly these bytes.
inline void Load(FlexDynArray* a, const std::string& bytes) {
  ASSERT_EQ(memNewFlexDynArray(a, uint32_t(bytes.size())), 0);
  if (!bytes.empty()) std::memcpy(a->Data, bytes.data(), bytes.size());
  a->TotalDataSize = uint32_t(bytes.size());
}

// A FlexDynArray freed at the end of the scope.
struct Flex {
  FlexDynArray a;
  Flex() { memSetFlexInvalid(&a); }
  ~Flex() { memFreeFlexDynArray(&a); }
  Flex(const Flex&) = delete;
  Flex& operator=(const Flex&) = delete;
  FlexDynArray* operator->() { return &a; }
  FlexDynArray* get() { return &a; }
};

struct Dyn {
  DynArray a;
  Dyn() { memSetInvalid(&a); }
  ~Dyn() { memFreeDynArray(&a); }
  Dyn(const Dyn&) = delete;
  Dyn& operator=(const Dyn&) = delete;
  DynArray* operator->() { return &a; }
  DynArray* get() { return &a; }
};

// Buffers above `bytes` cannot be allocated while this lives.
class ScopedAllocationLimit {
 public:
  explicit ScopedAllocationLimit(uint64_t bytes)
      : previous_(m2internal::SetAllocationLimitForTesting(bytes)) {}
  ~ScopedAllocationLimit() { m2internal::SetAllocationLimitForTesting(previous_); }

 private:
  uint64_t previous_;
};

// The real machine facts, but the desktop (and with it "DUD Log.txt") in a test folder.
class LogInFolder : public platform::SystemInfo {
 public:
  explicit LogInFolder(const std::string& folder)
      : real_(&platform::System()), folder_(folder), use_(this) {}
  OSVersion GetOSVersion() override { return real_->GetOSVersion(); }
  int64_t PhysicalMemoryMB() override { return real_->PhysicalMemoryMB(); }
  int CPUCount() override { return real_->CPUCount(); }
  int64_t CPUClockMHz() override { return real_->CPUClockMHz(); }
  uint32_t TickCount() override { return real_->TickCount(); }
  std::tm LocalTime() override { return real_->LocalTime(); }
  std::string DesktopFolder() override { return folder_; }
  std::string Log() const { return tavlo::testing::ReadFile(folder_ + "/DUD Log.txt"); }

 private:
  platform::SystemInfo* real_;
  std::string folder_;
  platform::ScopedOverride<platform::SystemInfo> use_;
};

}  // namespace m2test
