#include "tray.h"

#include "main_window.h"
#include "shell.h"

namespace zelk {

Result<void> build_tray(Application& app) {
    auto icon = load_app_icon(app.stored_files());
    if (!icon) return Error{icon.error()};
    g_autoptr(GdkPixbuf) loaded = icon.value();
    // The indicator itself comes with the tray module; until then the window is the only surface.
    return {};
}

}  // namespace zelk
