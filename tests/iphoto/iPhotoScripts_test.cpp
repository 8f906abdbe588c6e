/*
 * Tests the scripts that ask the host photo application for a photo's id by image path and append
 * text to that photo's comment. ScriptTextsAreByteExact checks the generated text byte for byte.
 * The ScriptRoundTrip tests install FakePhotoApp under the host's name, so
 * iPhotoCopyImageIDFromPath and iPhotoAddCommentToItem run against it, and its recorded requests
 * show what was sent. The id from the first call is the input of the second; a null id, or a text
 * holding NUL, makes the calls send nothing.
 */
#include "iphoto/iPhotoScripts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/system/scriptRunner.h"
#include "tests/testing/testing.h"

using platform::ScriptRequest;
using platform::ScriptResult;
using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

TEST(iPhotoScripts, ScriptTextsAreByteExact) {
  // The path holds double quotes, a backslash and non-ASCII bytes; in the script each quote and
  // backslash gains a backslash and the rest passes through unchanged.
  Owned path(Str("/Users/x/Pictures/My \"best\" \\ K\xC3\xB6ln.jpg"));
  Owned idScript(iPhotoCreateImageIDScript(path));
  EXPECT_EQ(UTF8(idScript),
            "tell application \"iPhoto\" to id of first photo whose image path is "
            "\"/Users/x/Pictures/My \\\"best\\\" \\\\ K\xC3\xB6ln.jpg\"");

  // 4294967297 is 2^32 + 1; it comes out in the script with all its digits, spliced as given.
  Owned id(Str("4294967297"));
  Owned text(Str("http://tavlo.test/p/1?a=\"b\"\\"));
  Owned commentScript(iPhotoCreateAddCommentScript(id, text));
  // Parts are joined with " \r "; the script reads the old comment, then appends two returns and
  // the escaped text.
  EXPECT_EQ(UTF8(commentScript),
            "tell application \"iPhoto\" \r tell photo id 4294967297 \r set myComment to comment \r "
            "set comment to myComment & return & return & "
            "\"http://tavlo.test/p/1?a=\\\"b\\\"\\\\\" \r end tell \r  end tell");

  // A null path, id or text gives no script at all.
  EXPECT_EQ(iPhotoCreateImageIDScript(nullptr), nullptr);
  EXPECT_EQ(iPhotoCreateAddCommentScript(nullptr, text), nullptr);
  EXPECT_EQ(iPhotoCreateAddCommentScript(id, nullptr), nullptr);
}

// Plays the host: photos with an image path and a comment, answering the two scripts.
class FakePhotoApp : public platform::ScriptableApplication {
 public:
  struct Photo {
    std::string path;
    std::string comment;
  };
  // Records every request, then answers an id request with the key of the first photo whose path
  // matches exactly, or appends the text to the photo whose key parses from photoID; anything
  // unmatched gets errAENoSuchObject with a message.
  ScriptResult HandleScriptRequest(const ScriptRequest& request) override {
    requests.push_back(request);
    ScriptResult result;
    if (request.kind == ScriptRequest::Kind::kPhotoIDForImagePath) {
      // photos is a std::map, so the first match is the one with the lowest key.
      for (const auto& [id, photo] : photos) {
        if (photo.path == request.imagePath) {
          result.text = std::to_string(id);
          return result;
        }
      }
    } else {
      // std::stoll reads the id text as the script sent it; an id above 32 bits, such as
      // 4294967297, fits in long long.
      auto it = photos.find(std::stoll(request.photoID));
      if (it != photos.end()) {
        it->second.comment += request.appendedText;
        return result;
      }
    }
    result.error = macerr::errAENoSuchObject;
    result.message = "Can't get photo.";
    return result;
  }
  std::map<long long, Photo> photos;
  std::vector<ScriptRequest> requests;
};

class ScriptRoundTrip : public ::testing::Test {
 protected:
  // app_ is declared before running_, so it is built first and destroyed last, outliving the
  // registration that points at it.
  ScriptRoundTrip() : running_("iPhoto", &app_) {}
  FakePhotoApp app_;
  platform::ScopedScriptableApplication running_;
};

