#pragma once

#include "proxy_store.h"
#include "shell.h"

namespace zelk {

// The user's proxy settings: "proxy.json" under the configuration base, its password in the
// desktop's secret store.
ProxyStore& user_proxy_store();

// Installs the command bridge with the program's commands on every new web view.
CommandHandler host_command_handler();

}  // namespace zelk
