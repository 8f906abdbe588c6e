/*
 * Covers the JSON interface loader. A definition text is parsed, each object is built with its
 * properties and subviews, owner outlets and per-view outlets are set, and actions are aimed at
 * the owner. Only after all that is the owner woken, once. Any error returns paramErr with a
 * message that starts with the file name, leaves the owner unconnected and unwoken, and leaves the
 * returned object list empty. Further tests cover view classes registered at run time, a nesting
 * limit, missing files and bundles, and the real panel with one outlet misspelt.
 */
#include "platform/ui/interfaceLoader.h"

#include <gtest/gtest.h>

#include "tests/plugin/pluginTestSupport.h"
#include "tests/testing/testing.h"

namespace tavlo::testing {
namespace {

using platform::Button;
using platform::PopUpButton;
using platform::TextField;

// An owner with two outlets ("field", a text field; "anything", any view) and one action ("go:").
class RecordingOwner : public InterfaceOwner {
 public:
  // Returns false for a name it lacks, and for a non-text-field under "field"; the loader reports
  // these as an unknown outlet or a wrong kind. Null is accepted, so a connection made earlier can
  // be cleared when a load fails.
  bool setOutlet(std::string_view name, platform::Object* object) override {
    if (name == "field") {
      if (object && !dynamic_cast<TextField*>(object)) return false;
      field = static_cast<TextField*>(object);
      return true;
    }
    if (name == "anything") {
      anything = object;
      return true;
    }
    return false;
  }
  // Counted so tests can tell whether the owner was woken once or not at all.
  void awakeFromNib() override { ++awakenings; }
  bool respondsToAction(std::string_view selector) const override { return selector == "go:"; }
  // Records each sender in order, so a test can tell a button from a menu item as the source.
  bool performAction(std::string_view selector, platform::Object* sender) override {
    if (selector != "go:") return false;
    senders.push_back(sender);
    return true;
  }

