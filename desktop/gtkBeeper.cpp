/*
 * Counts each beep and sounds the display beep on the thread that owns the default main context.
 * It sounds at once on that thread, and otherwise through a one-shot idle callback.
 */
#include "desktop/gtkBeeper.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace desktop {
namespace {

gboolean BeepNow(gpointer) {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkBeeper::beep() {
  count_.fetch_add(1, std::memory_order_relaxed);
  if (g_main_context_is_owner(g_main_context_default())) {
    BeepNow(nullptr);
  } else {
    g_idle_add(BeepNow, nullptr);
  }
}

}  // namespace desktop
