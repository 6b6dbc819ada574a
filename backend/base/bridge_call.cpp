#include "base/bridge_call.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace pelmora {
namespace {

// As deep as json_text's scanner goes: nothing the page sends comes close,
// and a recursive reader must stop somewhere.
constexpr int kMaxDepth = 256;

// A JSON reader that judges the text as strictly as the JSON library does
// (UTF-8 as RFC 3629 has it, escapes of surrogates in pairs, numbers that
// fit a double), so that one pass both checks the body and splits it.
struct Reader {
  std::string_view t;
  size_t i = 0;
  bool too_deep = false;

  bool at(char c) const { return i < t.size() && t[i] == c; }
  unsigned char byte(size_t k) const { return k < t.size() ? static_cast<unsigned char>(t[k]) : 0; }

  void ws() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  }
  bool lit(std::string_view w) {
    if (t.substr(i, w.size()) != w) return false;
    i += w.size();
    return true;
  }
  static int hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // The four hex digits after "\u" at i (i at the 'u').
  std::optional<unsigned> unit() {
    if (i + 4 >= t.size()) return std::nullopt;
    unsigned v = 0;
    for (size_t k = 1; k <= 4; ++k) {
      int h = hex(byte(i + k));
      if (h < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(h);
    }
    i += 5;
    return v;
  }
  static bool cont(unsigned char c, unsigned char lo = 0x80, unsigned char hi = 0xBF) { return c >= lo && c <= hi; }
  // One UTF-8 sequence of more than one byte at i.
  bool utf8() {
    unsigned char c = byte(i);
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else return false;
    if (!cont(byte(i + 1), lo, hi)) return false;
    for (size_t k = 2; k <= n; ++k)
      if (!cont(byte(i + k))) return false;
    i += n + 1;
    return true;
  }
  // A string; `escaped` says whether it holds an escape (so needs decoding).
  bool str(bool* escaped = nullptr) {
    if (!at('"')) return false;
    ++i;
    while (i < t.size()) {
      unsigned char c = byte(i);
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8()) return false;
        continue;
      }
      if (c == '\\') {
        if (escaped) *escaped = true;
        ++i;
        if (i >= t.size()) return false;
        char e = t[i];
        if (e == 'u') {
          auto u = unit();
          if (!u) return false;
          if (*u >= 0xDC00 && *u <= 0xDFFF) return false;
          if (*u >= 0xD800 && *u <= 0xDBFF) {
            if (!lit("\\")) return false;
            if (!at('u')) return false;
            auto low = unit();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
          }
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
    size_t start = i;
    bool exponent = false;
    if (at('-')) ++i;
    if (i >= t.size()) return false;
    if (t[i] == '0') {
      ++i;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++i;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      exponent = true;
      ++i;
      if (at('+') || at('-')) ++i;
      if (!digits()) return false;
    }
    // The JSON library refuses a number beyond a double's range; only a long
    // one or one with an exponent can be.
    if (!exponent && i - start < 300) return true;
    double v = 0;
    auto r = std::from_chars(t.data() + start, t.data() + i, v);
    if (r.ec == std::errc()) return std::isfinite(v);
    // Out of range: too large is refused, too small (it becomes 0) is not.
    return r.ec == std::errc::result_out_of_range && overflow_is_small(t.substr(start, i - start));
  }
  // Whether an out-of-range number is one too close to zero.
  static bool overflow_is_small(std::string_view n) {
    if (!n.empty() && n.front() == '-') n.remove_prefix(1);
    size_t e = n.find_first_of("eE");
    std::string_view mantissa = n.substr(0, e);
    long long exp10 = 0;
    if (e != std::string_view::npos) {
      std::string_view x = n.substr(e + 1);
      bool neg = !x.empty() && x.front() == '-';
      if (!x.empty() && (x.front() == '-' || x.front() == '+')) x.remove_prefix(1);
      for (char c : x) {
        exp10 = exp10 * 10 + (c - '0');
        if (exp10 > 1000000) break;
      }
      if (neg) exp10 = -exp10;
    }
    // The position of the first significant digit relative to the point.
    long long lead = 0;
    size_t dot = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, dot);
    size_t nz = whole.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      lead = static_cast<long long>(whole.size() - nz);
    } else if (dot != std::string_view::npos) {
      std::string_view frac = mantissa.substr(dot + 1);
      size_t f = frac.find_first_not_of('0');
      if (f == std::string_view::npos) return true;  // zero
      lead = -static_cast<long long>(f);
    } else {
      return true;
    }
    return lead + exp10 <= 0;
  }
  template <typename Member>
  bool members(char close, Member member) {
    ws();
    if (at(close)) {
      ++i;
      return true;
    }
    for (;;) {
      ws();
      if (!member()) return false;
      ws();
      if (at(',')) {
        ++i;
        continue;
      }
      if (at(close)) {
        ++i;
        return true;
      }
      return false;
    }
  }
  bool value(int depth) {
    if (depth > kMaxDepth) {
      // Deeper than this reader goes: what follows may still be JSON.
      too_deep = true;
      return false;
    }
    ws();
    if (i >= t.size()) return false;
    switch (t[i]) {
      case '"': return str();
      case 't': return lit("true");
      case 'f': return lit("false");
      case 'n': return lit("null");
      case '[':
      case '{':
        if (t[i++] == '[') return members(']', [&] { return value(depth + 1); });
        return members('}', [&] {
          if (!str()) return false;
          ws();
          if (!at(':')) return false;
          ++i;
          return value(depth + 1);
        });
      default: return num();
    }
  }
};

