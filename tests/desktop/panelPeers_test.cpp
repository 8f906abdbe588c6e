// GTK peers of a hand-built panel model: what the user does in GTK reaches the model as the model's
// own user actions (and their target), and what the model's owner changes shows in GTK after the
// action; hidden, disabled and pull-down menus with separators and disabled headers.
#include "desktop/panelPeers.h"

#include <gtest/gtest.h>

#include "tests/desktop/desktopTesting.h"

using desktop_testing::Click;
using desktop_testing::FindButton;
using desktop_testing::LabelTexts;
using desktop_testing::StartGtk;

namespace {

// Records the actions it gets and changes the panel as a controller does.
class Owner : public platform::ActionTarget {
 public:
  // Answers yes for every selector, so the peers never pass over the owner as a target for lack of
  // a handler.
  bool respondsToAction(std::string_view) const override { return true; }
  // Handles the two selectors the owner wires up itself; any other selector, such as the check
  // box's "toggled:", is only recorded, and every call returns true.
  bool performAction(std::string_view selector, platform::Object* sender) override {
    actions.emplace_back(selector);
    if (selector == "fill:") {
      // Rebuilds the menu after its first two items, and writes into the field.
      platform::Menu* menu = popUp->menu();
      while (menu->numberOfItems() > 2) menu->removeItemAtIndex(2);
      // The item targets this owner, so choosing it comes back here as "pick:" with the menu item
      // as sender.
      menu->addItemWithTitle(u"Alps", "pick:", u"")->setTarget(this);
      menu->addItem(platform::MenuItem::separatorItem());
      // An empty selector and setEnabled(false) make a header, which the second test expects as a
      // label that is not a button.
      menu->addItemWithTitle(u"Header", "", u"")->setEnabled(false);
      field->setStringValue(u"filled");
      // The second test checks that GTK focus lands on the field's peer after this action.
      window->makeFirstResponder(field);
    } else if (selector == "pick:") {
      // The sender is the chosen menu item, as set up on the "Alps" item above; its title becomes
      // the field's text.
      field->setStringValue(static_cast<platform::MenuItem*>(sender)->title());
    }
    return true;
  }
  // Selectors in the order they arrived; tests compare or count this to know that an action went
  // through.
  std::vector<std::string> actions;
  // Raw pointers into views owned by the window; set in SetUp and used while the fixture lives.
  platform::PopUpButton* popUp = nullptr;
  platform::TextField* field = nullptr;
  platform::Window* window = nullptr;
};

class PanelPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display StartGtk fails and the whole test is skipped rather than failed.
    if (!StartGtk()) GTEST_SKIP() << "no display to start GTK on (run under xvfb-run)";
    auto content = std::make_unique<platform::View>();
    auto label = std::make_unique<platform::TextField>();
    // A non-editable text field serves as the static "Name:" label.
    label->setEditable(false);
    label->setStringValue(u"Name:");
    content->addSubview(std::move(label));
    auto field = std::make_unique<platform::TextField>();
    field->setIdentifier("field");
    field->setPlaceholderString(u"your name");
    // addSubview returns the added view while content keeps ownership, so the fixture keeps only a
    // typed raw pointer.
    owner_.field = static_cast<platform::TextField*>(content->addSubview(std::move(field)));
    auto check = std::make_unique<platform::Button>(platform::Button::Kind::kCheckBox);
    check->setIdentifier("check");
    check->setTitle(u"Remember");
    check->setAction("toggled:");
    check->setTarget(&owner_);
    check_ = static_cast<platform::Button*>(content->addSubview(std::move(check)));
    auto sizes = std::make_unique<platform::PopUpButton>();
    sizes->setIdentifier("sizes");
    sizes->addItemWithTitle(u"Small");
    sizes->addItemWithTitle(u"Large");
    sizes_ = static_cast<platform::PopUpButton*>(content->addSubview(std::move(sizes)));
    auto menu = std::make_unique<platform::PopUpButton>();
    menu->setIdentifier("menu");
    // In pull-down mode the first item is the button's title, so GTK shows "Albums" on the button
    // and only "Load" in the popover.
    menu->setPullsDown(true);
    menu->addItemWithTitle(u"Albums");
    menu->menu()->addItemWithTitle(u"Load", "fill:", u"")->setTarget(&owner_);
    owner_.popUp = static_cast<platform::PopUpButton*>(content->addSubview(std::move(menu)));
    auto hidden = std::make_unique<platform::Button>();
    hidden->setIdentifier("hidden");
    hidden->setHidden(true);
    content->addSubview(std::move(hidden));
    // Ownership of every subview passes to the window; the raw pointers taken above now point into
    // views it owns.
    window_.setContentView(std::move(content));
    owner_.window = &window_;
    // Built last, after the model is complete, so the peers can cover every view added above.
    peers_ = std::make_unique<desktop::PanelPeers>(window_);
  }

  template <class T>
  T* Peer(const std::string& id) {
    // Yields nullptr when no peer has the identifier or the peer is not a T, hence the ASSERT_NE
    // checks in the tests.
    return dynamic_cast<T*>(peers_->PeerWithIdentifier(id));
  }

  Owner owner_;
  platform::Window window_;
  platform::Button* check_ = nullptr;
  platform::PopUpButton* sizes_ = nullptr;
  // Declared last so it is destroyed first, before window_ and owner_, which it was built from or
  // reaches through the model.
  std::unique_ptr<desktop::PanelPeers> peers_;
};

