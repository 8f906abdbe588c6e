/*
 * Checks the controller's two scripting calls against a fake host that is registered under the
 * host application's name for the test's lifetime. The first call looks up a photo id by image
 * path, and the second appends text to that photo's comment. The fake serves both request kinds
 * from one map, so the test can read the comment back afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "platform/system/scriptRunner.h"
#include "plugin/TavloUploaderController.h"
#include "tests/testing/testing.h"

using platform::ScriptRequest;
using platform::ScriptResult;
using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

// Plays the host for the two scripts: photos by id with an image path and a comment.
class PhotoHost : public platform::ScriptableApplication {
 public:
  // Walks the photos in ascending id order and answers from the first photo that matches the
  // request kind. A request that matches nothing, including any request against an empty map, gets
  // errAENoSuchObject and no text.
  ScriptResult HandleScriptRequest(const ScriptRequest& request) override {
    ScriptResult result;
    for (auto& [id, photo] : photos) {
      if (request.kind == ScriptRequest::Kind::kPhotoIDForImagePath &&
          photo.first == request.imagePath) {
        result.text = std::to_string(id);
        return result;
      }
      if (request.kind == ScriptRequest::Kind::kAppendToPhotoComment &&
          std::to_string(id) == request.photoID) {
        photo.second += request.appendedText;
        return result;
      }
    }
    result.error = macerr::errAENoSuchObject;
    return result;
  }
  std::map<int, std::pair<std::string, std::string>> photos;  // id -> (image path, comment)
};

// The controller with nothing but its scripting operations in use.
class ScriptingOnlyController : public TavloUploaderController {
 public:
  ScriptingOnlyController() : TavloUploaderController(nullptr) {}
  // Export does nothing, so only the scripting calls have any effect.
  void performExport(const std::string&) override {}
};

TEST(TavloUploaderControllerScripting, FindsThePhotoAndAppendsToItsComment) {
  PhotoHost host;
  // The path holds double quotes and a backslash. The host compares it byte for byte, so the id is
  // found only if these characters reach it unchanged.
  host.photos[9] = {"/Users/x/\"q\"\\.jpg", "c"};
  platform::ScopedScriptableApplication running("iPhoto", &host);
  ScriptingOnlyController controller;

  Owned path(Str("/Users/x/\"q\"\\.jpg"));
  Owned id(controller.getImageIDFromPath(path));
  EXPECT_EQ(UTF8(id), "9");
  Owned text(Str("http://t/9"));
  controller.addCommentToiPhotoItem(text, id);
  // The host appends whatever text arrives. So "c" turning into "c", two carriage returns, then
  // the text shows that the controller adds the separator itself.
  EXPECT_EQ(host.photos[9].second, "c\r\rhttp://t/9");

  Owned unknown(Str("/nope.jpg"));
  Owned none(controller.getImageIDFromPath(unknown));
  // The host answers the unknown path with an error, and the controller turns that error into a
  // null id.
  EXPECT_EQ(none.get(), nullptr);
  controller.addCommentToiPhotoItem(text, none);  // no id: nothing is sent
  EXPECT_EQ(host.photos[9].second, "c\r\rhttp://t/9");
}

}  // namespace
