// GTK peers of a panel of platform/ui widgets: one GTK widget per model view (Gtk::Label for a
// label, Gtk::Entry or Gtk::PasswordEntry for a text field, Gtk::CheckButton, a link-styled
// Gtk::Button, Gtk::DropDown for a pop-up menu, Gtk::MenuButton with a popover for a pull-down
// menu, Gtk::Frame for a box), each bound both ways to its model widget:
// - what the user does in GTK goes to the model as the model's own user actions do (setStringValue,
//   performClick, chooseItemAtIndex), so the controller sees exactly what the headless host gives
//   it;
// - after every such action the peers are refreshed from the model (texts, states, selections,
//   menus, enabled and hidden states), and when the action moved the model window's keyboard focus
//   the GTK focus follows.
// Layout: a label followed by a control shares a grid row with it; consecutive push buttons share a
// row; everything else takes a row of its own.
// Ownership: the model window and its views must outlive the peers; the GTK widgets are owned by
// the peers' root widget (managed), which the caller puts into its window.
// Threads: interface thread only.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/widgets.h"

namespace desktop {

class PanelPeers {
 public:
  // Builds the peers of the content view of `modelWindow`.
  explicit PanelPeers(platform::Window& modelWindow);
  PanelPeers(const PanelPeers&) = delete;
  PanelPeers& operator=(const PanelPeers&) = delete;

  // The root GTK widget (not yet placed in a window).
  Gtk::Widget& root() { return *root_; }
  // Brings every peer up to date with its model widget.
  void Refresh();
  // The GTK peer of a model view, or null.
  Gtk::Widget* PeerOf(const platform::View* view) const;
  // The GTK peer of the model view with that identifier, or null.
  Gtk::Widget* PeerWithIdentifier(const std::string& id) const;
  // Called after every action forwarded to the model (after the refresh).
  void setActionHandler(std::function<void()> handler) { onAction_ = std::move(handler); }

  // Runs `action` on the model as a user action: the model window's focus is cleared first, the
  // peers are refreshed after, and the GTK focus follows a focus the action gave.
  void ModelAction(const std::function<void()>& action);

 private:
  struct Peer {
    platform::View* view = nullptr;
    Gtk::Widget* widget = nullptr;
    std::string menuSignature;  // pull-down menus: the items last shown
  };
  Gtk::Widget* Build(platform::View* view);
  Gtk::Widget* BuildContainer(platform::View* view);
  void RefreshPeer(Peer& peer);
  void RebuildPullDown(Peer& peer, platform::PopUpButton* button);

  // Pull-down items run their action this long after the click, so that the busy cursor shows
  // first.
  static constexpr int kBusyCursorDelayMillis = 30;

  platform::Window& modelWindow_;
  std::shared_ptr<bool> alive_ =
      std::make_shared<bool>(true);  // actions deferred past the peers' life check it
  Gtk::Widget* root_ = nullptr;
  std::vector<Peer> peers_;
  std::map<const platform::View*, size_t> index_;
  bool syncing_ = false;  // set while the model is copied into GTK, so GTK's signals don't echo
  std::function<void()> onAction_;
};

// UTF-8 of a UTF-16 text, and back.
std::string UTF8(const std::u16string& text);
std::u16string UTF16(const std::string& text);

}  // namespace desktop
