// Widgets: a small, headless toolkit in place of AppKit's views and controls, enough for a settings
// panel: views with ordered subviews and tool tips, controls with string values and target/action,
// text fields with placeholders, buttons and check boxes, pop-up buttons with menus, boxes with
// titles, a window with a first responder, and key events.
//
// Kinds are C++ classes in AppKit's hierarchy, so "is this view a button" is a dynamic_cast:
//   Object > View > Control > TextField
//                 > Control > Button > PopUpButton
//          View > Box
//   Object > MenuItem;  Menu;  Window;  KeyEvent
//
// Ownership: a view owns its subviews (addSubview takes them, removeFromSuperview hands the view
// back); a window owns its content view; a pop-up button owns its menu; a menu owns its items.
// Targets of actions are not owned and must outlive the controls that name them.
// Setters are virtual; they may raise WidgetException, the toolkit's standard exception class (a
// subclass may raise it for a value it refuses; range errors of menus raise it too).
// Thread safety: none; widgets belong to the interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class View;
class Window;

// The toolkit's standard exception class (in place of NSException).
class WidgetException : public std::runtime_error {
 public:
  explicit WidgetException(const std::string& reason) : std::runtime_error(reason) {}
};

// Base of everything that can be the sender of an action.
class Object {
 public:
  virtual ~Object() = default;
};

// Receiver of actions, which are named by their selector text (e.g. "tavloButton:").
class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  // Whether PerformAction would handle this selector.
  virtual bool respondsToAction(std::string_view selector) const = 0;
  // Runs the action; false when the selector is unknown to this target.
  virtual bool performAction(std::string_view selector, Object* sender) = 0;
};

// Modifier keys held with a key event.
enum KeyModifier : uint32_t {
  kShiftKeyMask = 1u << 17,
  kControlKeyMask = 1u << 18,
  kAlternateKeyMask = 1u << 19,
  kCommandKeyMask = 1u << 20,
  kNumericPadKeyMask = 1u << 21,
};

// A key press: the characters it types and the modifier keys held.
class KeyEvent {
 public:
  KeyEvent(std::u16string characters, std::u16string charactersIgnoringModifiers,
           uint32_t modifierFlags = 0)
      : characters_(std::move(characters)),
        charactersIgnoringModifiers_(std::move(charactersIgnoringModifiers)),
        modifierFlags_(modifierFlags) {}
  // A key that types the same characters with and without its modifiers.
  static KeyEvent Key(std::u16string characters, uint32_t modifierFlags = 0) {
    return KeyEvent(characters, characters, modifierFlags);
  }
  const std::u16string& characters() const { return characters_; }
  const std::u16string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
  uint32_t modifierFlags() const { return modifierFlags_; }

 private:
  std::u16string characters_;
  std::u16string charactersIgnoringModifiers_;
  uint32_t modifierFlags_;
};

// A rectangular area of a window with an ordered list of subviews.
class View : public Object {
 public:
  View() = default;
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Name given by the interface definition, for finding a view; empty when none.
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }

  // Tool tip: none when the view has none (an empty one is still a tool tip).
  const std::optional<std::u16string>& toolTip() const { return toolTip_; }
  virtual void setToolTip(std::optional<std::u16string> toolTip) { toolTip_ = std::move(toolTip); }

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  // Subviews in order, borrowed. The vector is the view's own: adding or removing changes it.
  const std::vector<View*>& subviews() const { return subviewList_; }
  // Appends the view (taking ownership) and returns it. Null is ignored (returns null).
  View* addSubview(std::unique_ptr<View> view);
  // Detaches this view from its superview and hands it back; null when it has no superview.
  std::unique_ptr<View> removeFromSuperview();
  View* superview() const { return superview_; }
  // The window the view is shown in (through its top view), or null.
  Window* window() const;
  // Whether this view is `other` or one of its ancestors.
  bool isDescendantOf(const View* other) const;
  // The first view of this tree (depth first, this view included) with that identifier, or null.
  View* findViewWithIdentifier(std::string_view id);

  // Whether the view takes keyboard focus when asked.
  virtual bool acceptsFirstResponder() const { return false; }
  // Offers a key equivalent to the subviews in order; true when one handled it.
  virtual bool performKeyEquivalent(const KeyEvent& event);

 private:
  friend class Window;
  std::string identifier_;
  std::optional<std::u16string> toolTip_;
  bool hidden_ = false;
  std::vector<std::unique_ptr<View>> owned_;
  std::vector<View*> subviewList_;
  View* superview_ = nullptr;
  Window* window_ = nullptr;  // set on a window's content view only
};

