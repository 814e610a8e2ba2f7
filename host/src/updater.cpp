/*
 * Supplies the host's real updater I/O on libsoup and GLib: GET requests whose body is read in
 * chunks with an optional time-out, and installer processes spawned without a shell and watched
 * until they exit. A Transfer holds all of one request's state and passes between the asynchronous
 * callbacks as a raw pointer. Each callback reclaims it into a unique_ptr, so it is freed when a
 * callback ends without queuing another. host_updater builds the single Updater from the app
 * configuration, the build's install kind and this I/O; automation builds can override the
 * endpoint, the privilege prompt and the TLS certificate authority.
 */
#include "updater.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "build_settings.h"

namespace zelk {
namespace {

// Each read asks for at most 64 KiB (65536 bytes), so a 150000-byte body takes at least three
// reads plus a final empty one.
constexpr gsize kChunkBytes = gsize{64} * 1024;

#ifdef ZELK_AUTOMATION
// Test builds only: the local update server, its certificate authority and a stand-in installer.
std::string test_override(const char* name, std::string fallback) {
    // An unset or empty variable keeps the fallback.
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}
#endif

SoupSession* updater_session() {
    // Created on the first fetch and shared by every later one. Automation builds with a test CA
    // swap the TLS database so that CA's certificates are accepted.
    static SoupSession* session = [] {
        SoupSession* created = soup_session_new();
        soup_session_set_user_agent(created, "Zelk-Desktop-Updater");
#if defined(ZELK_AUTOMATION) && defined(ZELK_UPDATER_TEST_CA)
        g_autoptr(GTlsDatabase) database = g_tls_file_database_new(ZELK_UPDATER_TEST_CA, nullptr);
        if (database != nullptr) soup_session_set_tls_database(created, database);
#endif
        return created;
    }();
    return session;
}

// One GET in flight: reads the body in chunks, reporting each, until the end or the time-out.
struct Transfer {
    SoupMessage* message = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    // GLib source id of the pending time-out, or 0 when there is none or it has fired; the
    // destructor removes a pending one so it never fires on a freed Transfer.
    guint timeout_source = 0;
    // Tells fail that the cancellation came from the time-out rather than from the network.
    bool timed_out = false;
    FetchProgress progress;
    std::function<void(Result<FetchReply>)> done;
    FetchReply reply;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (timeout_source != 0) g_source_remove(timeout_source);
        g_object_unref(cancellable);
        if (message != nullptr) g_object_unref(message);
    }

    // Each ending path calls finish once and then drops the Transfer, so done answers once per
    // fetch.
    void finish(Result<FetchReply> result) { done(std::move(result)); }
    // After a time-out the GError is only the cancellation, so the time-out message replaces it.
    void fail(const GError* error) {
        finish(Error{timed_out ? std::string("güncelleme isteği zaman aşımına uğradı")
                               : std::string("güncelleme sunucusuna ulaşılamadı: ") +
                                     (error != nullptr ? error->message : "")});
    }
};

// The id is cleared first because returning G_SOURCE_REMOVE already removes the source, and the
// destructor must not remove it again. Cancelling makes the pending send or read fail, which leads
// to fail.
gboolean transfer_timeout_cb(gpointer data) {
    auto* transfer = static_cast<Transfer*>(data);
    transfer->timeout_source = 0;
    transfer->timed_out = true;
    g_cancellable_cancel(transfer->cancellable);
    return G_SOURCE_REMOVE;
}

void read_next_chunk(std::unique_ptr<Transfer> transfer, GInputStream* stream);

void chunk_read_cb(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the Transfer the read released; returning without another read frees it.
    std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
    auto* stream = G_INPUT_STREAM(source);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) bytes = g_input_stream_read_bytes_finish(stream, result, &error);
    // Any read error, including a cancel by the time-out, ends the transfer; the stream reference
    // from send_finish is released here.
    if (bytes == nullptr) {
        g_object_unref(stream);
        transfer->fail(error);
        return;
    }
    gsize size = 0;
    const auto* data_bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    // A zero-length read marks the end of the body; the whole reply, with the status set in
    // sent_cb, goes to done.
    if (size == 0) {
        g_object_unref(stream);
        transfer->finish(std::move(transfer->reply));
        return;
    }
    transfer->reply.body.insert(transfer->reply.body.end(), data_bytes, data_bytes + size);
    if (transfer->progress.chunk) transfer->progress.chunk(size);
    read_next_chunk(std::move(transfer), stream);
}

