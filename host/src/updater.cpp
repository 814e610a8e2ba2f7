#include "updater.h"

namespace zelk {

Plugin updater_plugin(const UpdaterSettings& /*settings*/) {
    // Its bridge operations arrive with the updater module; registering it keeps the start-up order fixed.
    return Plugin{.name = "updater", .setup_context = {}, .setup_web_view = {}, .allow_navigation = {}};
}

}  // namespace zelk
