// tavlo-photos: the window host as an application. Opens the photo library (`--library DIR`, else
// the library recorded as current, else "Tavlo Library" in the user's Pictures folder; made when
// missing), records it as the current library (where the plug-in's album chooser finds its albums),
// installs the GTK system beep and shows the library window until it is closed.
#pragma once

namespace desktop {

// Runs the application; the process's exit status.
int RunTavloPhotos(int argc, char** argv);

}  // namespace desktop
