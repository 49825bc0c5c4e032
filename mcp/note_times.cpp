#include "mcp/note_times.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kavro::mcp {
namespace {

bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
  if (at + n > text.size()) return false;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, out);
  return ec == std::errc() && end == text.data() + at + n;
}

std::int64_t local_midnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

bool valid_date(int y, int m, int d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return y >= 1970 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] &&
         !(m == 2 && d == 29 && !((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
}

}  // namespace

std::optional<std::int64_t> parse_time(std::string_view t) {
  int y, mo, d;
  if (!digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
      !digits(t, 8, 2, d) || !valid_date(y, mo, d))
    return std::nullopt;
  if (t.size() == 10) return local_midnight(y, mo, d);
  int h, mi, s = 0;
  if ((t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !digits(t, 11, 2, h) || t.size() < 16 || t[13] != ':' ||
      !digits(t, 14, 2, mi) || h > 23 || mi > 59)
    return std::nullopt;
  std::size_t at = 16;
  std::int64_t ms = 0;
  if (at < t.size() && t[at] == ':') {
    if (!digits(t, at + 1, 2, s) || s > 60) return std::nullopt;
    at += 3;
    if (at < t.size() && t[at] == '.') {
      std::size_t k = at + 1, scale = 100;
      for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k, scale /= 10)
        ms += (t[k] - '0') * static_cast<std::int64_t>(scale);
      if (k == at + 1) return std::nullopt;
      at = k;
    }
  }
  std::int64_t offset_min = 0;
  if (at == t.size()) return std::nullopt;  // a time needs its zone
  if (t[at] == 'Z' || t[at] == 'z') {
    ++at;
  } else if (t[at] == '+' || t[at] == '-') {
    int oh, om;
    if (!digits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !digits(t, at + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset_min = (t[at] == '-' ? -1 : 1) * (std::int64_t{oh} * 60 + om);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != t.size()) return std::nullopt;
  std::int64_t secs =
      days_from_civil(y, mo, d) * 86400 + std::int64_t{h} * 3600 + std::int64_t{mi} * 60 + s - offset_min * 60;
  return secs * 1000 + ms;
}

std::string utc_time(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03dZ", static_cast<int>(ms % 1000));
  return buf;
}

std::string local_minute(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

std::int64_t local_day_start(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return local_midnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::int64_t local_next_day_start(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return local_midnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + 1);
}

}  // namespace kavro::mcp
