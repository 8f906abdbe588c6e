/*
 * Builds GTK widgets that mirror a model window's view tree and keeps the two in step. Build walks
 * the views recursively, with BuildContainer laying out the children of boxes and plain views. It
 * creates one widget per view, records it in peers_ and index_, and connects GTK signals that pass
 * user changes to the model. Refresh copies the model state into every widget while syncing_ is
 * set, so those signal handlers return early instead of echoing the change back. Each forwarded
 * change goes through ModelAction, which refreshes the peers afterwards. Pull-down menus are
 * rebuilt only when their signature changes, and their item clicks are deferred on a timeout that
 * is guarded by a weak pointer to alive_.
 */
#include "desktop/panelPeers.h"

#include "host/libraryExportManager.h"
#include "platform/text/uniString.h"

namespace desktop {

std::string UTF8(const std::u16string& text) {
  std::string out;
  platform::unicode::EncodeUTF8(text, &out);
  return out;
}

std::u16string UTF16(const std::string& text) { return host::ToUTF16(text); }

namespace {

// A non-editable text field counts as a label. Any other view does not, including null, because
// dynamic_cast of a null pointer yields null.
bool IsLabel(const platform::View* view) {
  auto* field = dynamic_cast<const platform::TextField*>(view);
  return field && !field->isEditable();
}

// A pop-up button is excluded before the kind is checked, so only plain push-kind buttons are
// grouped into a shared button row.
bool IsPushButton(const platform::View* view) {
  auto* button = dynamic_cast<const platform::Button*>(view);
  return button && !dynamic_cast<const platform::PopUpButton*>(view) &&
         button->kind() == platform::Button::Kind::kPush;
}

// What a pull-down menu shows, to tell when it must be rebuilt.
std::string MenuSignature(const platform::PopUpButton* button) {
  // Each item gives one line: "-" for a separator, otherwise "+" (enabled) or "!" (disabled)
  // followed by its title. An enabled "Albums" then a separator give "+Albums\n-\n". A menu that
  // is null or has no items gives the empty string.
  std::string signature;
  const platform::Menu* menu = button->menu();
  for (int32_t i = 0; menu && i < menu->numberOfItems(); ++i) {
    const platform::MenuItem* item = menu->itemAtIndex(i);
    signature +=
        item->isSeparatorItem() ? "-" : (item->isEnabled() ? "+" : "!") + UTF8(item->title());
    signature += '\n';
  }
  return signature;
}

Glib::ustring Text(const std::u16string& text) { return UTF8(text); }

}  // namespace

// Build yields null for a null content view, and an empty Box is used then so root() always
// dereferences a widget. Build only creates the widgets; the Refresh call fills in their texts and
// states.
PanelPeers::PanelPeers(platform::Window& modelWindow) : modelWindow_(modelWindow) {
  root_ = Build(modelWindow_.contentView());
  if (!root_) root_ = Gtk::make_managed<Gtk::Box>();
  Refresh();
}

// index_ maps each view to its position in peers_, so the lookup needs no scan.
Gtk::Widget* PanelPeers::PeerOf(const platform::View* view) const {
  auto found = index_.find(view);
  return found == index_.end() ? nullptr : peers_[found->second].widget;
}

// A linear scan in peers_ order, so when identifiers repeat, the peer recorded first wins.
Gtk::Widget* PanelPeers::PeerWithIdentifier(const std::string& id) const {
  for (const Peer& peer : peers_)
    if (peer.view->identifier() == id) return peer.widget;
  return nullptr;
}

// Clearing the first responder first means any first responder found after the action is one the
// action set. The refresh runs before the focus step, so the peer already shows the model's
// current visibility and enabled state when it takes focus.
void PanelPeers::ModelAction(const std::function<void()>& action) {
  modelWindow_.makeFirstResponder(nullptr);
  action();
  Refresh();
  if (platform::View* focus = modelWindow_.firstResponder())
    if (Gtk::Widget* peer = PeerOf(focus)) peer->grab_focus();
  if (onAction_) onAction_();
}

// Lays the children out in a two-column grid. For example, children [label, field, button A,
// button B, check box] give row 0 with the label and the field, row 1 with a box holding A and B
// across both columns, and row 2 with the check box across both columns.
Gtk::Widget* PanelPeers::BuildContainer(platform::View* view) {
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(8);
  grid->set_column_spacing(12);
  grid->set_margin(12);
  const std::vector<platform::View*> children = view->subviews();
  int row = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    platform::View* child = children[i];
    // A label is paired with the next child only when that child is neither another label nor a
    // Box. Otherwise the label takes a row of its own.
    if (IsLabel(child) && i + 1 < children.size() && !IsLabel(children[i + 1]) &&
        !dynamic_cast<platform::Box*>(children[i + 1])) {
      Gtk::Widget* label = Build(child);
      Gtk::Widget* control = Build(children[i + 1]);
      if (label) grid->attach(*label, 0, row);
      if (control) grid->attach(*control, 1, row);
      // Skips the control already placed beside the label.
      ++i;
    } else if (IsPushButton(child)) {
      auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
      // The loop stops one past the last push button of the run. The --i below cancels the outer
      // loop's ++i, so the next child is not skipped.
      for (; i < children.size() && IsPushButton(children[i]); ++i)
        if (Gtk::Widget* button = Build(children[i])) buttons->append(*button);
      --i;
      grid->attach(*buttons, 0, row, 2, 1);
    } else if (Gtk::Widget* widget = Build(child)) {
      grid->attach(*widget, 0, row, 2, 1);
    }
    ++row;
  }
  return grid;
}

