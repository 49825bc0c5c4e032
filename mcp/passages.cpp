#include "mcp/passages.h"

#include <algorithm>
#include <cctype>

#include "notes_folder/unicode_text.h"

namespace kavro::mcp {
namespace {

constexpr std::size_t kMaxTitleChars = 48;
// Long runs without blank lines are cut at a line end so one passage stays a readable unit.
constexpr std::size_t kMaxPassageBytes = 4000;
// Short paragraphs of one section travel together up to this size: a passage is then still a
// few paragraphs to show, and the index holds far fewer rows to rank.
constexpr std::size_t kPackBytes = 2000;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) { return kavro::trim_white_space(trim_ascii(s)); }

std::string shorten(std::string_view title) {
  std::size_t chars = 0, i = 0;
  while (i < title.size() && chars < kMaxTitleChars) {
    unsigned char c = static_cast<unsigned char>(title[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  if (i >= title.size()) return std::string(title);
  std::string out(trim_ascii(title.substr(0, i)));
  return out + "…";
}

// Splits into lines without their "\n" or "\r\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Lines of a leading frontmatter block (between the two "---" lines), and how many lines the
// block takes including its fences; zero when the text has none.
std::size_t frontmatter_lines(const std::vector<std::string_view>& lines) {
  if (lines.empty() || lines[0] != "---") return 0;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == "---") return i + 1;
  return 0;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string strip_markers(std::string_view line) {
  std::string_view s = trim(line);
  auto skip_spaces = [&](std::size_t from) {
    while (from < s.size() && is_space(s[from])) ++from;
    return from;
  };
  std::size_t hashes = 0;
  while (hashes < s.size() && s[hashes] == '#') ++hashes;
  if (hashes >= 1 && hashes <= 6 && hashes < s.size() && is_space(s[hashes])) s.remove_prefix(skip_spaces(hashes));
  if (!s.empty() && s[0] == '>') s.remove_prefix(skip_spaces(1));
  if (s.size() > 1 && (s[0] == '-' || s[0] == '*' || s[0] == '+') && is_space(s[1])) s.remove_prefix(skip_spaces(1));
  std::size_t digits = 0;
  while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
  if (digits > 0 && digits + 1 < s.size() && s[digits] == '.' && is_space(s[digits + 1]))
    s.remove_prefix(skip_spaces(digits + 1));
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '*' && c != '_' && c != '`' && c != '~') out += c;
  return std::string(trim(out));
}

struct Fence {
  char marker = 0;
  std::size_t length = 0;
};

// A fence line: up to three spaces, then three or more backticks or tildes.
Fence fence_of(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return {};
  char marker = line[i];
  std::size_t n = 0;
  while (i + n < line.size() && line[i + n] == marker) ++n;
  if (n < 3) return {};
  return {marker, n};
}

// The text of an ATX heading line, or false when the line is none.
bool heading_of(std::string_view line, std::string& text) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  std::size_t hashes = 0;
  while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 6) return false;
  std::size_t after = i + hashes;
  if (after < line.size() && line[after] != ' ' && line[after] != '\t') return false;
  std::string_view rest = trim_ascii(line.substr(after));
  // A closing run of "#" preceded by a space belongs to the marker, not the text.
  std::size_t end = rest.size();
  while (end > 0 && rest[end - 1] == '#') --end;
  if (end == 0 || rest[end - 1] == ' ' || rest[end - 1] == '\t') rest = trim_ascii(rest.substr(0, end));
  text = std::string(rest);
  return true;
}

}  // namespace

std::string display_title(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  std::size_t first = 0;
  if (std::size_t fm = frontmatter_lines(lines); fm > 0) {
    for (std::size_t i = 1; i + 1 < fm; ++i) {
      if (!starts_with_ci(lines[i], "title:")) continue;
      std::string_view value = trim(lines[i].substr(6));
      if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
      if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
      value = trim(value);
      if (!value.empty()) return shorten(value);
      break;
    }
    first = fm;
  }
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (trim(lines[i]).empty()) continue;
    std::string title = strip_markers(lines[i]);
    return title.empty() ? "Untitled" : shorten(title);
  }
  return "Untitled";
}

namespace {

// Paragraphs and heading stubs in order, each tagged with its section.
struct Block {
  Passage passage;
  int section = 0;
};

std::vector<Block> split_blocks(std::string_view text) {
  std::vector<Block> out;
  int section = 0;
  std::vector<std::string_view> lines = lines_of(text);
  if (!text.empty() && text.back() == '\n') lines.pop_back();

  std::string heading;
  int heading_line = 0;  // line of a heading that has no passage under it yet
  int section_line = 0;  // line of the section's heading
  Passage current;
  bool open = false;
  std::size_t last_index = 0;
  Fence fence;

  auto flush = [&] {
    if (!open) return;
    out.push_back({std::move(current), section});
    current = Passage{};
    open = false;
    heading_line = 0;
  };
  auto add = [&](std::size_t index, std::string_view line) {
    if (!open) {
      current.line = static_cast<int>(index) + 1;
      current.heading = heading;
      current.heading_line = section_line;
      open = true;
    } else {
      current.body.append(index - last_index, '\n');
    }
    last_index = index;
    current.body.append(line);
    if (current.body.size() >= kMaxPassageBytes) flush();
  };

  std::size_t i = frontmatter_lines(lines);
  if (i > 0) {
    for (std::size_t k = 1; k + 1 < i; ++k)
      if (!trim(lines[k]).empty()) add(k, lines[k]);
    flush();
    ++section;  // frontmatter never joins the text after it
  }
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (fence.marker) {
      add(i, line);
      Fence closing = fence_of(line);
      if (closing.marker == fence.marker && closing.length >= fence.length && trim_ascii(line).size() == closing.length)
        fence = {};
      continue;
    }
    if (Fence opening = fence_of(line); opening.marker) {
      fence = opening;
      add(i, line);
      continue;
    }
    std::string text_of_heading;
    if (heading_of(line, text_of_heading)) {
      flush();
      if (heading_line > 0) out.push_back({Passage{heading_line, heading, "", heading_line}, section});
      ++section;
      heading = std::move(text_of_heading);
      heading_line = section_line = static_cast<int>(i) + 1;
      continue;
    }
    if (trim(line).empty()) {
      flush();
      continue;
    }
    add(i, line);
  }
  flush();
  if (heading_line > 0) out.push_back({Passage{heading_line, heading, "", heading_line}, section});
  return out;
}

}  // namespace

std::vector<Passage> split_passages(std::string_view text) {
  std::vector<Passage> out;
  int last_section = -1;
  for (Block& block : split_blocks(text)) {
    Passage& p = block.passage;
    bool joins = !out.empty() && block.section == last_section && !out.back().body.empty() && !p.body.empty() &&
                 out.back().body.size() + 2 + p.body.size() <= kPackBytes;
    if (joins) {
      Passage& prev = out.back();
      int prev_end = prev.line + static_cast<int>(std::count(prev.body.begin(), prev.body.end(), '\n'));
      prev.body.append(static_cast<std::size_t>(std::max(1, p.line - prev_end)), '\n');
      prev.body += p.body;
    } else {
      out.push_back(std::move(p));
    }
    last_section = block.section;
  }
  return out;
}

}  // namespace kavro::mcp
