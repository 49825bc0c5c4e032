/*
 * Answers tool calls that search, list, read and write the Markdown notes of one folder. call()
 * checks the arguments against the schemas in definitions(), runs the branch for the tool's name
 * and turns failures into results marked isError. Searches and listings borrow an index connection
 * through lease(), which refreshes the index first when needed, while reading and writing a note
 * go straight to its file. Threads share the idle connections and their count under pool_mutex_,
 * and the time of the last refresh under refresh_mutex_.
 */
#include "mcp/tools.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "mcp/note_pages.h"
#include "mcp/note_paths.h"
#include "mcp/note_times.h"
#include "notes_folder/unicode_text.h"

namespace kavro::mcp {
namespace {

using nlohmann::json;

constexpr int kDefaultLimit = 8;
// The messages in call() and the search description spell such limits out as plain numbers, so a
// change here has to be made there too.
constexpr int kMaxLimit = 25;
constexpr int kDefaultRecent = 10;
constexpr int kMaxRecent = 50;
// Counted in code points, not bytes.
constexpr std::size_t kExcerptChars = 160;
constexpr int kIndexConnections = 4;

json text_result(const std::string& text) { return {{"content", json::array({{{"type", "text"}, {"text", text}}})}}; }

// A failed call is still an ordinary result with a text, so the client's model can read what went
// wrong and try again.
json error_result(const std::string& text) {
  json r = text_result(text);
  r["isError"] = true;
  return r;
}

json structured_result(const json& value) {
  // By default dump() throws on ill-formed UTF-8; the replace handler writes U+FFFD in its place,
  // so one bad byte in a note does not lose the whole answer.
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

// A "limit" argument: how many to return, from 1 to `most`, `fallback` when absent.
json limit_prop(int most, int fallback) {
  return {{"type", "integer"},
          {"minimum", 1},
          {"maximum", most},
          {"default", fallback},
          {"description", "Most notes to return"}};
}

// Arguments: an object of `properties`, the `required` ones among them, and nothing else.
json input_schema(json properties, std::vector<std::string> required = {}) {
  // The schema tells clients that unknown arguments are refused; schema_error() is what enforces
  // it.
  json schema = {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// An answer that is one required list, `key`, of `item`s.
json list_schema(const char* key, const json& item) {
  return {{"type", "object"},
          {"properties", {{key, {{"type", "array"}, {"items", item}}}}},
          {"required", json::array({key})}};
}

// Reads a required or optional string argument; nothing with `error` set when it is wrong.
std::optional<std::string> string_arg(const json& args, const char* key, bool required, std::string& error) {
  auto it = args.find(key);
  // An explicit null counts as absent, here as in whole_arg() and schema_error().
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
  // The order of the checks matters: unknown names are refused first, so the type check at the end
  // can look each name up in `props` without missing.
  const json& props = schema["properties"];
  for (const auto& [key, value] : args.items()) {
    if (props.contains(key)) continue;
    std::string names;
    // The JSON object keeps its keys sorted, so search_notes is listed as taking "folder, limit,
    // modifiedAfter, modifiedBefore, query".
    for (const auto& [name, _] : props.items()) names += (names.empty() ? "" : ", ") + name;
    std::string shown = key.size() > 40 ? key.substr(0, 40) + "…" : key;
    return "Unknown argument \"" + shown + "\": " + tool + " takes " + (names.empty() ? "none" : names) + ".";
  }
  if (auto req = schema.find("required"); req != schema.end())
    for (const json& r : *req)
      if (auto it = args.find(r.get<std::string>()); it == args.end() || it->is_null())
        return "The argument \"" + r.get<std::string>() + "\" is required.";
  // On a const object, operator[] must not be given a missing key; the first loop has already
  // returned for those.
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
  const double value = it->is_number() ? it->get<double>() : std::nan("");
  // A value that is not a number became NaN, for which both comparisons fail, so the negated range
  // test catches it. The range test also has to come before the cast, which is undefined for NaN
  // or a value too large for the integer. With a range of 1 to 25, 8.0 passes, 26 fails the range
  // and 8.5 fails because the cast gives 8.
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
    // A comma goes in where the digits left are a multiple of three: 1234567 has six left at k = 1
    // and three at k = 4, giving 1,234,567.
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
  // The list has notes but this page has none, as when a cursor points past the end.
  if (page.notes.empty()) return "No more notes: all " + with_commas(page.total) + " were listed.";
  // `first` counts from zero: a page of 100 notes with first = 100 in a list of 250 reads "Notes
  // 101–200 of 250".
  std::string range = with_commas(page.first + 1) + "–" + with_commas(page.first + page.notes.size());
  // Only a page that holds the whole list goes without the range.
  out = page.notes.size() == page.total
            ? with_commas(page.total) + (page.total == 1 ? " note" : " notes") + ", newest first:\n"
            : "Notes " + range + " of " + with_commas(page.total) + ", newest first:\n";
  for (const ListedNote& n : page.notes) out += n.path + " — " + n.title + "\n";
  if (page.next_cursor)
    out += "More follow: call list_notes again with \"cursor\": \"" + *page.next_cursor + "\".";
  else
    out.pop_back();
  return out;
}

}  // namespace

// Returns the query trimmed, or an error worded for the user. The text is checked as UTF-8 before
// its characters are counted, and the limits are in code points, so "é" is one character although
// it takes two bytes.
Result<std::string> checked_query(std::string_view query) {
  std::string_view trimmed = trim_white_space(query);
  if (!is_valid_utf8(trimmed)) return Error{"The query must be UTF-8 text."};
  std::size_t chars = count_chars(trimmed);
  if (chars < 2) return Error{"Enter at least 2 characters to search."};
  // Each word costs a pass over the index: a pasted page would hold the server for minutes.
  std::size_t words = 0;
  // A word starts at a character that is not white space and follows white space or the beginning.
  // Quotes have no special meaning here: a quoted phrase of three words counts as three.
  bool in_word = false;
  const auto* s = reinterpret_cast<const uint8_t*>(trimmed.data());
  for (int i = 0, n = static_cast<int>(trimmed.size()); i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  if (chars > kMaxQueryChars || words > kMaxQueryWords)
    return Error{"The query is too long: use at most 32 words and 1,000 characters."};
  return std::string(trimmed);
}

namespace {

// The opening of a note as one line: its first lines after the title, white space collapsed.
std::string excerpt_of(std::string_view text) {
  // Takes the first line that is neither blank nor "---" as the title and leaves it out, then
  // joins the lines after it. "# Plan", a blank line, "Buy  milk", "---" and "Call home" give "Buy
  // milk Call home". A note with nothing after its title gives an empty string.
  std::string out;
  bool skipped_title = false, space = false;
  std::size_t chars = 0;
  std::size_t start = 0;
  while (start < text.size() && chars < kExcerptChars) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_white_space(text.substr(start, end - start));
    // On a last line without a newline this goes past the end of the text, which ends the loop.
    start = end + 1;
    if (line.empty() || line == "---") continue;
    if (!skipped_title) {
      skipped_title = true;
      continue;
    }
    // A line break counts as white space between the lines, but nothing is put before the first
    // word.
    if (!out.empty()) space = true;
    const auto* s = reinterpret_cast<const uint8_t*>(line.data());
    for (int i = 0, n = static_cast<int>(line.size()); i < n && chars < kExcerptChars;) {
      int from = i;
      UChar32 c;
      U8_NEXT(s, i, n, c);
      if (c >= 0 && u_isUWhiteSpace(c)) {
        space = !out.empty();
        continue;
      }
      // The space is written only once another character follows, so runs collapse to one and the
      // excerpt never ends in a space. It counts as a character too, so a space and its character
      // can take the count from 159 to 161.
      if (space) out += ' ', ++chars;
      space = false;
      out.append(line.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(i - from)));
      ++chars;
    }
  }
  if (chars >= kExcerptChars) out += "…";
  return out;
}

}  // namespace

// One index connection, taken from the pool and given back when done.
class NoteTools::Lease {
 public:
  // The lease keeps a plain pointer to its owner and uses it on destruction, so the NoteTools must
  // outlive its leases.
  Lease(NoteTools* owner, std::unique_ptr<NoteIndex> index) : owner_(owner), index_(std::move(index)) {}
  // The moved-from lease is left with no index and its destructor does nothing, so a connection
  // goes back to the pool just once.
  Lease(Lease&& other) noexcept : owner_(other.owner_), index_(std::move(other.index_)) {}
  // A plain move assignment would destroy the connection held so far instead of giving it back,
  // and open_ would go on counting it.
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (!index_) return;
    std::lock_guard lock(owner_->pool_mutex_);
    owner_->idle_.push_back(std::move(index_));
    // One connection came back, so one waiting thread is woken.
    owner_->pool_free_.notify_one();
  }
  NoteIndex* operator->() { return index_.get(); }

 private:
  NoteTools* owner_;
  std::unique_ptr<NoteIndex> index_;
};

// `clock` may be null and is not deleted here. max_open_ is worked out from the member
// index_file_, not from the moved-from parameter, so index_file_ has to be declared before it in
// the class.
NoteTools::NoteTools(std::filesystem::path notes_dir, std::optional<std::filesystem::path> index_file,
                     ChangeClock* clock)
    : notes_dir_(std::move(notes_dir)),
      index_file_(std::move(index_file)),
      clock_(clock),
      // An index in memory belongs to its one connection.
      max_open_(index_file_ ? kIndexConnections : 1) {}

NoteTools::~NoteTools() = default;

// Takes an idle connection, opens a new one while fewer than max_open_ exist, or else waits for
// one to come back. The connection is then brought up to date before the caller gets it. A thread
// must not ask for a second lease while it holds one: with an index in memory there is only one
// connection, and it would wait for itself.
Result<NoteTools::Lease> NoteTools::lease() {
  std::unique_ptr<NoteIndex> index;
  {
    std::unique_lock lock(pool_mutex_);
    pool_free_.wait(lock, [&] { return !idle_.empty() || open_ < max_open_; });
    if (!idle_.empty()) {
      index = std::move(idle_.back());
      idle_.pop_back();
    } else {
      // The place is claimed under the lock but the index is opened after it is released, so a
      // slow open does not hold up other threads and they cannot go over the limit meanwhile.
      ++open_;
    }
  }
  if (!index) {
    auto opened = NoteIndex::open(notes_dir_, index_file_.value_or(std::filesystem::path()));
    if (!opened) {
      std::lock_guard lock(pool_mutex_);
      // The claimed place is given back and a waiter woken; otherwise each failed open would
      // shrink the pool for good, until lease() waited forever.
      --open_;
      pool_free_.notify_one();
      return Error{opened.error()};
    }
    index = std::make_unique<NoteIndex>(std::move(opened).value());
  }
  // From here on the lease owns the connection, so the error returns below also put it back in the
  // pool.
  Lease lease(this, std::move(index));
  // Without a clock every use walks the folder; with one, only the first use after a change.
  std::optional<std::uint64_t> now = clock_ ? clock_->now() : std::nullopt;
  // This covers both a missing clock and a clock that has no value to give.
  if (!now) {
    auto refreshed = lease->refresh();
    if (!refreshed) return Error{refreshed.error()};
    return lease;
  }
  // Held during the refresh, so threads that arrive together do not repeat it: the first
  // refreshes, and the others wait and then find refreshed_at_ up to date. One refresh serves the
  // whole pool, as its connections open the same index file.
  std::lock_guard lock(refresh_mutex_);
  if (!refreshed_at_ || *refreshed_at_ < *now) {
    auto refreshed = lease->refresh();
    if (!refreshed) return Error{refreshed.error()};
    // Stores the value read before the refresh. If the clock goes from 7 to 8 while the folder is
    // being read, 7 is stored and the next use refreshes again. After a failed refresh the old
    // value stays, so the next use tries again.
    refreshed_at_ = *now;
  }
  return lease;
}

Result<std::vector<ListedNote>> NoteTools::notes(std::string_view folder) {
  auto index = lease();
  if (!index) return Error{index.error()};
  // The lease lives until the list has been built and is given back as the function returns.
  return index.value()->list(folder, false);
}

Result<std::vector<SearchHit>> NoteTools::search(std::string_view query, int limit, SearchOptions options) {
  auto index = lease();
  if (!index) return Error{index.error()};
  // lease() has just done any refresh that was due, so the search need not repeat it; `options` is
  // a copy, so the caller's stays as it was.
  options.refresh = false;
  return index.value()->search(query, limit, options);
}

// The list is built once, on the first call, and then shared; C++ makes that first call
// thread-safe. The names here must match the branches in call(), and the schemas are what
// schema_error() checks against, so an argument that a branch reads has to be named here or it is
// refused.
const json& NoteTools::definitions() {
  static const json tools = [] {
    json hit = {{"type", "object"},
                {"properties",
                 {{"path", {{"type", "string"}}},
                  {"line", {{"type", json::array({"integer", "null"})}, {"description", "Line of the best match"}}},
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
    // A copy, so adding the excerpt leaves the items of list_notes as they are.
    json recent = listed;
    recent["properties"]["excerpt"] = {{"type", "string"}, {"description", "The note's opening lines after its title"}};
    recent["required"].push_back("excerpt");
    json path_prop =
        string_prop("Note path relative to the notes folder, \"/\"-separated, ending in .md, .markdown or .mdown");
    auto date_prop = [](const char* what) {
      return json{
          {"type", "string"},
          {"description", std::string(what) + ": a date such as 2026-07-28 (midnight, local time) or a time such as "
                                              "2026-07-28T09:30:00Z"}};
    };
    return json::array({
        {{"name", "search_notes"},
         {"title", "Search notes"},
         {"description",
          "Full-text search over the user's Markdown notes. Returns the best passage of each matching note with "
          "its path, the line of the best match, title, nearest heading and a snippet. Words may come in any "
          "order and the last one also matches as a prefix; put words in double quotes to find them as an exact "
          "phrase. Optionally only below a folder or within a time of last change."},
         {"inputSchema",
          input_schema({{"query",
                         {{"type", "string"},
                          {"minLength", 2},
                          {"maxLength", kMaxQueryChars},
                          {"description", "Words to look for, at most 32; \"quoted words\" as one phrase"}}},
                        {"limit", limit_prop(kMaxLimit, kDefaultLimit)},
                        {"folder", string_prop("Only notes below this folder, relative to the notes folder")},
                        {"modifiedAfter", date_prop("Only notes last changed at or after this")},
                        {"modifiedBefore", date_prop("Only notes last changed before this")}},
                       {"query"})},
         {"outputSchema", list_schema("results", hit)},
         {"annotations", annotations("Search notes", true, true)}},
        {{"name", "read_note"},
         {"title", "Read note"},
         {"description",
          "Returns the whole text of one note, named by its path as search_notes or list_notes give it."},
         {"inputSchema", input_schema({{"path", path_prop}}, {"path"})},
         {"annotations", annotations("Read note", true, true)}},
        {{"name", "list_notes"},
         {"title", "List notes"},
         {"description",
          "Lists the notes (path, title, modification time), newest first, optionally only below a folder, a "
          "page at a time: pass the nextCursor of one answer as cursor to get the next."},
         {"inputSchema",
          input_schema(
              {{"folder", string_prop("Folder relative to the notes folder; all notes when absent")},
               {"limit",
                {{"type", "integer"},
                 {"minimum", 1},
                 {"maximum", kMaxPage},
                 {"description",
                  "Most notes to return; without it every note while there are at most 300, else the first 100"}}},
               {"cursor", string_prop("The nextCursor of the page before")}})},
         {"outputSchema",
          {{"type", "object"},
           {"properties",
            {{"notes", {{"type", "array"}, {"items", listed}}},
             {"total", {{"type", "integer"}, {"description", "Notes in the whole list"}}},
             {"nextCursor",
              {{"type", "string"}, {"description", "Pass as cursor for the next page; absent on the last"}}}}},
           {"required", json::array({"notes", "total"})}}},
         {"annotations", annotations("List notes", true, true)}},
        {{"name", "recent_notes"},
         {"title", "Recent notes"},
         {"description",
          "The notes the user changed most recently, newest first, each with its opening lines: a quick way to "
          "see what the user is working on."},
         {"inputSchema", input_schema({{"limit", limit_prop(kMaxRecent, kDefaultRecent)},
                                       {"since", date_prop("Only notes changed at or after this")}})},
         {"outputSchema", list_schema("notes", recent)},
         {"annotations", annotations("Recent notes", true, true)}},
        {{"name", "create_note"},
         {"title", "Create note"},
         {"description",
          "Writes a new Markdown note. Never replaces an existing file: fails when the path is taken. Missing "
          "folders are created."},
         {"inputSchema",
          input_schema({{"path", path_prop}, {"content", string_prop("The note's text")}}, {"path", "content"})},
         {"annotations", annotations("Create note", false, false)}},
        {{"name", "append_to_note"},
         {"title", "Append to note"},
         {"description", "Adds text at the end of a note, on a new line; creates the note when it does not exist yet."},
         {"inputSchema", input_schema({{"path", path_prop}, {"text", string_prop("Text to add")}}, {"path", "text"})},
         {"annotations", annotations("Append to note", false, false)}},
    });
  }();
  return tools;
}

bool NoteTools::exists(const std::string& name) {
  for (const json& tool : definitions())
    if (tool["name"] == name) return true;
  return false;
}

// A new writing tool has to be added here as well as in definitions(). call() sends both names
// through one branch that tells only these two apart.
bool NoteTools::writes(const std::string& name) { return name == "create_note" || name == "append_to_note"; }

// Runs one tool and reports bad arguments as error results. The argument helpers return nothing
// both for an absent argument and for a wrong one, and only `error` tells the two apart, so it has
// to be looked at after optional arguments are read. Of the tools, only search_notes makes use of
// `cancelled`.
json NoteTools::call(const std::string& name, const json& args, const std::atomic<bool>* cancelled) {
  std::string error;
  if (!args.is_object()) return error_result("The arguments must be a JSON object.");
  const json* schema = nullptr;
  // The pointer stays valid because definitions() returns a static list that is not changed after
  // it is built.
  for (const json& tool : definitions())
    if (tool["name"] == name) schema = &tool["inputSchema"];
  // The name comes from the client and may be long, so only its first 60 bytes are repeated.
  if (!schema) return error_result("Unknown tool: " + name.substr(0, 60));
  if (std::string wrong = schema_error(name, *schema, args); !wrong.empty()) return error_result(wrong);
  // Gives milliseconds, or nothing with `error` set when the text is no time. An absent argument
  // leaves `error` alone, so a caller can read several and check once.
  auto time_arg = [&](const char* key) -> std::optional<std::int64_t> {
    auto text = string_arg(args, key, false, error);
    if (!text) return std::nullopt;
    auto ms = parse_time(*text);
    if (!ms)
      error = std::string("The argument \"") + key +
              "\" must be a date such as 2026-07-28 or a time such as 2026-07-28T09:30:00Z.";
    return ms;
  };

  if (name == "search_notes") {
    auto query = string_arg(args, "query", true, error);
    if (!query) return error_result(error);
    auto limit = whole_arg(args, "limit", 1, kMaxLimit, "The limit must be a whole number from 1 to 25.", error);
    if (!error.empty()) return error_result(error);
    auto checked = checked_query(*query);
    if (!checked) return error_result(checked.error());
    SearchOptions options;
    // An absent folder becomes an empty string, which stands for the whole notes folder, as in the
    // notes("") call further down.
    auto folder = checked_folder(string_arg(args, "folder", false, error).value_or(""));
    if (!folder) return error_result(folder.error());
    options.folder = folder.value();
    options.modified_after_ms = time_arg("modifiedAfter");
    options.modified_before_ms = time_arg("modifiedBefore");
    // One check does for both times: a good second argument does not clear the error of the first.
    if (!error.empty()) return error_result(error);
    options.cancelled = cancelled;
    auto hits = search(checked.value(), static_cast<int>(limit.value_or(kDefaultLimit)), options);
    if (!hits) return error_result(hits.error());
    return structured_result(to_json(hits.value()));
  }
  if (name == "read_note") {
    auto path = string_arg(args, "path", true, error);
    if (!path) return error_result(error);
    // Reads the file itself and takes no lease, so it neither waits for a connection nor depends
    // on how fresh the index is.
    auto text = read_note_file(notes_dir_, *path);
    if (!text) return error_result(text.error());
    // The tool declares no output schema, so the note goes out as text alone.
    return text_result(text.value());
  }
  if (name == "list_notes") {
    auto folder = checked_folder(string_arg(args, "folder", false, error).value_or(""));
    if (!folder) return error_result(folder.error());
    auto limit = whole_arg(args, "limit", 1, kMaxPage, "The limit must be a whole number from 1 to 1000.", error);
    if (!error.empty()) return error_result(error);
    // `error` needs no check here, as schema_error() has already refused a cursor that is not a
    // string.
    auto cursor = string_arg(args, "cursor", false, error);
    auto listed = notes(folder.value());
    if (!listed) return error_result(listed.error());
    // An absent limit is passed on as nothing rather than as a default, so page_of() can tell it
    // from a limit the client chose.
    auto page = page_of(std::move(listed).value(), cursor,
                        limit ? std::optional<std::size_t>(static_cast<std::size_t>(*limit)) : std::nullopt);
    if (!page) return error_result(page.error());
    json list = json::array();
    for (const ListedNote& n : page->notes)
      list.push_back({{"path", n.path}, {"title", n.title}, {"modifiedAt", n.modified_ms}});
    json value = {{"notes", list}, {"total", page->total}};
    // The key is left out on the last page rather than set to null, in keeping with the schema,
    // where it is an optional string.
    if (page->next_cursor) value["nextCursor"] = *page->next_cursor;
    // Not structured_result(), which would repeat the JSON as text: here the text is the readable
    // list and the JSON goes only into structuredContent.
    json r = text_result(page_text(page.value()));
    r["structuredContent"] = std::move(value);
    return r;
  }
  if (name == "recent_notes") {
    auto limit = whole_arg(args, "limit", 1, kMaxRecent, "The limit must be a whole number from 1 to 50.", error);
    auto since = time_arg("since");
    if (!error.empty()) return error_result(error);
    auto listed = notes("");
    if (!listed) return error_result(listed.error());
    json list = json::array();
    std::string text;
    // The loop relies on the list being newest first, both to stop at the limit and to stop at the
    // first note older than `since`. A note changed exactly at `since` is still included.
    for (const ListedNote& n : listed.value()) {
      if (static_cast<std::int64_t>(list.size()) >= limit.value_or(kDefaultRecent)) break;
      if (since && n.modified_ms < *since) break;  // newest first: none after this is newer
      auto content = read_note_file(notes_dir_, n.path);
      // A note that cannot be read, perhaps because it was removed after the listing, stays in the
      // answer with an empty excerpt instead of failing the call.
      std::string excerpt = content ? excerpt_of(content.value()) : "";
      list.push_back({{"path", n.path}, {"title", n.title}, {"modifiedAt", n.modified_ms}, {"excerpt", excerpt}});
      text += n.path + " — " + n.title + " (changed " + local_minute(n.modified_ms) + ")" +
              (excerpt.empty() ? "" : ": " + excerpt) + "\n";
    }
    // Each listed note adds a line, so an empty text means that no note was listed; otherwise the
    // last newline is dropped.
    if (text.empty())
      text = since ? "No note changed since then." : "No notes yet.";
    else
      text.pop_back();
    json r = text_result(text);
    r["structuredContent"] = {{"notes", list}};
    return r;
  }
  if (writes(name)) {
    bool create = name == "create_note";
    auto path = string_arg(args, "path", true, error);
    if (!path) return error_result(error);
    // The two tools name their text differently: "content" for a new note, "text" for an addition.
    auto body = string_arg(args, create ? "content" : "text", true, error);
    if (!body) return error_result(error);
    if (!is_valid_utf8(*path) || !is_valid_utf8(*body)) return error_result("Paths and text must be UTF-8.");
    // The index is not touched here; new text reaches searches and listings through a later
    // refresh in lease().
    auto done = create ? create_note_file(notes_dir_, *path, *body) : append_note_file(notes_dir_, *path, *body);
    if (!done) return error_result(done.error());
    return text_result((create ? "Created " : "Appended to ") + *path + ".");
  }
  // Reached only if a tool is in definitions() but has no branch above.
  return error_result("Unknown tool: " + name);
}

}  // namespace kavro::mcp
