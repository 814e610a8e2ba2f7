/*
 * Wraps a GtkApplication that owns the web context and the labelled windows with their web views.
 * activate_cb creates the context once, registers the app scheme, runs each plugin's context hook
 * and then the set-up step; open_cb turns a link into the first page before activation or loads it
 * in the running window. No page loads until open_network(): load_page() parks requests per label
 * and open_network() applies any proxy, then loads them. HostBuilder gathers plugins, command
 * handler and set-up step for one Application and one run.
 */
#include "shell.h"

#include <utility>

#include "app_link.h"
#include "app_scheme.h"
#include "main_window.h"
#include "web_context.h"

namespace zelk {

Application::Application(const AppConfig& config, StoredFileTable files, std::vector<Plugin> plugins,
                         CommandHandler command_handler)
    : config_(config),
      files_(files),
      plugins_(std::move(plugins)),
      command_handler_(std::move(command_handler)),
      // One instance per user: a second launch hands its links to the first and ends. A restart for a
      // new proxy execs in place, which drops the ending instance's bus name before the new one asks.
      gtk_app_(gtk_application_new(config.identifier.c_str(), G_APPLICATION_HANDLES_OPEN)) {
    g_signal_connect(gtk_app_, "activate", G_CALLBACK(activate_cb), this);
    g_signal_connect(gtk_app_, "open", G_CALLBACK(open_cb), this);
}

Application::~Application() {
    // context_ is created only on first activation, so it may still be null here.
    if (context_ != nullptr) g_object_unref(context_);
    g_object_unref(gtk_app_);
}

GtkWindow* Application::window(std::string_view label) const {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
}

WebKitWebView* Application::web_view(std::string_view label) const {
    GtkWindow* win = window(label);
    if (win == nullptr) return nullptr;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(win));
    // A child that is not a web view yields nullptr, so load_page() then does nothing.
    return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

Result<void> Application::create_window(const WindowEntry& entry, const WebViewOptions& options) {
    // Labels are unique: a second window with the same label is refused before anything is built.
    if (windows_.contains(entry.label)) return Error{"pencere zaten var: " + entry.label};
    auto built = build_window(gtk_app_, entry, files_);
    if (!built) return Error{built.error()};
    GtkWindow* win = built.value();
    WebKitWebView* view = new_web_view(false);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    windows_.emplace(entry.label, win);
    // The label stored on the window lets window_destroyed_cb drop the map entry when the window
    // goes.
    g_object_set_data_full(G_OBJECT(win), "zelk-label", g_strdup(entry.label.c_str()), g_free);
    g_signal_connect(win, "destroy", G_CALLBACK(window_destroyed_cb), this);
    gtk_widget_show_all(GTK_WIDGET(win));
    // During start-up the page only waits in waiting_pages_ until open_network().
    load_page(entry.label, options.start_url);
    return {};
}

Result<void> Application::open_network(const std::optional<std::string>& proxy_url) {
    if (proxy_url) {
        // A failing proxy leaves the network closed and the pages still waiting, so nothing loads
        // without the proxy.
        if (auto applied = apply_proxy(context_, *proxy_url); !applied) return applied;
    }
    network_open_ = true;
    // network_open_ is already true, so each parked page goes straight to its view.
    for (auto& [label, url] : std::exchange(waiting_pages_, {})) load_page(label, std::move(url));
    return {};
}

void Application::load_page(std::string_view label, std::string url) {
    if (!network_open_) {
        // Only the latest URL per label is kept, e.g. a link arriving during start-up replaces the
        // start page.
        waiting_pages_.insert_or_assign(std::string(label), std::move(url));
        return;
    }
    if (WebKitWebView* view = web_view(label)) webkit_web_view_load_uri(view, url.c_str());
}

void Application::abort_start(Error error) {
    setup_error_ = std::move(error);
    // A copy is iterated because each destroy runs window_destroyed_cb, which erases from
    // windows_.
    for (const auto& [label, win] : std::map(windows_)) gtk_widget_destroy(GTK_WIDGET(win));
    g_application_quit(G_APPLICATION(gtk_app_));
}

WebKitWebView* Application::new_web_view(bool controlled_by_automation) {
    g_autoptr(WebKitSettings) settings = host_web_settings();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                     "is-controlled-by-automation", controlled_by_automation, nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), this);
    g_signal_connect(view, "close", G_CALLBACK(close_cb), this);
    // Plugins see each view in the order they were added, before the command handler is attached.
    for (const auto& plugin : plugins_) {
        if (plugin.setup_web_view) plugin.setup_web_view(*this, view);
    }
    if (command_handler_) command_handler_(*this, view);
    return view;
}

