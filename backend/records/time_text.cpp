/*
 * Converts between Instants (nanoseconds since the epoch) and the two text forms. Both parsers
 * share one strict reader: it validates every field, turns the date into days since 1970,
 * subtracts the zone offset and clamps far times. Formatting splits an instant into local calendar
 * parts and zone offset through the platform call, then prints the stored form. Turning stored
 * text into RFC 3339 is plain text editing with no parse, and read_day_range turns the page's
 * bounds into a half-open range.
 */
#include "records/time_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/system.h"

namespace pelmora::timetext {
namespace {

// Nanoseconds per second; an Instant is seconds times kNs plus the fraction.
constexpr std::int64_t kNs = 1'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March so a leap day falls at the year's end; 1970-01-01 gives y 1969, era 4,
  // yoe 369, doy 306, doe 135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; parse_time rejects other months before it calls this.
  return m == 2 && leap(y) ? 29 : d[m - 1];
}

struct Cursor {
  std::string_view t;
  size_t i = 0;
  // Reads exactly n ASCII digits; on failure i stays put, though out may hold a partial value.
  bool digits(int n, int& out) {
    if (i + n > t.size()) return false;
    out = 0;
    for (int k = 0; k < n; ++k) {
      char c = t[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  }
  bool ch(char c) {
    if (i < t.size() && t[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
};

// Shared by both parsers: `sep` is the accepted date/time separators, and
// `stored` relaxes nothing else.
std::optional<Instant> parse_time(std::string_view text, bool allow_space) {
  Cursor c{text};
  int y, mo, d, h, mi, s;
  if (!c.digits(4, y) || !c.ch('-') || !c.digits(2, mo) || !c.ch('-') || !c.digits(2, d)) return std::nullopt;
  // Only parse_stored (allow_space) accepts the space that to_local_text writes.
  if (!(c.ch('T') || (allow_space && c.ch(' ')))) return std::nullopt;
  if (!c.digits(2, h) || !c.ch(':') || !c.digits(2, mi) || !c.ch(':') || !c.digits(2, s)) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  std::int64_t frac = 0;
  // At most nine fraction digits count and any more are consumed and dropped; ".5" gives 500000000
  // ns.
  if (c.ch('.')) {
    int n = 0;
    std::int64_t scale = kNs;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      if (n < 9) {
        scale /= 10;
        frac += (text[c.i] - '0') * scale;
      }
      ++n;
      ++c.i;
    }
    if (n == 0) return std::nullopt;
  }
  int offset_s = 0;
  if (c.ch('Z')) {
    offset_s = 0;
  } else if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
    int sign = text[c.i] == '-' ? -1 : 1;
    ++c.i;
    int oh, om;
    if (!c.digits(2, oh) || !c.ch(':') || !c.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    // "+05:30" gives 19800 seconds, which the sum below subtracts to reach UTC.
    offset_s = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  // Any text left after the offset refuses the whole time.
  if (c.i != text.size()) return std::nullopt;
  std::int64_t secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                      mi * 60 + s - offset_s;
  // Nanoseconds in 64 bits reach from 1677 to 2262. A time beyond that is
  // held at the nearest end, a month inside it, so that it still compares
  // the right way with every time in range and a bound can be moved by a
  // day without overflowing.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNs - 30 * 86400;
  if (secs > kLimit) return kLimit * kNs;
  if (secs < -kLimit) return -kLimit * kNs;
  return secs * kNs + frac;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

Instant now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

static void local_parts(Instant t, std::tm& tm, long& utc_offset, std::int64_t& frac) {
  // floor_div keeps frac in [0, kNs) before the epoch: -1 ns gives secs -1 and frac 999999999.
  std::time_t secs = static_cast<std::time_t>(floor_div(t, kNs));
  frac = t - static_cast<std::int64_t>(secs) * kNs;
  platform::LocalTime local = platform::local_time_with_offset(secs);
  tm = local.tm;
  utc_offset = local.utc_offset;
}

static void append_offset(std::string& out, long gmtoff) {
  char buf[40];
  char sign = gmtoff < 0 ? '-' : '+';
  long a = gmtoff < 0 ? -gmtoff : gmtoff;
  // The offset is printed as hours and whole minutes; leftover seconds are dropped.
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, a / 3600, (a % 3600) / 60);
  out += buf;
}

std::string to_local_text(Instant t) {
  std::tm tm{};
  long offset = 0;
  std::int64_t frac;
  local_parts(t, tm, offset, frac);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf);
  if (frac != 0) {
    char f[16];
    // Trailing zeros are trimmed, so 500000000 becomes ".5"; whole seconds get no dot.
    std::snprintf(f, sizeof f, "%09lld", static_cast<long long>(frac));
    std::string fs(f);
    while (!fs.empty() && fs.back() == '0') fs.pop_back();
    out += '.';
    out += fs;
  }
  append_offset(out, offset);
  return out;
}

std::string local_offset_text(Instant t) {
  std::tm tm{};
  long offset = 0;
  std::int64_t frac;
  local_parts(t, tm, offset, frac);
  std::string out;
  append_offset(out, offset);
  return out;
}

std::string local_day_text(Instant t) {
  std::string s = to_local_text(t);
  // A year above 9999 prints five digits and a negative year starts with '-', so these checks fail
  // and the day is empty.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return {};
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return {};
  s.resize(10);
  return s;
}

void append_stored_as_rfc3339(std::string& out, std::string_view s) {
  size_t start = out.size();
  out.append(s);
  // Edits only the appended copy from `start`, so `out` may already hold text; "2024-07-31
  // 18:22:11+00:00" becomes "2024-07-31T18:22:11Z".
  if (s.size() > 10 && s[10] == ' ') out[start + 10] = 'T';
  if (s.size() >= 6) {
    std::string_view tail = s.substr(s.size() - 6);
    if (tail == "+00:00" || tail == "-00:00") {
      out.resize(out.size() - 6);
      out.push_back('Z');
    }
  }
}

std::string stored_to_rfc3339(std::string_view stored) {
  std::string out;
  append_stored_as_rfc3339(out, stored);
  return out;
}

std::optional<Instant> parse_rfc3339(std::string_view text) { return parse_time(text, false); }

std::optional<Instant> parse_stored(std::string_view text) { return parse_time(text, true); }

Result<DayRange> read_day_range(std::string_view from, std::string_view to, bool open) {
  constexpr Instant kDay = 86400LL * kNs;
  DayRange range;
  auto bound = [open](std::string_view text, std::optional<Instant>& out, Instant after) {
    // An empty bound where `open` allows it leaves the optional unset; without `open` it fails to
    // parse and the range is refused.
    if (text.empty() && open) return true;
    auto t = parse_rfc3339(text);
    if (t) out = *t + after;  // parse_rfc3339 holds far times a month inside the range: a day fits
    return t.has_value();
  };
  if (!bound(from, range.from, 0) || !bound(to, range.until, kDay))
    return Status::Error("The dates could not be read; pick the range again.");
  return range;
}

}  // namespace pelmora::timetext
