/*
 * Builds the export window in three steps. The constructor filters the selection and lays out the
 * widgets, Open creates the export session and the panel's GTK peers, and the panel's action
 * handler switches to a progress page by creating an ExportRun. Keys and the Export button reach
 * the plug-in only through peers_->ModelAction, and only before a run exists. Run callbacks fill
 * the progress label and, at the end, the outcome list; closing during a run turns into a cancel
 * request.
 */
#include "desktop/exportDialog.h"

#include "desktop/desktopTexts.h"
#include "host/selectionCheck.h"
#include "plugin/ExportPluginProtocol.h"

namespace desktop {
namespace {

// The characters a key types as the panel's key equivalents see them: the keypad's Enter is
// character 3, Return 13, as on the Mac; other keys their Unicode character; "" for none.
std::u16string KeyCharacters(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Return:
      return u"\r";
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return u"\x03";
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return u"\t";
    case GDK_KEY_Escape:
      return u"\x1b";
    default:
      break;
  }
  const gunichar c = gdk_keyval_to_unicode(keyval);
  // Keysyms without a character, or beyond what one char16_t holds, give "", which KeyPressed
  // passes on to GTK.
  if (c == 0 || c > 0xFFFF) return u"";
  return std::u16string(1, char16_t(c));
}

uint32_t KeyModifiers(guint keyval, Gdk::ModifierType state) {
  uint32_t flags = 0;
  if ((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK)
    flags |= platform::kShiftKeyMask;
  if ((state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK)
    flags |= platform::kControlKeyMask;
  if ((state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK)
    flags |= platform::kAlternateKeyMask;
  if ((state & Gdk::ModifierType::SUPER_MASK) == Gdk::ModifierType::SUPER_MASK)
    flags |= platform::kCommandKeyMask;
  // Keypad keys from KP_Space through KP_9 also carry the numeric pad flag, so the plug-in can
  // tell them apart from the main keys.
  if (keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9) flags |= platform::kNumericPadKeyMask;
  return flags;
}

std::string Title(const std::string& title) {
  return title.empty() ? Text("outcome.untitled") : title;
}

}  // namespace

ExportDialog::ExportDialog(host::PhotoLibrary& library, std::vector<int64_t> selection)
    : library_(library) {
  set_title(Text("export.title"));
  set_titlebar(header_);
  set_modal(true);
  set_default_size(560, -1);

  // Photos that would end the run at their render are left out, as tavlo-export does.
  for (int64_t key : selection) {
    auto photo = library_.Photo(key);
    // A key the library does not know gets a fixed reason. An empty problem keeps the key, so
    // selection_ holds the usable photos in their original order.
    const std::string problem =
        photo ? host::ImageFileProblem(photo->imagePath) : "it is not in the library";
    if (problem.empty()) {
      selection_.push_back(key);
    } else {
      leftOut_.push_back(Title(photo ? photo->title : "") + ": " +
                         Text("export.leftOut", {problem}));
    }
  }

  progressLabel_.set_xalign(0.0f);
  progressLabel_.set_wrap(true);
  outcomeList_.set_selection_mode(Gtk::SelectionMode::NONE);
  outcomeScroll_.set_child(outcomeList_);
  outcomeScroll_.set_min_content_height(160);
  outcomeScroll_.set_vexpand(true);
  progressPage_.set_margin(12);
  progressPage_.append(progressLabel_);
  progressPage_.append(progressBar_);
  progressPage_.append(outcomeScroll_);

  cancelButton_.set_label(Text("export.cancel"));
  exportButton_.set_label(Text("export.button"));
  exportButton_.add_css_class("suggested-action");
  buttons_.set_halign(Gtk::Align::END);
  buttons_.set_margin(12);
  buttons_.set_margin_top(0);
  buttons_.append(cancelButton_);
  buttons_.append(exportButton_);
  cancelButton_.signal_clicked().connect(sigc::mem_fun(*this, &ExportDialog::OnCancel));
  exportButton_.signal_clicked().connect(sigc::mem_fun(*this, &ExportDialog::PressExport));

  layout_.append(stack_);
  layout_.append(buttons_);
  set_child(layout_);
  set_default_widget(exportButton_);

  // Return and Enter reach the panel's box before any field (capture phase), as key equivalents do.
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  // Connected before the default handler. Returning true stops the key, so a handled Return never
  // reaches the focused field.
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return KeyPressed(keyval, state); },
      false);
  add_controller(keys);

  // Returning true keeps the window open: during a run, closing only asks the run to stop.
  signal_close_request().connect(
      [this] {
        if (run_ && run_->running()) {
          OnCancel();
          return true;  // the dialog stays until the run has ended
        }
        return false;
      },
      false);
}

ExportDialog::~ExportDialog() {
  run_.reset();  // waits for a run still going, before the session it uses
  // The panel's GTK widgets go first: their handlers name the peers and the model widgets.
  if (peers_) stack_.remove(peers_->root());
  // The peers go before the session, whose panel window they were built on.
  peers_.reset();
  session_.reset();
}

bool ExportDialog::Open(std::string* error) {
  // Every photo was left out, so no session is created.
  if (selection_.empty()) {
    *error = Text("export.noPhotos");
    return false;
  }
  session_ = std::make_unique<host::ExportSession>(library_, selection_);
  if (!session_->OpenPanel(error)) {
    *error = Text("export.panelFailed", {*error});
    return false;
  }
  peers_ = std::make_unique<PanelPeers>(*session_->panelWindow());
  // The panel's own actions (the album list, its menus) may let the host start too: its box turns
  // Return and Enter into clickExport.
  peers_->setActionHandler([this] {
    // Any panel action reaches this handler. The run starts only once the session reports that the
    // export started, and only the first time, since run_ is then set.
    if (session_->exportStarted() && !run_) StartRun();
  });
  peers_->root().set_margin(12);
  peers_->root().set_margin_bottom(0);
  stack_.add(peers_->root(), "settings");
  stack_.add(progressPage_, "progress");
  stack_.set_visible_child("settings");
  if (platform::View* first = session_->plugin().firstView())
    if (Gtk::Widget* peer = peers_->PeerOf(first)) set_focus(*peer);
  return true;
}

bool ExportDialog::KeyPressed(guint keyval, Gdk::ModifierType state) {
  // Before Open, or once a run exists, keys go on to GTK unchanged.
  if (!session_ || run_) return false;
  const std::u16string characters = KeyCharacters(keyval);
  if (characters.empty()) return false;
  auto* box = dynamic_cast<ExportPluginBoxProtocol*>(session_->plugin().settingsView());
  if (!box) return false;
  const platform::KeyEvent event(characters, characters, KeyModifiers(keyval, state));
  bool handled = false;
  peers_->ModelAction([&] { handled = box->performKeyEquivalent(event); });
  return handled;
}

void ExportDialog::PressExport() {
  if (!session_ || run_) return;
  // The session is only told of the press; the run is started by the action handler set in Open.
  peers_->ModelAction([this] { session_->PressExport(); });
}

void ExportDialog::StartRun() {
  set_title(Text("progress.title"));
  stack_.set_visible_child("progress");
  exportButton_.set_visible(false);
  progressLabel_.set_text(Text("progress.starting"));
  progressBar_.set_fraction(0.0);
  // The run gets the filtered selection, so its per-photo outcomes line up with selection_.
  run_ = std::make_unique<ExportRun>(*session_, library_, selection_);
  run_->Start([this](const host::RunProgress& progress) { ShowProgress(progress); },
              [this] {
                ShowOutcomes();
                if (onFinished_) onFinished_();
              });
}

void ExportDialog::ShowProgress(const host::RunProgress& progress) {
  // After Cancel, later progress no longer overwrites the cancelling text.
  if (run_->cancelled()) return;
  progressLabel_.set_text(UTF8(progress.message));
  // The fraction is the current item over the photos kept: item 3 of 4 gives 0.75. The check
  // avoids dividing by zero.
  if (!selection_.empty())
    progressBar_.set_fraction(double(progress.currentItem) / double(selection_.size()));
}

void ExportDialog::ShowOutcomes() {
  const int uploaded = run_->uploadedCount();
  // The total includes left-out photos: 3 uploaded of 4 kept, with 1 left out, gives %1 = 3 and %2
  // = 5.
  const std::vector<std::string> counts = {std::to_string(uploaded),
                                           std::to_string(selection_.size() + leftOut_.size())};
  progressLabel_.set_text(run_->cancelled() ? Text("progress.cancelled", counts)
                                            : Text("progress.done", counts));
  progressBar_.set_fraction(1.0);
  // Left-out lines come first, then one per run outcome in selection order, then the album failure
  // if there is one.
  outcomeLines_ = leftOut_;
  for (const PhotoOutcome& outcome : run_->outcomes()) {
    std::string line = Title(outcome.title) + ": ";
    line += outcome.uploaded ? Text("outcome.uploaded", {outcome.address})
                             : Text("outcome.notUploaded", {outcome.reason});
    outcomeLines_.push_back(line);
  }
  if (!run_->albumFailure().empty())
    outcomeLines_.push_back(Text("outcome.withoutAlbum", {run_->albumFailure()}));
  for (const std::string& line : outcomeLines_) {
    auto* label = Gtk::make_managed<Gtk::Label>(line);
    label->set_xalign(0.0f);
    label->set_wrap(true);
    label->set_selectable(true);
    outcomeList_.append(*label);
  }
  // With the run over, OnCancel closes the window, so the button is relabelled.
  cancelButton_.set_label(Text("export.close"));
}

void ExportDialog::OnCancel() {
  // running() stays true until the run's Finish joins its thread. A press during the run therefore
  // only asks it to stop, and a later press closes the window.
  if (run_ && run_->running()) {
    run_->Cancel();
    progressLabel_.set_text(Text("progress.cancelling"));
    return;
  }
  close();
}

}  // namespace desktop
