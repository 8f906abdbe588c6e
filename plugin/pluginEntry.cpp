/*
 * Registers the view classes the panel needs, builds the controller for the host's export manager,
 * and reports where the panel definition lives.
 */
#include "plugin/pluginEntry.h"

#include "plugin/TavloUploaderController.h"
#include "plugin/TavloUploaderPluginBox.h"

namespace {
constexpr char kBundleIdentifier[] = "com.vistrel.TavloUploader";
constexpr char kPanelName[] = "TavloUploaderPanel";
}  // namespace

ExportPluginInstance CreateExportPlugin(ExportImageProtocol* exportManager) {
  RegisterTavloUploaderViewClasses();
  auto controller = std::make_unique<TavloUploaderController>(exportManager);
  ExportPluginInstance instance;
  // Taken before the move; it stays valid because plugin now owns the same object.
  instance.panelOwner = controller.get();
  instance.plugin = std::move(controller);
  instance.bundleIdentifier = kBundleIdentifier;
  instance.panelName = kPanelName;
  return instance;
}
