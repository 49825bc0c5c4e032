#include "host/core/json_splice.h"

#include <optional>

#include "notes_folder/unicode_text.h"

namespace kavro {
namespace {

using nlohmann::json;

struct Member {
  std::string key;
  std::size_t key_start = 0;
  std::size_t value_start = 0, value_end = 0;
};

// Walks text already known to be JSON (with comments): positions only, no values built.
struct Scanner {
  std::string_view text;

  std::size_t skip_space(std::size_t at) const {
    while (at < text.size()) {
      char c = text[at];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++at;
      } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
        std::size_t end = text.find("*/", at + 2);
        at = end == std::string_view::npos ? text.size() : end + 2;
      } else {
        break;
      }
    }
    return at;
  }
  std::size_t skip_string(std::size_t at) const {  // at the opening quote
    for (++at; at < text.size(); ++at) {
      if (text[at] == '\\')
        ++at;
      else if (text[at] == '"')
        return at + 1;
    }
    return at;
  }
  // Past the value starting at `at`; nesting is walked without recursion.
  std::size_t skip_value(std::size_t at) const {
    if (text[at] == '"') return skip_string(at);
    if (text[at] != '{' && text[at] != '[') {
      while (at < text.size() && std::string_view(",}] \t\r\n/").find(text[at]) == std::string_view::npos) ++at;
      return at;
    }
    int depth = 0;
    while (at < text.size()) {
      at = skip_space(at);
      if (at >= text.size()) break;
      char c = text[at];
      if (c == '"') {
        at = skip_string(at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return at + 1;
      }
      ++at;
    }
    return at;
  }
  // The members of the object at `at` (its "{"); `close` gets the position of its "}".
  std::vector<Member> members(std::size_t at, std::size_t& close) const {
    std::vector<Member> out;
    at = skip_space(at + 1);
    while (at < text.size() && text[at] != '}') {
      Member m;
      m.key_start = at;
      std::size_t key_end = skip_string(at);
      m.key = json::parse(text.substr(at, key_end - at)).get<std::string>();
      at = skip_space(key_end);
      at = skip_space(at + 1);  // the colon
      m.value_start = at;
      m.value_end = skip_value(at);
      out.push_back(m);
      at = skip_space(m.value_end);
      if (at < text.size() && text[at] == ',') at = skip_space(at + 1);
    }
    close = at;
    return out;
  }
};

// The white space that starts the line holding `at`.
std::string indent_at(std::string_view text, std::size_t at) {
  std::size_t line = text.rfind('\n', at);
  line = line == std::string_view::npos ? 0 : line + 1;
  std::size_t end = line;
  while (end < at && (text[end] == ' ' || text[end] == '\t')) ++end;
  return std::string(text.substr(line, end - line));
}

// `value` written as the file writes JSON, its later lines indented to sit at `indent`.
std::string value_text(const json& value, const std::string& indent) {
  std::string dumped = value.dump(2, ' ', false, json::error_handler_t::replace), out;
  for (char c : dumped) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// The member `key` with `value`, nested inside objects for each of `rest`.
json nested(const std::vector<std::string>& rest, std::size_t from, std::string_view key, const json& value) {
  json inner = json::object();
  inner[std::string(key)] = value;
  for (std::size_t k = rest.size(); k > from; --k) {
    json outer = json::object();
    outer[rest[k - 1]] = std::move(inner);
    inner = std::move(outer);
  }
  return inner;
}

}  // namespace

std::string json_reader_message(const json::parse_error& e) {
  std::string what = e.what();
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string::npos) what.erase(0, end + 2);
  }
  return what;
}

Result<std::string> splice_json_member(std::string_view text, const std::vector<std::string>& path,
                                       std::string_view key, const json& value) {
  if (trim_white_space(text).empty())
    return nested(path, 0, key, value).dump(2, ' ', false, json::error_handler_t::replace);
  json document;
  try {
    document = json::parse(text, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    return Error{"Existing config isn't valid JSON: " + json_reader_message(e)};
  }
  if (!document.is_object()) return Error{"Config root is not a JSON object"};
  const json* shape = &document;
  for (const std::string& name : path) {
    auto it = shape->find(name);
    if (it == shape->end()) break;
    if (!it->is_object()) return Error{"\"" + name + "\" is not a JSON object"};
    shape = &*it;
  }

  Scanner scan{text};
  std::size_t object = scan.skip_space(0);
  for (std::size_t depth = 0;; ++depth) {
    std::size_t close = 0;
    std::vector<Member> members = scan.members(object, close);
    std::string wanted = depth < path.size() ? path[depth] : std::string(key);
    const Member* found = nullptr;
    for (const Member& m : members)
      if (m.key == wanted) found = &m;
    if (found && depth < path.size()) {
      object = found->value_start;
      continue;
    }
    std::string indent = members.empty() ? indent_at(text, object) + "  " : indent_at(text, members.front().key_start);
    std::string out(text);
    if (found) return out.replace(found->value_start, found->value_end - found->value_start, value_text(value, indent));
    // A new member, after the last one: its comma right behind that value.
    json added = depth < path.size() ? nested(path, depth + 1, key, value) : value;
    std::string member = json(wanted).dump() + ": " + value_text(added, indent);
    if (members.empty()) {
      std::string closing_indent = indent_at(text, object);
      return out.replace(object + 1, close - object - 1, "\n" + indent + member + "\n" + closing_indent);
    }
    std::size_t after = members.back().value_end;
    return out.insert(after, ",\n" + indent + member);
  }
}

}  // namespace kavro