// A view with a value, an enabled state and a target/action.
class Control : public View {
 public:
  const std::u16string& stringValue() const { return stringValue_; }
  virtual void setStringValue(std::u16string value) { stringValue_ = std::move(value); }
  // Decimal value of the string value (leading blanks, sign, digits); 0 when there is none.
  int32_t intValue() const;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  const std::string& action() const { return action_; }
  void setAction(std::string selector) { action_ = std::move(selector); }
  ActionTarget* target() const { return target_; }
  void setTarget(ActionTarget* target) { target_ = target; }
  // Sends the action to the target; false when there is none or it did not handle it.
  bool sendAction();

 private:
  std::u16string stringValue_;
  bool enabled_ = true;
  std::string action_;
  ActionTarget* target_ = nullptr;
};

// A text field: editable entry field or, when not editable, a label.
class TextField : public Control {
 public:
  // Grey text shown while the field is empty; none when the field has none.
  const std::optional<std::u16string>& placeholderString() const { return placeholder_; }
  virtual void setPlaceholderString(std::optional<std::u16string> text) {
    placeholder_ = std::move(text);
  }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  // Secure (password) fields keep their contents but are shown as dots.
  bool isSecure() const { return secure_; }
  void setSecure(bool secure) { secure_ = secure; }
  bool acceptsFirstResponder() const override { return editable_ && isEnabled() && !isHidden(); }

 private:
  std::optional<std::u16string> placeholder_;
  bool editable_ = true;
  bool secure_ = false;
};

// A push button, link button or check box.
class Button : public Control {
 public:
  enum class Kind { kPush, kCheckBox };
  static constexpr int32_t kOffState = 0;
  static constexpr int32_t kOnState = 1;

  explicit Button(Kind kind = Kind::kPush) : kind_(kind) {}
  Kind kind() const { return kind_; }

  virtual std::u16string title() const { return title_; }
  virtual void setTitle(std::u16string title) { title_ = std::move(title); }
  int32_t state() const { return state_; }
  void setState(int32_t state) { state_ = state; }

  // Key that clicks the button (e.g. u"\r"), with the modifiers it needs; empty for none.
  const std::u16string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::u16string key, uint32_t modifierMask = 0) {
    keyEquivalent_ = std::move(key);
    keyEquivalentModifierMask_ = modifierMask;
  }

  // What a mouse click does: nothing when disabled; a check box toggles its state; then the action.
  virtual void performClick();
  // Clicks the button when the event matches its key equivalent.
  bool performKeyEquivalent(const KeyEvent& event) override;

 private:
  Kind kind_;
  std::u16string title_;
  int32_t state_ = kOffState;
  std::u16string keyEquivalent_;
  uint32_t keyEquivalentModifierMask_ = 0;
};

class Menu;

// One entry of a menu: a titled item with an action, or a separator.
class MenuItem : public Object {
 public:
  MenuItem() = default;
  MenuItem(std::u16string title, std::string action, std::u16string keyEquivalent)
      : title_(std::move(title)),
        action_(std::move(action)),
        keyEquivalent_(std::move(keyEquivalent)) {}
  static std::unique_ptr<MenuItem> separatorItem();

  const std::u16string& title() const { return title_; }
  virtual void setTitle(std::u16string title) { title_ = std::move(title); }
  const std::string& action() const { return action_; }
  void setAction(std::string selector) { action_ = std::move(selector); }
  ActionTarget* target() const { return target_; }
  void setTarget(ActionTarget* target) { target_ = target; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const std::u16string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::u16string key) { keyEquivalent_ = std::move(key); }
  bool isSeparatorItem() const { return separator_; }
  Menu* menu() const { return menu_; }

