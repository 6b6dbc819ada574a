/*
 * Turns one JSON object from the page into a ProductUpdate by converting each recognised member
 * into its field; the vector overload does the same for each element through convert_list. Any
 * member that fails to convert fails the whole update.
 */
#include "csvio/product_update.h"

#include <algorithm>
#include <cctype>

namespace pelmora {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool convert_arg(std::string_view raw, ProductUpdate& out) {
  // Resetting first means a rejected or null input keeps no fields from an earlier use; Data
  // starts as the JSON text null.
  out = ProductUpdate{};
  out.Data.text = "null";
  if (raw == "null") return true;
  auto members = json::split_object(raw);
  if (!members) return false;
  // Field names match without regard to case; unknown members are ignored.
  for (auto& [key, value] : *members) {
    bool ok = true;
    if (iequals(key, "Name")) {
      ok = convert_arg(value, out.Name);
    } else if (iequals(key, "Description")) {
      ok = convert_arg(value, out.Description);
    } else if (iequals(key, "CategoryID")) {
      Id id;
      ok = convert_arg(value, id);
      out.CategoryID = id.value;
    } else if (iequals(key, "Data")) {
      ok = convert_arg(value, out.Data);
    }
    if (!ok) return false;
  }
  return true;
}

bool convert_arg(std::string_view raw, std::vector<ProductUpdate>& out) { return convert_list(raw, out); }

}  // namespace pelmora
