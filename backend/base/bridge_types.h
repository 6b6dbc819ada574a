// The value types that cross the bridge, and how an argument's JSON text
// converts to each. Services declare their methods with these; the
// dispatcher (app/) converts a call's arguments with convert_arg, finding
// the overloads of a service's own types (a CSV update, say) next to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_text.h"

namespace pelmora {

// A JSON value kept as the exact text that crossed the bridge (documents are
// stored byte for byte), or produced by a service and spliced into an answer.
struct RawJson {
  std::string text;
};

// A record id: a non-negative whole number.
struct Id {
  std::uint64_t value = 0;
};

using Bytes = std::vector<std::uint8_t>;

// ---- argument conversion -------------------------------------------------
// A JSON null converts to the type's zero value, as the bound methods'
// callers have always relied on; anything else of the wrong kind rejects.
bool convert_arg(std::string_view raw, std::string& out);
bool convert_arg(std::string_view raw, Id& out);
bool convert_arg(std::string_view raw, double& out);
bool convert_arg(std::string_view raw, bool& out);
bool convert_arg(std::string_view raw, RawJson& out);
bool convert_arg(std::string_view raw, Bytes& out);
bool convert_arg(std::string_view raw, std::vector<std::string>& out);
bool convert_arg(std::string_view raw, std::vector<std::vector<std::string>>& out);

// A JSON array converted element by element; null is the empty list.
template <class T>
bool convert_list(std::string_view raw, std::vector<T>& out) {
  out.clear();
  if (raw == "null") return true;
  auto items = json::split_array(raw);
  if (!items) return false;
  out.resize(items->size());
  for (size_t i = 0; i < items->size(); ++i)
    if (!convert_arg((*items)[i], out[i])) return false;
  return true;
}

}  // namespace pelmora
