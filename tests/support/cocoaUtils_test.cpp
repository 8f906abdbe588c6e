/*
 * Tests dialog-string translation in cocoaUtils against a bundle built on disk. A reference text
 * such as ##n or +#n names a string-table entry, and translateWindow or translateOneView walk a
 * view tree, translating the text each kind of widget shows. The fixture writes an Info.plist and
 * an English Localizable.strings, installs a FolderBundleLocator with ScopedOverride and loads the
 * folder, then calls initStringBundle, so lookups go through that bundle. The Raising widgets
 * throw from one setter each, which shows which steps of the walk are guarded and which let an
 * exception reach the caller.
 */
#include "support/cocoaUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/text/bundle.h"
#include "support/localizedStrings.h"
#include "tests/testing/testing.h"

namespace {

using namespace platform;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

// Widgets whose setters raise, to check the guarded steps of the walk.
template <class Base, class Exception = WidgetException>
class Raising : public Base {
 public:
  using Base::Base;
  // The exception type is a parameter: WidgetException by default, or a type the walk does not
  // catch.
  void setTitle(std::u16string) override { throw Exception("refused"); }
};
class RaisingPlaceholderField : public TextField {
 public:
  void setPlaceholderString(std::optional<std::u16string>) override {
    throw WidgetException("refused");
  }
};
class RaisingValueField : public TextField {
 public:
  void setStringValue(std::u16string) override { throw WidgetException("refused"); }
};
class RaisingToolTipView : public View {
 public:
  void setToolTip(std::optional<std::u16string>) override { throw WidgetException("refused"); }
};
class RaisingItem : public MenuItem {
 public:
  using MenuItem::MenuItem;
  void setTitle(std::u16string) override { throw WidgetException("refused"); }
};

class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = dir_.Join("b");
    std::filesystem::create_directories(root + "/en.lproj");
    ASSERT_TRUE(
        WriteFile(root + "/Info.plist",
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
                  "</key><string>com.example.walk</string></dict></plist>"));
    std::string table;
    // These entries map STR#1100:n to Tn; the cases below show that ## reads table 1100 and +#
    // reads table 1001.
    for (int i : {1, 2, 5, 7, 9, 12, 30, 31, 32, 33}) {
      table += "\"STR#1100:" + std::to_string(i) + "\" = \"T" + std::to_string(i) + "\";\n";
    }
    table +=
        "\"STR#1001:3\" = \"P3\";\n\"STR#1001:20\" = \"P20\";\n\"STR#1100:-4\" = \"Tminus4\";\n";
    ASSERT_TRUE(WriteFile(root + "/en.lproj/Localizable.strings", table));
    // The folder must be loaded before initStringBundle names its identifier.
    ASSERT_TRUE(locator_.loadBundleAtPath(root));
    initStringBundle(VSTSTR("com.example.walk"));
  }

  TempDir dir_;
  FolderBundleLocator locator_{std::vector<std::string>{"en"}, false};
  // use_ is declared after locator_, so the override is undone before the locator it points to is
  // destroyed.
  ScopedOverride<BundleLocator> use_{&locator_};
};

TEST_F(TranslationTest, ReferenceTextsAreLookedUpAndOthersLeftAlone) {
  // A zero, missing or non-numeric reference number, or any other prefix, leaves the text
  // unchanged. A number with no entry yields the lookup key itself.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"##5", u"T5"},
      {u"+#3", u"P3"},
      {u"##12 and more", u"T12"},  // reading stops at the first non-digit
      {u"##  7", u"T7"},           // leading blanks are skipped
      {u"##-4", u"Tminus4"},
      {u"##8", u"STR#1100:8"},  // no entry: the key
      {u"#5", u"#5"},
      {u"##0", u"##0"},
      {u"##", u"##"},
      {u"##x", u"##x"},
      {u"+5", u"+5"},
      {u"#+5", u"#+5"},
      {u"Small", u"Small"},
      {u"", u""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(cocoaUtils::translateADialogString(text), expected);
  }
  // A number beyond 16 bits is cut: 65541 is 5.
  EXPECT_EQ(cocoaUtils::translateADialogString(u"##65541"), u"T5");
}

TEST_F(TranslationTest, EachKindOfViewGetsItsOwnTextTranslated) {
  Window window;
  window.setContentView(std::make_unique<View>());
  View* content = window.contentView();
  auto* box = static_cast<Box*>(content->addSubview(std::make_unique<Box>()));
  box->setTitle(u"##30");
  auto* button = static_cast<Button*>(box->addSubview(std::make_unique<Button>()));
  button->setTitle(u"##5");
  button->setStringValue(u"##9");  // a titled button keeps its string value
  auto* untitled = static_cast<Button*>(box->addSubview(std::make_unique<Button>()));
  untitled->setStringValue(u"##9");  // an untitled one gets it translated
  auto* label = static_cast<TextField*>(box->addSubview(std::make_unique<TextField>()));
  label->setEditable(false);
  label->setStringValue(u"+#20");
  auto* field = static_cast<TextField*>(box->addSubview(std::make_unique<TextField>()));
  field->setPlaceholderString(u"##7");
  auto* popUp = static_cast<PopUpButton*>(box->addSubview(std::make_unique<PopUpButton>()));
  popUp->addItemWithTitle(u"##1");
  popUp->addItemWithTitle(u"Small");
  popUp->addItemWithTitle(u"##2");
  popUp->menu()->addItem(MenuItem::separatorItem());
  popUp->setStringValue(u"##31");  // a pop-up is handled through its menu only
  auto* plain = content->addSubview(std::make_unique<View>());
  plain->setToolTip(u"##9");
  auto* deep = static_cast<TextField*>(
      plain->addSubview(std::make_unique<View>())->addSubview(std::make_unique<TextField>()));
  deep->setStringValue(u"##33");

  // The walk starts at the window's content view and reaches every view under it.
  cocoaUtils::translateWindow(&window);

  EXPECT_EQ(box->title(), u"T30");
  EXPECT_EQ(button->title(), u"T5");
  EXPECT_EQ(button->stringValue(), u"##9");
  EXPECT_EQ(untitled->stringValue(), u"T9");
  EXPECT_EQ(label->stringValue(), u"P20");
  EXPECT_EQ(field->placeholderString(), u"T7");
  // Translating the placeholder leaves the empty string value of the field untouched.
  EXPECT_EQ(field->stringValue(), u"");
  EXPECT_EQ(popUp->menu()->itemAtIndex(0)->title(), u"T1");
  EXPECT_EQ(popUp->menu()->itemAtIndex(1)->title(), u"Small");
  EXPECT_EQ(popUp->menu()->itemAtIndex(2)->title(), u"T2");
  EXPECT_TRUE(popUp->menu()->itemAtIndex(3)->isSeparatorItem());
  EXPECT_EQ(popUp->stringValue(), u"##31");
  EXPECT_EQ(plain->toolTip(), u"T9");
  EXPECT_EQ(deep->stringValue(), u"T33");
}

