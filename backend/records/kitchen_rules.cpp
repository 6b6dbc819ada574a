/*
 * Changes a bill in memory by the kitchen's rules: on each line, `sent` is how much the kitchen
 * already has and `kots` lists the rounds that carried it. A round sends `quantity - sent`, a
 * cancellation lowers both, an edit takes `sent` from the matching stored line, and a merge adds
 * them up. When `sent` is at most `quantity` on input, every function here keeps it that way. The
 * caller supplies KOT numbers and times and does all storing.
 */
#include "records/kitchen_rules.h"

#include <algorithm>

namespace pelmora::bills {

std::vector<RoundLine> next_round_lines(const Bill& bill) {
  std::vector<RoundLine> out;
  for (const auto& l : bill.lines)
    if (l.quantity > l.sent) out.push_back(RoundLine{l.product_id, l.title, l.name, l.quantity - l.sent});
  return out;
}

Round send_round(Bill& bill, std::int64_t kot, const std::string& at) {
  Round r;
  r.kot = kot;
  r.at = at;
  r.lines = next_round_lines(bill);
  // An empty round returns before touching the bill, so the KOT number given is recorded nowhere
  // on it.
  if (r.lines.empty()) return r;
  for (auto& l : bill.lines) {
    // This is the same test as `next_round_lines`, so exactly the lines the round carried are
    // marked.
    if (l.quantity <= l.sent) continue;
    l.sent = l.quantity;
    if (std::find(l.kots.begin(), l.kots.end(), kot) == l.kots.end()) l.kots.push_back(kot);
  }
  // `bill.kot` keeps only the first KOT the bill ever sent.
  if (bill.kot == 0) bill.kot = kot;
  bill.rounds.push_back(r);
  return r;
}

Result<Cancellation> cancel_line(Bill& bill, std::size_t index, std::int64_t quantity, const std::string& reason,
                                 const std::string& at) {
  if (index >= bill.lines.size()) return Status::Error("That line is no longer on the bill.");
  Line& l = bill.lines[index];
  // Unsent lines are refused here because the edit path changes them freely.
  if (l.sent <= 0) return Status::Error(l.name + " was not sent to the kitchen: change it on the bill instead.");
  // Example: with sent 3, only 1, 2 or 3 can be taken back.
  if (quantity < 1 || quantity > l.sent)
    return Status::Error("Only 1 to " + std::to_string(l.sent) + " of " + l.name + " can be taken back.");
  auto blank = reason.find_first_not_of(" \t\r\n") == std::string::npos;
  if (blank) return Status::Error("Say why the item is taken back.");
  Cancellation c;
  // Falls back to the bill's first KOT when the line lists none.
  c.kot = l.kots.empty() ? bill.kot : l.kots.back();
  c.at = at;
  c.product_id = l.product_id;
  c.title = l.title;
  c.name = l.name;
  c.quantity = quantity;
  c.reason = reason;
  // The amount is priced before the line is lowered.
  c.amount = line_amount(l, quantity);
  l.quantity -= quantity;
  l.sent -= quantity;
  // Removing the line shifts every later line's index down by one.
  if (l.quantity <= 0) bill.lines.erase(bill.lines.begin() + static_cast<std::ptrdiff_t>(index));
  bill.cancellations.push_back(c);
  return c;
}

Result<Bill> apply_edit(const Bill& stored, const Bill& edited) {
  Bill out = edited;
  // Each stored line can back only one edited line, so two edited lines of the same item cannot
  // both inherit its `sent`.
  std::vector<bool> matched(stored.lines.size(), false);
  for (auto& l : out.lines) {
    // The page's own kitchen marks are discarded, so a new line starts unsent.
    l.sent = 0;
    l.kots.clear();
    for (std::size_t i = 0; i < stored.lines.size(); ++i) {
      if (matched[i] || !stored.lines[i].same_item(l)) continue;
      matched[i] = true;
      const Line& s = stored.lines[i];
      // Example: stored sent 3 and edited quantity 2 is refused.
      if (l.quantity < s.sent)
        return Status::Error(s.name + ": " + std::to_string(s.sent) +
                             " went to the kitchen; take some back with a reason instead of lowering it.");
      l.sent = s.sent;
      l.kots = s.kots;
      break;
    }
  }
  // A sent stored line left unmatched was dropped by the edit.
  for (std::size_t i = 0; i < stored.lines.size(); ++i)
    if (!matched[i] && stored.lines[i].sent > 0)
      return Status::Error(stored.lines[i].name +
                           " went to the kitchen; take it back with a reason instead of removing it.");
  out.rounds = stored.rounds;
  out.cancellations = stored.cancellations;
  out.state = stored.state;
  out.had_state = stored.had_state;
  out.opened_at = stored.opened_at;
  out.invoice_number = stored.invoice_number;
  out.kot = stored.kot;
  out.table_no = stored.table_no;
  out.merged_into = stored.merged_into;
  out.merged_from = stored.merged_from;
  return out;
}

void merge(Bill& into, std::int64_t into_id, Bill& other, std::int64_t other_id) {
  for (auto& l : other.lines) {
    // Lines of the same item are combined: quantities and `sent` are added, and KOTs are joined
    // without duplicates.
    auto same = std::find_if(into.lines.begin(), into.lines.end(), [&](const Line& m) { return m.same_item(l); });
    if (same == into.lines.end()) {
      into.lines.push_back(l);
      continue;
    }
    same->quantity += l.quantity;
    same->sent += l.sent;
    for (auto k : l.kots)
      if (std::find(same->kots.begin(), same->kots.end(), k) == same->kots.end()) same->kots.push_back(k);
  }
  into.rounds.insert(into.rounds.end(), other.rounds.begin(), other.rounds.end());
  // The sort is stable, so rounds sharing a KOT keep `into`'s before `other`'s.
  std::stable_sort(into.rounds.begin(), into.rounds.end(),
                   [](const Round& a, const Round& b) { return a.kot < b.kot; });
  into.cancellations.insert(into.cancellations.end(), other.cancellations.begin(), other.cancellations.end());
  if (into.kot == 0) into.kot = other.kot;
  into.merged_from.push_back(other_id);
  other.lines.clear();  // they are on `into` now: counted once
  other.state = State::Merged;
  other.had_state = true;
  other.merged_into = into_id;
}

bool is_live(State s) { return s == State::Open || s == State::Printed; }

bool needs_number(const Bill& bill, State to) {
  // A number is needed only once: a bill that already has one keeps it.
  return bill.invoice_number.empty() && (to == State::Printed || to == State::Settled);
}

}  // namespace pelmora::bills
