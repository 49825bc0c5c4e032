#include "notes_folder/content_hash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "notes_folder/file_io.h"
#include "notes_folder/unique_fd.h"

namespace kavro {
namespace {

constexpr std::uint64_t kPrime1 = 0x9e3779b185ebca87ULL;
constexpr std::uint64_t kPrime2 = 0xc2b2ae3d27d4eb4fULL;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t load_le(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

}  // namespace

void ContentHash::mix(std::uint64_t word) { h_ = rotl(h_ ^ (word * kPrime2), 31) * kPrime1; }

void ContentHash::add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  length_ += n;
  if (tail_size_) {
    const std::size_t take = std::min(n, sizeof tail_ - tail_size_);
    std::memcpy(tail_ + tail_size_, p, take);
    tail_size_ += take;
    p += take;
    n -= take;
    if (tail_size_ < sizeof tail_) return;
    mix(load_le(tail_));
    tail_size_ = 0;
  }
  for (; n >= 8; p += 8, n -= 8) mix(load_le(p));
  std::memcpy(tail_, p, n);
  tail_size_ = n;
}

std::uint64_t ContentHash::value() const {
  std::uint64_t h = h_;
  if (tail_size_) {
    unsigned char last[8] = {};
    std::memcpy(last, tail_, tail_size_);
    h = rotl(h ^ (load_le(last) * kPrime2), 31) * kPrime1;
  }
  // The length goes in last, so texts that differ only by trailing zero bytes differ.
  h ^= length_ * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime1;
  h ^= h >> 32;
  return h;
}

std::uint64_t content_hash(std::string_view bytes) {
  ContentHash hash;
  hash.add(bytes);
  return hash.value();
}

std::optional<std::uint64_t> file_content_hash(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  std::vector<char> block(1 << 20);
  ContentHash hash;
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd.get(), block.data(), block.size()); });
    if (n < 0) return std::nullopt;
    if (n == 0) return hash.value();
    hash.add({block.data(), static_cast<std::size_t>(n)});
  }
}

std::string hash_text(std::uint64_t hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kDigits[hash & 0xf];
  return out;
}

std::optional<std::uint64_t> parse_hash_text(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'a' && c <= 'f';
    if (!digit && !letter) return std::nullopt;
    out = (out << 4) | static_cast<std::uint64_t>(digit ? c - '0' : c - 'a' + 10);
  }
  return out;
}

}  // namespace kavro
