#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace zelk {

// The program that asks the desktop for the user's consent before running a command as root.
inline constexpr std::string_view kPrivilegePrompt = "/usr/bin/pkexec";

// The file name of a downloaded package of this install kind inside the updater's private folder.
Result<std::string> package_file_name(std::string_view install_kind);

// The system package tool's command, as an argument list, that installs a verified package of this
// kind from `package_path` behind the privilege prompt. AppImages are replaced in place instead, so
// they have no command.
Result<std::vector<std::string>> installer_command(std::string_view install_kind,
                                                   std::string_view package_path,
                                                   std::string_view privilege_prompt = kPrivilegePrompt);

}  // namespace zelk
