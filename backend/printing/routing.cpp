/*
 * Groups a round's lines into kitchen tickets in one pass: it indexes the printers by role, then
 * sends each line to its category's section printer or to the fallback, appending it to that
 * printer's ticket.
 */
#include "printing/routing.h"

#include <map>

namespace pelmora::printing {

std::vector<KitchenTicket> route_round(const std::vector<std::uint64_t>& line_categories,
                                       const std::vector<Printer>& printers) {
  std::map<std::uint64_t, std::uint64_t> section_of;  // category -> printer
  std::uint64_t kitchen = 0, receipt = 0;
  for (const auto& p : printers) {
    // emplace keeps the first section listing a category, so if two sections share one, the
    // earlier printer wins.
    if (p.role == Role::KitchenSection)
      for (auto c : p.categories) section_of.emplace(c, p.id);
    if (p.role == Role::KitchenDefault && kitchen == 0) kitchen = p.id;
    if (p.role == Role::Receipt && receipt == 0) receipt = p.id;
  }
  // Lines no section takes: the main kitchen printer, else the receipt one.
  const std::uint64_t fallback = kitchen != 0 ? kitchen : receipt;

  std::vector<KitchenTicket> tickets;
  std::map<std::uint64_t, size_t> ticket_of;  // printer -> index in tickets
  for (size_t i = 0; i < line_categories.size(); ++i) {
    auto s = section_of.find(line_categories[i]);
    std::uint64_t printer = s != section_of.end() ? s->second : fallback;
    // A ticket is created only the first time its printer comes up; with no kitchen or receipt
    // printer every unsectioned line shares one ticket for printer 0.
    auto [it, fresh] = ticket_of.emplace(printer, tickets.size());
    if (fresh) tickets.push_back({printer, {}});
    tickets[it->second].lines.push_back(i);
  }
  return tickets;
}

}  // namespace pelmora::printing
