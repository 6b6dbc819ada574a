/*
 * Turns what spreadsheets write into values and back. decode drops a UTF-8 byte-order mark and
 * falls back to Windows-1252 when the bytes are not valid UTF-8. read_amount strips currency
 * signs, "/-" and "%", checks digit grouping with grouped_digits, and parses the rest with
 * from_chars. nearest_name ranks known names by a byte edit distance under a limit that grows with
 * length. number_text and append_cell write the export's cells so that they read back the same.
 */
#include "csvio/menu_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "csvio/csv_services.h"

namespace pelmora::menutext {
namespace {

// ASCII-only lowering: every byte of a multibyte UTF-8 sequence is 0x80 or above and passes
// through unchanged, so Hindi names compare byte for byte.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != lower(prefix[i])) return false;
  return true;
}

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

// Callers pass either table values (at most U+2122) or bytes 0xA0 to 0xFF, so three bytes always
// suffice.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// 0x80 to 0x9F of Windows-1252; the five unassigned bytes keep their C1
// code points, as browsers read them.
constexpr unsigned k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Digits with optional grouping commas: the first group one to three
// digits, the last exactly three, those between two (Indian) or three
// (international). "1,2" or "12,34" is not a grouped number.
bool grouped_digits(std::string_view s, std::string& digits) {
  // Example: "2,50,000" gives a first group "2", a middle group "50" and a last group "000", so
  // `digits` gains "250000". A comma-free run is one group and may have any length.
  if (s.empty()) return false;
  size_t groups = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    std::string_view g = s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (g.empty() || !std::all_of(g.begin(), g.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    bool last = comma == std::string_view::npos;
    // A single group is both first and last, so only the `!last` size check on the first group
    // applies to it.
    if (groups == 0 ? (!last && g.size() > 3) : (last ? g.size() != 3 : (g.size() != 2 && g.size() != 3))) return false;
    digits.append(g);
    ++groups;
    if (last) return true;
    start = comma + 1;
  }
}

// Levenshtein distance over bytes with two rolling rows. Each insertion, deletion or substitution
// costs one.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap, `prev` holds the finished row, so the result is read from `prev`.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

}  // namespace

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    unsigned cp;
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms. Bytes 0xF5 and above would exceed
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
    else return false;
    for (size_t k = 1; k <= n; ++k) {
      // A sequence cut off at the end of the text is invalid.
      if (i + k >= s.size()) return false;
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    // `n` counts only the continuation bytes, so the lead byte makes it n + 1.
    i += n + 1;
  }
  return true;
}

std::string windows_1252_to_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) out.push_back(ch);
    else if (c < 0xA0) append_utf8(out, k1252High[c - 0x80]);
    else append_utf8(out, c);
  }
  return out;
}

Decoded decode(std::string bytes) {
  Decoded d;
  // Checked before anything else: one NUL byte marks the file binary and leaves `text` empty.
  if (bytes.find('\0') != std::string::npos) {
    d.binary = true;
    return d;
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
    d.had_bom = true;
  }
  // One invalid sequence sends the whole file through the 1252 reading, including parts that were
  // valid UTF-8.
  if (valid_utf8(bytes)) {
    d.text = std::move(bytes);
  } else {
    d.text = windows_1252_to_utf8(bytes);
    d.from_1252 = true;
  }
  return d;
}

std::optional<double> read_amount(std::string_view cell, bool percent) {
  std::string_view s = csvtext::trim_space(cell);
  // "Rs." is tried before "Rs" so that its dot is not left behind. Example: "Rs. 2,50,000/-"
  // becomes "2,50,000", which reads as 250000.
  for (std::string_view sign : {"\xE2\x82\xB9", "INR", "Rs.", "Rs"}) {
    if (starts_with_nocase(s, sign)) {
      s = csvtext::trim_space(s.substr(sign.size()));
      break;
    }
  }
  if (s.size() >= 2 && s.substr(s.size() - 2) == "/-") s = csvtext::trim_space(s.substr(0, s.size() - 2));
  if (percent && !s.empty() && s.back() == '%') s = csvtext::trim_space(s.substr(0, s.size() - 1));
  bool negative = false;
  // The sign is read only after the currency sign: "Rs -5" reads as -5, but "-Rs 5" returns
  // nothing.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::string_view whole = s, fraction;
  bool has_point = false;
  if (size_t dot = s.find('.'); dot != std::string_view::npos) {
    whole = s.substr(0, dot);
    fraction = s.substr(dot + 1);
    has_point = true;
  }
  std::string number = negative ? "-" : "";
  // ".5" reads as 0.5 and "5." reads as 5, while "." alone gives nothing.
  if (whole.empty()) {
    if (fraction.empty()) return std::nullopt;
    number.push_back('0');
  } else if (!grouped_digits(whole, number)) {
    return std::nullopt;
  }
  if (has_point) {
    if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    if (!fraction.empty()) {
      number.push_back('.');
      number.append(fraction);
    }
  }
  double v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // from_chars must consume the whole text, and a value beyond the range of a double fails.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> read_flag(std::string_view cell) {
  // " Yes " is true, while an empty cell gives nothing.
  std::string v = lower_text(csvtext::trim_space(cell));
  if (v == "yes" || v == "y" || v == "true" || v == "1") return true;
  if (v == "no" || v == "n" || v == "false" || v == "0") return false;
  return std::nullopt;
}

std::optional<std::string> nearest_name(std::string_view name, const std::vector<std::string>& known) {
  std::string wanted = lower_text(name);
  std::optional<std::string> best;
  size_t best_distance = 0;
  // Byte distance: a slip in a Hindi name costs two or three, so the limit
  // grows with the length.
  const size_t limit = std::max<size_t>(1, std::min<size_t>(3, wanted.size() / 4));
  for (const auto& k : known) {
    std::string candidate = lower_text(k);
    size_t longer = std::max(candidate.size(), wanted.size());
    size_t shorter = std::min(candidate.size(), wanted.size());
    // The length difference alone bounds the distance from below, so a wider gap can never come
    // within the limit.
    if (longer - shorter > limit) continue;
    size_t d = edit_distance(wanted, candidate);
    // A strict comparison keeps the earliest of equally near names. The match returned keeps its
    // stored spelling, not the lowered one.
    if (d <= limit && (!best || d < best_distance)) {
      best = k;
      best_distance = d;
    }
  }
  return best;
}

std::string number_text(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  // Without a format argument, to_chars writes the shortest text that reads back to the same
  // double.
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

void append_cell(std::string& out, std::string_view cell) {
  bool quote =
      cell.find_first_of(",\"\r\n") != std::string_view::npos || csvtext::trim_space(cell).size() != cell.size();
  if (!quote) {
    out.append(cell);
    return;
  }
  out.push_back('"');
  for (char c : cell) {
    // An inner quote is doubled: a"b is written as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace pelmora::menutext
