#pragma once
// The five tools AI clients call: search, read and list notes, create and append to them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/note_index.h"

namespace kavro::mcp {

class NoteTools {
 public:
  // `index_file` nothing: a private in-memory index.
  NoteTools(std::filesystem::path notes_dir, std::optional<std::filesystem::path> index_file);

  // The `tools` array of tools/list: names, descriptions, JSON Schemas and hints.
  static nlohmann::json definitions();
  static bool exists(const std::string& name);

  // A CallToolResult. Bad arguments and failures are results with "isError": true.
  nlohmann::json call(const std::string& name, const nlohmann::json& arguments);

 private:
  Result<NoteIndex*> index();

  std::filesystem::path notes_dir_;
  std::optional<std::filesystem::path> index_file_;
  std::unique_ptr<NoteIndex> index_;
};

// Checks a search query and limit as both modes need them; the error is one sentence.
Result<std::string> checked_query(std::string_view query);

}  // namespace kavro::mcp
