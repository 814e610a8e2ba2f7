/*
 * Implements the updater's check, download, verify and install operations over injected I/O, and
 * exposes them as bridge commands. A check fetches the manifest and picks the offer for the
 * install kind; if the offer is an update, it is stored under a fresh handle. A download fetches
 * that offer's package, verifies its minisign signature against the configured public key, and
 * stores the bytes under a second handle. An install needs both handles and either replaces the
 * running AppImage or hands a private temporary file to the package tool. Offers and packages draw
 * handles from one counter, so close can erase a handle from both maps.
 */
#include "update_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "minisign.h"

namespace zelk {
namespace {

// Sent when the endpoint answers with a status outside 2xx other than 204.
constexpr const char* kEndpointFailure = "update endpoint did not respond with a successful status code";

// Any 2xx status passes, so 200 and 206 succeed and 301 or 404 fail. check handles 204 separately
// before reaching this test.
bool successful(unsigned status) { return status >= 200 && status <= 299; }

// The data object is empty when the length is unknown; a length of 1024 gives
// {"contentLength":1024}.
std::string started_event(std::optional<std::uint64_t> length) {
    return length ? R"({"event":"Started","data":{"contentLength":)" + std::to_string(*length) + "}}"
                  : R"({"event":"Started","data":{}})";
}

// One event per received chunk, carrying that chunk's byte count.
std::string progress_event(std::size_t chunk) {
    return R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(chunk) + "}}";
}

// O_EXCL fails when the path already exists and O_NOFOLLOW refuses a symlink in the last
// component, so an existing file is never written through. The mode is further reduced by the
// umask. write may accept fewer bytes than asked, so the loop continues from the offset; EINTR
// retries, and a zero or negative count fails.
Result<void> write_private_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Error{"güncelleme paketi yazılamadı: " + std::string(std::strerror(errno))};
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return Error{"güncelleme paketi yazılamadı: " + reason};
        }
        written += static_cast<std::size_t>(n);
    }
    // The bytes are flushed to storage before success is reported, so the installer or the rename
    // sees the whole package.
    if (::fsync(fd) != 0 || ::close(fd) != 0) return Error{"güncelleme paketi yazılamadı"};
    return {};
}

}  // namespace

Updater::Updater(UpdaterSettings settings, std::string install_kind, UpdaterIo io)
    : settings_(std::move(settings)), install_kind_(std::move(install_kind)), io_(std::move(io)) {}

// options and respond are captured by value because the fetch answers later, after this call has
// returned.
void Updater::check(const UpdateOptions& options, const Responder& respond) {
    io_.fetch(
        settings_.endpoint, options.timeout_ms, {},
        [this, options, respond](const Result<FetchReply>& reply) {
            if (!reply) {
                respond(BridgeReply::failure(reply.error()));
                return;
            }
            // A 204 from the endpoint means no update is offered; it is answered with null, not
            // with an error.
            if (reply.value().status == 204) {
                respond(BridgeReply::null());
                return;
            }
            if (!successful(reply.value().status)) {
                respond(BridgeReply::failure(kEndpointFailure));
                return;
            }
            const auto& body = reply.value().body;
            // The body bytes are read as the manifest text and are also passed unchanged into the
            // handle JSON.
            const std::string manifest(body.begin(), body.end());
            auto offer = read_release_manifest(manifest, install_kind_);
            if (!offer) {
                respond(BridgeReply::failure(offer.error()));
                return;
            }
            // An offer that is not an update answers null like a 204, and nothing is stored.
            if (!is_update(offer.value().version, settings_.current_version, options.allow_downgrades)) {
                respond(BridgeReply::null());
                return;
            }
            // The counter is shared with package handles: after a download that received handle 2,
            // the next check receives 3.
            const long long rid = next_rid_++;
            offers_.emplace(rid, offer.value());
            respond(BridgeReply::value(
                update_handle_json(rid, settings_.current_version, offer.value(), manifest)));
        });
}

