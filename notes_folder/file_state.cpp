/*
 * Turns a stat result into a comparable snapshot and carries it through JSON and back. Either JSON
 * writer sends a state out; the parser rebuilds it, ready to compare with a fresh one. Parsing is
 * strict: one missing or malformed field refuses the whole value.
 */
#include "notes_folder/file_state.h"

#include <algorithm>
#include <charconv>

namespace kavro {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The whole string must be one number that fits: "12" passes, while "12x", " 12" and an
// overflowing value fail.
template <class Int>
bool parse_decimal(const nlohmann::json& v, Int& out) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

FileState file_state_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
          static_cast<std::uint64_t>(st.st_ino)};
}

// The later of the two times counts, and one equal to the limit is already too recent.
bool unchanged_since(const FileState& known, const FileState& now, std::int64_t recent_after_ns) {
  return now == known && std::max(now.mtime_ns, now.ctime_ns) < recent_after_ns;
}

nlohmann::json to_json(const FileState& s) {
  return {{"size", s.size},
          {"mtimeNs", std::to_string(s.mtime_ns)},
          {"ctimeNs", std::to_string(s.ctime_ns)},
          {"ino", std::to_string(s.ino)}};
}

// Keys go in sorted order, as the default object in to_json keeps them; digits need no escaping.
void append_json(std::string& out, const FileState& s) {
  out += "{\"ctimeNs\":\"";
  out += std::to_string(s.ctime_ns);
  out += "\",\"ino\":\"";
  out += std::to_string(s.ino);
  out += "\",\"mtimeNs\":\"";
  out += std::to_string(s.mtime_ns);
  out += "\",\"size\":";
  out += std::to_string(s.size);
  out += '}';
}

Result<FileState> file_state_from_json(const nlohmann::json& v) {
  const Error bad{"a file state is {size: number, mtimeNs, ctimeNs, ino: decimal strings}"};
  if (!v.is_object()) return bad;
  FileState s;
  const auto size = v.find("size");
  // A negative or fractional size is refused here.
  if (size == v.end() || !size->is_number_unsigned()) return bad;
  s.size = size->get<std::uint64_t>();
  for (auto [key, field] : {std::pair{"mtimeNs", &s.mtime_ns}, std::pair{"ctimeNs", &s.ctime_ns}}) {
    const auto it = v.find(key);
    if (it == v.end() || !parse_decimal(*it, *field)) return bad;
  }
  const auto ino = v.find("ino");
  if (ino == v.end() || !parse_decimal(*ino, s.ino)) return bad;
  return s;
}

}  // namespace kavro
