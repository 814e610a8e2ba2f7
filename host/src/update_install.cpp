/*
 * Maps an install kind to the fixed name of its downloaded package, and builds the argument list
 * that installs it behind the privilege prompt. Only "deb" and "rpm" get a command. "appimage" has
 * a file name but no command, and any other kind fails in both functions.
 */
#include "update_install.h"

namespace zelk {

Result<std::string> package_file_name(std::string_view install_kind) {
    if (install_kind == "deb") return std::string("zelk-update.deb");
    if (install_kind == "rpm") return std::string("zelk-update.rpm");
    if (install_kind == "appimage") return std::string("zelk-update.AppImage");
    return Error{"bilinmeyen kurulum türü: " + std::string(install_kind)};
}

Result<std::vector<std::string>> installer_command(std::string_view install_kind,
                                                   std::string_view package_path,
                                                   std::string_view privilege_prompt) {
    // The package path is one argument of its own: no shell ever reads it.
    if (package_path.empty() || package_path.front() != '/') return Error{"güncelleme paketi bulunamadı"};
    const std::string prompt(privilege_prompt);
    const std::string package(package_path);
    if (install_kind == "deb")
        return std::vector<std::string>{prompt, "/usr/bin/apt-get", "install", "-y", package};
    if (install_kind == "rpm")
        return std::vector<std::string>{prompt, "/usr/bin/rpm", "-U", "--replacepkgs", package};
    return Error{"bu kurulum türü paket aracıyla kurulmaz: " + std::string(install_kind)};
}

}  // namespace zelk