void read_next_chunk(std::unique_ptr<Transfer> transfer, GInputStream* stream) {
    // Read before the call because the evaluation order of the arguments is unspecified and
    // transfer.release() empties the pointer.
    GCancellable* cancellable = transfer->cancellable;
    g_input_stream_read_bytes_async(stream, kChunkBytes, G_PRIORITY_DEFAULT, cancellable, chunk_read_cb,
                                    transfer.release());
}

void sent_cb(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
    g_autoptr(GError) error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (stream == nullptr) {
        transfer->fail(error);
        return;
    }
    // A non-2xx status is not an error here: the body is still read, and the caller judges the
    // status.
    transfer->reply.status = soup_message_get_status(transfer->message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(transfer->message);
    if (transfer->progress.started) {
        // A length is reported only for Content-Length framing; a chunked response starts with no
        // length.
        const bool known = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH;
        transfer->progress.started(
            known ? std::optional<std::uint64_t>(soup_message_headers_get_content_length(headers))
                  : std::nullopt);
    }
    read_next_chunk(std::move(transfer), stream);
}

void fetch(const std::string& url, int timeout_ms, FetchProgress progress,
           std::function<void(Result<FetchReply>)> done) {
    SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
    // A URL libsoup cannot parse answers at once, before any Transfer or time-out exists.
    if (message == nullptr) {
        done(Error{"güncelleme adresi geçersiz"});
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->message = message;
    transfer->progress = std::move(progress);
    transfer->done = std::move(done);
    // The time-out spans the whole transfer, body reads included; zero or a negative value sets
    // none.
    if (timeout_ms > 0)
        transfer->timeout_source = g_timeout_add(timeout_ms, transfer_timeout_cb, transfer.get());
    GCancellable* cancellable = transfer->cancellable;
    soup_session_send_async(updater_session(), message, G_PRIORITY_DEFAULT, cancellable, sent_cb,
                            transfer.release());
}

struct InstallerRun {
    std::function<void(Result<void>)> done;
};

void installer_ended_cb(GPid pid, gint status, gpointer data) {
    // Reclaims the run allocated in run_installer, so it is freed after its single answer.
    std::unique_ptr<InstallerRun> run(static_cast<InstallerRun*>(data));
    g_spawn_close_pid(pid);
    g_autoptr(GError) error = nullptr;
    // A non-zero exit or a death by signal fails with GLib's description of the status.
    if (!g_spawn_check_wait_status(status, &error)) {
        run->done(Error{std::string("güncelleme kurulamadı: ") + error->message});
        return;
    }
    run->done(Result<void>{});
}

// argv is held by value, so the char pointers into its strings stay valid during the spawn. The
// trailing null ends the list as g_spawn requires. Without G_SPAWN_SEARCH_PATH, the first argument
// must be a path to the program rather than a bare name.
void run_installer(std::vector<std::string> argv, std::function<void(Result<void>)> done) {
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (auto& argument : argv) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    GPid pid = 0;
    g_autoptr(GError) error = nullptr;
    // DO_NOT_REAP_CHILD leaves the exit status for the child watch to collect.
    if (!g_spawn_async(nullptr, arguments.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       &error)) {
        done(Error{std::string("güncelleme kurucusu başlatılamadı: ") + error->message});
        return;
    }
    g_child_watch_add(pid, installer_ended_cb, new InstallerRun{std::move(done)});
}

UpdaterSettings effective_settings(const UpdaterSettings& settings) {
    UpdaterSettings effective = settings;
#ifdef ZELK_AUTOMATION
    effective.endpoint = test_override("ZELK_UPDATER_ENDPOINT", effective.endpoint);
#endif
    return effective;
}

UpdaterIo host_io() {
    UpdaterIo io;
    io.fetch = fetch;
    io.run_installer = run_installer;
#ifdef ZELK_AUTOMATION
    io.privilege_prompt = test_override("ZELK_UPDATER_PRIVILEGE_PROMPT", io.privilege_prompt);
#endif
    // The APPIMAGE variable, when set, names the image to replace; without it, AppImage installs
    // fail.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr) io.appimage_path = appimage;
    io.temporary_base = g_get_tmp_dir();
    return io;
}

}  // namespace

Updater& host_updater() {
    // Built on the first call; every later call returns the same instance.
    static Updater updater(effective_settings(app_config().updater), ZELK_INSTALL_KIND, host_io());
    return updater;
}

// The plugin has no hooks of its own; it only takes its place in the start-up order.
Plugin updater_plugin(const UpdaterSettings& /*settings*/) {
    // Its operations are bridge commands; registering it keeps the start-up order fixed.
    return Plugin{.name = "updater", .setup_context = {}, .setup_web_view = {}, .allow_navigation = {}};
}

}  // namespace zelk
