/*
 * Turns one argument's raw JSON text, as split from a call's args array, into a C++ value: null
 * gives the type's zero value and text of the wrong kind makes the overload return false. The list
 * overloads hand off to convert_list, which calls back into these overloads for each element, so a
 * list of lists passes through it twice.
 */
#include "base/bridge_types.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

namespace pelmora {
namespace {

bool is_null(std::string_view raw) { return raw == "null"; }

// Parses one scalar with nlohmann; the bridge has already checked the text's
// JSON grammar, this also checks UTF-8 and decodes escapes.
std::optional<nlohmann::json> parse(std::string_view raw) {
  try {
    return nlohmann::json::parse(raw);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool convert_arg(std::string_view raw, std::string& out) {
  out.clear();
  if (is_null(raw)) return true;
  // Checked before parsing so that a number or array never reaches nlohmann; the parse then
  // decodes escapes, so the escape \n becomes a real line break.
  if (raw.empty() || raw.front() != '"') return false;
  auto j = parse(raw);
  if (!j || !j->is_string()) return false;
  out = j->get<std::string>();
  return true;
}

bool convert_arg(std::string_view raw, Id& out) {
  out.value = 0;
  if (is_null(raw)) return true;
  // Only plain digits: a sign, fraction or exponent is not an id.
  if (raw.empty() || !std::all_of(raw.begin(), raw.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // from_chars reports result_out_of_range past 2^64-1, so 18446744073709551616 is refused rather
  // than wrapped.
  auto r = std::from_chars(raw.data(), raw.data() + raw.size(), out.value);
  return r.ec == std::errc() && r.ptr == raw.data() + raw.size();
}

bool convert_arg(std::string_view raw, double& out) {
  out = 0;
  if (is_null(raw)) return true;
  auto j = parse(raw);
  if (!j || !j->is_number()) return false;
  out = j->get<double>();
  return true;
}

bool convert_arg(std::string_view raw, bool& out) {
  out = false;
  if (raw == "true") {
    out = true;
    return true;
  }
  // Only the exact literals pass: "True" or 1 is refused.
  return raw == "false" || is_null(raw);
}

bool convert_arg(std::string_view raw, RawJson& out) {
  out.text.assign(raw);
  // Kept verbatim with no grammar check here; only empty text is refused.
  return !raw.empty();
}

bool convert_arg(std::string_view raw, Bytes& out) {
  out.clear();
  if (is_null(raw)) return true;
  auto items = json::split_array(raw);
  if (!items) return false;
  out.reserve(items->size());
  for (auto item : *items) {
    unsigned v = 0;
    if (item.empty() || !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    auto r = std::from_chars(item.data(), item.data() + item.size(), v);
    // Each element is one byte: "[0,255]" gives {0, 255}, while 256, -1 or 1.0 refuses the whole
    // list.
    if (r.ec != std::errc() || r.ptr != item.data() + item.size() || v > 255) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

bool convert_arg(std::string_view raw, std::vector<std::string>& out) { return convert_list(raw, out); }

bool convert_arg(std::string_view raw, std::vector<std::vector<std::string>>& out) { return convert_list(raw, out); }

}  // namespace pelmora
