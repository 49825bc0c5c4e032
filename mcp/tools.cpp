#include "mcp/tools.h"

#include "host/core/note_files.h"
#include "host/core/unicode_text.h"
#include "mcp/note_paths.h"

namespace kavro::mcp {
namespace {

using nlohmann::json;

constexpr int kDefaultLimit = 8;
constexpr int kMaxLimit = 25;

json text_result(const std::string& text) { return {{"content", json::array({{{"type", "text"}, {"text", text}}})}}; }

json error_result(const std::string& text) {
  json r = text_result(text);
  r["isError"] = true;
  return r;
}

json structured_result(const json& value) {
  json r = text_result(value.dump(2, ' ', false, json::error_handler_t::replace));
  r["structuredContent"] = value;
  return r;
}

json annotations(const char* title, bool read_only, bool idempotent) {
  return {{"title", title},
          {"readOnlyHint", read_only},
          {"destructiveHint", false},
          {"idempotentHint", idempotent},
          {"openWorldHint", false}};
}

json string_prop(const char* description) { return {{"type", "string"}, {"description", description}}; }

// Reads a required or optional string argument; nothing with `error` set when it is wrong.
std::optional<std::string> string_arg(const json& args, const char* key, bool required, std::string& error) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) {
    if (required) error = std::string("The argument \"") + key + "\" is required.";
    return std::nullopt;
  }
  if (!it->is_string()) {
    error = std::string("The argument \"") + key + "\" must be a string.";
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

Result<std::string> checked_query(std::string_view query) {
  std::string_view trimmed = trim_white_space(query);
  if (!is_valid_utf8(trimmed)) return Error{"The query must be UTF-8 text."};
  if (count_chars(trimmed) < 2) return Error{"Enter at least 2 characters to search."};
  return std::string(trimmed);
}

NoteTools::NoteTools(std::filesystem::path notes_dir, std::optional<std::filesystem::path> index_file)
    : notes_dir_(std::move(notes_dir)), index_file_(std::move(index_file)) {}

json NoteTools::definitions() {
  json hit = {{"type", "object"},
              {"properties",
               {{"path", {{"type", "string"}}},
                {"line", {{"type", json::array({"integer", "null"})}}},
                {"title", {{"type", "string"}}},
                {"heading", {{"type", "string"}}},
                {"snippet", {{"type", "string"}}},
                {"score", {{"type", "number"}}}}},
              {"required", json::array({"path", "line", "title", "heading", "snippet", "score"})}};
  json listed = {{"type", "object"},
                 {"properties",
                  {{"path", {{"type", "string"}}},
                   {"title", {{"type", "string"}}},
                   {"modifiedAt", {{"type", "integer"}, {"description", "Milliseconds since the epoch"}}}}},
                 {"required", json::array({"path", "title", "modifiedAt"})}};
  json path_prop = string_prop(
      "Note path relative to the notes folder, \"/\"-separated, ending in .md, .markdown or .mdown");
  return json::array({
      {{"name", "search_notes"},
       {"title", "Search notes"},
       {"description",
        "Full-text search over the user's Markdown notes. Returns the best passage of each matching note with "
        "its path, line, title, nearest heading and a snippet; the last word also matches as a prefix."},
       {"inputSchema",
        {{"type", "object"},
         {"properties",
          {{"query", {{"type", "string"}, {"minLength", 2}, {"description", "Words to look for"}}},
           {"limit",
            {{"type", "integer"},
             {"minimum", 1},
             {"maximum", kMaxLimit},
             {"default", kDefaultLimit},
             {"description", "Most notes to return"}}}}},
         {"required", json::array({"query"})},
         {"additionalProperties", false}}},
       {"outputSchema",
        {{"type", "object"},
         {"properties", {{"results", {{"type", "array"}, {"items", hit}}}}},
         {"required", json::array({"results"})}}},
       {"annotations", annotations("Search notes", true, true)}},
      {{"name", "read_note"},
       {"title", "Read note"},
       {"description", "Returns the whole text of one note, named by its path as search_notes or list_notes give it."},
       {"inputSchema",
        {{"type", "object"},
         {"properties", {{"path", path_prop}}},
         {"required", json::array({"path"})},
         {"additionalProperties", false}}},
       {"annotations", annotations("Read note", true, true)}},
      {{"name", "list_notes"},
       {"title", "List notes"},
       {"description", "Lists the notes (path, title, modification time), newest first, optionally only below a folder."},
       {"inputSchema",
        {{"type", "object"},
         {"properties", {{"folder", string_prop("Folder relative to the notes folder; all notes when absent")}}},
         {"additionalProperties", false}}},
       {"outputSchema",
        {{"type", "object"},
         {"properties", {{"notes", {{"type", "array"}, {"items", listed}}}}},
         {"required", json::array({"notes"})}}},
       {"annotations", annotations("List notes", true, true)}},
      {{"name", "create_note"},
       {"title", "Create note"},
       {"description",
        "Writes a new Markdown note. Never replaces an existing file: fails when the path is taken. Missing "
        "folders are created."},
       {"inputSchema",
        {{"type", "object"},
         {"properties", {{"path", path_prop}, {"content", string_prop("The note's text")}}},
         {"required", json::array({"path", "content"})},
         {"additionalProperties", false}}},
       {"annotations", annotations("Create note", false, false)}},
      {{"name", "append_to_note"},
       {"title", "Append to note"},
       {"description",
        "Adds text at the end of a note, on a new line; creates the note when it does not exist yet."},
       {"inputSchema",
        {{"type", "object"},
         {"properties", {{"path", path_prop}, {"text", string_prop("Text to add")}}},
         {"required", json::array({"path", "text"})},
         {"additionalProperties", false}}},
       {"annotations", annotations("Append to note", false, false)}},
  });
}

bool NoteTools::exists(const std::string& name) {
  for (const json& tool : definitions())
    if (tool["name"] == name) return true;
  return false;
}

Result<NoteIndex*> NoteTools::index() {
  if (!index_) {
    auto opened = NoteIndex::open(notes_dir_, index_file_.value_or(std::filesystem::path()));
    if (!opened) return Error{opened.error()};
    index_ = std::make_unique<NoteIndex>(std::move(opened).value());
  }
  return index_.get();
}

json NoteTools::call(const std::string& name, const json& args) {
  std::string error;
  if (!args.is_object()) return error_result("The arguments must be a JSON object.");
  if (name == "search_notes") {
    auto query = string_arg(args, "query", true, error);
    if (!query) return error_result(error);
    int limit = kDefaultLimit;
    if (auto it = args.find("limit"); it != args.end() && !it->is_null()) {
      // JSON has one number type: 8.0 is a whole number too.
      double value = it->is_number() ? it->get<double>() : 0;
      if (value < 1 || value > kMaxLimit || value != static_cast<int>(value))
        return error_result("The limit must be a whole number from 1 to 25.");
      limit = static_cast<int>(value);
    }
    auto checked = checked_query(*query);
    if (!checked) return error_result(checked.error());
    auto idx = index();
    if (!idx) return error_result(idx.error());
    auto hits = idx.value()->search(checked.value(), limit);
    if (!hits) return error_result(hits.error());
    return structured_result(to_json(hits.value()));
  }
  if (name == "read_note") {
    auto path = string_arg(args, "path", true, error);
    if (!path) return error_result(error);
    auto text = read_note_file(notes_dir_, *path);
    if (!text) return error_result(text.error());
    return text_result(text.value());
  }
  if (name == "list_notes") {
    auto folder = string_arg(args, "folder", false, error);
    if (!error.empty()) return error_result(error);
    std::string normalized = normalize_folder(folder.value_or(""));
    if (!normalized.empty()) {
      if (!is_valid_utf8(normalized) || !is_safe_rel(normalized)) return error_result("Invalid folder path: " + *folder);
      if (normalized[0] == '.' || normalized.find("/.") != std::string::npos)
        return error_result("Hidden folders hold no notes: " + *folder);
    }
    auto idx = index();
    if (!idx) return error_result(idx.error());
    auto notes = idx.value()->list(normalized);
    if (!notes) return error_result(notes.error());
    json list = json::array();
    for (const ListedNote& n : notes.value())
      list.push_back({{"path", n.path}, {"title", n.title}, {"modifiedAt", n.modified_ms}});
    return structured_result({{"notes", list}});
  }
  if (name == "create_note" || name == "append_to_note") {
    bool create = name == "create_note";
    auto path = string_arg(args, "path", true, error);
    if (!path) return error_result(error);
    auto body = string_arg(args, create ? "content" : "text", true, error);
    if (!body) return error_result(error);
    if (!is_valid_utf8(*path) || !is_valid_utf8(*body)) return error_result("Paths and text must be UTF-8.");
    auto done = create ? create_note_file(notes_dir_, *path, *body) : append_note_file(notes_dir_, *path, *body);
    if (!done) return error_result(done.error());
    return text_result((create ? "Created " : "Appended to ") + *path + ".");
  }
  return error_result("Unknown tool: " + name);
}

}  // namespace kavro::mcp
