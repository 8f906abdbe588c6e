/*
 * Implements the toolkit's view tree, controls, menus and window focus. A view owns its children
 * through owned_, while subviewList_ keeps their order as borrowed pointers, and the two vectors
 * change together. Only a window's content view stores window_, so window() walks up to the top
 * view to find it. Window::viewWillLeave drops the focus when a view is destroyed, removed from
 * its superview or replaced as content. Key equivalents go depth first from
 * Window::performKeyEquivalent through the subviews to buttons and pop-up buttons. A pop-up button
 * keeps its selection as an item pointer and turns it back into an index through the menu on each
 * call.
 */
#include "platform/ui/widgets.h"

#include <algorithm>
#include <limits>

namespace platform {

// ---- View ---------------------------------------------------------------------------------------

View::~View() {
  // Drop the window's focus while the whole subtree can still be walked.
  if (Window* w = window()) w->viewWillLeave(this);
  // The children are destroyed while this view's superview_ and window_ are still set, so each
  // child's destructor can still reach the window through window().
  subviewList_.clear();
  owned_.clear();
}

View* View::addSubview(std::unique_ptr<View> view) {
  if (!view) return nullptr;
  View* raw = view.get();  // a view held by a unique_ptr has no superview
  // Only addSubview sets superview_, so the parent's owned_ holds this view when
  // removeFromSuperview later searches it.
  raw->superview_ = this;
  owned_.push_back(std::move(view));
  subviewList_.push_back(raw);
  return raw;
}

std::unique_ptr<View> View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return nullptr;
  // The focus is dropped before detaching, because afterwards window() would no longer reach the
  // window.
  if (Window* w = window()) w->viewWillLeave(this);
  auto it = std::find_if(parent->owned_.begin(), parent->owned_.end(),
                         [this](const std::unique_ptr<View>& v) { return v.get() == this; });
  // The pointer is moved out first, so erasing the now-empty slot destroys nothing.
  std::unique_ptr<View> self = std::move(*it);
  parent->owned_.erase(it);
  parent->subviewList_.erase(
      std::find(parent->subviewList_.begin(), parent->subviewList_.end(), this));
  superview_ = nullptr;
  return self;
}

Window* View::window() const {
  // Example: a button in a box in the content view walks button, then box, then content view, and
  // returns the content view's window_. The top of a detached tree returns null.
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->window_;
}

bool View::isDescendantOf(const View* other) const {
  // The walk starts at this view, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_) {
    if (v == other) return true;
  }
  return false;
}

View* View::findViewWithIdentifier(std::string_view id) {
  if (identifier_ == id) return this;
  for (View* child : subviewList_) {
    if (View* found = child->findViewWithIdentifier(id)) return found;
  }
  return nullptr;
}

bool View::performKeyEquivalent(const KeyEvent& event) {
  // Index loop: a handler may change the subviews.
  for (size_t i = 0; i < subviewList_.size(); ++i) {
    View* child = subviewList_[i];
    // A hidden subview is skipped together with its whole subtree.
    if (!child->isHidden() && child->performKeyEquivalent(event)) return true;
  }
  return false;
}

// ---- Control ------------------------------------------------------------------------------------

int32_t Control::intValue() const {
  const std::u16string& s = stringValue_;
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  int64_t value = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    // The cap at 2^31 keeps value*10 from overflowing. "-2147483648" still gives INT32_MIN, while
    // "99999999999" is capped and then clamped to INT32_MAX.
    value = std::min<int64_t>(value * 10 + (s[i] - u'0'), int64_t(1) << 31);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool Control::sendAction() {
  if (action_.empty() || !target_) return false;
  return target_->performAction(action_, this);
}

// ---- Button -------------------------------------------------------------------------------------

void Button::performClick() {
  if (!isEnabled()) return;
  // The state toggles before the action, so the target reads the new state.
  if (kind_ == Kind::kCheckBox) state_ = state_ == kOnState ? kOffState : kOnState;
  sendAction();
}

bool Button::performKeyEquivalent(const KeyEvent& event) {
  if (keyEquivalent_.empty() || !isEnabled() || isHidden()) return false;
  constexpr uint32_t kRelevant =
      kShiftKeyMask | kControlKeyMask | kAlternateKeyMask | kCommandKeyMask;
  if (event.charactersIgnoringModifiers() != keyEquivalent_) return false;
  // Only shift, control, alternate and command are compared. A "\r" with mask 0 matches Return
  // typed on the numeric pad, but it does not match Command-Return.
  if ((event.modifierFlags() & kRelevant) != (keyEquivalentModifierMask_ & kRelevant)) return false;
  performClick();
  return true;
}

// ---- Menu ---------------------------------------------------------------------------------------

std::unique_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_unique<MenuItem>();
  // Separators are disabled, and chooseItemAtIndex refuses them.
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

MenuItem* Menu::itemAtIndex(int32_t index) const {
  if (index < 0 || index >= numberOfItems()) return nullptr;
  return items_[size_t(index)].get();
}

MenuItem* Menu::addItem(std::unique_ptr<MenuItem> item) {
  return insertItem(std::move(item), numberOfItems());
}

MenuItem* Menu::addItemWithTitle(std::u16string title, std::string action,
                                 std::u16string keyEquivalent) {
  return addItem(
      std::make_unique<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent)));
}

MenuItem* Menu::insertItem(std::unique_ptr<MenuItem> item, int32_t index) {
  if (!item) throw WidgetException("Menu::insertItem: no item");
  if (item->menu_) throw WidgetException("Menu::insertItem: the item is already in a menu");
  if (index < 0 || index > numberOfItems()) {
    throw WidgetException("Menu::insertItem: index " + std::to_string(index) + " beyond bounds");
  }
  // The item's menu_ is set here, so a second insertItem of the same item throws.
  item->menu_ = this;
  MenuItem* raw = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  return raw;
}

