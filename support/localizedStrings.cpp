/*
 * Holds the string bundle behind a mutex and turns numbered texts into bundle keys.
 * initStringBundle swaps the bundle in under the lock; each lookup copies the shared pointer under
 * it and reads the bundle afterwards, so a bundle replaced meanwhile stays alive for that lookup.
 */
#include "support/localizedStrings.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/text/bundle.h"
#include "support/myDebug.h"

namespace {

// The string tables belong to the DUDCoreFunctions module in the debug log's entries.
constexpr char kLogSource[] = "DUDCoreFunctions";

// The string bundle: written by initStringBundle, read by every lookup.
std::mutex gStringBundleMutex;
std::shared_ptr<platform::Bundle> gStringBundle;

std::shared_ptr<platform::Bundle> StringBundle() {
  std::lock_guard<std::mutex> lock(gStringBundleMutex);
  return gStringBundle;
}

VSTString FromUTF16(const std::u16string& text) {
  return VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()), VSTIndex(text.size()));
}

}  // namespace

void initStringBundle(VSTString bundleIdentifier) {
  std::shared_ptr<platform::Bundle> bundle =
      platform::Bundles().bundleWithIdentifier(VSTStringCopyUTF8String(bundleIdentifier));
  std::lock_guard<std::mutex> lock(gStringBundleMutex);
  gStringBundle = std::move(bundle);
}

VSTString iuGetIndCFString(int16_t table, int16_t index) {
  // Table 1100, index 7 gives the key "STR#1100:7", returned as is while no bundle is set.
  VSTString key = VSTStringCreateWithFormat(VSTSTR("STR#%i:%i"), int(table), int(index));
  if (!key) {
    debugAssertFailed(macerr::bdNamErr, kLogSource, __LINE__);
    return nullptr;
  }
  const std::u16string keyText(key->View());
  VSTStringRelease(&key);
  const std::shared_ptr<platform::Bundle> bundle = StringBundle();
  if (!bundle) return FromUTF16(keyText);
  return FromUTF16(bundle->localizedString(keyText, std::nullopt, "Localizable"));
}

VSTString iuGetIndCMMCFString(int16_t index) {
  VSTString key = VSTStringCreateWithFormat(VSTSTR("%i"), int(index));
  // Unlike iuGetIndCFString, a key that cannot be made is not written to the debug log.
  if (!key) return nullptr;
  const std::u16string keyText(key->View());
  VSTStringRelease(&key);
  const std::shared_ptr<platform::Bundle> main = platform::Bundles().mainBundle();
  // The key text doubles as the default, so an index 5 missing from the table gives "5".
  return FromUTF16(main->localizedString(keyText, keyText, "Localizable"));
}