  TextField* field = nullptr;
  platform::Object* anything = nullptr;
  int awakenings = 0;
  std::vector<platform::Object*> senders;
};

// Wraps the objects in the header the loader accepts: its own format name and version 1.
std::string Definition(const std::string& objects) {
  return R"({"format": "tavlo-interface", "version": 1, "objects": [)" + objects + "]}";
}

TEST(InterfaceLoaderTest, CreatesTheViewsConnectsThemAndThenWakesTheOwner) {
  RecordingOwner owner;
  InterfaceObjects objects;
  std::string error;
  // One box holds a secure text field, a button with Return as its key equivalent, and a pop-up
  // with a separator and a disabled item. A hidden plain view follows at the top level.
  const std::string text = Definition(R"(
    {"class": "Box", "id": "box", "title": "T", "toolTip": "tip", "ownerOutlets": ["anything"],
     "subviews": [
       {"class": "TextField", "id": "f", "placeholder": "P", "stringValue": "V", "secure": true,
        "ownerOutlets": ["field"]},
       {"class": "Button", "id": "b", "title": "Go", "action": "go:", "target": "owner",
        "keyEquivalent": "\r"},
       {"class": "PopUpButton", "id": "p", "selectedIndex": 1,
        "items": [{"title": "A"}, {"title": "B", "action": "go:"}, {"separator": true},
                  {"title": "C", "enabled": false}]}
     ]},
    {"class": "View", "id": "second", "hidden": true}
  )");
  ASSERT_EQ(LoadInterfaceDefinitionText(text, "test.json", &owner, &objects, &error), 0) << error;
  ASSERT_EQ(objects.topLevelObjects.size(), 2u);
  // One wake-up after the whole load, not one per object.
  EXPECT_EQ(owner.awakenings, 1);
  EXPECT_EQ(owner.anything, objects.find("box"));
  ASSERT_EQ(owner.field, objects.find("f"));
  EXPECT_EQ(owner.field->placeholderString(), u"P");
  EXPECT_EQ(owner.field->stringValue(), u"V");
  EXPECT_TRUE(owner.field->isSecure());
  EXPECT_EQ(objects.find("box")->toolTip(), u"tip");
  EXPECT_TRUE(objects.find("second")->isHidden());

  auto* button = dynamic_cast<Button*>(objects.find("b"));
  ASSERT_NE(button, nullptr);
  // The button's action reaches the owner with the button as sender.
  button->performClick();
  auto* popUp = dynamic_cast<PopUpButton*>(objects.find("p"));
  ASSERT_NE(popUp, nullptr);
  EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
  // Choosing item B sends "go:" with the menu item, not the pop-up, as sender, as the last check
  // confirms.
  EXPECT_TRUE(popUp->chooseItemAtIndex(1));
  EXPECT_TRUE(popUp->menu()->itemAtIndex(2)->isSeparatorItem());
  EXPECT_FALSE(popUp->menu()->itemAtIndex(3)->isEnabled());
  EXPECT_EQ(owner.senders, (std::vector<platform::Object*>{button, popUp->menu()->itemAtIndex(1)}));
}

TEST(InterfaceLoaderTest, BadDefinitionsFailLoudlyAndConnectNothing) {
  struct Case {
    const char* name;
    std::string text;
    const char* messagePart;
  };
  // This valid object connecting the "field" outlet comes first in each bad case. The final checks
  // therefore show that a connection already made is undone when a later object fails.
  const std::string field = R"({"class": "TextField", "id": "f", "ownerOutlets": ["field"]},)";
  // Each case pairs a definition with a fragment its error message must contain. The
  // unknown-outlet message gives the object's position and id, here objects[1] with id "g".
  const Case cases[] = {
      {"unknown outlet", Definition(field + R"({"class": "TextField", "id": "g",
                                                "ownerOutlets": ["tavlName"]})"),
       "objects[1] (id \"g\"): unknown outlet \"tavlName\""},
      {"outlet of the wrong kind", Definition(field + R"({"class": "Button", "id": "g",
                                                          "ownerOutlets": ["field"]})"),
       "wrong kind"},
      {"unknown action", Definition(field + R"({"class": "Button", "action": "stop:"})"),
       "unknown action \"stop:\""},
      {"unknown target", Definition(field + R"({"class": "Button", "action": "go:",
                                                "target": "firstResponder"})"),
       "the only target"},
      {"unknown view outlet",
       Definition(field + R"({"class": "Box", "outlets": {"mPlugin": "f"}})"),
       "unknown outlet \"mPlugin\" of this view"},
      {"unknown class", Definition(field + R"({"class": "Slider"})"), "unknown class \"Slider\""},
      {"unknown property", Definition(field + R"({"class": "Button", "titel": "x"})"),
       "unknown property \"titel\""},
      {"property of the wrong type", Definition(field + R"({"class": "Button", "title": 5})"),
       "\"title\" must be a string"},
      {"repeated id", Definition(field + R"({"class": "View", "id": "f"})"), "id \"f\" used twice"},
      {"selection outside the menu",
       Definition(field +
                  R"({"class": "PopUpButton", "items": [{"title": "A"}], "selectedIndex": 1})"),
       "selectedIndex"},
      {"not JSON", "{\"format\": ", "not valid JSON"},
      {"other format", R"({"format": "nib", "version": 1, "objects": []})", "not an interface"},
      {"other version", R"({"format": "tavlo-interface", "version": 2, "objects": []})",
       "unsupported version"},
      {"no objects", R"({"format": "tavlo-interface", "version": 1})", "no \"objects\""},
      {"invalid UTF-8", Definition(field + "{\"class\": \"Button\", \"title\": \"\xC3\"}"),
       "not valid JSON"},
      // The JSON library reports this one as out of range, not as a syntax error.
      {"number too large", R"({"format": 7777.77e777, "version": 1, "objects": []})",
       "not valid JSON"},
  };
  for (const Case& c : cases) {
    RecordingOwner owner;
    InterfaceObjects objects;
    std::string error;
    EXPECT_EQ(LoadInterfaceDefinitionText(c.text, "panel.json", &owner, &objects, &error),
              macerr::paramErr)
        << c.name;
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.name << ": " << error;
    // rfind starting at 0 checks that the message begins with the file name given to the loader.
    EXPECT_EQ(error.rfind("panel.json: ", 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(owner.field, nullptr) << c.name;  // connected outlets are taken back
    EXPECT_EQ(owner.awakenings, 0) << c.name;
    EXPECT_TRUE(objects.topLevelObjects.empty()) << c.name;
  }
}

// A registered class is built as its base class and connects its own outlet to an owner it accepts.
TEST(InterfaceLoaderTest, RegisteredViewClassesTakeTheirBaseClassAndOwnerOutlets) {
  // A Box subclass whose pointer the loader can set only through the registered owner outlet.
  struct LinkedBox : platform::Box {
    RecordingOwner* owner = nullptr;
  };
  InterfaceViewClass linked;
  linked.baseClass = "Box";
  linked.create = [] { return std::make_unique<LinkedBox>(); };
  // Accepts only a RecordingOwner and returns false for any other owner; the loader reports that
  // false as a refused connection.
  linked.ownerOutlets["owner"] = [](platform::View* view, InterfaceOwner* owner) {
    auto* recording = dynamic_cast<RecordingOwner*>(owner);
    if (recording) static_cast<LinkedBox*>(view)->owner = recording;
    return recording != nullptr;
  };
  // Registering over a built-in name fails, and so does a base class the loader does not know.
  EXPECT_FALSE(RegisterInterfaceViewClass("Box", linked));  // built-in names stay built in
  InterfaceViewClass unknownBase = linked;
  unknownBase.baseClass = "Slider";
  EXPECT_FALSE(RegisterInterfaceViewClass("SliderBox", unknownBase));
  InterfaceViewClass wrongKind = linked;
  wrongKind.baseClass = "Button";
  // Accepted at registration even though its factory makes a Box. The mismatch shows only when a
  // definition uses the class, as in the last case below.
  ASSERT_TRUE(RegisterInterfaceViewClass("WrongKindBox", wrongKind));
  ASSERT_TRUE(RegisterInterfaceViewClass("LinkedBox", linked));

  const std::string text = Definition(
      R"({"class": "LinkedBox", "id": "box", "title": "T", "outlets": {"owner": "owner"}})");
  RecordingOwner owner;
  InterfaceObjects objects;
  std::string error;
  ASSERT_EQ(LoadInterfaceDefinitionText(text, "linked.json", &owner, &objects, &error), 0) << error;
  auto* box = dynamic_cast<LinkedBox*>(objects.find("box"));
  ASSERT_NE(box, nullptr);
  // Properties of the base class, such as title, apply to the registered class.
  EXPECT_EQ(box->title(), u"T");
  EXPECT_EQ(box->owner, &owner);

  // An owner of another type, so that the outlet function refuses it.
  class OtherOwner : public InterfaceOwner {
   public:
    bool setOutlet(std::string_view, platform::Object*) override { return false; }
    void awakeFromNib() override {}
    bool respondsToAction(std::string_view) const override { return false; }
    bool performAction(std::string_view, platform::Object*) override { return false; }
  } other;
  // Each case must fail with paramErr. "placeholder" is a text-field property, so a Box-based
  // class rejects it.
  const struct {
    const char* name;
    std::string text;
    InterfaceOwner* owner;
    const char* messagePart;
  } cases[] = {
      {"owner of another kind", text, &other, "must connect to the owner"},
      {"outlet to a view", Definition(R"({"class": "LinkedBox", "id": "box",
                                         "outlets": {"owner": "box"}})"),
       &owner, "must connect to the owner"},
      {"outlet the class lacks", Definition(R"({"class": "LinkedBox", "outlets": {"x": "owner"}})"),
       &owner, "unknown outlet \"x\" of this view"},
      {"property of another base", Definition(R"({"class": "LinkedBox", "placeholder": "P"})"),
       &owner, "unknown property \"placeholder\""},
      {"factory of the wrong kind", Definition(R"({"class": "WrongKindBox"})"), &owner,
       "does not create a Button"},
  };
  for (const auto& c : cases) {
    InterfaceObjects refused;
    EXPECT_EQ(LoadInterfaceDefinitionText(c.text, "linked.json", c.owner, &refused, &error),
              macerr::paramErr)
        << c.name;
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(refused.topLevelObjects.empty()) << c.name;
  }
}

