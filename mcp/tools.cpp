#include "mcp/tools.h"

#include "host/core/note_files.h"
#include "host/core/unicode_text.h"
#include "mcp/note_pages.h"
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

// Checks `args` against the tool's input schema: no argument it does not name, every
// required one present, strings where it says string. Numbers are checked by each tool, with
// their ranges. Empty when all is well.
std::string schema_error(const std::string& tool, const json& schema, const json& args) {
  const json& props = schema["properties"];
  for (const auto& [key, value] : args.items()) {
    if (props.contains(key)) continue;
    std::string names;
    for (const auto& [name, _] : props.items()) names += (names.empty() ? "" : ", ") + name;
    std::string shown = key.size() > 40 ? key.substr(0, 40) + "…" : key;
    return "Unknown argument \"" + shown + "\": " + tool + " takes " + (names.empty() ? "none" : names) + ".";
  }
  if (auto req = schema.find("required"); req != schema.end())
    for (const json& r : *req)
      if (auto it = args.find(r.get<std::string>()); it == args.end() || it->is_null())
        return "The argument \"" + r.get<std::string>() + "\" is required.";
  for (const auto& [key, value] : args.items())
    if (props[key].value("type", "") == "string" && !value.is_null() && !value.is_string())
      return "The argument \"" + key + "\" must be a string.";
  return "";
}

// A whole number argument between `low` and `high`; nothing when absent, `error` set when wrong.
std::optional<std::int64_t> whole_arg(const json& args, const char* key, std::int64_t low, std::int64_t high,
                                      const std::string& message, std::string& error) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  // JSON has one number type: 8.0 is a whole number too.
  double value = it->is_number() ? it->get<double>() : low - 1.0;
  if (!(value >= static_cast<double>(low) && value <= static_cast<double>(high)) ||
      value != static_cast<double>(static_cast<std::int64_t>(value))) {
    error = message;
    return std::nullopt;
  }
  return static_cast<std::int64_t>(value);
}

std::string with_commas(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return out;
}

// The text form of a page: one line per note and how to get the next page, so a client that
// reads only text has the list once without its JSON.
std::string page_text(const NotePage& page) {
  std::string out;
  if (page.total == 0) return "No notes yet.";
  if (page.notes.empty()) return "No more notes: all " + with_commas(page.total) + " were listed.";
  std::string range = with_commas(page.first + 1) + "–" + with_commas(page.first + page.notes.size());
  out = page.notes.size() == page.total ? with_commas(page.total) + (page.total == 1 ? " note" : " notes") + ", newest first:\n"
                                        : "Notes " + range + " of " + with_commas(page.total) + ", newest first:\n";
  for (const ListedNote& n : page.notes) out += n.path + " — " + n.title + "\n";
  if (page.next_cursor) out += "More follow: call list_notes again with \"cursor\": \"" + *page.next_cursor + "\".";
  else out.pop_back();
  return out;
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
       {"description", "Lists the notes (path, title, modification time), newest first, optionally only below a folder, a "
        "page at a time: pass the nextCursor of one answer as cursor to get the next."},
       {"inputSchema",
        {{"type", "object"},
         {"properties",
          {{"folder", string_prop("Folder relative to the notes folder; all notes when absent")},
           {"limit",
            {{"type", "integer"},
             {"minimum", 1},
             {"maximum", kMaxPage},
             {"description", "Most notes to return; without it every note while there are at most 300, else the first 100"}}},
           {"cursor", string_prop("The nextCursor of the page before")}}},
         {"additionalProperties", false}}},
       {"outputSchema",
        {{"type", "object"},
         {"properties",
          {{"notes", {{"type", "array"}, {"items", listed}}},
           {"total", {{"type", "integer"}, {"description", "Notes in the whole list"}}},
           {"nextCursor", {{"type", "string"}, {"description", "Pass as cursor for the next page; absent on the last"}}}}},
         {"required", json::array({"notes", "total"})}}},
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
  const json* schema = nullptr;
  static const json tools = definitions();
  for (const json& tool : tools)
    if (tool["name"] == name) schema = &tool["inputSchema"];
  if (!schema) return error_result("Unknown tool: " + name.substr(0, 60));
  if (std::string wrong = schema_error(name, *schema, args); !wrong.empty()) return error_result(wrong);

  if (name == "search_notes") {
    auto query = string_arg(args, "query", true, error);
    if (!query) return error_result(error);
    auto limit = whole_arg(args, "limit", 1, kMaxLimit, "The limit must be a whole number from 1 to 25.", error);
    if (!error.empty()) return error_result(error);
    auto checked = checked_query(*query);
    if (!checked) return error_result(checked.error());
    auto idx = index();
    if (!idx) return error_result(idx.error());
    auto hits = idx.value()->search(checked.value(), static_cast<int>(limit.value_or(kDefaultLimit)));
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
    auto folder = checked_folder(string_arg(args, "folder", false, error).value_or(""));
    if (!folder) return error_result(folder.error());
    auto limit = whole_arg(args, "limit", 1, kMaxPage, "The limit must be a whole number from 1 to 1000.", error);
    if (!error.empty()) return error_result(error);
    auto cursor = string_arg(args, "cursor", false, error);
    auto idx = index();
    if (!idx) return error_result(idx.error());
    auto notes = idx.value()->list(folder.value());
    if (!notes) return error_result(notes.error());
    auto page = page_of(std::move(notes).value(), cursor,
                        limit ? std::optional<std::size_t>(static_cast<std::size_t>(*limit)) : std::nullopt);
    if (!page) return error_result(page.error());
    json list = json::array();
    for (const ListedNote& n : page->notes)
      list.push_back({{"path", n.path}, {"title", n.title}, {"modifiedAt", n.modified_ms}});
    json value = {{"notes", list}, {"total", page->total}};
    if (page->next_cursor) value["nextCursor"] = *page->next_cursor;
    json r = text_result(page_text(page.value()));
    r["structuredContent"] = std::move(value);
    return r;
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
