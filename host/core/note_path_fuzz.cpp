// Fuzzes the note path rule and the UTF-8 helpers it sits beside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/note_files.h"
#include "notes_folder/unicode_text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  if (kavro::is_safe_rel(in)) {
    // A safe path joined to the folder never leaves it, and names something below it.
    const std::filesystem::path root = "/notes/root";
    const std::string joined = (root / std::string(in)).lexically_normal().string();
    check(joined.rfind("/notes/root/", 0) == 0);
    for (const char c : in) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }

  const std::string valid = kavro::to_valid_utf8(in);
  check(kavro::is_valid_utf8(valid));
  if (kavro::is_valid_utf8(in)) {
    check(valid == in);
    check(kavro::is_valid_utf8(kavro::to_lower_full(in)));
    const std::string_view trimmed = kavro::trim_white_space(in);
    check(trimmed.size() <= in.size() && in.find(trimmed) != std::string_view::npos);
    check(kavro::count_chars(trimmed) <= kavro::count_chars(in));
  }
  return 0;
}
