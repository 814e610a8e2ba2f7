/*
 * Builds the top-level GTK window from its WindowEntry. The application icon is decoded first, and
 * a failure there returns an error before any window exists. The icon is found in the stored file
 * table, decompressed and fed through a pixbuf loader as image bytes.
 */
#include "main_window.h"

namespace zelk {

Result<GdkPixbuf*> load_app_icon(StoredFileTable files) {
    // Looked up by `kAppIconPath` without its first character.
    const StoredFile* file = find_exact(files, kAppIconPath.substr(1));
    if (file == nullptr) return Error{"uygulama simgesi bulunamadı"};
    auto png = decompress(*file);
    if (!png) return Error{png.error()};
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
    const auto& bytes = png.value();
    // Both the write and the close must succeed; close is where the loader reports incomplete
    // data.
    if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                 nullptr) ||
        !gdk_pixbuf_loader_close(loader, nullptr)) {
        return Error{"uygulama simgesi okunamadı"};
    }
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon == nullptr) return Error{"uygulama simgesi okunamadı"};
    // The loader owns its pixbuf and is freed on return, so an extra reference is taken, which the
    // caller then owns.
    return GDK_PIXBUF(g_object_ref(icon));
}

Result<GtkWindow*> build_window(GtkApplication* app, const WindowEntry& entry, StoredFileTable files) {
    auto icon = load_app_icon(files);
    if (!icon) return Error{icon.error()};
    // Drops the reference from `load_app_icon` at scope end; the window keeps its own after
    // `gtk_window_set_icon`.
    g_autoptr(GdkPixbuf) icon_pixbuf = icon.value();

    auto* window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(window, entry.title.c_str());
    gtk_window_set_icon(window, icon_pixbuf);
    gtk_window_set_default_size(window, entry.width, entry.height);
    gtk_window_set_decorated(window, entry.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window, entry.resizable ? TRUE : FALSE);
    // Only the minimum size is hinted; the other geometry fields stay zero and are ignored under
    // GDK_HINT_MIN_SIZE.
    GdkGeometry limits{};
    limits.min_width = entry.min_width;
    limits.min_height = entry.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    if (entry.fullscreen) gtk_window_fullscreen(window);
    return window;
}

}  // namespace zelk
