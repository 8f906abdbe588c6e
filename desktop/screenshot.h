// Pictures of widgets: renders a realized widget (a window, with its decorations) as GTK draws it
// and saves it as a PNG file. Threads: interface thread.
#pragma once

#include <gtkmm/widget.h>

#include <string>

namespace desktop {

// False when the widget has not been drawn yet (no size or no renderer) or the file can't be
// written.
bool SaveWidgetPng(Gtk::Widget& widget, const std::string& path);

}  // namespace desktop
