/*
 * Builds the program's fixed configuration from the origins and updater key chosen at build time.
 * Origins first lose their trailing slashes; they then feed the security policy and the updater
 * endpoint. app_config builds this once from the build-setting macros and always hands out the
 * same object. app_url forms page addresses under the app origin.
 */
#include "app_config.h"

#include "build_settings.h"

namespace zelk {

namespace {

std::string without_trailing_slashes(std::string origin) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

PolicyOrigins trimmed(PolicyOrigins o) {
    // Every origin, including both STUN entries, is trimmed, so paths appended later such as
    // "/releases/…" never produce a double slash.
    for (auto* origin : {&o.service, &o.call_server, &o.google_scripts, &o.google_static, &o.identity_toolkit,
                         &o.font_styles, &o.font_files, &o.stun[0], &o.stun[1]}) {
        *origin = without_trailing_slashes(std::move(*origin));
    }
    return o;
}

}  // namespace

AppConfig make_app_config(const BuildSettings& settings) {
    const PolicyOrigins origins = trimmed(settings.origins);
    AppConfig config;
    config.identifier = kAppIdentifier;
    config.product_name = "Zelk";
    config.version = "1.1.73";
    config.windows.push_back(WindowEntry{
        .label = "main",
        .start_page = "index.html",
        .title = "Zelk",
        .width = 1280,
        .height = 800,
        .min_width = 740,
        .min_height = 600,
    });
    config.security_policy = security_policy_for(origins);
    config.updater = UpdaterSettings{
        .endpoint = origins.service + "/releases/desktop-latest.json",
        .public_key = settings.updater_public_key,
        .current_version = config.version,
    };
    return config;
}

const AppConfig& app_config() {
    // A function-local static: built on the first call, thread-safely under the language rules,
    // then shared by every later caller.
    static const AppConfig config = make_app_config(BuildSettings{
        .origins =
            PolicyOrigins{
                .service = ZELK_SERVICE_ORIGIN,
                .call_server = ZELK_CALL_SERVER_ORIGIN,
                .google_scripts = ZELK_GOOGLE_SCRIPT_ORIGIN,
                .google_static = ZELK_GOOGLE_STATIC_ORIGIN,
                .identity_toolkit = ZELK_IDENTITY_TOOLKIT_ORIGIN,
                .font_styles = ZELK_FONT_STYLE_ORIGIN,
                .font_files = ZELK_FONT_FILE_ORIGIN,
                .stun = {ZELK_STUN_ORIGIN_1, ZELK_STUN_ORIGIN_2},
            },
        .updater_public_key = ZELK_UPDATER_PUBLIC_KEY,
    });
    return config;
}

std::string app_url(std::string_view page) {
    std::string url(kAppOrigin);
    url += "/";
    url += page;
    return url;
}

}  // namespace zelk