// Empty texts stay empty after the walk. A view with no tool tip keeps none rather than gaining an
// empty one. A null view does nothing.
TEST_F(TranslationTest, ToolTipsAndPlaceholdersThatAreEmptyStayEmpty) {
  TextField field;
  field.setToolTip(u"");
  field.setPlaceholderString(u"");
  View noTip;
  cocoaUtils::translateOneView(&field);
  cocoaUtils::translateOneView(&noTip);
  EXPECT_EQ(field.toolTip(), u"");
  EXPECT_EQ(field.placeholderString(), u"");
  EXPECT_FALSE(noTip.toolTip().has_value());
  cocoaUtils::translateOneView(nullptr);
}

TEST_F(TranslationTest, ARaisingSetterIsSkippedAndTheWalkGoesOn) {
  View root;
  // A box whose title setter raises is not handled, so the walk goes on to its subviews anyway.
  auto* box = static_cast<Box*>(root.addSubview(std::make_unique<Raising<Box>>()));
  // The qualified call skips the raising override, so the initial title can still be set.
  box->Box::setTitle(u"##30");
  auto* inBox = static_cast<Button*>(box->addSubview(std::make_unique<Button>()));
  inBox->setTitle(u"##5");
  // A button whose title setter raises is not marked handled: its string value is translated.
  auto* button = static_cast<Button*>(root.addSubview(std::make_unique<Raising<Button>>()));
  button->Button::setTitle(u"##5");
  button->setStringValue(u"##9");
  // A placeholder setter that raises does not stop the string value step.
  auto* field =
      static_cast<TextField*>(root.addSubview(std::make_unique<RaisingPlaceholderField>()));
  field->TextField::setPlaceholderString(u"##7");
  field->setStringValue(u"+#3");
  // A string value setter that raises leaves the field as it was.
  auto* stubborn = static_cast<TextField*>(root.addSubview(std::make_unique<RaisingValueField>()));
  stubborn->TextField::setStringValue(u"##1");
  // One raising menu item does not keep the others from being translated.
  auto* popUp = static_cast<PopUpButton*>(root.addSubview(std::make_unique<PopUpButton>()));
  popUp->menu()->addItemWithTitle(u"##1", "", u"");
  popUp->menu()->addItem(std::make_unique<RaisingItem>(u"##2", "", u""));
  popUp->menu()->addItemWithTitle(u"##12", "", u"");
  auto* last = static_cast<Button*>(root.addSubview(std::make_unique<Button>()));
  last->setTitle(u"##2");

  cocoaUtils::translateOneView(&root);

  // The box title stays as it was, yet the button inside the box is translated, so the walk
  // reached it.
  EXPECT_EQ(box->title(), u"##30");
  EXPECT_EQ(inBox->title(), u"T5");
  // The button title is left alone, so the string value step, normally skipped for titled buttons,
  // runs and translates ##9.
  EXPECT_EQ(button->title(), u"##5");
  EXPECT_EQ(button->stringValue(), u"T9");
  EXPECT_EQ(field->placeholderString(), u"##7");
  EXPECT_EQ(field->stringValue(), u"P3");
  // The field keeps its original value because the raising setter never stored a new one.
  EXPECT_EQ(stubborn->stringValue(), u"##1");
  EXPECT_EQ(popUp->menu()->itemAtIndex(0)->title(), u"T1");
  // Only the raising item keeps its reference text; the item after it is still translated.
  EXPECT_EQ(popUp->menu()->itemAtIndex(1)->title(), u"##2");
  EXPECT_EQ(popUp->menu()->itemAtIndex(2)->title(), u"T12");
  EXPECT_EQ(last->title(), u"T2");
}

TEST_F(TranslationTest, OtherExceptionsAndToolTipFailuresReachTheCaller) {
  Raising<Button, std::logic_error> button;
  button.Button::setTitle(u"##5");
  // Only WidgetException is caught, so a logic_error from the same setter reaches the caller.
  EXPECT_THROW(cocoaUtils::translateOneView(&button), std::logic_error);

  RaisingToolTipView view;  // the tool tip step is not guarded
  view.View::setToolTip(u"##9");
  // A WidgetException thrown here escapes, unlike the same exception from the guarded title and
  // value setters.
  EXPECT_THROW(cocoaUtils::translateOneView(&view), WidgetException);
}

}  // namespace
