#pragma once
// A fingerprint of a note file's bytes, so the host can tell whether a file it has just written
// still holds what it wrote without handing the text back to the page. Not for security.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavro {

// 64 bits over the bytes, eight at a time; fed in any pieces it gives what one piece would.
class ContentHash {
 public:
  void add(std::string_view bytes);
  std::uint64_t value() const;

 private:
  void mix(std::uint64_t word);

  std::uint64_t h_ = 0x9e3779b97f4a7c15ULL;
  std::uint64_t length_ = 0;
  unsigned char tail_[8] = {};
  std::size_t tail_size_ = 0;
};

std::uint64_t content_hash(std::string_view bytes);

// The hash of the file's bytes, read a block at a time (so no copy of a large note is held);
// nothing when it cannot be read whole.
std::optional<std::uint64_t> file_content_hash(const std::filesystem::path& file);

// As the page keeps it: sixteen lower-case hex digits; parsing anything else gives nothing.
std::string hash_text(std::uint64_t hash);
std::optional<std::uint64_t> parse_hash_text(std::string_view text);

}  // namespace kavro
