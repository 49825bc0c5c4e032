#include "mcp/note_prompts.h"

#include "mcp/note_paths.h"
#include "mcp/note_resources.h"
#include "mcp/note_times.h"

namespace kavro::mcp {
namespace {

using nlohmann::json;

constexpr int kDayNotes = 20;
constexpr std::size_t kDayBytes = std::size_t{200} * 1024;
constexpr int kTopicHits = 5;

json text_message(const std::string& text) {
  return {{"role", "user"}, {"content", {{"type", "text"}, {"text", text}}}};
}

json note_message(const std::string& path, const std::string& text) {
  return {
      {"role", "user"},
      {"content",
       {{"type", "resource"}, {"resource", {{"uri", note_uri(path)}, {"mimeType", "text/markdown"}, {"text", text}}}}}};
}

Result<std::string> string_argument(const json& args, const char* key, bool required) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
    if (required) return Error{std::string("The argument \"") + key + "\" is required."};
    return std::string();
  }
  if (!it->is_string()) return Error{std::string("The argument \"") + key + "\" must be a string."};
  return it->get<std::string>();
}

Result<json> find_in_notes(const json& args, NoteTools& tools) {
  auto topic = string_argument(args, "topic", true);
  if (!topic) return Error{topic.error()};
  auto query = checked_query(topic.value());
  if (!query) return Error{query.error()};
  std::string text = "What do my notes say about " + query.value() +
                     "? Search them with search_notes, trying a few phrasings and related words, read the most "
                     "relevant notes with read_note, and answer from what they say, naming each note you use by its "
                     "path. If my notes say nothing about it, tell me so plainly rather than guessing.";
  auto hits = tools.search(query.value(), kTopicHits, {});
  if (hits && !hits->empty()) {
    text += "\n\nThe notes that match best right now:";
    for (const SearchHit& h : hits.value())
      text += "\n- " + h.path + (h.line ? " (line " + std::to_string(*h.line) + ")" : "") + ": " + h.snippet;
  }
  return json{{"description", "What the notes say about " + query.value()},
              {"messages", json::array({text_message(text)})}};
}

Result<json> summarise_day(const json& args, NoteTools& tools, std::int64_t today_ms) {
  auto date = string_argument(args, "date", false);
  if (!date) return Error{date.error()};
  std::int64_t day = local_day_start(today_ms);
  if (!date->empty()) {
    auto ms = date->size() == 10 ? parse_time(date.value()) : std::nullopt;
    if (!ms) return Error{"The argument \"date\" must be a date such as 2026-07-28."};
    day = *ms;
  }
  std::int64_t next = local_next_day_start(day);
  std::string label = local_minute(day).substr(0, 10);
  auto listed = tools.notes("");
  if (!listed) return Error{listed.error()};
  json messages = json::array();
  int taken = 0, left_out = 0;
  std::size_t bytes = 0;
  for (const ListedNote& n : listed.value()) {
    if (n.modified_ms >= next) continue;
    if (n.modified_ms < day) break;  // newest first
    auto text = read_note_file(tools.notes_dir(), n.path);
    if (!text) continue;
    if (taken >= kDayNotes || bytes + text->size() > kDayBytes) {
      ++left_out;
      continue;
    }
    ++taken;
    bytes += text->size();
    messages.push_back(note_message(n.path, text.value()));
  }
  std::string ask;
  if (taken == 0) {
    ask = "No note changed on " + label + ". Tell me so, and offer to look at recent_notes instead.";
  } else {
    ask = "Summarise what I wrote on " + label + ", from the " + std::to_string(taken) +
          (taken == 1 ? " note" : " notes") +
          " below: the main points, decisions and open tasks, grouped by note with each note's path.";
    if (left_out > 0)
      ask += " " + std::to_string(left_out) +
             " more changed that day but are left out here; list_notes and read_note reach them.";
  }
  messages.insert(messages.begin(), text_message(ask));
  return json{{"description", "Summary of the notes of " + label}, {"messages", messages}};
}

Result<json> review_note(const json& args, NoteTools& tools) {
  auto path = string_argument(args, "path", true);
  if (!path) return Error{path.error()};
  auto text = read_note_file(tools.notes_dir(), path.value());
  if (!text) return Error{text.error()};
  return json{{"description", "Review of " + path.value()},
              {"messages",
               json::array({text_message("Review my note " + path.value() +
                                         ", given below: sum it up in a few lines, then list its open questions and "
                                         "the next steps it implies. Suggest additions only if they fit its style."),
                            note_message(path.value(), text.value())})}};
}

}  // namespace

const json& prompt_definitions() {
  static const json prompts = json::array({
      {{"name", "find_in_notes"},
       {"title", "Find what my notes say about …"},
       {"description", "Searches the notes about a topic and answers from them, naming the notes used."},
       {"arguments", json::array({{{"name", "topic"}, {"description", "What to look for"}, {"required", true}}})}},
      {{"name", "summarise_today"},
       {"title", "Summarise today's notes"},
       {"description", "Sums up the notes changed on one day, today unless another date is given."},
       {"arguments",
        json::array(
            {{{"name", "date"}, {"description", "A day such as 2026-07-28; today when empty"}, {"required", false}}})}},
      {{"name", "review_note"},
       {"title", "Review a note"},
       {"description", "Sums up one note with its open questions and next steps."},
       {"arguments", json::array({{{"name", "path"}, {"description", "The note's path"}, {"required", true}}})}},
  });
  return prompts;
}

Result<json> get_prompt(const std::string& name, const json& arguments, NoteTools& tools, std::int64_t today_ms) {
  if (!arguments.is_object()) return Error{"The prompt's arguments must be an object."};
  if (name == "find_in_notes") return find_in_notes(arguments, tools);
  if (name == "summarise_today") return summarise_day(arguments, tools, today_ms);
  if (name == "review_note") return review_note(arguments, tools);
  return Error{"Unknown prompt: " + name.substr(0, 60)};
}

}  // namespace kavro::mcp
