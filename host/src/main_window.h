#pragma once

#include <gtk/gtk.h>

#include "app_config.h"
#include "result.h"
#include "stored_files.h"

namespace zelk {

// The application icon, decoded from the stored files; an error when it is missing or unreadable.
Result<GdkPixbuf*> load_app_icon(StoredFileTable files);

// A window from its entry (title, sizes, frame, icon), not yet shown and without content.
Result<GtkWindow*> build_window(GtkApplication* app, const WindowEntry& entry, StoredFileTable files);

}  // namespace zelk
