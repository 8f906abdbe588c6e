// The interface-definition loader on arbitrary JSON texts, for an owner that takes any outlet and
// answers any action, so that definitions get past the connection checks into every view class
// (the plug-in's own box class registered as the plug-in does).
// A refused definition leaves the owner untouched: no outlet connected, no awakeFromNib.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/ui/interfaceLoader.h"
#include "plugin/TavloUploaderPluginBox.h"

namespace {

class AcceptingOwner : public InterfaceOwner {
 public:
  bool setOutlet(std::string_view name, platform::Object* object) override {
    outlets[std::string(name)] = object;
    return true;
  }
  void awakeFromNib() override { ++awakenings; }
  bool respondsToAction(std::string_view) const override { return true; }
  bool performAction(std::string_view, platform::Object*) override { return true; }

  bool AnyOutletConnected() const {
    for (const auto& [name, object] : outlets) {
      if (object) return true;
    }
    return false;
  }

  std::map<std::string, platform::Object*, std::less<>> outlets;
  int awakenings = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterTavloUploaderViewClasses();
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  AcceptingOwner owner;
  std::string error;
  {
    InterfaceObjects objects;
    const OSStatus status = LoadInterfaceDefinitionText(json, "fuzz.json", &owner, &objects, &error);
    if (status == 0) {
      if (owner.awakenings != 1) __builtin_trap();
    } else if (owner.awakenings != 0 || owner.AnyOutletConnected() || error.empty() ||
               !objects.topLevelObjects.empty()) {
      __builtin_trap();
    }
  }  // the views go before their owner
  return 0;
}