void Menu::removeItemAtIndex(int32_t index) {
  if (index < 0 || index >= numberOfItems()) {
    throw WidgetException("Menu::removeItemAtIndex: index " + std::to_string(index) +
                          " beyond bounds");
  }
  items_.erase(items_.begin() + index);
}

int32_t Menu::indexOfItem(const MenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t Menu::indexOfItemWithTitle(std::u16string_view title) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    // Separators are skipped even when their title matches.
    if (!items_[i]->isSeparatorItem() && items_[i]->title() == title)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- PopUpButton --------------------------------------------------------------------------------

PopUpButton::PopUpButton() : menu_(std::make_unique<Menu>()) {}

void PopUpButton::setMenu(std::unique_ptr<Menu> menu) {
  menu_ = std::move(menu);
  selected_ = nullptr;
  // A pull-down button keeps no selection. Any other button selects item 0 of a non-empty menu.
  if (menu_ && menu_->numberOfItems() > 0 && !pullsDown_) selected_ = menu_->itemAtIndex(0);
}

int32_t PopUpButton::indexOfSelectedItem() const {
  // The selection is kept as the item itself, so that inserting or removing other items keeps it;
  // a selected item that was removed from the menu is no selection.
  if (!menu_ || !selected_) return -1;
  return menu_->indexOfItem(selected_);
}

MenuItem* PopUpButton::selectedItem() const {
  const int32_t index = indexOfSelectedItem();
  // The index is looked up again, so a selected item that was removed yields null.
  return index < 0 ? nullptr : menu_->itemAtIndex(index);
}

void PopUpButton::selectItemAtIndex(int32_t index) {
  // itemAtIndex returns null for an out-of-range index, so this clears the selection.
  selected_ = menu_ ? menu_->itemAtIndex(index) : nullptr;
}

void PopUpButton::addItemWithTitle(std::u16string title) {
  if (!menu_) menu_ = std::make_unique<Menu>();
  MenuItem* item = menu_->addItemWithTitle(std::move(title), "", u"");
  // The first item added to a non-pull-down button with no selection becomes the selection.
  if (!selected_ && !pullsDown_) selected_ = item;
}

std::u16string PopUpButton::title() const {
  const MenuItem* item = pullsDown_ ? (menu_ ? menu_->itemAtIndex(0) : nullptr) : selectedItem();
  return item ? item->title() : std::u16string();
}

void PopUpButton::setTitle(std::u16string title) {
  MenuItem* item = pullsDown_ ? (menu_ ? menu_->itemAtIndex(0) : nullptr) : selectedItem();
  if (item) item->setTitle(std::move(title));
}

bool PopUpButton::chooseItemAtIndex(int32_t index) {
  MenuItem* item = menu_ ? menu_->itemAtIndex(index) : nullptr;
  // A disabled button, a missing index, a separator or a disabled item is refused before any
  // selection changes.
  if (!isEnabled() || !item || item->isSeparatorItem() || !item->isEnabled()) return false;
  if (!pullsDown_) selected_ = item;
  // The item's own action and target win. Otherwise the button's action is sent with the button as
  // sender.
  if (!item->action().empty() && item->target()) {
    return item->target()->performAction(item->action(), item);
  }
  return sendAction();
}

bool PopUpButton::performKeyEquivalent(const KeyEvent& event) {
  if (menu_ && isEnabled() && !isHidden()) {
    for (int32_t i = 0; i < menu_->numberOfItems(); ++i) {
      const MenuItem* item = menu_->itemAtIndex(i);
      // Only the command modifier is required, and other held modifiers are not checked.
      if (!item->keyEquivalent().empty() &&
          item->keyEquivalent() == event.charactersIgnoringModifiers() &&
          (event.modifierFlags() & kCommandKeyMask)) {
        // The event counts as handled even when the item refuses the choice.
        chooseItemAtIndex(i);
        return true;
      }
    }
  }
  // If no item matched, the button's own key equivalent is tried next.
  return Button::performKeyEquivalent(event);
}

// ---- Window -------------------------------------------------------------------------------------

Window::~Window() {
  // The focus and the content's window_ are cleared first, so the content view's destructor finds
  // no window and does not call back into this dying window.
  firstResponder_ = nullptr;
  if (content_) content_->window_ = nullptr;
  content_.reset();
}

std::unique_ptr<View> Window::setContentView(std::unique_ptr<View> view) {
  if (content_) {
    // The focus is dropped while the old content is still attached.
    viewWillLeave(content_.get());
    content_->window_ = nullptr;
  }
  std::unique_ptr<View> old = std::move(content_);
  content_ = std::move(view);
  if (content_) content_->window_ = this;
  return old;
}

bool Window::makeFirstResponder(View* view) {
  if (!view) {
    firstResponder_ = nullptr;
    return true;
  }
  // window() must lead to this window, so a view from a detached tree or from another window is
  // refused.
  if (view->window() != this || !view->acceptsFirstResponder()) return false;
  firstResponder_ = view;
  return true;
}

bool Window::performKeyEquivalent(const KeyEvent& event) {
  return content_ && content_->performKeyEquivalent(event);
}

void Window::viewWillLeave(const View* view) {
  // isDescendantOf also matches the leaving view itself, so the focus is cleared when it sits on
  // that view or anywhere inside it.
  if (firstResponder_ && firstResponder_->isDescendantOf(view)) firstResponder_ = nullptr;
}

}  // namespace platform
