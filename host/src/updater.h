#pragma once

#include "app_config.h"
#include "shell.h"

namespace zelk {

// The updater plugin: checks, downloads and installs signed releases on the client's request.
Plugin updater_plugin(const UpdaterSettings& settings);

}  // namespace zelk
