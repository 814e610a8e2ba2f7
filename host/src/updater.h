#pragma once

#include "app_config.h"
#include "shell.h"
#include "update_service.h"

namespace zelk {

// The updater plugin: checks, downloads and installs signed releases on the client's request.
Plugin updater_plugin(const UpdaterSettings& settings);

// The program's one updater, over HTTPS (never through the web view's proxy) and the system's
// package tool.
Updater& host_updater();

}  // namespace zelk
