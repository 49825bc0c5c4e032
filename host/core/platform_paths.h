#pragma once
// Where this platform keeps Kavro's own files and each AI client's configuration. Exactly one
// platform_paths_<platform>.cpp is built; a new platform adds its own file, not branches here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavro {

// The settings file (kavro-settings.json); nothing when the environment gives no home for it.
std::optional<std::filesystem::path> platform_settings_file();

// The host's data folder: web storage, search indexes, model cache. Nothing without a home.
std::optional<std::filesystem::path> platform_data_dir();

// The data folder earlier builds used on this platform, which the host takes over once;
// nothing where the current folder has always been the one.
std::optional<std::filesystem::path> platform_legacy_data_dir();

// Where the packaged form keeps its data files, for the executable's folder.
std::filesystem::path platform_resources_dir(const std::filesystem::path& exe_dir);

// The MCP configuration file of a supported AI client, for a home folder; nothing for a client
// this platform does not know, or one set up by its own command. Identifiers compare exactly
// ("claude", "cursor", "windsurf", "gemini", "lmstudio").
std::optional<std::string> platform_client_config(std::string_view client, const std::string& home);

}  // namespace kavro
