// Interface definitions: a JSON file describing a tree of widgets and how they connect to their
// owner. The loader creates the views, connects the owner's outlets and the controls' actions by
// name, then calls the owner's awakeFromNib. Format: docs/interface-definition.md.
// The loader knows the widget classes of platform/ui/widgets.h; a plug-in registers its own view
// classes (each built on one of those) and their outlets to the owner before it loads its panel.
//
// Loading fails loudly: a definition that cannot be parsed, names an unknown class, property,
// outlet or action, connects an outlet to an object of the wrong kind or repeats an id is refused
// with paramErr and a message saying what and where; the owner is then left with no outlet
// connected and awakeFromNib is not called.
// Ownership: the created top-level views go to the caller (InterfaceObjects), who keeps them for as
// long as the owner may use its outlets, and destroys them before the owner (controls hold the
// owner as the target of their actions).
// Threads: interface thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/macErrors.h"
#include "platform/ui/interfaceOwner.h"
#include "platform/ui/widgets.h"

// A view class a definition may name besides the built-in ones.
struct InterfaceViewClass {
  // The built-in class it is configured as ("View", "Box", "TextField", "Button" or "PopUpButton"):
  // it takes that class's properties, and `create` must return a view of that kind.
  std::string baseClass;
  std::function<std::unique_ptr<platform::View>()> create;
  // The view's own outlets that connect to the owner ("outlets": {"name": "owner"}): each connects
  // `view` (created by `create`) to `owner` and returns false when the owner is of the wrong kind.
  std::map<std::string, std::function<bool(platform::View* view, InterfaceOwner* owner)>, std::less<>>
      ownerOutlets;
};

// Registers (or replaces) the view class `name` for every later load. False, registering nothing,
// when `name` is a built-in class, `baseClass` is not one or `create` is empty.
// Threads: any thread; loads running at the same time see the registry before or after the call.
bool RegisterInterfaceViewClass(const std::string& name, InterfaceViewClass viewClass);

// The objects an interface definition created.
struct InterfaceObjects {
  std::vector<std::unique_ptr<platform::View>> topLevelObjects;
  // The first top-level view with that id, or a view below it; null when there is none.
  platform::View* find(std::string_view id) const;
};

// Loads the definition in `json`; `sourceName` names it in error messages. Returns 0, or paramErr
// with *error (optional) describing the problem.
OSStatus LoadInterfaceDefinitionText(std::string_view json, const std::string& sourceName,
                                     InterfaceOwner* owner, InterfaceObjects* objects,
                                     std::string* error);
// Loads the definition file at `path`: 0, the file system's status when it cannot be read, or
// paramErr.
OSStatus LoadInterfaceDefinition(const std::string& path, InterfaceOwner* owner,
                                 InterfaceObjects* objects, std::string* error);
// Loads "<name>.json" from the resources of the bundle with that identifier: fnfErr when there is
// no such bundle or resource, else as LoadInterfaceDefinition.
OSStatus LoadBundleInterface(std::string_view bundleIdentifier, std::string_view name,
                             InterfaceOwner* owner, InterfaceObjects* objects, std::string* error);
