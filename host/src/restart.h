#pragma once

#include "shell.h"

namespace zelk {

// Ends the program in order and starts the same executable again with the same arguments.
void restart_for_proxy(Application& app);

}  // namespace zelk
