// One element of a bulk product update (App.UpdateMultipleProducts), and its
// conversion from the page's object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bridge_types.h"

namespace pelmora {

struct ProductUpdate {
  std::string Name;
  std::string Description;
  std::uint64_t CategoryID = 0;
  RawJson Data;
};

// Field names match without regard to case; unknown members are ignored; a
// null is an empty update.
bool convert_arg(std::string_view raw, ProductUpdate& out);
bool convert_arg(std::string_view raw, std::vector<ProductUpdate>& out);

}  // namespace pelmora
