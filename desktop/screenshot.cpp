/*
 * Saves a widget as a PNG file: a WidgetPaintable records the widget's current drawing as a render
 * node, the renderer of the widget's native surface turns that node into a texture, and GDK writes
 * the texture to the file.
 */
#include "desktop/screenshot.h"

#include <gtk/gtk.h>
#include <gtkmm/native.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>

namespace desktop {

bool SaveWidgetPng(Gtk::Widget& widget, const std::string& path) {
  const int width = widget.get_width(), height = widget.get_height();
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  // A widget that has not been laid out, or has no realized native surface, has no size or no
  // renderer, so there is nothing to render.
  if (width <= 0 || height <= 0 || !renderer) return false;
  // The paintable draws the widget as it is now; its render node goes through the window's
  // renderer.
  auto paintable = Gtk::WidgetPaintable::create(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return false;
  graphene_rect_t bounds;
  graphene_rect_init(&bounds, 0, 0, float(width), float(height));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
  gsk_render_node_unref(node);
  if (!texture) return false;
  // The texture is released whether or not saving worked, and the save result is passed back.
  const bool saved = gdk_texture_save_to_png(texture, path.c_str());
  g_object_unref(texture);
  return saved;
}

}  // namespace desktop
