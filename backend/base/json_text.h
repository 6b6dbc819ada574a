// Small helpers for JSON *text*. The bridge keeps documents as the exact text
// the page sent, so we split and splice raw text rather than re-encode values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora::json {

// Appends `s` as a JSON string literal (quotes included) to `out`.
void append_string(std::string& out, std::string_view s);
std::string quote(std::string_view s);

// Shortest round-trip spelling of a double, as JavaScript's Number#toString
// writes it (1234.5, 100000, 1e+21, 1e-7). NaN and infinities become null.
void append_number(std::string& out, double v);
std::string number(double v);

// The raw texts of the elements of a JSON array, whitespace trimmed. Returns
// nothing when `text` is not a well-formed JSON array.
std::optional<std::vector<std::string_view>> split_array(std::string_view text);

// The members of a JSON object as (decoded key, raw value text) pairs, in the
// order written. Returns nothing when `text` is not a well-formed JSON object.
std::optional<std::vector<std::pair<std::string, std::string_view>>> split_object(std::string_view text);

// True when `text` is exactly one well-formed JSON value (surrounding
// whitespace allowed).
bool is_valid(std::string_view text);

}  // namespace pelmora::json