void Updater::download(long long rid, const UpdateOptions& options,
                       const std::function<void(std::string)>& on_event, const Responder& respond) {
    // The handle must come from an earlier check and must not be closed yet; otherwise the call
    // answers at once and nothing is fetched.
    const auto found = offers_.find(rid);
    if (found == offers_.end()) {
        respond(BridgeReply::failure("güncelleme bulunamadı"));
        return;
    }
    // Copied so the fetch callback still has the URL and signature if close erases the offer while
    // the download runs.
    const ReleaseOffer offer = found->second;
    FetchProgress progress{
        .started = [on_event](std::optional<std::uint64_t> length) { on_event(started_event(length)); },
        .chunk = [on_event](std::size_t chunk) { on_event(progress_event(chunk)); },
    };
    io_.fetch(offer.url, options.timeout_ms, std::move(progress),
              [this, offer, on_event, respond](Result<FetchReply> reply) {
                  // A transport failure passes its own message; a non-2xx reply gets a fixed one.
                  if (!reply || !successful(reply.value().status)) {
                      respond(BridgeReply::failure(reply ? "güncelleme paketi indirilemedi" : reply.error()));
                      return;
                  }
                  // Finished is emitted once the body has fully arrived but before verification,
                  // so a listener can see Finished followed by a failure reply.
                  on_event(R"({"event":"Finished"})");
                  // Nothing unverified is kept: a package that fails here is dropped with its reply.
                  auto key = parse_minisign_key(settings_.public_key);
                  if (!key) {
                      respond(BridgeReply::failure(key.error()));
                      return;
                  }
                  if (auto verified = verify_minisign(key.value(), offer.signature, reply.value().body);
                      !verified) {
                      respond(BridgeReply::failure(verified.error()));
                      return;
                  }
                  // Only a body that passed verification gets a handle. Shared ownership lets
                  // install keep the bytes alive independently of the map entry.
                  const long long package_rid = next_rid_++;
                  packages_.emplace(package_rid, std::make_shared<const std::vector<std::uint8_t>>(
                                                     std::move(reply.value().body)));
                  // The handle is answered as a bare JSON number, which download_and_install reads
                  // back with stoll.
                  respond(BridgeReply::value(std::to_string(package_rid)));
              });
}

void Updater::install(long long rid, long long package_rid, const Responder& respond) {
    const auto package = packages_.find(package_rid);
    // Both handles must still be open; otherwise nothing is written and an error is answered.
    if (!offers_.contains(rid) || package == packages_.end()) {
        respond(BridgeReply::failure("doğrulanmış güncelleme paketi yok"));
        return;
    }
    // Copying the shared pointer keeps the bytes alive for the install even if close erases the
    // map entry meanwhile.
    const auto bytes = package->second;
    // Every kind other than "appimage" goes through the package tool. There, package_file_name and
    // installer_command fail for kinds they do not know.
    if (install_kind_ == "appimage") {
        install_appimage(*bytes, respond);
    } else {
        install_package(*bytes, respond);
    }
}

void Updater::download_and_install(long long rid, const UpdateOptions& options,
                                   const std::function<void(std::string)>& on_event,
                                   const Responder& respond) {
    // A failed download's reply is passed on unchanged. After the install, the package handle is
    // closed whatever the outcome, while the offer handle stays open.
    download(rid, options, on_event, [this, rid, respond](const BridgeReply& downloaded) {
        if (!downloaded.ok) {
            respond(downloaded);
            return;
        }
        // value_json holds the package handle as digits; "4" gives 4.
        const long long package_rid = std::stoll(downloaded.value_json);
        install(rid, package_rid, [this, package_rid, respond](const BridgeReply& installed) {
            close(package_rid);
            respond(installed);
        });
    });
}

// Handles are unique across both maps, so a close erases at most one entry. An unknown handle
// changes nothing.
void Updater::close(long long rid) {
    offers_.erase(rid);
    packages_.erase(rid);
}

