#include "host/core/json_text.h"

#include "notes_folder/unicode_text.h"

namespace kavro {
namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  if (is_valid_utf8(text))
    append_escaped(out, text);
  else
    append_escaped(out, to_valid_utf8(text));
  out += '"';
}

namespace {

void append_note_files(std::string& out, const std::vector<NoteFile>& notes) {
  std::size_t size = 2;
  for (const auto& n : notes) size += n.content.size() + n.name.size() + n.path.size() * 2 + 64;
  out.reserve(out.size() + size + size / 16);
  out += '[';
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const NoteFile& n = notes[i];
    if (i) out += ',';
    out += "{\"content\":";
    append_json_string(out, n.content);
    out += ",\"folder\":";
    if (n.folder)
      append_json_string(out, *n.folder);
    else
      out += "null";
    out += ",\"name\":";
    append_json_string(out, n.name);
    out += ",\"path\":";
    append_json_string(out, n.path);
    if (n.state) {
      out += ",\"state\":";
      append_json(out, *n.state);
    }
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string encode_note_files(const std::vector<NoteFile>& notes) {
  std::string out;
  append_note_files(out, notes);
  return out;
}

std::string encode_listing_change(const ListingChange& change) {
  std::string out = "{";
  if (change.cursor) {
    out += "\"cursor\":";
    append_json_string(out, *change.cursor);
    out += ',';
  }
  out += "\"notes\":";
  append_note_files(out, change.notes);
  const auto strings = [&](const char* key, const std::vector<std::string>& items) {
    out += key;
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      append_json_string(out, items[i]);
    }
    out += ']';
  };
  strings(",\"vanished\":", change.vanished);
  if (change.next) {
    out += ",\"next\":";
    append_json_string(out, *change.next);
  }
  if (change.progress) {
    out += ",\"seen\":" + std::to_string(change.progress->seen);
    out += ",\"total\":" + std::to_string(change.progress->total);
  }
  if (!change.folders.empty()) strings(",\"folders\":", change.folders);
  if (!change.blocked.empty()) {
    out += ",\"blocked\":[";
    for (std::size_t i = 0; i < change.blocked.size(); ++i) {
      if (i) out += ',';
      out += "{\"path\":";
      append_json_string(out, change.blocked[i].path);
      out += ",\"reason\":";
      append_json_string(out, change.blocked[i].reason);
      out += '}';
    }
    out += ']';
  }
  out += '}';
  return out;
}

}  // namespace kavro
