/*
 * Tests the widget layer's view tree, window focus, buttons, menus and pop-up buttons. Views own
 * their subviews through unique_ptr: addSubview hands back a raw pointer that stays valid while
 * the parent holds the child, and removeFromSuperview returns ownership to the caller. A window
 * keeps a first responder, which must be a focusable view inside it, and the window clears it when
 * that view is removed, destroyed or replaced. Clicks, key equivalents and chosen menu items send
 * selector strings to an ActionTarget, which RecordingTarget logs so the tests can check what was
 * sent and by whom.
 */
#include "platform/ui/widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// Records the actions it receives.
class RecordingTarget : public ActionTarget {
 public:
  // Every selector except "unknown:" is accepted. performAction applies the same rule, so a
  // refused selector is neither logged nor reported as handled.
  bool respondsToAction(std::string_view selector) const override { return selector != "unknown:"; }
  bool performAction(std::string_view selector, Object* sender) override {
    if (!respondsToAction(selector)) return false;
    received.emplace_back(selector, sender);
    return true;
  }
  // The selector is copied into a std::string so the log outlives the string_view; the sender is
  // kept only for comparing identity.
  std::vector<std::pair<std::string, Object*>> received;
};

TEST(WidgetsTest, SubviewsKeepTheirOrderAndCanBeTakenOut) {
  View root;
  View* a = root.addSubview(std::make_unique<View>());
  View* b = root.addSubview(std::make_unique<TextField>());
  View* c = root.addSubview(std::make_unique<Box>());
  EXPECT_EQ(root.subviews(), (std::vector<View*>{a, b, c}));
  EXPECT_EQ(b->superview(), &root);

  // The returned owner is the very object b points to, so b stays usable while `taken` lives.
  std::unique_ptr<View> taken = b->removeFromSuperview();
  ASSERT_EQ(taken.get(), b);
  EXPECT_EQ(root.subviews(), (std::vector<View*>{a, c}));
  EXPECT_EQ(b->superview(), nullptr);
  // A view without a superview has nothing to give back, and adding null adds nothing and returns
  // null.
  EXPECT_EQ(b->removeFromSuperview(), nullptr);
  EXPECT_EQ(root.addSubview(nullptr), nullptr);
}

TEST(WidgetsTest, FindsViewsByIdentifierDepthFirst) {
  View root;
  View* box = root.addSubview(std::make_unique<Box>());
  View* inner = box->addSubview(std::make_unique<TextField>());
  inner->setIdentifier("name");
  // The search descends through the box to find the field two levels below the root.
  EXPECT_EQ(root.findViewWithIdentifier("name"), inner);
  EXPECT_EQ(root.findViewWithIdentifier("none"), nullptr);
  EXPECT_TRUE(inner->isDescendantOf(&root));
  EXPECT_FALSE(root.isDescendantOf(inner));
}

TEST(WidgetsTest, ToolTipDistinguishesNoneFromEmpty) {
  View v;
  // A fresh view has no tooltip (nullopt), which differs from an empty one; setting nullopt
  // returns it to that state.
  EXPECT_FALSE(v.toolTip().has_value());
  v.setToolTip(u"");
  ASSERT_TRUE(v.toolTip().has_value());
  EXPECT_TRUE(v.toolTip()->empty());
  v.setToolTip(std::nullopt);
  EXPECT_FALSE(v.toolTip().has_value());
}

TEST(WidgetsTest, FirstResponderMustBeAFocusableViewOfTheWindow) {
  Window window;
  window.setContentView(std::make_unique<View>());
  auto* field =
      static_cast<TextField*>(window.contentView()->addSubview(std::make_unique<TextField>()));
  auto* label =
      static_cast<TextField*>(window.contentView()->addSubview(std::make_unique<TextField>()));
  // A non-editable text field acts as a label and cannot take focus.
  label->setEditable(false);
  TextField outside;

  // The window is found by walking up the superview chain to the window's content view.
  EXPECT_EQ(field->window(), &window);
  EXPECT_TRUE(window.makeFirstResponder(field));
  EXPECT_EQ(window.firstResponder(), field);
  EXPECT_FALSE(window.makeFirstResponder(label));     // labels take no focus
  EXPECT_FALSE(window.makeFirstResponder(&outside));  // not in this window
  EXPECT_EQ(window.firstResponder(), field);

  // Taking the focused view out of the window drops the focus.
  std::unique_ptr<View> taken = field->removeFromSuperview();
  EXPECT_EQ(window.firstResponder(), nullptr);
  EXPECT_EQ(taken->window(), nullptr);
}

