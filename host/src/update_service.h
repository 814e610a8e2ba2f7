#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_config.h"
#include "bridge.h"
#include "update_install.h"
#include "update_manifest.h"

namespace zelk {

// What a GET reports while it runs.
struct FetchProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> chunk;
};

struct FetchReply {
    unsigned status = 0;
    std::vector<std::uint8_t> body;
};

// The updater's ways out of the process; the window glue gives the real ones, tests fakes.
struct UpdaterIo {
    // GET with a time-out in milliseconds (0: none); answers once, on the main thread.
    std::function<void(const std::string& url, int timeout_ms, FetchProgress progress,
                       std::function<void(Result<FetchReply>)> done)>
        fetch;
    // Starts the argument list as a process (no shell) and answers once it has ended.
    std::function<void(std::vector<std::string> argv, std::function<void(Result<void>)> done)> run_installer;
    std::string privilege_prompt = std::string(kPrivilegePrompt);
    // The AppImage file the program runs from; empty when it runs from elsewhere.
    std::string appimage_path;
    // Where the private folder for a package to install is made.
    std::string temporary_base;
};

// The updater's bridge operations: check the manifest, download and verify a package, install it.
// Handles ("rid") name pending updates and verified packages until they are closed.
class Updater {
  public:
    Updater(UpdaterSettings settings, std::string install_kind, UpdaterIo io);

    void check(const UpdateOptions& options, const Responder& respond);
    // Events go to `on_event` as JSON ({"event":"Started","data":{"contentLength":…}}, "Progress" with
    // "chunkLength", "Finished"); answers with the handle of the verified package.
    void download(long long rid, const UpdateOptions& options,
                  const std::function<void(std::string)>& on_event, const Responder& respond);
    void install(long long rid, long long package_rid, const Responder& respond);
    void download_and_install(long long rid, const UpdateOptions& options,
                              const std::function<void(std::string)>& on_event, const Responder& respond);
    void close(long long rid);

  private:
    void install_package(const std::vector<std::uint8_t>& package, const Responder& respond);
    void install_appimage(const std::vector<std::uint8_t>& package, const Responder& respond);

    UpdaterSettings settings_;
    std::string install_kind_;
    UpdaterIo io_;
    long long next_rid_ = 1;
    std::map<long long, ReleaseOffer> offers_;
    std::map<long long, std::shared_ptr<const std::vector<std::uint8_t>>> packages_;
};

// The updater's operations on the bridge; `emit` hands an event to the page's listener of a channel.
void add_updater_commands(
    CommandTable& table, Updater& updater,
    const std::function<void(const std::string& channel, const std::string& payload)>& emit);

}  // namespace zelk