 private:
  friend class Menu;
  std::u16string title_;
  std::string action_;
  ActionTarget* target_ = nullptr;
  bool enabled_ = true;
  std::u16string keyEquivalent_;
  bool separator_ = false;
  Menu* menu_ = nullptr;
};

// An ordered list of menu items, owned by the menu.
class Menu {
 public:
  Menu() = default;
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  int32_t numberOfItems() const { return static_cast<int32_t>(items_.size()); }
  // The item at index, or null when the index is outside the menu.
  MenuItem* itemAtIndex(int32_t index) const;
  // Appends the item (taking ownership) and returns it.
  MenuItem* addItem(std::unique_ptr<MenuItem> item);
  // Appends a new item with that title, action (may be empty) and key equivalent.
  MenuItem* addItemWithTitle(std::u16string title, std::string action,
                             std::u16string keyEquivalent);
  // Inserts at index (0 to numberOfItems()); raises WidgetException for another index.
  MenuItem* insertItem(std::unique_ptr<MenuItem> item, int32_t index);
  // Removes and destroys the item; raises WidgetException for an index outside the menu.
  void removeItemAtIndex(int32_t index);
  // Index of the item, or -1.
  int32_t indexOfItem(const MenuItem* item) const;
  // Index of the first item with that title, or -1.
  int32_t indexOfItemWithTitle(std::u16string_view title) const;

 private:
  std::vector<std::unique_ptr<MenuItem>> items_;
};

// A pop-up (or pull-down) button: a button that shows a menu and keeps one selected item.
class PopUpButton : public Button {
 public:
  PopUpButton();
  // The button's menu, or null when it has none.
  Menu* menu() const { return menu_.get(); }
  void setMenu(std::unique_ptr<Menu> menu);

  // A pull-down button always shows item 0 as its title and keeps no selection of its own.
  bool pullsDown() const { return pullsDown_; }
  void setPullsDown(bool pullsDown) { pullsDown_ = pullsDown; }

  // Index of the selected item; -1 when none is selected.
  int32_t indexOfSelectedItem() const;
  MenuItem* selectedItem() const;
  // Selects the item at index; an index outside the menu (-1 included) clears the selection.
  void selectItemAtIndex(int32_t index);
  // Adds an item with that title and no action.
  void addItemWithTitle(std::u16string title);
  int32_t numberOfItems() const { return menu_ ? menu_->numberOfItems() : 0; }

  // The title of the selected item (item 0 of a pull-down button); empty when there is none.
  std::u16string title() const override;
  // Sets the title of the selected item (of item 0 of a pull-down button).
  void setTitle(std::u16string title) override;
  // What choosing an item with the mouse does: nothing for a disabled item or a separator;
  // otherwise selects it (unless pull-down) and sends the item's action to its target, else the
  // button's own.
  bool chooseItemAtIndex(int32_t index);
  // Offers the event to the menu's items' key equivalents, then to the button.
  bool performKeyEquivalent(const KeyEvent& event) override;

 private:
  std::unique_ptr<Menu> menu_;
  const MenuItem* selected_ = nullptr;
  bool pullsDown_ = false;
};

// A titled box grouping other views.
class Box : public View {
 public:
  const std::u16string& title() const { return title_; }
  virtual void setTitle(std::u16string title) { title_ = std::move(title); }

 private:
  std::u16string title_;
};

// A window: owns its content view and keeps the view that has keyboard focus.
class Window {
 public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  View* contentView() const { return content_.get(); }
  // Replaces the content view (taking ownership) and returns the old one.
  std::unique_ptr<View> setContentView(std::unique_ptr<View> view);

  // The view with keyboard focus, or null.
  View* firstResponder() const { return firstResponder_; }
  // Gives the focus to a view of this window that accepts it (null clears the focus); false when
  // the view is not in this window or does not accept the focus (the focus then stays where it
  // was).
  bool makeFirstResponder(View* view);

  // Offers the key equivalent to the content view's tree.
  bool performKeyEquivalent(const KeyEvent& event);

 private:
  friend class View;
  // Called when a subtree leaves the window: drops the focus when it was inside.
  void viewWillLeave(const View* view);

  std::unique_ptr<View> content_;
  View* firstResponder_ = nullptr;
};

}  // namespace platform
