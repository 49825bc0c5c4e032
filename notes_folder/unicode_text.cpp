/*
 * Decodes UTF-8 by hand for validating, repairing, trimming and counting, and leaves case mapping
 * and the white space property to ICU. The hand-written loops share one decoding step, which
 * reports a code point and how many bytes to move on; that is at least one, so loops over bad
 * input still end. ASCII text takes shorter ways where validity or lower-casing is asked for.
 * Other text is lower-cased through UTF-16, the form ICU's string functions work on.
 */
#include "notes_folder/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kavro {
namespace {

struct Decoded {
  char32_t cp;      // U+FFFD when ill-formed
  std::size_t len;  // bytes consumed: the sequence, or its maximal ill-formed subpart
  bool ok;
};

// One step of UTF-8 decoding with the boundaries of the Unicode well-formed byte table.
Decoded decode_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F;
    // Four lead bytes narrow the range of the second byte: E0 and F0 would otherwise admit
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // Returning k leaves the byte that broke the sequence to be decoded next: F0 9F 93 followed by
    // "z" gives length 3, then "z" by itself.
    if (i + k >= s.size()) return {0xFFFD, k, false};
    const unsigned char t = b(i + k);
    const unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
    if (t < tlo || t > thi) return {0xFFFD, k, false};
    // For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29, which is U+00E9.
    cp = (cp << 6) | (t & 0x3F);
  }
  return {cp, need + 1, true};
}

bool all_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    // memcpy reads the word at whatever alignment. The mask tests the top bit of eight bytes at
    // once, so byte order does not matter.
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Notes are mostly ASCII: skip it eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    // In "caf\xe9.md" this is reached at index 3: E9 needs two continuation bytes, "." is not one,
    // and the text is invalid.
    const Decoded d = decode_at(s, i);
    if (!d.ok) return false;
    i += d.len;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    const Decoded d = decode_at(s, i);
    if (d.ok)
      out.append(s.data() + i, d.len);
    else
      append_utf8(out, 0xFFFD);
    i += d.len;
  }
  return out;
}

std::string to_lower_full(std::string_view s) {
  if (all_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  // The measuring call above has no buffer and so reports an overflow, and ICU functions do
  // nothing when handed a failing status. It must be reset before each call.
  status = U_ZERO_ERROR;
  std::vector<UChar> src(static_cast<std::size_t>(len16) + 1);
  u_strFromUTF8WithSub(src.data(), static_cast<int32_t>(src.size()), &len16, s.data(), static_cast<int32_t>(s.size()),
                       0xFFFD, nullptr, &status);
  // When ICU fails, the text comes back unchanged rather than empty.
  if (U_FAILURE(status)) return std::string(s);

  // Full lower-casing can lengthen the text (U+0130 becomes two code units).
  std::vector<UChar> dst(static_cast<std::size_t>(len16) * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t out16 = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), len16, "", &status);
  // On overflow out16 holds the length needed, so one retry with that size is enough.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(out16) + 1);
    status = U_ZERO_ERROR;
    out16 = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(), len16, "", &status);
  }
  if (U_FAILURE(status)) return std::string(s);

  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, dst.data(), out16, &status);
  std::string out(static_cast<std::size_t>(len8), '\0');
  status = U_ZERO_ERROR;
  // The extra one is the string's own terminating byte, where ICU may write its zero.
  u_strToUTF8(out.data(), len8 + 1, &len8, dst.data(), out16, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(s);
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const Decoded d = decode_at(s, begin);
    if (!d.ok || !u_isUWhiteSpace(static_cast<UChar32>(d.cp))) break;
    begin += d.len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const Decoded d = decode_at(s, start);
    // The decoded sequence must finish exactly at end. In "a " followed by a stray 80 byte, the
    // step back lands on the space, which is one byte long and not two; without this test the
    // stray byte would be cut off with it.
    if (!d.ok || start + d.len != end || !u_isUWhiteSpace(static_cast<UChar32>(d.cp))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    // An ill-formed subpart counts as one, matching the single U+FFFD to_valid_utf8 puts in its
    // place.
    i += decode_at(s, i).len;
    ++n;
  }
  return n;
}

}  // namespace kavro
