/*
 * Turns the two script requests into PhotoLibrary calls and maps each failure to a macerr code
 * with a message. An unknown request kind is answered with errAEEventNotHandled.
 */
#include "host/libraryScripting.h"

#include <charconv>

namespace host {

platform::ScriptResult LibraryScripting::HandleScriptRequest(const platform::ScriptRequest& request) {
  platform::ScriptResult result;
  switch (request.kind) {
    case platform::ScriptRequest::Kind::kPhotoIDForImagePath: {
      // The library matches the path against both its relative and its absolute stored form.
      std::optional<int64_t> key = library_.PhotoKeyForImagePath(request.imagePath);
      if (!key) {
        result.error = macerr::errAENoSuchObject;
        result.message = "no photo has the image path " + request.imagePath;
      } else {
        result.text = std::to_string(*key);
      }
      return result;
    }
    case platform::ScriptRequest::Kind::kAppendToPhotoComment: {
      int64_t key = 0;
      const std::string& id = request.photoID;
      // The whole id must parse as a decimal integer: "42" passes, while "42x", "" and " 42" fail;
      // so does a number that names no photo.
      auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), key);
      if (ec != std::errc() || end != id.data() + id.size() || !library_.Photo(key)) {
        result.error = macerr::errAENoSuchObject;
        result.message = "no photo with id " + id;
        return result;
      }
      // One statement appends, so a second process writing the same comment loses nothing.
      std::string error;
      if (!library_.AppendToComment(key, request.appendedText, &error)) {
        result.error = macerr::ioErr;
        result.message = error;
      }
      return result;
    }
  }
  // Reached only by a request kind that no case above handles.
  result.error = macerr::errAEEventNotHandled;
  result.message = "request not understood";
  return result;
}

}  // namespace host
