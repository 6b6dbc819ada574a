/*
 * Works on JSON as text: a recursive-descent Scanner checks grammar without building values, and
 * is_valid, split_array and split_object run it over a whole text, the splitters returning slices
 * for each element or member value. The writers go the other way, appending escaped string
 * literals and JavaScript-style number spellings. Slices point into the caller's text, so that
 * text must outlive the returned vectors.
 */
#include "base/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace pelmora::json {
namespace {

// Deep nesting is legal JSON but would exhaust the stack of a recursive
// scanner; nothing the page sends comes close to this.
constexpr int kMaxDepth = 256;

// A cursor i over the text t; each reader moves i past what it accepted and returns false at the
// first bad byte.
struct Scanner {
  std::string_view t;
  size_t i = 0;

  void ws() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  }
  bool lit(std::string_view w) {
    if (t.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // Checks only the shape of escapes; bytes of 0x80 and up pass as they are, and decoding is left
  // to nlohmann where a caller needs it.
  bool str() {
    if (i >= t.size() || t[i] != '"') return false;
    ++i;
    while (i < t.size()) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++i;
        if (i >= t.size()) return false;
        char e = t[i];
        if (e == 'u') {
          // i is on the 'u', so the four hex digits sit at i+1 to i+4 and need i+4 < size; i += 5
          // then lands just past them.
          if (i + 4 >= t.size()) return false;
          for (int k = 1; k <= 4; ++k)
            if (!hex(t[i + k])) return false;
          i += 5;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') return false;
      }
      ++i;
    }
    return false;
  }
  bool digits() {
    size_t s = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > s;
  }
  bool num() {
    if (i < t.size() && t[i] == '-') ++i;
    if (i >= t.size()) return false;
    // A leading 0 stands alone: for "01" num stops after the 0 and the caller finds a stray 1.
    if (t[i] == '0') {
      ++i;
    } else if (!digits()) {
      return false;
    }
    if (i < t.size() && t[i] == '.') {
      ++i;
      if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      if (!digits()) return false;
    }
    return true;
  }
  // The members of an array or object whose opening bracket has been read,
  // up to and including `close`; `member` reads one (white space before it
  // already skipped).
  template <typename Member>
  bool members(char close, Member member) {
    ws();
    // An empty container closes at once; otherwise a close right after a comma reaches member()
    // and fails, so "[1,]" is refused.
    if (i < t.size() && t[i] == close) {
      ++i;
      return true;
    }
    for (;;) {
      ws();
      if (!member()) return false;
      ws();
      if (i >= t.size()) return false;
      if (t[i] == ',') {
        ++i;
        continue;
      }
      if (t[i] == close) {
        ++i;
        return true;
      }
      return false;
    }
  }
  // Depth rises by one for each nested array or object; is_valid starts at 0 and the splitters'
  // members start at 1.
  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    ws();
    if (i >= t.size()) return false;
    switch (t[i]) {
      case '"': return str();
      case 't': return lit("true");
      case 'f': return lit("false");
      case 'n': return lit("null");
      case '[': ++i; return members(']', [&] { return value(depth + 1); });
      case '{':
        ++i;
        return members('}', [&] {
          if (!str()) return false;
          ws();
          if (i >= t.size() || t[i] != ':') return false;
          ++i;
          return value(depth + 1);
        });
      // Every other first byte is tried as a number, which refuses anything but '-' or a digit.
      default: return num();
    }
  }
};

std::string_view trim(std::string_view s) {
  size_t a = 0, b = s.size();
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (a < b && sp(s[a])) ++a;
  while (b > a && sp(s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  out.push_back('"');
  // Runs that need no escape are copied whole: names and titles mostly are.
  size_t plain = 0;
  while (plain < s.size()) {
    const auto c = static_cast<unsigned char>(s[plain]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++plain;
  }
  out.append(s.data(), plain);
  s.remove_prefix(plain);
  // Bytes of 0x80 and up are copied unchanged, so UTF-8 text stays as it came.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_string(out, s);
  return out;
}

void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Also catches -0, which JavaScript prints as 0.
  if (v == 0) {
    out += '0';
    return;
  }
  char buf[64];
  // Shortest round-trip digits in scientific form: d[.ddd]e±x
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  bool neg = sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  // The exponent text from to_chars carries a sign, as in "+03", which atoi reads as 3.
  int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  int k = static_cast<int>(digits.size());
  int n = exp10 + 1;  // position of the decimal point relative to the digits
  if (neg) out.push_back('-');
  // For 1234.5, to_chars gives 1.2345e+03: digits 12345, k 5, n 4, so the second branch writes
  // 1234.5. For 100000 it gives digits 1 and n 6, and this branch pads five zeros.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
}

std::string number(double v) {
  std::string out;
  append_number(out, v);
  return out;
}

bool is_valid(std::string_view text) {
  Scanner s{text};
  if (!s.value(0)) return false;
  s.ws();
  return s.i == text.size();
}

namespace {

// The members of a whole-text array or object, each read by `member`; false
// when the text is anything else or has more after the close.
template <typename Member>
bool walk_container(std::string_view text, char open, char close, Member member) {
  Scanner s{text};
  s.ws();
  if (s.i >= text.size() || text[s.i] != open) return false;
  ++s.i;
  if (!s.members(close, [&] { return member(s); })) return false;
  s.ws();
  return s.i == text.size();
}

}  // namespace

std::optional<std::vector<std::string_view>> split_array(std::string_view text) {
  std::vector<std::string_view> out;
  bool ok = walk_container(text, '[', ']', [&](Scanner& s) {
    size_t start = s.i;
    if (!s.value(1)) return false;
    // Slices of the caller's text, not copies; a nested array or object comes back as its whole
    // text.
    out.push_back(trim(text.substr(start, s.i - start)));
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string_view>>> split_object(std::string_view text) {
  std::vector<std::pair<std::string, std::string_view>> out;
  bool ok = walk_container(text, '{', '}', [&](Scanner& s) {
    size_t ks = s.i;
    if (!s.str()) return false;
    std::string key;
    try {
      // The scanner only proved the key's shape; nlohmann decodes its escapes.
      key = nlohmann::json::parse(text.substr(ks, s.i - ks)).get<std::string>();
    } catch (const nlohmann::json::exception&) {
      return false;  // e.g. a lone surrogate escape or invalid UTF-8
    }
    s.ws();
    if (s.i >= text.size() || text[s.i] != ':') return false;
    ++s.i;
    s.ws();
    size_t vs = s.i;
    if (!s.value(1)) return false;
    // A key written twice is kept twice, in order; choosing between them is left to the caller.
    out.emplace_back(std::move(key), trim(text.substr(vs, s.i - vs)));
    return true;
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace pelmora::json
