#pragma once
// Where this platform keeps each AI client's configuration, the packaged data files and an
// earlier build's data (Kavro's own folders: notes_folder/data_folder.h). Exactly one
// platform_paths_<platform>.cpp is built; a new platform adds its own file, not branches here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavro {

// The data folder earlier builds used on this platform, which the host takes over once;
// nothing where the current folder has always been the one.
std::optional<std::filesystem::path> platform_legacy_data_dir();

// Where the packaged form keeps its data files, for the executable's folder.
std::filesystem::path platform_resources_dir(const std::filesystem::path& exe_dir);

// The MCP configuration file of an AI client whose place differs between platforms ("claude"),
// for a home folder; nothing for any other client (see mcp_config_path).
std::optional<std::string> platform_client_config(std::string_view client, const std::string& home);

}  // namespace kavro