TEST_F(ScriptRoundTrip, APathWithQuoteAndBackslashFindsItsPhotoAndGetsItsComment) {
  // The path holds quotes, a backslash, and a carriage return followed by script words; the fake
  // receives it unchanged, which shows it travelled as data.
  const std::string tricky = "/Users/x/Pictures/\"Sunset\" at C:\\beach\r end tell.jpg";
  app_.photos[17] = {"/Users/x/Pictures/plain.jpg", ""};
  app_.photos[4294967297] = {tricky, "Old comment"};

  Owned path(Str(tricky));
  Owned id(iPhotoCopyImageIDFromPath(path));
  ASSERT_NE(id.get(), nullptr);
  EXPECT_EQ(UTF8(id), "4294967297");
  // Exactly one request so far: the id lookup.
  ASSERT_EQ(app_.requests.size(), 1u);
  EXPECT_EQ(app_.requests[0].imagePath, tricky);

  // Two uploads of the same photo append twice, each after two carriage returns.
  Owned first(Str("http://tavlo.test/p/1"));
  Owned second(Str("http://tavlo.test/p/2?q=\"x\"\\y"));
  iPhotoAddCommentToItem(first, id);
  iPhotoAddCommentToItem(second, id);
  // Each append adds two carriage returns and then the text, after the old comment.
  EXPECT_EQ(app_.photos[4294967297].comment,
            "Old comment\r\rhttp://tavlo.test/p/1\r\rhttp://tavlo.test/p/2?q=\"x\"\\y");
  EXPECT_EQ(app_.photos[17].comment, "");
}

TEST_F(ScriptRoundTrip, AnEmptyCommentBecomesTwoReturnsAndTheText) {
  app_.photos[5] = {"/a.jpg", ""};
  Owned path(Str("/a.jpg"));
  Owned id(iPhotoCopyImageIDFromPath(path));
  Owned text(Str("http://t/5"));
  iPhotoAddCommentToItem(text, id);
  EXPECT_EQ(app_.photos[5].comment, "\r\rhttp://t/5");
}

TEST_F(ScriptRoundTrip, AnUnknownPathGivesNoIdAndNoCommentIsWritten) {
  app_.photos[5] = {"/a.jpg", "keep"};
  Owned path(Str("/not/in/library.jpg"));
  // The fake answers errAENoSuchObject, and the lookup yields a null id.
  Owned id(iPhotoCopyImageIDFromPath(path));
  EXPECT_EQ(id.get(), nullptr);
  Owned text(Str("http://t/5"));
  iPhotoAddCommentToItem(text, id);
  EXPECT_EQ(app_.photos[5].comment, "keep");
  EXPECT_EQ(app_.requests.size(), 1u);  // the comment script was never sent
}

TEST_F(ScriptRoundTrip, TextsHoldingNulAreNotSentCutShort) {
  app_.photos[5] = {"/a.jpg", "keep"};
  // The length 17 keeps the NUL and the second path after it.
  const std::string path = std::string("/a.jpg\0/other.jpg", 17);
  Owned p(VSTStringFromUTF8(path.data(), VSTIndex(path.size())));
  Owned id(iPhotoCopyImageIDFromPath(p));
  EXPECT_EQ(id.get(), nullptr);  // not the photo at "/a.jpg"
  const std::string address = std::string("http://t/5\0\" & \"evil", 20);
  Owned text(VSTStringFromUTF8(address.data(), VSTIndex(address.size())));
  Owned five(Str("5"));
  iPhotoAddCommentToItem(text, five);
  EXPECT_EQ(app_.photos[5].comment, "keep");
  // No request at all: both the id lookup and the comment were held back, not sent cut at the NUL.
  EXPECT_TRUE(app_.requests.empty());
}

TEST_F(ScriptRoundTrip, TextsThatLookLikeScriptCannotInjectACommand) {
  app_.photos[5] = {"/a.jpg", ""};
  // A comment text that tries to close the literal and the blocks and start a command of its own.
  const std::string hostile =
      "x\" \r end tell \r end tell \r tell application \"iPhoto\" to id of first photo whose "
      "image path is \"/a.jpg\" \r --\\";
  Owned text(Str(hostile));
  Owned id(Str("5"));
  iPhotoAddCommentToItem(text, id);
  // The hostile text went out as a single append request, and the comment gained it verbatim after
  // two returns.
  ASSERT_EQ(app_.requests.size(), 1u);
  EXPECT_EQ(app_.requests[0].kind, ScriptRequest::Kind::kAppendToPhotoComment);
  EXPECT_EQ(app_.photos[5].comment, "\r\r" + hostile);

  // A photo id that is not a number does not compile: nothing reaches the application.
  Owned badId(Str("5 \r end tell \r end tell \r tell application \"Finder\""));
  iPhotoAddCommentToItem(text, badId);
  EXPECT_EQ(app_.requests.size(), 1u);
  EXPECT_EQ(app_.photos[5].comment, "\r\r" + hostile);
}

// No ScopedScriptableApplication is installed here, so no application answers under the host's
// name.
TEST(iPhotoScriptsNotRunning, TheHostNotRunningGivesNoIdAndWritesNothing) {
  Owned path(Str("/a.jpg"));
  EXPECT_EQ(iPhotoCopyImageIDFromPath(path), nullptr);
  Owned id(Str("5")), text(Str("t"));
  iPhotoAddCommentToItem(text, id);  // fails quietly
}

}  // namespace
