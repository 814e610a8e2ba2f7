/*
 * Shows a tray indicator through a library opened at run time. Its four entry points are resolved
 * by name. The application icon is written as a PNG into the user's cache folder for the indicator
 * to read. The indicator gets a two-item menu and is tied to the GtkApplication's lifetime. A
 * failure after the icon has loaded is logged and start-up goes on.
 */
#include "tray.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "main_window.h"
#include "shell.h"

namespace zelk {

namespace {

constexpr const char* kIndicatorLibrary = "libayatana-appindicator3.so.1";
constexpr const char* kTooltip = "Zelk";
constexpr const char* kShowLabel = "Zelk";
constexpr const char* kQuitLabel = "Çıkış";

// The indicator library's entry points the tray needs (its C interface, resolved by name).
struct IndicatorApi {
    using New = GObject* (*)(const char* id, const char* icon_name, int category);
    using SetStatus = void (*)(GObject* indicator, int status);
    using SetMenu = void (*)(GObject* indicator, GtkMenu* menu);
    using SetTitle = void (*)(GObject* indicator, const char* title);
    New create = nullptr;
    SetStatus set_status = nullptr;
    SetMenu set_menu = nullptr;
    SetTitle set_title = nullptr;
};
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// An unset or empty variable falls back to the default name, and outside test builds the default
// is the only choice.
const char* indicator_library() {
#ifdef ZELK_AUTOMATION
    // Test builds only: lets a test start the program as if the library were not installed.
    if (const char* name = std::getenv("ZELK_INDICATOR_LIBRARY"); name != nullptr && *name != '\0')
        return name;
#endif
    return kIndicatorLibrary;
}

Result<IndicatorApi> load_indicator_api() {
    // RTLD_NOW resolves symbols at load time, so a broken library fails here rather than at its
    // first call.
    void* library = ::dlopen(indicator_library(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        // dlerror's text is preferred because it names the cause.
        return Error{reason != nullptr ? reason : kIndicatorLibrary};
    }
    // The library stays loaded for the life of the program: the indicator lives as long.
    IndicatorApi api;
    api.create = reinterpret_cast<IndicatorApi::New>(::dlsym(library, "app_indicator_new"));
    api.set_status = reinterpret_cast<IndicatorApi::SetStatus>(::dlsym(library, "app_indicator_set_status"));
    api.set_menu = reinterpret_cast<IndicatorApi::SetMenu>(::dlsym(library, "app_indicator_set_menu"));
    api.set_title = reinterpret_cast<IndicatorApi::SetTitle>(::dlsym(library, "app_indicator_set_title"));
    // One missing entry point makes the whole tray unavailable.
    if (api.create == nullptr || api.set_status == nullptr || api.set_menu == nullptr ||
        api.set_title == nullptr) {
        return Error{std::string("eksik işlevler: ") + kIndicatorLibrary};
    }
    return api;
}

// The indicator takes its image from a file: the application icon, written where the desktop can read it.
Result<std::string> write_icon_file(GdkPixbuf* icon, const std::string& identifier) {
    // The file goes to "<user cache dir>/<identifier>/tray-icon.png"; the folder is private to the
    // user (0700), and the file is written again on every start.
    g_autofree char* folder = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
    if (g_mkdir_with_parents(folder, 0700) != 0)
        return Error{std::string("klasör oluşturulamadı: ") + folder};
    g_autofree char* path = g_build_filename(folder, "tray-icon.png", nullptr);
    g_autoptr(GError) error = nullptr;
    if (!gdk_pixbuf_save(icon, path, "png", &error, nullptr)) {
        return Error{error != nullptr ? error->message : "simge yazılamadı"};
    }
    return std::string(path);
}

void show_activated_cb(GtkMenuItem* /*item*/, Application* app) {
    // Does nothing once the main window is gone; showing before presenting brings back a hidden
    // window as well as raising a visible one.
    GtkWindow* window = app->window("main");
    if (window == nullptr) return;
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_present_with_time(window, GDK_CURRENT_TIME);
}

void quit_activated_cb(GtkMenuItem* /*item*/, Application* app) {
    app->quit(0);
    if (GtkWindow* window = app->window("main")) gtk_widget_destroy(GTK_WIDGET(window));
}

GtkMenu* build_menu(Application& app) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* show = gtk_menu_item_new_with_label(kShowLabel);
    GtkWidget* quit = gtk_menu_item_new_with_label(kQuitLabel);
    // Both handlers keep a pointer to the Application, so it must outlive the menu.
    g_signal_connect(show, "activate", G_CALLBACK(show_activated_cb), &app);
    g_signal_connect(quit, "activate", G_CALLBACK(quit_activated_cb), &app);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    // The items are shown before the menu is handed over, so they appear when the indicator opens
    // it.
    gtk_widget_show_all(menu);
    return GTK_MENU(menu);
}

Result<void> build_indicator(Application& app, GdkPixbuf* icon) {
    auto api = load_indicator_api();
    if (!api) return Error{api.error()};
    auto icon_file = write_icon_file(icon, app.config().identifier);
    if (!icon_file) return Error{icon_file.error()};
    // The written file's full path goes where the library takes an icon name.
    GObject* indicator = api.value().create(app.config().identifier.c_str(), icon_file.value().c_str(),
                                            kCategoryApplicationStatus);
    if (indicator == nullptr) return Error{"tepsi simgesi oluşturulamadı"};
    api.value().set_title(indicator, kTooltip);
    api.value().set_menu(indicator, build_menu(app));
    api.value().set_status(indicator, kStatusActive);
    // Lives as long as the application.
    g_object_set_data_full(G_OBJECT(app.gtk_application()), "zelk-tray", indicator, g_object_unref);
    return {};
}

}  // namespace

Result<void> build_tray(Application& app) {
    auto icon = load_app_icon(app.stored_files());
    if (!icon) return Error{icon.error()};
    // Releases the pixbuf on return; the indicator only needs the file written from it.
    g_autoptr(GdkPixbuf) loaded = icon.value();
    // A tray failure is printed and swallowed, so only a failure to load the icon reaches the
    // caller.
    if (auto built = build_indicator(app, loaded); !built) {
        std::fprintf(stderr, "Zelk: sistem tepsisi kullanılamıyor, tepsi simgesi olmadan çalışılıyor: %s\n",
                     built.error().c_str());
    }
    return {};
}

}  // namespace zelk
