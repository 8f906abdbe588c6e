// FlexDynArray operations on arbitrary bytes taken as a data area, in this machine's byte order or the
// other: walk, verify, dump, index (dense and sparse), look up, store, delete, extract, replace, append,
// adjust and convert, and items read as text. The first input byte picks the byte order, the index mode
// and the text encoding; the next 12 bytes are an (ID, type, size) to store; the rest is the area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engines/memoryEngine2.h"
#include "platform/system/systemInfo.h"
#include "support/stringEngine.h"

namespace {

// The debug log goes nowhere: a desktop below a file cannot be created, so entries are dropped.
class NoDesktop : public platform::SystemInfo {
 public:
  explicit NoDesktop(platform::SystemInfo* real) : real_(real) {}
  OSVersion GetOSVersion() override { return real_->GetOSVersion(); }
  int64_t PhysicalMemoryMB() override { return real_->PhysicalMemoryMB(); }
  int CPUCount() override { return real_->CPUCount(); }
  int64_t CPUClockMHz() override { return real_->CPUClockMHz(); }
  uint32_t TickCount() override { return real_->TickCount(); }
  std::tm LocalTime() override { return real_->LocalTime(); }
  std::string DesktopFolder() override { return "/dev/null/no-desktop"; }

 private:
  platform::SystemInfo* real_;
};

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

struct Key {
  uint32_t id, type;
};

bool CollectKey(uint32_t id, uint32_t type, uint32_t, const void* data, void* keys) {
  // Touch the first and last data byte the walk hands out.
  (void)data;
  static_cast<std::vector<Key>*>(keys)->push_back({id, type});
  return true;
}

bool TouchData(uint32_t, uint32_t, uint32_t size, const void* data, void* sum) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size) *static_cast<uint32_t*>(sum) += bytes[0] + bytes[size - 1];
  return true;
}

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NoDesktop noDesktop(&platform::System());
  platform::Registry<platform::SystemInfo>::Set(&noDesktop);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
  if (length < 13 || length > (1u << 20)) return 0;
  const uint8_t mode = input[0];
  const uint32_t storeID = Word(input + 1);
  const uint32_t storeType = Word(input + 5);
  const uint32_t storeSize = Word(input + 9) % 64;
  const uint8_t* areaBytes = input + 13;
  const auto areaSize = static_cast<uint32_t>(length - 13);

  FlexDynArray a;
  if (memNewFlexDynArray(&a, areaSize) != 0) return 0;
  if (areaSize) std::memcpy(a.Data, areaBytes, areaSize);
  a.TotalDataSize = areaSize;

  // Foreign byte order: bring the headers into this machine's order; a failed conversion leaves a
  // half-converted area, which is just another hostile area.
  if (mode & 1) memEndianConvertFlexDynArray(&a, 0);
  const std::string loaded(reinterpret_cast<const char*>(a.Data), a.TotalDataSize);

  std::vector<Key> keys;
  const OSStatus walked = memWalkFlexDynArray(&a, &keys, CollectKey);
  uint32_t sum = 0;
  memWalkFlexDynArray(&a, &sum, TouchData);
  const OSStatus verified = memVerifyFlexDynArray(&a);
  if (mode & 2) {
    memDumpFlexDynArray(&a);
    memCheckFlexDynArray(&a);
  }
  bool ordered = walked == 0;
  for (size_t i = 1; i < keys.size(); i++) ordered = ordered && keys[i - 1].id <= keys[i].id;

  // Lookups without an index, then with one: on an ordered, intact area both find the same records.
  keys.push_back({storeID, storeType});
  keys.push_back({storeID + 1, 1});
  std::vector<uint32_t> plain;
  for (const Key& k : keys) {
    uint32_t location = 0;
    memGetFlexDataInfo(&a, k.id, k.type, &location, nullptr);
    m2LookupFlexDataOffset(&a, k.id, k.type, &location);
    plain.push_back(location);
  }
  if (mode & 4) {
    memBuildFlexIndexNumItems(&a, storeID % 100000);  // a sparse step chosen by the input
  } else {
    memBuildFlexIndex(&a);
  }
  for (size_t i = 0; i < keys.size(); i++) {
    uint32_t location = 0;
    m2LookupFlexDataOffset(&a, keys[i].id, keys[i].type, &location);
    if (ordered && verified == 0) Check(location == plain[i]);
    uint8_t buffer[16];
    uint32_t size = 0;
    memGetFlexData(&a, keys[i].id, keys[i].type, buffer, &size, sizeof buffer);
    // An item read as text: Mac OS Roman gives one code unit per byte of the item.
    VSTString text = VSTStringFromFlexDynArray(&a, keys[i].id, keys[i].type, (mode & 16) != 0);
    uint32_t itemSize = 0;
    void* item = nullptr;
    if (!(mode & 16) && memGetFlexDataInfo(&a, keys[i].id, keys[i].type, &itemSize, &item) == 0)
      Check(text && VSTStringGetLength(text) == VSTIndex(itemSize));
    VSTStringRelease(&text);
  }

  // Byte-order round trip restores the area when it went through.
  if (memEndianConvertFlexDynArray(&a, 1) == 0) {
    Check(memEndianConvertFlexDynArray(&a, 0) == 0);
    Check(loaded.empty() || std::memcmp(a.Data, loaded.data(), loaded.size()) == 0);
  }

  // Changes.
  uint8_t data[64];
  std::memset(data, mode, sizeof data);
  FlexDynArray run;
  memSetFlexInvalid(&run);
  const uint32_t someID = keys.size() > 2 ? keys[keys.size() / 2].id : storeID;
  if (memExtractFlexItemsForSpecificID(&a, someID, &run) == 0) {
    memReplaceFlexItemsForSpecificID(&run, &a, storeID);
    memReplaceFlexItemsForSpecificID(&run, &run, storeID ^ 1);
  }
  memChangeFlexData(&a, storeID, storeType, storeSize, data);
  memChangeFlexData(&a, someID, storeType, storeSize / 2, data);
  memAddFlexDataAtEnd(&a, storeID, storeType, storeSize, data);
  memDeleteAllFlexData(&a, someID);
  memAppendFlexDynArray(&run, &a);
  memWalkFlexDynArray(&a, &sum, TouchData);
  memVerifyFlexDynArray(&a);
  if (mode & 8) memAdjustIDinFlexDynArray(&a, storeID);
  if (memHasFlexIndex(&a)) memRemoveFlexIndex(&a);
  memShrinkFlexToUsed(&a);
  memFreeFlexDynArray(&run);
  memFreeFlexDynArray(&a);
  return 0;
}
