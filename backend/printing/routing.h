// Which printer prints which lines of a kitchen round: one ticket per
// kitchen section by the lines' categories, the rest on the main kitchen
// printer, and everything on the receipt printer where the kitchen has no
// printer of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "printing/printers.h"

namespace pelmora::printing {

struct KitchenTicket {
  std::uint64_t printer_id = 0;  // 0: no printer is set up at all
  std::vector<size_t> lines;     // indexes into the round's lines, in their order
};

// `line_categories[i]` is the category id of the round's line i. Tickets come
// in the order of their first line.
std::vector<KitchenTicket> route_round(const std::vector<std::uint64_t>& line_categories,
                                       const std::vector<Printer>& printers);

}  // namespace pelmora::printing