// The view's type is checked in this order, and a view that matches several types takes the first
// branch. Views that match none are built as containers.
Gtk::Widget* PanelPeers::Build(platform::View* view) {
  if (!view) return nullptr;
  Gtk::Widget* widget = nullptr;
  if (auto* box = dynamic_cast<platform::Box*>(view)) {
    auto* frame = Gtk::make_managed<Gtk::Frame>(Text(box->title()));
    frame->set_child(*BuildContainer(view));
    widget = frame;
  } else if (auto* field = dynamic_cast<platform::TextField*>(view)) {
    // The label is created empty; RefreshPeer copies the field's text into it.
    if (!field->isEditable()) {
      auto* label = Gtk::make_managed<Gtk::Label>();
      label->set_xalign(0.0f);
      widget = label;
    } else {
      Gtk::Editable* editable = nullptr;
      if (field->isSecure()) {
        auto* entry = Gtk::make_managed<Gtk::PasswordEntry>();
        entry->set_show_peek_icon(true);
        editable = entry;
        widget = entry;
      } else {
        auto* entry = Gtk::make_managed<Gtk::Entry>();
        entry->set_activates_default(true);
        editable = entry;
        widget = entry;
      }
      widget->set_hexpand(true);
      editable->signal_changed().connect([this, field, editable] {
        if (syncing_) return;
        // Typing is no action of the panel: the text goes to the model without a refresh.
        field->setStringValue(UTF16(editable->get_text()));
      });
    }
  } else if (auto* popUp = dynamic_cast<platform::PopUpButton*>(view)) {
    // The popover starts empty. RebuildPullDown fills it during the first Refresh.
    if (popUp->pullsDown()) {
      auto* button = Gtk::make_managed<Gtk::MenuButton>();
      auto* popover = Gtk::make_managed<Gtk::Popover>();
      button->set_popover(*popover);
      widget = button;
    } else {
      auto* dropDown = Gtk::make_managed<Gtk::DropDown>();
      std::vector<Glib::ustring> titles;
      // Item titles are read only here. RefreshPeer changes only the selection of a drop-down.
      for (int32_t i = 0; i < popUp->numberOfItems(); ++i)
        titles.push_back(Text(popUp->menu()->itemAtIndex(i)->title()));
      dropDown->set_model(Gtk::StringList::create(titles));
      dropDown->property_selected().signal_changed().connect([this, popUp, dropDown] {
        if (syncing_) return;
        // GTK's "no selection" is passed to the model as index -1.
        const guint selected = dropDown->get_selected();
        ModelAction([popUp, selected] {
          popUp->chooseItemAtIndex(selected == GTK_INVALID_LIST_POSITION ? -1 : int32_t(selected));
        });
      });
      widget = dropDown;
    }
  } else if (auto* button = dynamic_cast<platform::Button*>(view)) {
    if (button->kind() == platform::Button::Kind::kCheckBox) {
      auto* check = Gtk::make_managed<Gtk::CheckButton>();
      check->signal_toggled().connect([this, button, check] {
        if (syncing_) return;
        const bool wanted = check->get_active();
        ModelAction([button, wanted] {
          // The click is performed only when the model's state differs from the box's new state. A
          // toggle that already matches the model therefore sends nothing.
          if ((button->state() == platform::Button::kOnState) != wanted) button->performClick();
        });
      });
      widget = check;
    } else {
      // A push button of the panel opens a web page through its action: shown as a link, its click
      // goes to the model (and from there to the plug-in), never straight to GTK's URI launcher.
      auto* link = Gtk::make_managed<Gtk::LinkButton>();
      // Connected before the default handler (false). Returning true stops the link's own URI
      // handling.
      link->signal_activate_link().connect(
          [this, button] {
            ModelAction([button] { button->performClick(); });
            return true;
          },
          false);
      widget = link;
    }
  } else {
    widget = BuildContainer(view);
  }
  const size_t at = peers_.size();
  peers_.push_back({view, widget, ""});
  index_[view] = at;
  // Containers were built before their own entry: their children are refreshed on their own.
  return widget;
}

// syncing_ covers the whole loop because set_text, set_selected and set_active fire the changed,
// selected and toggled handlers. Without it, those handlers would write back to the model or start
// actions.
void PanelPeers::Refresh() {
  syncing_ = true;
  for (Peer& peer : peers_) RefreshPeer(peer);
  syncing_ = false;
}