TEST(WidgetsTest, DestroyingTheFocusedViewDropsTheFocus) {
  Window window;
  window.setContentView(std::make_unique<View>());
  View* box = window.contentView()->addSubview(std::make_unique<Box>());
  auto* field = static_cast<TextField*>(box->addSubview(std::make_unique<TextField>()));
  ASSERT_TRUE(window.makeFirstResponder(field));
  // reset destroys the box and the focused field inside it, so the window must already have let go
  // of its pointer or firstResponder would refer to a freed view.
  box->removeFromSuperview().reset();
  EXPECT_EQ(window.firstResponder(), nullptr);
  // Replacing the content view also drops it.
  auto* other =
      static_cast<TextField*>(window.contentView()->addSubview(std::make_unique<TextField>()));
  ASSERT_TRUE(window.makeFirstResponder(other));
  window.setContentView(std::make_unique<View>());
  EXPECT_EQ(window.firstResponder(), nullptr);
}

TEST(WidgetsTest, CheckBoxClickTogglesStateThenSendsItsAction) {
  RecordingTarget target;
  Button box(Button::Kind::kCheckBox);
  box.setAction("toggled:");
  box.setTarget(&target);
  // Each click flips the state before sending the action, so the first click leaves the box on and
  // the second leaves it off.
  box.performClick();
  EXPECT_EQ(box.state(), Button::kOnState);
  box.performClick();
  EXPECT_EQ(box.state(), Button::kOffState);
  ASSERT_EQ(target.received.size(), 2u);
  EXPECT_EQ(target.received[0].first, "toggled:");
  EXPECT_EQ(target.received[0].second, &box);

  // A disabled button ignores clicks completely: the state does not change and no action is sent.
  box.setEnabled(false);
  box.performClick();
  EXPECT_EQ(target.received.size(), 2u);
  EXPECT_EQ(box.state(), Button::kOffState);
}

TEST(WidgetsTest, KeyEquivalentsReachTheMatchingButtonThroughTheViewTree) {
  RecordingTarget target;
  Window window;
  window.setContentView(std::make_unique<Box>());
  auto* save = static_cast<Button*>(window.contentView()->addSubview(std::make_unique<Button>()));
  save->setKeyEquivalent(u"s", kCommandKeyMask);
  save->setAction("save:");
  save->setTarget(&target);

  EXPECT_FALSE(window.performKeyEquivalent(KeyEvent::Key(u"s")));  // modifiers must match
  EXPECT_FALSE(window.performKeyEquivalent(KeyEvent::Key(u"x", kCommandKeyMask)));
  // The match is made on the event's second string ("s") together with the modifiers, so an event
  // whose first string differs still reaches the button.
  EXPECT_TRUE(window.performKeyEquivalent(KeyEvent(u"\u00DF", u"s", kCommandKeyMask)));
  ASSERT_EQ(target.received.size(), 1u);
  // Hidden buttons are skipped when the tree is searched for a key equivalent.
  save->setHidden(true);
  EXPECT_FALSE(window.performKeyEquivalent(KeyEvent::Key(u"s", kCommandKeyMask)));
}

// With one item, valid insert positions are 0 and 1. Lookups out of range return null, while
// remove and insert out of range throw WidgetException.
TEST(WidgetsTest, MenuRangeErrorsRaiseTheToolkitException) {
  Menu menu;
  menu.addItemWithTitle(u"A", "", u"");
  EXPECT_EQ(menu.itemAtIndex(1), nullptr);
  EXPECT_EQ(menu.itemAtIndex(-1), nullptr);
  EXPECT_THROW(menu.removeItemAtIndex(1), WidgetException);
  EXPECT_THROW(menu.insertItem(std::make_unique<MenuItem>(), 3), WidgetException);
  // Inserting at 0 pushes "A" to index 1.
  menu.insertItem(std::make_unique<MenuItem>(u"Z", "", u""), 0);
  EXPECT_EQ(menu.indexOfItemWithTitle(u"A"), 1);
  menu.removeItemAtIndex(0);
  EXPECT_EQ(menu.numberOfItems(), 1);
}

