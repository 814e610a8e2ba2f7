/*
 * Builds the WebKit context and settings used by the host's web views, and can route that context
 * through a proxy. The context keeps persistent storage and cache per application identifier. The
 * settings turn off prefetching, preconnect hints, developer tools and hardware acceleration while
 * allowing camera and microphone. apply_proxy acts on the context's data manager, so it affects
 * every view of that context.
 */
#include "web_context.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zelk {
namespace {

// Hints that would open connections to hosts the page never asked to load.
constexpr std::array<std::string_view, 3> kSpeculativeConnectionFeatures = {
    "LinkPreconnect", "LinkDNSPrefetch", "LinkPreconnectEarlyHints"};

// Features are matched by identifier against the running WebKit's full list, so a listed name this
// WebKit lacks is simply never found.
void disable_speculative_connections(WebKitSettings* settings) {
    g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string_view identifier = webkit_feature_get_identifier(feature);
        if (std::ranges::find(kSpeculativeConnectionFeatures, identifier) !=
            kSpeculativeConnectionFeatures.end()) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
}

}  // namespace

WebKitWebContext* create_web_context(const AppConfig& config) {
    // Under the default XDG locations, an identifier X gives ~/.local/share/X for data and
    // ~/.cache/X for cache.
    g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), config.identifier.c_str(), nullptr);
    g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), nullptr);
    g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    // One page that rarely navigates: no back/forward or large memory caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_spell_checking_enabled(context, FALSE);
    // A scheme registered as secure is treated like https for secure-context checks, so pages
    // served from it may use APIs such as media capture.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          std::string(kAppScheme).c_str());
    return context;
}

WebKitSettings* host_web_settings() {
    // The caller owns the returned reference.
    WebKitSettings* settings =
        webkit_settings_new_with_settings("enable-page-cache", FALSE,                          //
                                          "enable-developer-extras", FALSE,                    //
                                          "javascript-can-open-windows-automatically", FALSE,  //
                                          "enable-media-stream", TRUE,  // camera and microphone for calls
                                          "enable-back-forward-navigation-gestures", FALSE,  //
                                          // A link the guard refuses must not reach its host, even through
                                          // the proxy: no name look-ups or connections made ahead.
                                          "enable-dns-prefetching", FALSE,  //
                                          "hardware-acceleration-policy",
                                          WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,  //
                                          nullptr);
    disable_speculative_connections(settings);
    return settings;
}

Result<void> apply_proxy(WebKitWebContext* context, const std::string& proxy_url) {
    WebKitWebsiteDataManager* data_manager = webkit_web_context_get_website_data_manager(context);
    g_autoptr(WebKitNetworkProxySettings) proxy =
        webkit_network_proxy_settings_new(proxy_url.c_str(), nullptr);
    // On failure, the context's existing proxy setup is left as it was.
    if (proxy == nullptr) return Error{"vekil sunucu ayarı geçersiz"};
    // Custom mode with no ignore-hosts list sends all of the context's traffic through this proxy.
    webkit_website_data_manager_set_network_proxy_settings(data_manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           proxy);
    return {};
}

}  // namespace zelk
