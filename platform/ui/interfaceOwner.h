// The object an interface definition is loaded for (its "owner"): the loader hands it the created
// views by outlet name, connects the controls' actions to it by selector, and tells it when
// everything is connected.
#pragma once

#include <string_view>

#include "platform/ui/widgets.h"

class InterfaceOwner : public platform::ActionTarget {
 public:
  // Connects the outlet `name` to `object` (borrowed; the view tree owns it). False when the owner
  // has no outlet of that name or the object is of the wrong kind for it.
  virtual bool setOutlet(std::string_view name, platform::Object* object) = 0;
  // Called once every outlet and action of the definition has been connected.
  virtual void awakeFromNib() = 0;
};
