/*
 * Starts the photos application. It parses the command line and chooses the library folder: the
 * --library argument, else the recorded current library, else "Tavlo Library" in the pictures
 * folder. It opens and records that library, installs a GTK beeper for the run, and starts a GTK
 * application. On activation, the application shows a LibraryWindow, or an error dialog when the
 * library failed to open.
 */
#include "desktop/photosApplication.h"

#include <gtkmm.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "desktop/desktopTexts.h"
#include "desktop/gtkBeeper.h"
#include "desktop/libraryWindow.h"
#include "host/libraryLocation.h"
#include "host/photoLibrary.h"
#include "host/processMemory.h"
#include "host/picturesFolder.h"

namespace desktop {

int RunTavloPhotos(int argc, char** argv) {
  host::ConfigureHostMemory();  // before any thread starts
  std::string folder;
  // Accepts "--library DIR" and "--library=DIR", and the last one given wins. A trailing
  // "--library" with no value matches neither form and ends as an unknown argument with status 2.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      folder = argv[++i];
    } else if (strncmp(argv[i], "--library=", 10) == 0) {
      folder = argv[i] + 10;
    } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      std::cout
          << "usage: tavlo-photos [--library DIR]\n"
             "Shows the photo library in a window; exports through the Tavlo Uploader plug-in.\n";
      return 0;
    } else {
      std::cerr << "tavlo-photos: unknown argument " << argv[i]
                << " (usage: tavlo-photos [--library DIR])\n";
      return 2;
    }
  }
  if (folder.empty()) folder = host::CurrentLibraryFolder();
  if (folder.empty()) folder = host::PicturesFolder() + "/Tavlo Library";

  std::string error;
  std::unique_ptr<host::PhotoLibrary> library = host::PhotoLibrary::Open(folder, true, &error);
  // A failed open does not exit here: activation shows the error in a dialog, and the function
  // returns 1.
  if (!library) std::cerr << "tavlo-photos: " << error << "\n";
  // Failing to record the library as current is only a warning.
  if (library && !host::RecordCurrentLibrary(library->folder(), &error))
    std::cerr << "tavlo-photos: warning: " << error << "\n";

  GtkBeeper beeper;
  // The override lasts until this function returns, which covers the whole application run.
  platform::ScopedOverride<platform::Beeper> useBeeper(&beeper);
  // NON_UNIQUE makes each launch run its own instance instead of handing over to a running one.
  auto app = Gtk::Application::create("com.tavlo.Photos", Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<LibraryWindow> window;
  std::unique_ptr<Gtk::MessageDialog> failure;
  app->signal_activate().connect([&] {
    if (!library) {
      // Started from a desktop menu there is no terminal to read: say it in a window as well.
      failure = std::make_unique<Gtk::MessageDialog>(Text("library.openFailed", {folder}), false,
                                                     Gtk::MessageType::ERROR, Gtk::ButtonsType::CLOSE,
                                                     true);
      failure->set_secondary_text(error);
      failure->signal_response().connect([&](int) { failure->hide(); });
      app->add_window(*failure);
      failure->present();
      return;
    }
    window = std::make_unique<LibraryWindow>(*library);
    app->add_window(*window);
    window->present();
  });
  // GTK receives only the program name, so it never parses options such as --library.
  char* appArgv[] = {argv[0], nullptr};
  const int status = app->run(1, appArgv);
  // The window is destroyed here, while the library and the application still exist.
  window.reset();
  failure.reset();
  return library ? status : 1;
}

}  // namespace desktop
