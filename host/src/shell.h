#pragma once

// The small desktop shell the host is built on: plugins registered in order, a command handler, a set-up
// step, and windows with one web view each, all sharing one persistent web context.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_config.h"
#include "result.h"
#include "stored_files.h"

namespace zelk {

class Application;

// A host concern that hooks into the shell. Unset members are skipped.
struct Plugin {
    std::string name;
    // Once, when the web context exists and before any web view.
    std::function<void(Application&, WebKitWebContext*)> setup_context;
    // For every web view, before its first load.
    std::function<void(Application&, WebKitWebView*)> setup_web_view;
    // Asked about every navigation of every web view; false cancels it.
    std::function<bool(const std::string& url)> allow_navigation;
};

// Installs the command bridge on a new web view (before its first load).
using CommandHandler = std::function<void(Application&, WebKitWebView*)>;

// Runs once before the event loop; an error aborts start-up.
using SetupStep = std::function<Result<void>(Application&)>;

struct WebViewOptions {
    std::string start_url;
};

class Application {
  public:
    Application(const AppConfig& config, StoredFileTable files, std::vector<Plugin> plugins,
                CommandHandler command_handler);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const AppConfig& config() const { return config_; }
    StoredFileTable stored_files() const { return files_; }
    WebKitWebContext* web_context() const { return context_; }
    GtkApplication* gtk_application() const { return gtk_app_; }

    // The window built from an entry, found by its label; nullptr when there is none.
    GtkWindow* window(std::string_view label) const;
    WebKitWebView* web_view(std::string_view label) const;

    // Builds a window and its web view together and shows them. The start page loads once the network
    // is open (`open_network`).
    Result<void> create_window(const WindowEntry& entry, const WebViewOptions& options);

    // Routes the web context through the proxy, if any, then loads the pages that wait for it. Until
    // then no page loads, so no request can leave before the user's proxy is in place.
    Result<void> open_network(const std::optional<std::string>& proxy_url);

    // Loads a page into a window's web view now, or once the network is open.
    void load_page(std::string_view label, std::string url);

    // Ends start-up with an error after the set-up step has returned: `run` returns that error.
    void abort_start(Error error);

    // A web view with every plugin, the command handler and the host's settings applied.
    WebKitWebView* new_web_view(bool controlled_by_automation);

    // Puts a new web view into a window in place of its current one (automation sessions).
    void replace_web_view(std::string_view label, WebKitWebView* view);

    void quit(int exit_code);

    // The start page's address for a window: its own page, or the one an opened app link asked for.
    std::string start_url(const WindowEntry& entry) const;

    // Runs the event loop with the set-up step; returns the exit code or the start-up error. When the
    // program already runs for this user, hands the app links over to it (or raises its window) and
    // returns 0 without a window of its own.
    Result<int> run(const SetupStep& setup, const std::vector<std::string>& app_links);

  private:
    static void activate_cb(GtkApplication* app, Application* self);
    static void open_cb(GtkApplication* app, GFile** files, gint count, const gchar* hint, Application* self);
    void raise_main_window();
    static void window_destroyed_cb(GtkWidget* window, Application* self);
    static gboolean decide_policy_cb(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, Application* self);
    static void close_cb(WebKitWebView* view, Application* self);

    const AppConfig& config_;
    StoredFileTable files_;
    std::vector<Plugin> plugins_;
    CommandHandler command_handler_;
    const SetupStep* setup_ = nullptr;
    std::optional<Error> setup_error_;
    int exit_code_ = 0;
    GtkApplication* gtk_app_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, GtkWindow*, std::less<>> windows_;
    bool network_open_ = false;
    std::map<std::string, std::string, std::less<>> waiting_pages_;
    std::optional<std::string> link_start_page_;
};

// Collects the host's parts in order, then runs them.
class HostBuilder {
  public:
    HostBuilder& plugin(Plugin plugin);
    HostBuilder& command_handler(CommandHandler handler);
    HostBuilder& setup(SetupStep step);
    Result<int> run(const AppConfig& config, StoredFileTable files,
                    const std::vector<std::string>& app_links);

  private:
    std::vector<Plugin> plugins_;
    CommandHandler command_handler_;
    SetupStep setup_;
};

}  // namespace zelk
