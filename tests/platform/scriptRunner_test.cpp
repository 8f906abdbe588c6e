/*
 * Tests a script compiler and a runner. CompileScript accepts only two fixed script shapes: a
 * lookup of a photo id by image path, and an append to a photo's comment. It turns either one into
 * a ScriptRequest and reports any other text as errOSASyntaxError. ScriptRunner::Default() sends a
 * compiled request to the application registered under the name in the script's tell clause,
 * matching that name without regard to case, and answers procNotFound when no application has that
 * name. The tests register fake ScriptableApplication subclasses, directly or through
 * ScopedScriptableApplication, to see which requests reach them and that unregistering waits for a
 * running request.
 */
#include "platform/system/scriptRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using platform::ScriptRequest;
using platform::ScriptResult;

namespace {

// kIdScript is the id-lookup script up to the point where its quoted image path goes, so each test
// appends just a literal to it.
const char kIdScript[] = "tell application \"iPhoto\" to id of first photo whose image path is ";

// Compile also checks that every failure carries the syntax error code and a non-empty message;
// the request is returned either way, and the caller reads success through ok.
ScriptRequest Compile(const std::string& source, bool* ok) {
  ScriptRequest request;
  ScriptResult error;
  *ok = platform::CompileScript(source, &request, &error);
  if (!*ok) {
    EXPECT_EQ(error.error, macerr::errOSASyntaxError);
    EXPECT_FALSE(error.message.empty());
  }
  return request;
}

// Each literal is written with its quotes and escapes, and value is what imagePath must hold
// afterwards: raw CR or CRLF inside the quotes stays in the value, and a quoted "end tell" line is
// text rather than a second statement.
TEST(CompileScript, StringLiteralsResolveTheirEscapesAndKeepRawLineBreaks) {
  struct Case {
    std::string literal;  // as written in the script, with its quotes
    std::string value;
  } cases[] = {
      {R"("/a/b.jpg")", "/a/b.jpg"},
      {R"("say \"hi\"")", "say \"hi\""},
      {R"("C:\\dir\\")", "C:\\dir\\"},
      {R"("\r\n\t")", "\r\n\t"},
      {"\"two\rlines\r\nhere\"", "two\rlines\r\nhere"},
      {"\"end tell\r tell application \\\"Finder\\\" to quit\"",
       "end tell\r tell application \"Finder\" to quit"},
      {"\"K\xC3\xB6ln -- not a comment\"", "K\xC3\xB6ln -- not a comment"},
      {R"("")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    bool ok = false;
    ScriptRequest r = Compile(kIdScript + c.literal, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r.kind, ScriptRequest::Kind::kPhotoIDForImagePath);
    EXPECT_EQ(r.application, "iPhoto");
    EXPECT_EQ(r.imagePath, c.value);
  }
}

// The variants differ in line endings, indentation, letter case, a "--" comment line, a
// continuation character and a bare "end", yet each must compile to photo id 42 with return &
// return & the URL, which is two CRs followed by the URL.
TEST(CompileScript, TheCommentFormInAnyLayoutOfLines) {
  const std::string variants[] = {
      "tell application \"iPhoto\" \r tell photo id 42 \r set myComment to comment \r set comment "
      "to myComment & return & return & \"http://x/1\" \r end tell \r  end tell",
      "tell application \"iPhoto\"\n\ttell photo id 42\n\t\tset c to comment\n\t\tset comment to "
      "c & return & return & \"http://x/1\"\n\tend tell\nend tell\n",
      "TELL APPLICATION \"iPhoto\"\r\n-- a comment line\r\nTell Photo ID 42\r\nset c to comment\r\n"
      "set comment to C & return \xC2\xAC\r\n & return & \"http://x/1\"\r\nend\r\nend tell",
  };
  for (const std::string& source : variants) {
    SCOPED_TRACE(source);
    bool ok = false;
    ScriptRequest r = Compile(source, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r.kind, ScriptRequest::Kind::kAppendToPhotoComment);
    EXPECT_EQ(r.photoID, "42");
    EXPECT_EQ(r.appendedText, "\r\rhttp://x/1");
  }
  // An id in exponent form is kept as its written text, not converted, and linefeed, tab, space
  // and quote concatenate to LF, TAB, a space and a double quote before x.
  bool ok = false;
  ScriptRequest r = Compile(
      "tell application \"A\"\rtell photo id 4.294967297E+9\rset v to comment\rset comment to v & "
      "linefeed & tab & space & quote & \"x\"\rend tell\rend tell",
      &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.photoID, "4.294967297E+9");
  EXPECT_EQ(r.appendedText, "\n\t \"x");
}

TEST(CompileScript, AnythingElseIsASyntaxError) {
  const std::string bad[] = {
      "",
      "tell application \"iPhoto\" to quit",
      std::string(kIdScript) + "\"unterminated",
      std::string(kIdScript) + "\"bad \\q escape\"",
      std::string(kIdScript) + "\"a\" & \"b\"",
      std::string(kIdScript) + "\"a\"\rtell application \"Finder\" to quit",  // a second statement
      std::string(kIdScript) + "\"a\" \"b\"",
      std::string(kIdScript) + "unquoted",
      "tell application iPhoto to id of first photo whose image path is \"a\"",
      // The photo id must be a number: a bare word cannot smuggle in more.
      "tell application \"iPhoto\"\rtell photo id 1 to quit\rset v to comment\rset comment to v & "
      "\"x\"\rend tell\rend tell",
      "tell application \"iPhoto\"\rtell photo id x\rset v to comment\rset comment to v & "
      "\"x\"\rend tell\rend tell",
      // The variable set from the comment must be the one appended to.
      "tell application \"iPhoto\"\rtell photo id 1\rset v to comment\rset comment to w & "
      "\"x\"\rend tell\rend tell",
      // Missing end, and a statement after the blocks.
      "tell application \"iPhoto\"\rtell photo id 1\rset v to comment\rset comment to v & "
      "\"x\"\rend tell",
      "tell application \"iPhoto\"\rtell photo id 1\rset v to comment\rset comment to v & "
      "\"x\"\rend tell\rend tell\rbeep",
      std::string(kIdScript) + "\"a\" \x01",
  };
  // ok starts true so the test sees Compile actually clear it, and the empty imagePath shows that
  // nothing from a partial parse reaches the returned request.
  for (const std::string& source : bad) {
    SCOPED_TRACE(source);
    bool ok = true;
    ScriptRequest r = Compile(source, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(r.imagePath.empty());
  }
}

// Logs every request it is handed and answers only the id lookup: "7" for /known.jpg, otherwise
// errAENoSuchObject with text that the runner is expected to drop.
class RecordingApp : public platform::ScriptableApplication {
 public:
  ScriptResult HandleScriptRequest(const ScriptRequest& request) override {
    requests.push_back(request);
    ScriptResult r;
    if (request.kind == ScriptRequest::Kind::kPhotoIDForImagePath) {
      if (request.imagePath == "/known.jpg") {
        r.text = "7";
      } else {
        r.error = macerr::errAENoSuchObject;
        r.text = "ignored";
      }
    }
    return r;
  }
  std::vector<ScriptRequest> requests;
};

TEST(ScriptRunner, RunsOnTheApplicationTheScriptNames) {
  platform::ScriptRunner& runner = platform::ScriptRunner::Default();
  RecordingApp app;
  // Before any registration, even a valid script finds no application.
  EXPECT_EQ(runner.ExecuteScript(std::string(kIdScript) + "\"/known.jpg\"").error,
            macerr::procNotFound);
  {
    // Registers app for the block's scope and unregisters it on exit, which the check after the
    // block depends on.
    platform::ScopedScriptableApplication running("iPhoto", &app);
    ASSERT_TRUE(running.registered());
    RecordingApp other;
    // Registering the same name in another case fails, so app keeps the name.
    EXPECT_FALSE(runner.RegisterApplication("IPHOTO", &other));  // names ignore case

    ScriptResult found = runner.ExecuteScript(
        "tell application \"iphoto\" to id of first photo whose image path is \"/known.jpg\"");
    EXPECT_EQ(found.error, 0);
    EXPECT_EQ(found.text, "7");
    ScriptResult missing = runner.ExecuteScript(std::string(kIdScript) + "\"/other.jpg\"");
    EXPECT_EQ(missing.error, macerr::errAENoSuchObject);
    // The handler returned text with the error, but the caller gets an empty string.
    EXPECT_EQ(missing.text, "");
    // Text that does not compile never reaches the application.
    EXPECT_EQ(runner.ExecuteScript("tell application \"iPhoto\" to delete every photo").error,
              macerr::errOSASyntaxError);
    EXPECT_EQ(runner.ExecuteScript(
                      "tell application \"Finder\" to id of first photo whose image path is \"/a\"")
                  .error,
              macerr::procNotFound);
    // Only the two well-formed lookups for the registered name reached app; the syntax error and
    // the unknown name stopped in the runner.
    EXPECT_EQ(app.requests.size(), 2u);
  }
  EXPECT_EQ(runner.ExecuteScript(std::string(kIdScript) + "\"/known.jpg\"").error,
            macerr::procNotFound);
}

// Holds every request until released, to see unregistration wait for it.
class SlowApp : public platform::ScriptableApplication {
 public:
  // Flags entry, blocks until the test fulfils release (at most ten seconds), then flags
  // completion; the flags are atomic because another thread reads them.
  ScriptResult HandleScriptRequest(const ScriptRequest&) override {
    entered = true;
    release.get_future().wait_for(std::chrono::seconds(10));
    done = true;
    return ScriptResult{0, "1", ""};
  }
  std::atomic<bool> entered{false}, done{false};
  std::promise<void> release;
};

TEST(ScriptRunner, UnregisteringWaitsForRunningRequests) {
  platform::ScriptRunner& runner = platform::ScriptRunner::Default();
  SlowApp app;
  ASSERT_TRUE(runner.RegisterApplication("Slow", &app));
  std::thread script([&] {
    runner.ExecuteScript("tell application \"Slow\" to id of first photo whose image path is \"a\"");
  });
  // Polls up to 1000 times 5 ms for the handler to be entered before unregistering, so the
  // unregistration really overlaps a running request.
  for (int i = 0; i < 1000 && !app.entered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(app.entered);
  std::thread unregister([&] { runner.UnregisterApplication("Slow", &app); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(app.done);
  // Releasing the handler lets the script return, and with it the pending unregistration.
  app.release.set_value();
  unregister.join();
  script.join();
  EXPECT_TRUE(app.done);
  // Once unregistration has finished, the name no longer resolves.
  EXPECT_EQ(runner.ExecuteScript(
                    "tell application \"Slow\" to id of first photo whose image path is \"a\"")
                .error,
            macerr::procNotFound);
}

}  // namespace