// The package goes into a folder only this user can enter, made fresh for this install, and the
// package tool gets its path as one argument of an argument list.
void Updater::install_package(const std::vector<std::uint8_t>& package, const Responder& respond) {
    // An unknown kind fails here, before any folder is made.
    auto file_name = package_file_name(install_kind_);
    if (!file_name) {
        respond(BridgeReply::failure(file_name.error()));
        return;
    }
    const std::string base =
        io_.temporary_base.empty() ? std::filesystem::temp_directory_path().string() : io_.temporary_base;
    std::string folder_template = base + "/zelk-update-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, so
    // folder_template then holds the real path.
    if (::mkdtemp(folder_template.data()) == nullptr) {
        respond(
            BridgeReply::failure("güncelleme klasörü oluşturulamadı: " + std::string(std::strerror(errno))));
        return;
    }
    const std::string folder = folder_template;
    const std::string path = folder + "/" + file_name.value();
    // The package is readable only by this user. Every failure from here on removes the whole
    // folder, so nothing is left behind.
    if (auto written = write_private_file(path, package, 0600); !written) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        respond(BridgeReply::failure(written.error()));
        return;
    }
    auto argv = installer_command(install_kind_, path, io_.privilege_prompt);
    if (!argv) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        respond(BridgeReply::failure(argv.error()));
        return;
    }
    // The folder is removed only after the installer has ended, because the tool reads the file
    // until then. Success answers null.
    io_.run_installer(argv.value(), [folder, respond](const Result<void>& done) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        respond(done ? BridgeReply::null() : BridgeReply::failure(done.error()));
    });
}

// The new image is written beside the running one and moved over it in one step.
void Updater::install_appimage(const std::vector<std::uint8_t>& package, const Responder& respond) {
    // An empty path means the program does not run from an AppImage, so there is nothing to
    // replace.
    if (io_.appimage_path.empty()) {
        respond(BridgeReply::failure("program bir AppImage dosyasından çalışmıyor"));
        return;
    }
    // Staging beside the target keeps the rename within one file system. A leftover from an
    // earlier attempt is unlinked first because write_private_file refuses an existing path.
    const std::string staged = io_.appimage_path + ".zelk-update";
    ::unlink(staged.c_str());
    // Mode 0755 keeps the new image executable.
    if (auto written = write_private_file(staged, package, 0755); !written) {
        respond(BridgeReply::failure(written.error()));
        return;
    }
    // If the rename fails, the staged copy is removed and the running image is left untouched.
    if (::rename(staged.c_str(), io_.appimage_path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(staged.c_str());
        respond(BridgeReply::failure("AppImage değiştirilemedi: " + reason));
        return;
    }
    respond(BridgeReply::null());
}

// Each command declares its argument names and types for the table to check before the body runs.
// The bodies hold updater by reference, so it must outlive the table.
void add_updater_commands(
    CommandTable& table, Updater& updater,
    const std::function<void(const std::string& channel, const std::string& payload)>& emit) {
    // Binds a channel name, so every event payload from that call goes to the page's listener on
    // that channel.
    const auto events_to = [emit](const std::string& channel) {
        return [emit, channel](const std::string& payload) { emit(channel, payload); };
    };
    table.add({"updater.check",
               {{"options", ArgType::object}},
               [&updater](const CommandArgs& args, const Responder& respond) {
                   updater.check(read_update_options(args.object_json("options")), respond);
               }});
    table.add({"updater.download",
               {{"rid", ArgType::integer}, {"channel", ArgType::text}, {"options", ArgType::object}},
               [&updater, events_to](const CommandArgs& args, const Responder& respond) {
                   updater.download(args.integer("rid"), read_update_options(args.object_json("options")),
                                    events_to(args.text("channel")), respond);
               }});
    table.add({"updater.install",
               {{"rid", ArgType::integer}, {"packageRid", ArgType::integer}},
               [&updater](const CommandArgs& args, const Responder& respond) {
                   updater.install(args.integer("rid"), args.integer("packageRid"), respond);
               }});
    table.add({"updater.download_and_install",
               {{"rid", ArgType::integer}, {"channel", ArgType::text}, {"options", ArgType::object}},
               [&updater, events_to](const CommandArgs& args, const Responder& respond) {
                   updater.download_and_install(args.integer("rid"),
                                                read_update_options(args.object_json("options")),
                                                events_to(args.text("channel")), respond);
               }});
    table.add({"updater.close",
               {{"rid", ArgType::integer}},
               [&updater](const CommandArgs& args, const Responder& respond) {
                   // Answers null whether or not the handle existed.
                   updater.close(args.integer("rid"));
                   respond(BridgeReply::null());
               }});
}

}  // namespace zelk