TEST(WidgetsTest, PopUpSelectionFollowsItsItem) {
  PopUpButton popUp;
  for (const char16_t* t : {u"0", u"1", u"2", u"3", u"4"}) popUp.addItemWithTitle(t);
  EXPECT_EQ(popUp.indexOfSelectedItem(), 0);  // a new pop-up selects its first item
  popUp.selectItemAtIndex(4);
  EXPECT_EQ(popUp.indexOfSelectedItem(), 4);
  EXPECT_EQ(popUp.title(), u"4");

  // Indexes outside the menu clear the selection.
  for (int32_t index : {-1, 5, 1000}) {
    popUp.selectItemAtIndex(4);
    popUp.selectItemAtIndex(index);
    EXPECT_EQ(popUp.indexOfSelectedItem(), -1) << index;
    EXPECT_EQ(popUp.selectedItem(), nullptr);
    EXPECT_EQ(popUp.title(), u"");
  }

  // The selection stays with its item when items before it come and go, and ends with the item.
  popUp.selectItemAtIndex(2);
  // Removing index 0 shifts the selected item from 2 to 1. Removing index 1 then removes the
  // selected item itself, which leaves no selection.
  popUp.menu()->removeItemAtIndex(0);
  EXPECT_EQ(popUp.indexOfSelectedItem(), 1);
  popUp.menu()->removeItemAtIndex(1);
  EXPECT_EQ(popUp.indexOfSelectedItem(), -1);
}

// An item with its own action sends that action to its own target. An item without one makes the
// pop-up send its own action to its own target instead.
TEST(WidgetsTest, ChoosingAnItemSelectsItAndSendsTheItemsAction) {
  RecordingTarget target;
  PopUpButton popUp;
  Menu* menu = popUp.menu();
  MenuItem* plain = menu->addItemWithTitle(u"Plain", "", u"");
  MenuItem* hit = menu->addItemWithTitle(u"Album", "albumHit:", u"");
  hit->setTarget(&target);
  menu->addItem(MenuItem::separatorItem());
  MenuItem* header = menu->addItemWithTitle(u"iPhoto", "", u"");
  header->setEnabled(false);
  popUp.setAction("popUpChanged:");
  popUp.setTarget(&target);

  EXPECT_TRUE(popUp.chooseItemAtIndex(1));
  EXPECT_EQ(popUp.indexOfSelectedItem(), 1);
  ASSERT_EQ(target.received.size(), 1u);
  EXPECT_EQ(target.received[0].first, "albumHit:");
  EXPECT_EQ(target.received[0].second, hit);

  EXPECT_TRUE(popUp.chooseItemAtIndex(0));  // no action of its own: the button's action
  EXPECT_EQ(target.received.back().first, "popUpChanged:");
  EXPECT_EQ(popUp.selectedItem(), plain);

  // Separators, disabled items and indexes past the end return false, send nothing and keep the
  // previous selection.
  EXPECT_FALSE(popUp.chooseItemAtIndex(2));  // separator
  EXPECT_FALSE(popUp.chooseItemAtIndex(3));  // disabled header
  EXPECT_FALSE(popUp.chooseItemAtIndex(9));
  EXPECT_EQ(target.received.size(), 2u);
  EXPECT_EQ(popUp.selectedItem(), plain);
}

TEST(WidgetsTest, PullDownShowsItsFirstItemAndKeepsNoSelection) {
  RecordingTarget target;
  PopUpButton pullDown;
  // In pull-down mode the title is always the first item, and choosing sends the item's action
  // without making any selection.
  pullDown.setPullsDown(true);
  pullDown.addItemWithTitle(u"Albums");
  MenuItem* load = pullDown.menu()->addItemWithTitle(u"Load", "loadAlbumList:", u"");
  load->setTarget(&target);
  EXPECT_EQ(pullDown.title(), u"Albums");
  EXPECT_TRUE(pullDown.chooseItemAtIndex(1));
  EXPECT_EQ(pullDown.title(), u"Albums");
  EXPECT_EQ(pullDown.indexOfSelectedItem(), -1);
  EXPECT_EQ(target.received.size(), 1u);
}

TEST(WidgetsTest, ControlIntValueReadsLikeIntValue) {
  // Leading blanks are skipped, trailing non-digits are ignored, a sign is accepted, text without
  // digits gives 0, and values out of range are clamped to the int32 limits.
  const std::pair<const char16_t*, int32_t> cases[] = {{u"42", 42},
                                                       {u"  -7x", -7},
                                                       {u"+3", 3},
                                                       {u"abc", 0},
                                                       {u"", 0},
                                                       {u"99999999999", INT32_MAX},
                                                       {u"-99999999999", INT32_MIN}};
  for (const auto& [text, expected] : cases) {
    TextField field;
    field.setStringValue(text);
    EXPECT_EQ(field.intValue(), expected);
  }
}

}  // namespace
}  // namespace platform