TEST_F(PanelPeersTest, UserChangesReachTheModelAndItsTarget) {
  Gtk::Window gtkWindow;
  // The peers' root goes into a real GTK window; unset_child at the end takes it back before
  // gtkWindow is destroyed.
  gtkWindow.set_child(peers_->root());
  auto* entry = Peer<Gtk::Entry>("field");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->get_placeholder_text(), "your name");
  // Setting text in GTK updates the model at once, without running an event loop.
  entry->set_text("Ann");
  EXPECT_EQ(owner_.field->stringValue(), u"Ann");

  auto* check = Peer<Gtk::CheckButton>("check");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->get_label(), "Remember");
  // Turning the check on both sets the model's state and sends the button's "toggled:" action to
  // owner_.
  check->set_active(true);
  EXPECT_EQ(check_->state(), platform::Button::kOnState);
  EXPECT_EQ(owner_.actions, (std::vector<std::string>{"toggled:"}));

  auto* sizes = Peer<Gtk::DropDown>("sizes");
  ASSERT_NE(sizes, nullptr);
  // Index 1 is "Large" in the sizes pop-up.
  sizes->set_selected(1);
  EXPECT_EQ(sizes_->indexOfSelectedItem(), 1);
  EXPECT_FALSE(Peer<Gtk::Widget>("hidden")->get_visible());
  gtkWindow.unset_child();
}

TEST_F(PanelPeersTest, ModelChangesShowAfterAnActionAndTheFocusFollows) {
  // Changes made by the model's owner outside an action show on the next refresh.
  sizes_->selectItemAtIndex(-1);
  check_->setEnabled(false);
  // Changes made outside an action show only after Refresh.
  peers_->Refresh();
  // Index -1 in the model, meaning no selection, maps to GTK's invalid list position.
  EXPECT_EQ(Peer<Gtk::DropDown>("sizes")->get_selected(), GTK_INVALID_LIST_POSITION);
  EXPECT_FALSE(Peer<Gtk::CheckButton>("check")->get_sensitive());

  Gtk::Window gtkWindow;
  gtkWindow.set_child(peers_->root());
  // Presenting the window lets it take focus, which the focus check below needs.
  gtkWindow.present();
  auto* menu = Peer<Gtk::MenuButton>("menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->get_label(), "Albums");
  EXPECT_EQ(LabelTexts(menu->get_popover()), (std::vector<std::string>{"Load"}));
  Click(FindButton(menu, "Load"));
  // Waits until the owner has logged "fill:", failing the test if RunUntil gives up.
  ASSERT_TRUE(desktop_testing::RunUntil([&] { return owner_.actions.size() == 1; }));
  // The rebuilt menu: the item, a separator, the disabled header as a label that can't be chosen.
  EXPECT_EQ(LabelTexts(menu->get_popover()), (std::vector<std::string>{"Load", "Alps", "Header"}));
  // The disabled header is shown as a plain label, so no button with its text exists; the
  // separator adds no label.
  EXPECT_EQ(FindButton(menu, "Header"), nullptr);
  EXPECT_EQ(Peer<Gtk::Entry>("field")->get_text(), "filled");
  Gtk::Widget* focus = gtkWindow.get_focus();
  // The entry itself or a widget inside it may hold the focus, so either counts.
  EXPECT_TRUE(focus && (focus == Peer<Gtk::Widget>("field") ||
                        focus->is_ancestor(*Peer<Gtk::Widget>("field"))));

  Click(FindButton(menu, "Alps"));
  ASSERT_TRUE(desktop_testing::RunUntil([&] { return owner_.actions.size() == 2; }));
  // "pick:" copies the chosen item's title, so the field now reads "Alps".
  EXPECT_EQ(Peer<Gtk::Entry>("field")->get_text(), "Alps");
  gtkWindow.unset_child();
}

}  // namespace
