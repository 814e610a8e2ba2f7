#pragma once

// Stand-ins for host concerns whose modules are still being written. Each keeps its place in the start-up
// order and errs on the safe side; `run` swaps it for the real module when that lands.

#include "shell.h"

namespace zelk {

// Allows only the app scheme and about: pages.
Plugin placeholder_navigation_guard();
// Opens nothing.
Plugin placeholder_link_opener();
// Posts nothing.
Plugin placeholder_notifications();
// Installs no bridge.
CommandHandler placeholder_command_handler();

}  // namespace zelk
