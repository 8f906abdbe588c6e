/*
 * Items live in a map keyed by the (service, account) pair. Every call first goes through Fails,
 * which counts the call and may make it return failStatus without touching items.
 */
#include "tests/testing/memoryKeychain.h"

namespace platform {

bool MemoryKeychain::Fails() {
  ++calls;
  // With failCall 2, only the second call fails. If failFromThenOn is also set, calls 2, 3, 4 and
  // on all fail. With failCall 0, no call fails.
  return failCall > 0 && (calls == failCall || (failFromThenOn && calls > failCall));
}

OSStatus MemoryKeychain::addGenericPassword(std::string_view service, std::string_view account,
                                            std::string_view password) {
  if (Fails()) return failStatus;
  auto key = std::make_pair(std::string(service), std::string(account));
  // An existing pair is never overwritten; the caller must delete it first.
  if (items.count(key)) return macerr::errSecDuplicateItem;
  items.emplace(std::move(key), std::string(password));
  return macerr::noErr;
}

OSStatus MemoryKeychain::findGenericPassword(std::string_view service, std::string_view account,
                                             std::string* password) {
  if (Fails()) return failStatus;
  auto it = items.find({std::string(service), std::string(account)});
  if (it == items.end()) return macerr::errSecItemNotFound;
  // A null password only checks whether the item exists.
  if (password) *password = it->second;
  return macerr::noErr;
}

OSStatus MemoryKeychain::deleteGenericPassword(std::string_view service, std::string_view account) {
  if (Fails()) return failStatus;
  return items.erase({std::string(service), std::string(account)}) ? macerr::noErr
                                                                   : macerr::errSecItemNotFound;
}

}  // namespace platform
