// The host's scripting side: answers the two scripts the plug-in sends to "iPhoto" from the photo
// library: the id of the first photo whose image path is a given path, and appending a text to a
// photo's comment (stored in the library database, so the text stays with the photo).
// Register it with platform::ScopedScriptableApplication under kApplicationName.
// Threads: requests may come from any thread; the library serializes its own access.
#pragma once

#include "host/photoLibrary.h"
#include "platform/system/scriptRunner.h"

namespace host {

class LibraryScripting : public platform::ScriptableApplication {
 public:
  static constexpr const char* kApplicationName = "iPhoto";

  explicit LibraryScripting(PhotoLibrary& library) : library_(library) {}
  platform::ScriptResult HandleScriptRequest(const platform::ScriptRequest& request) override;

 private:
  PhotoLibrary& library_;
};

}  // namespace host