// The common attributes come first: visibility, the tooltip (only when the model has one, so an
// absent tooltip leaves the earlier text), and sensitivity for controls.
void PanelPeers::RefreshPeer(Peer& peer) {
  platform::View* view = peer.view;
  Gtk::Widget* widget = peer.widget;
  widget->set_visible(!view->isHidden());
  if (view->toolTip()) widget->set_tooltip_text(Text(*view->toolTip()));
  if (auto* control = dynamic_cast<platform::Control*>(view))
    widget->set_sensitive(control->isEnabled());

  if (auto* box = dynamic_cast<platform::Box*>(view)) {
    static_cast<Gtk::Frame*>(widget)->set_label(Text(box->title()));
  } else if (auto* field = dynamic_cast<platform::TextField*>(view)) {
    const Glib::ustring value = Text(field->stringValue());
    const Glib::ustring placeholder =
        field->placeholderString() ? Text(*field->placeholderString()) : "";
    if (auto* label = dynamic_cast<Gtk::Label*>(widget)) {
      // Text is set only when it differs, so an unchanged model triggers no changed signal.
      if (label->get_text() != value) label->set_text(value);
    } else if (auto* entry = dynamic_cast<Gtk::Entry*>(widget)) {
      if (entry->get_text() != value) entry->set_text(value);
      entry->set_placeholder_text(placeholder);
    } else if (auto* password = dynamic_cast<Gtk::PasswordEntry*>(widget)) {
      if (password->get_text() != value) password->set_text(value);
      password->property_placeholder_text() = placeholder;
    }
  } else if (auto* popUp = dynamic_cast<platform::PopUpButton*>(view)) {
    if (popUp->pullsDown()) {
      RebuildPullDown(peer, popUp);
    } else {
      auto* dropDown = static_cast<Gtk::DropDown*>(widget);
      const int32_t selected = popUp->indexOfSelectedItem();
      // A negative model index clears the drop-down's selection.
      dropDown->set_selected(selected < 0 ? GTK_INVALID_LIST_POSITION : guint(selected));
    }
  } else if (auto* button = dynamic_cast<platform::Button*>(view)) {
    if (auto* check = dynamic_cast<Gtk::CheckButton*>(widget)) {
      check->set_label(Text(button->title()));
      check->set_active(button->state() == platform::Button::kOnState);
    } else if (auto* link = dynamic_cast<Gtk::Button*>(widget)) {
      link->set_label(Text(button->title()));
    }
  }
}

// The title is updated on every refresh. The item list is rebuilt only when the signature differs
// from the one stored in the peer, so an unchanged menu keeps its popover contents.
void PanelPeers::RebuildPullDown(Peer& peer, platform::PopUpButton* popUp) {
  auto* button = static_cast<Gtk::MenuButton*>(peer.widget);
  const std::string signature = MenuSignature(popUp);
  button->set_label(Text(popUp->title()));
  if (signature == peer.menuSignature) return;
  peer.menuSignature = signature;
  Gtk::Popover* popover = button->get_popover();
  // Each rebuild replaces the popover's child with a new box.
  auto* items = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  platform::Menu* menu = popUp->menu();
  // A pull-down menu shows item 0 as the button's title, the rest in its list.
  for (int32_t i = 1; menu && i < menu->numberOfItems(); ++i) {
    platform::MenuItem* item = menu->itemAtIndex(i);
    // Separators become separator lines, disabled items become dimmed header labels, and enabled
    // items become flat buttons.
    if (item->isSeparatorItem()) {
      items->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    } else if (!item->isEnabled()) {
      auto* header = Gtk::make_managed<Gtk::Label>(Text(item->title()));
      header->set_xalign(0.0f);
      header->set_margin_start(8);
      header->add_css_class("dim-label");
      header->set_sensitive(false);
      items->append(*header);
    } else {
      auto* entry = Gtk::make_managed<Gtk::Button>(Text(item->title()));
      entry->add_css_class("flat");
      // A button constructed with a label has a Gtk::Label as its child, so the cast can
      // left-align the text.
      static_cast<Gtk::Label*>(entry->get_child())->set_xalign(0.0f);
      entry->signal_clicked().connect([this, popUp, popover, i] {
        popover->popdown();
        // The item's action may rebuild this very menu (the album list) and may block while the
        // service answers: it runs after this handler, with the busy cursor already shown.
        Gtk::Widget* top = dynamic_cast<Gtk::Widget*>(root_->get_root());
        if (top) top->set_cursor("wait");
        if (auto display = Gdk::Display::get_default()) display->flush();
        // alive_ is destroyed with the peers, so a timeout that fires after that finds the weak
        // pointer expired and skips the action.
        std::weak_ptr<bool> alive = alive_;
        Glib::signal_timeout().connect_once(
            [this, alive, popUp, i, top] {
              if (alive.expired()) return;
              ModelAction([popUp, i] { popUp->chooseItemAtIndex(i); });
              if (top) top->set_cursor();
            },
            kBusyCursorDelayMillis);
      });
      items->append(*entry);
    }
  }
  popover->set_child(*items);
}

}  // namespace desktop