// The text of a string that the reader has passed, decoded.
std::optional<std::string> decode(std::string_view raw, bool escaped) {
  if (!escaped) return std::string(raw.substr(1, raw.size() - 2));
  try {
    return nlohmann::json::parse(raw).get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

ReadCall read_call(std::string_view body) {
  ReadCall out;
  Reader r{body};
  auto fault = [&](bool grammar_ok) {
    // Where this reader and the JSON library may differ (nesting deeper than
    // the reader goes, a NUL byte), the library says whether it is JSON at
    // all, as it always has.
    if (!grammar_ok && (r.too_deep || body.find('\0') != std::string_view::npos))
      grammar_ok = nlohmann::json::accept(body);
    out.fault = grammar_ok ? BodyFault::not_a_call : BodyFault::not_json;
    out.call = {};
    return out;
  };

  // A byte-order mark before the text is skipped, as the JSON library does.
  if (body.starts_with("\xEF\xBB\xBF")) r.i = 3;
  r.ws();
  if (!r.at('{')) {
    bool ok = r.value(0);
    r.ws();
    return fault(ok && r.i == body.size());
  }
  ++r.i;
  std::vector<std::string> keys;
  bool has_object = false, has_method = false, has_args = false, shape_ok = true;
  bool ok = r.members('}', [&] {
    size_t ks = r.i;
    bool escaped = false;
    if (!r.str(&escaped)) return false;
    std::optional<std::string> key = decode(body.substr(ks, r.i - ks), escaped);
    if (!key) return false;
    // A key written twice would be read as its last value by one reader and
    // its first by another: a body that says two things is refused whole.
    for (const auto& k : keys)
      if (k == *key) shape_ok = false;
    keys.push_back(*key);
    r.ws();
    if (!r.at(':')) return false;
    ++r.i;
    r.ws();
    size_t vs = r.i;
    if (*key == "args" && r.at('[')) {
      // The arguments' texts are taken as the array is read.
      has_args = true;
      ++r.i;
      out.call.args.clear();
      return r.members(']', [&] {
        size_t es = r.i;
        if (!r.value(2)) return false;
        out.call.args.push_back(body.substr(es, r.i - es));
        return true;
      });
    }
    if (*key == "object" || *key == "method") {
      bool value_escaped = false;
      if (!r.at('"')) {
        shape_ok = false;
        return r.value(1);
      }
      if (!r.str(&value_escaped)) return false;
      std::optional<std::string> text = decode(body.substr(vs, r.i - vs), value_escaped);
      if (!text) return false;
      (*key == "object" ? has_object : has_method) = true;
      (*key == "object" ? out.call.object : out.call.method) = std::move(*text);
    } else {
      if (*key == "args") shape_ok = false;  // not an array
      if (!r.value(1)) return false;
    }
    return true;
  });
  if (!ok) return fault(false);
  r.ws();
  if (r.i != body.size()) return fault(false);
  if (!shape_ok || !has_object || !has_method || !has_args || out.call.object.empty() || out.call.method.empty())
    return fault(true);
  return out;
}

std::string result_envelope(std::string_view result_json) {
  constexpr std::string_view open = "{\"result\":";
  std::string out;
  out.reserve(open.size() + result_json.size() + 1);
  out.append(open).append(result_json).push_back('}');
  return out;
}

std::string error_envelope(std::string_view error) {
  std::string out = "{\"error\":";
  json::append_string(out, error);
  out.push_back('}');
  return out;
}

}  // namespace pelmora
