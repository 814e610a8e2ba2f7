#include "setup_step.h"

#include <memory>

namespace zelk {

namespace {

// A proxy with a user name needs its password from the secret store, which may hold an unlock prompt
// open for as long as the user likes: the window is already up meanwhile. A dismissed prompt or a
// failing store leaves the proxy without its password rather than no proxy: the page never goes out
// directly, the proxy refuses it and the client's proxy panel is there to put it right.
void open_network_when_read(Application& app, const ProxyUrlSource& load_proxy_url,
                            const BackgroundRunner& background) {
    if (!load_proxy_url || !background) {
        if (auto opened = app.open_network(std::nullopt); !opened) app.abort_start(Error{opened.error()});
        return;
    }
    auto proxy_url = std::make_shared<std::optional<std::string>>();
    background([load_proxy_url, proxy_url] { *proxy_url = load_proxy_url(); },
               [&app, proxy_url] {
                   if (auto opened = app.open_network(*proxy_url); !opened) {
                       app.abort_start(Error{opened.error()});
                   }
               });
}

}  // namespace

SetupStep make_setup_step(ProxyUrlSource load_proxy_url, BackgroundRunner background,
                          TrayBuilder build_tray) {
    return [load_proxy_url = std::move(load_proxy_url), background = std::move(background),
            build_tray = std::move(build_tray)](Application& app) {
        const auto& windows = app.config().windows;
        if (!windows.empty()) {
            const WindowEntry& entry = windows.front();
            if (auto created = app.create_window(entry, {.start_url = app.start_url(entry)}); !created) {
                return created;
            }
        }
        open_network_when_read(app, load_proxy_url, background);
        if (build_tray) return build_tray(app);
        return Result<void>{};
    };
}

}  // namespace zelk
