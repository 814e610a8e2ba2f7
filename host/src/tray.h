#pragma once

#include "result.h"

namespace zelk {

class Application;

// The tray icon with its menu, through the indicator library loaded at run time. The tray is a
// convenience: when the library or the desktop's tray cannot be had, the program runs without it and
// says so once in the log. Only a missing application icon is an error (the window needs it as well).
Result<void> build_tray(Application& app);

}  // namespace zelk
