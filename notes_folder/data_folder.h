#pragma once
// Where Kavro keeps its own files, which kavro and kavro-mcp must agree on: the settings folder
// and the data folder (web storage, search indexes, model cache). Exactly one
// data_folder_<platform>.cpp is built.
#include <filesystem>
#include <optional>

namespace kavro {

// The folder of the settings file: on Linux $XDG_CONFIG_HOME/kavro, on macOS
// ~/Library/Application Support/com.kavro.app. Nothing when the environment gives no home.
std::optional<std::filesystem::path> host_config_dir();

// The data folder: on Linux $XDG_DATA_HOME/kavro, on macOS the settings folder. Nothing when
// the environment gives no home.
std::optional<std::filesystem::path> host_data_dir();

}  // namespace kavro
