// TavloUploaderPluginBox: the box view that holds the settings panel's controls. It turns the
// Return and Enter keys into the host dialog's Export button; every other key goes to the box's own
// handling.
// The interface loader knows it as the class "TavloUploaderPluginBox" (a Box) once
// RegisterTavloUploaderViewClasses has run.
#pragma once

#include "platform/ui/widgets.h"
#include "plugin/ExportPluginProtocol.h"

class TavloUploaderController;

class TavloUploaderPluginBox : public platform::Box, public ExportPluginBoxProtocol {
 public:
  // The controller, connected by the interface definition; not owned. May be null (keys then go to
  // the box's own handling only).
  TavloUploaderController* mPlugin = nullptr;

  // Return (13), line feed (10), form feed (12) and the keypad's Enter (3) send clickExport to
  // mPlugin and are handled; anything else, or an event without characters, gets the box's own
  // handling.
  bool performKeyEquivalent(const platform::KeyEvent& event) override;
};

// Registers the plug-in's view classes with the interface loader: "TavloUploaderPluginBox", whose
// outlet "mPlugin" connects to an owner that is a TavloUploaderController. Idempotent; any thread.
void RegisterTavloUploaderViewClasses();
