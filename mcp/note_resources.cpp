#include "mcp/note_resources.h"

#include <climits>
#include <cstdlib>

#include "mcp/note_times.h"
#include "notes_folder/unicode_text.h"

namespace kavro::mcp {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

Error not_a_note(std::string_view uri) {
  std::string shown(uri.substr(0, 200));
  return Error{"Not a note of this notes folder: " + shown};
}

}  // namespace

std::string note_uri(std::string_view rel) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = kNoteUriPrefix;
  for (unsigned char c : rel) {
    if (unreserved(c) || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

Result<std::string> note_path_of_uri(std::string_view uri, const std::filesystem::path& notes_dir) {
  std::string_view prefix = kNoteUriPrefix;
  if (uri.substr(0, prefix.size()) == prefix) {
    auto rel = percent_decoded(uri.substr(prefix.size()));
    if (!rel || rel->empty()) return not_a_note(uri);
    return *rel;
  }
  std::string_view file = "file://";
  if (uri.substr(0, file.size()) != file) return not_a_note(uri);
  std::string_view rest = uri.substr(file.size());
  if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
  auto path = percent_decoded(rest);
  if (!path || path->empty() || (*path)[0] != '/') return not_a_note(uri);
  // The folder as given and as resolved: a client may name either.
  std::error_code ec;
  std::string given = std::filesystem::absolute(notes_dir, ec).lexically_normal().string();
  char buf[PATH_MAX];
  std::string real = realpath(notes_dir.c_str(), buf) ? std::string(buf) : given;
  for (std::string root : {real, given}) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (path->size() > root.size() + 1 && path->compare(0, root.size(), root) == 0 && (*path)[root.size()] == '/')
      return path->substr(root.size() + 1);
  }
  return not_a_note(uri);
}

nlohmann::json resource_of(const ListedNote& note) {
  return {{"uri", note_uri(note.path)},
          {"name", note.path},
          {"title", note.title},
          {"mimeType", "text/markdown"},
          {"annotations", {{"lastModified", utc_time(note.modified_ms)}}}};
}

nlohmann::json resource_templates() {
  return nlohmann::json::array(
      {{{"uriTemplate", std::string(kNoteUriPrefix) + "{+path}"},
        {"name", "note"},
        {"title", "Note by path"},
        {"description", "A note of the notes folder by its path, as search_notes and list_notes give it"},
        {"mimeType", "text/markdown"}}});
}

}  // namespace kavro::mcp