void Application::replace_web_view(std::string_view label, WebKitWebView* view) {
    GtkWindow* win = window(label);
    if (win == nullptr) return;
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(win))) gtk_widget_destroy(old);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
}

void Application::quit(int exit_code) {
    // run() returns this code after the main loop ends; a non-zero code wins over GApplication's
    // status.
    exit_code_ = exit_code;
    g_application_quit(G_APPLICATION(gtk_app_));
}

std::string Application::start_url(const WindowEntry& entry) const {
    return app_url(link_start_page_.value_or(entry.start_page));
}

Result<int> Application::run(const SetupStep& setup, const std::vector<std::string>& app_links) {
    setup_ = &setup;
    // Only the links go to GApplication, which opens them here or in the instance already running.
    std::vector<char*> argv{const_cast<char*>("zelk-desktop")};
    for (const auto& link : app_links) argv.push_back(const_cast<char*>(link.c_str()));
    argv.push_back(nullptr);
    const int status =
        g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(argv.size() - 1), argv.data());
    // A set-up error wins over any exit code, so the start failure is what gets reported.
    if (setup_error_) return *setup_error_;
    return exit_code_ != 0 ? exit_code_ : status;
}

void Application::raise_main_window() {
    GtkWindow* main = window("main");
    if (main == nullptr) return;
    gtk_widget_show(GTK_WIDGET(main));
    gtk_window_present_with_time(main, GDK_CURRENT_TIME);
}

void Application::open_cb(GtkApplication* app, GFile** files, gint count, const gchar* /*hint*/,
                          Application* self) {
    const auto& windows = self->config_.windows;
    std::optional<std::string> page;
    // The first link that gives a page wins; with no window entries no link is looked at.
    for (gint i = 0; i < count && !windows.empty(); ++i) {
        g_autofree char* uri = g_file_get_uri(files[i]);
        if (uri != nullptr) page = start_page_for_link(uri, windows.front().start_page);
        if (page) break;
    }
    // A null context means this instance has not been activated yet.
    if (self->context_ == nullptr) {
        // The first launch came with a link: the window opens on it.
        self->link_start_page_ = page;
        activate_cb(app, self);
        return;
    }
    // The running window follows the link the way it follows one it started with.
    if (page) self->load_page(windows.front().label, app_url(*page));
    self->raise_main_window();
}

void Application::activate_cb(GtkApplication* /*app*/, Application* self) {
    // Every launch that reaches this instance activates it again, so context_ guards set-up to run
    // once.
    if (self->context_ != nullptr) {
        self->raise_main_window();  // launched again: the running window comes forward
        return;
    }
    self->context_ = create_web_context(self->config_);
    register_app_scheme(*self);
    for (const auto& plugin : self->plugins_) {
        if (plugin.setup_context) plugin.setup_context(*self, self->context_);
    }
    // Without a set-up step the context is ready but no window is created.
    if (self->setup_ == nullptr || !*self->setup_) return;
    if (auto done = (*self->setup_)(*self); !done) self->abort_start(Error{done.error()});
}

void Application::window_destroyed_cb(GtkWidget* window, Application* self) {
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(window), "zelk-label"));
    if (label != nullptr) self->windows_.erase(std::string(label));
}

gboolean Application::decide_policy_cb(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, Application* self) {
    // Only navigations and new-window requests are checked; other decisions get WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string url = uri != nullptr ? uri : "";
    for (const auto& plugin : self->plugins_) {
        // The first plugin refusing the URL ends the decision; a plugin without the hook allows
        // it.
        if (plugin.allow_navigation && !plugin.allow_navigation(url)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void Application::close_cb(WebKitWebView* view, Application* /*self*/) {
    // Destroying the top-level window also drops its label through window_destroyed_cb.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

HostBuilder& HostBuilder::plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

HostBuilder& HostBuilder::command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

HostBuilder& HostBuilder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

Result<int> HostBuilder::run(const AppConfig& config, StoredFileTable files,
                             const std::vector<std::string>& app_links) {
    // Plugins and handler move into the Application, while setup_ stays here and is passed by
    // reference because run() keeps only a pointer to it.
    Application app(config, files, std::move(plugins_), std::move(command_handler_));
    return app.run(setup_, app_links);
}

}  // namespace zelk
