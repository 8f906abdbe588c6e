// memoryKeychain: an in-memory Keychain for tests, with fault injection. Not thread-safe.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/security/keychain.h"

namespace platform {

// An in-memory store for tests. Fault injection: the call numbered `failCall` (counting every call
// from 1) and, when `failFromThenOn`, every later one answers `failStatus` and changes nothing.
class MemoryKeychain : public Keychain {
 public:
  OSStatus addGenericPassword(std::string_view service, std::string_view account,
                              std::string_view password) override;
  OSStatus findGenericPassword(std::string_view service, std::string_view account,
                               std::string* password) override;
  OSStatus deleteGenericPassword(std::string_view service, std::string_view account) override;

  int calls = 0;
  int failCall = 0;  // 0: never
  bool failFromThenOn = false;
  OSStatus failStatus = macerr::errSecNotAvailable;
  std::map<std::pair<std::string, std::string>, std::string> items;

 private:
  bool Fails();
};

}  // namespace platform
