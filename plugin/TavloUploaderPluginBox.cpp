/*
 * Sends Return, Enter, line feed and form feed to the controller's clickExport instead of the box,
 * and registers the box class and its mPlugin outlet with the interface loader once per process.
 */
#include "plugin/TavloUploaderPluginBox.h"

#include <mutex>

#include "platform/ui/interfaceLoader.h"
#include "plugin/TavloUploaderController.h"

namespace {
// Character codes that press the dialog's Export button: 3 (keypad Enter), 10 (line feed),
// 12 (form feed) and 13 (Return), as bits of a mask.
constexpr uint32_t kExportKeyMask = (1u << 3) | (1u << 10) | (1u << 12) | (1u << 13);  // 0x3408
}  // namespace

bool TavloUploaderPluginBox::performKeyEquivalent(const platform::KeyEvent& event) {
  const std::u16string& characters = event.charactersIgnoringModifiers();
  if (!characters.empty()) {
    const uint16_t code = characters[0];
    // The code <= 13 test keeps the shift within the mask; Return (13) hits bit 0x2000, set in
    // 0x3408, while Tab (9) hits 0x200 and falls through.
    if (code <= 13 && (kExportKeyMask & (1u << code)) != 0) {
      if (mPlugin) mPlugin->clickExport();
      // Handled even with no controller, so these keys never reach the box's own handling.
      return true;
    }
  }
  return platform::Box::performKeyEquivalent(event);
}

void RegisterTavloUploaderViewClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    InterfaceViewClass box;
    box.baseClass = "Box";
    box.create = [] { return std::make_unique<TavloUploaderPluginBox>(); };
    box.ownerOutlets["mPlugin"] = [](platform::View* view, InterfaceOwner* owner) {
      auto* controller = dynamic_cast<TavloUploaderController*>(owner);
      if (!controller) return false;
      static_cast<TavloUploaderPluginBox*>(view)->mPlugin = controller;
      return true;
    };
    RegisterInterfaceViewClass("TavloUploaderPluginBox", std::move(box));
  });
}