TEST(InterfaceLoaderTest, DeeplyNestedDefinitionsAreRefused) {
  std::string nested = R"({"class": "View"})";
  // Wraps the view 100 times, giving 101 nested views, which the loader refuses.
  for (int i = 0; i < 100; ++i) nested = R"({"class": "View", "subviews": [)" + nested + "]}";
  RecordingOwner owner;
  InterfaceObjects objects;
  std::string error;
  EXPECT_EQ(LoadInterfaceDefinitionText(Definition(nested), "deep.json", &owner, &objects, &error),
            macerr::paramErr);
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

TEST(InterfaceLoaderTest, MissingFilesAndBundlesAreReported) {
  RecordingOwner owner;
  InterfaceObjects objects;
  std::string error;
  TempDir dir;
  // A missing file gives fnfErr and its name appears in the message.
  EXPECT_EQ(LoadInterfaceDefinition(dir.Join("none.json"), &owner, &objects, &error),
            macerr::fnfErr);
  EXPECT_NE(error.find("none.json"), std::string::npos);
  // A path that exists but is a directory gives paramErr, not fnfErr.
  EXPECT_EQ(LoadInterfaceDefinition(dir.path(), &owner, &objects, &error), macerr::paramErr);

  // A locator over folder bundles with English as the only language; the override makes the loader
  // use it within this scope.
  platform::FolderBundleLocator locator(std::vector<std::string>{"en"}, false);
  platform::ScopedOverride<platform::BundleLocator> use(&locator);
  EXPECT_EQ(LoadBundleInterface("com.example.none", "Panel", &owner, &objects, &error),
            macerr::fnfErr);
  // Once the resources folder loads as a bundle, the bundle is found, but an unknown panel name
  // still gives fnfErr.
  ASSERT_TRUE(locator.loadBundleAtPath(std::string(TAVLO_SOURCE_DIR) + "/resources"));
  EXPECT_EQ(
      LoadBundleInterface("com.vistrel.TavloUploader", "NoSuchPanel", &owner, &objects, &error),
      macerr::fnfErr);
  EXPECT_EQ(owner.awakenings, 0);
}

// The real panel with a misspelt outlet: the controller is left unconnected and is not woken.
TEST_F(PanelTest, ThePanelWithAnUnknownOutletFailsToLoad) {
  std::string text = ReadFile(std::string(TAVLO_SOURCE_DIR) + "/resources/TavloUploaderPanel.json");
  const size_t at = text.find("\"tavloPassword\"");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of the quoted name: 13 letters plus two quotes. The replacement drops one
  // "s".
  text.replace(at, 15, "\"tavloPasword\"");
  PanelController controller(&manager_);
  InterfaceObjects objects;
  std::string error;
  EXPECT_EQ(
      LoadInterfaceDefinitionText(text, "TavloUploaderPanel.json", &controller, &objects, &error),
      macerr::paramErr);
  EXPECT_NE(error.find("unknown outlet \"tavloPasword\""), std::string::npos) << error;
  // Nothing stays connected to the controller, and neither the preferences nor the keychain were
  // touched.
  EXPECT_EQ(TavloUploaderControllerPeer(controller).tavloName, nullptr);
  EXPECT_EQ(TavloUploaderControllerPeer(controller).mSettingsBox, nullptr);
  EXPECT_EQ(prefs_.domain.AsDictionary()->size(), 0u);
  EXPECT_EQ(keychain_.calls, 0);
}

}  // namespace
}  // namespace tavlo::testing
