#include "setup_step.h"

namespace zelk {

SetupStep make_setup_step(ProxyUrlSource load_proxy_url, TrayBuilder build_tray) {
    return
        [load_proxy_url = std::move(load_proxy_url), build_tray = std::move(build_tray)](Application& app) {
            const auto& windows = app.config().windows;
            if (!windows.empty()) {
                const WindowEntry& entry = windows.front();
                WebViewOptions options{.start_url = app_url(entry.start_page), .proxy_url = std::nullopt};
                if (load_proxy_url) options.proxy_url = load_proxy_url();
                if (auto created = app.create_window(entry, options); !created) return created;
            }
            if (build_tray) return build_tray(app);
            return Result<void>{};
        };
}

}  // namespace zelk
