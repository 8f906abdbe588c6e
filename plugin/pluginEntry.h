// The plug-in's entry point: the one call through which a host loads Tavlo Uploader. It creates the
// plug-in's principal object for the host's export manager and says where its settings panel is;
// the host then drives the plug-in through ExportPluginProtocol and the panel's views only.
#pragma once

#include <memory>
#include <string>

#include "plugin/ExportPluginProtocol.h"

class InterfaceOwner;

// A loaded plug-in and what the host needs to load its panel.
struct ExportPluginInstance {
  std::unique_ptr<ExportPluginProtocol> plugin;  // the principal object
  // The same object as the owner of the panel's outlets and actions; borrowed from `plugin`.
  InterfaceOwner* panelOwner = nullptr;
  std::string bundleIdentifier;  // the bundle whose resources hold the panel definition
  std::string panelName;         // the panel definition's name there (without ".json")
};

// Creates the plug-in for `exportManager` (not owned; must outlive the plug-in) and registers its
// view classes with the interface loader. The host loads the panel with panelOwner as owner, keeps
// the panel's views for as long as the plug-in may use them, and destroys them before the plug-in.
// Threads: the host's interface thread.
ExportPluginInstance CreateExportPlugin(ExportImageProtocol* exportManager);
