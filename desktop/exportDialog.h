// The export dialog of the window host: the plug-in's settings panel, loaded through an export
// session and shown as real GTK widgets bound to the panel's model (PanelPeers), with Cancel and
// Export buttons; Return and Enter go to the plug-in's settings box as key equivalents (which press
// Export). Once the plug-in lets the host start, the dialog turns into the run's progress page: the
// plug-in's message and a progress bar, polled from the run, a Cancel button wired to cancelExport,
// and at the end each photo's outcome with its address or the reason it was not uploaded.
// Photos whose files are missing, empty or not images are left out before the run (they would end
// the plug-in's run at their render) and listed as left out.
// Ownership: the library must outlive the dialog. Threads: interface thread.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/exportRun.h"
#include "desktop/panelPeers.h"
#include "host/exportSession.h"
#include "host/photoLibrary.h"

namespace desktop {

class ExportDialog : public Gtk::Window {
 public:
  ExportDialog(host::PhotoLibrary& library, std::vector<int64_t> selection);
  ~ExportDialog() override;

  // Loads the plug-in's panel; false with *error when it cannot be loaded or nothing can be
  // exported.
  bool Open(std::string* error);

  // Called once a run has ended (the library's comments have changed).
  void setFinishedHandler(std::function<void()> handler) { onFinished_ = std::move(handler); }

  // What the dialog's key controller does with a key press: offers it to the plug-in's settings box
  // as a key equivalent; true when the box handled it (Return and Enter press Export).
  bool KeyPressed(guint keyval, Gdk::ModifierType state);
  // What the Export button does.
  void PressExport();

  PanelPeers* panel() { return peers_.get(); }
  host::ExportSession* session() { return session_.get(); }
  ExportRun* run() { return run_.get(); }
  Gtk::Button& exportButton() { return exportButton_; }
  Gtk::Button& cancelButton() { return cancelButton_; }
  Gtk::Label& progressLabel() { return progressLabel_; }
  // The outcome lines shown at the end, one per photo (left-out ones first).
  std::vector<std::string> OutcomeLines() const { return outcomeLines_; }

 private:
  void StartRun();
  void ShowProgress(const host::RunProgress& progress);
  void ShowOutcomes();
  void OnCancel();

  host::PhotoLibrary& library_;
  std::vector<int64_t> selection_;
  std::vector<std::string> leftOut_;  // "title: reason" of the photos left out
  std::unique_ptr<host::ExportSession> session_;
  std::unique_ptr<PanelPeers> peers_;
  std::unique_ptr<ExportRun> run_;
  std::function<void()> onFinished_;
  std::vector<std::string> outcomeLines_;

  Gtk::HeaderBar header_;
  Gtk::Box layout_{Gtk::Orientation::VERTICAL, 12};
  Gtk::Stack stack_;
  Gtk::Box progressPage_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label progressLabel_;
  Gtk::ProgressBar progressBar_;
  Gtk::ScrolledWindow outcomeScroll_;
  Gtk::ListBox outcomeList_;
  Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
  Gtk::Button cancelButton_;
  Gtk::Button exportButton_;
};

}  // namespace desktop
