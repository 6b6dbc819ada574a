/*
 * Keeps the number series as named rows of the `counters` table. "invoice:" plus a prefix holds
 * the highest number of that series. "kot" holds the last KOT, with the day it moved in its `text`
 * column. "kot-daily" and "kot-adopted" are flags, and "numbering" holds the page's prefix and
 * start. Issuing reads a counter, writes the new value and records it on `invoices`, all on the
 * caller's session, so the read and the write belong inside the caller's transaction.
 */
#include "records/numbering.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "records/statements.h"

namespace pelmora::records {
namespace {

std::string series_name(std::string_view prefix) { return "invoice:" + std::string(prefix); }

// The number after `prefix` in `number`: digits only, at most 18 of them.
std::optional<std::int64_t> number_after(std::string_view number, std::string_view prefix) {
  if (number.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = number.substr(prefix.size());
  if (rest.empty() || rest.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A missing row is an empty optional, which is not the same as a stored 0.
Result<std::optional<std::int64_t>> counter(db::Session& s, std::string_view name) {
  std::optional<std::int64_t> v;
  Status st =
      s.query("SELECT `value` FROM `counters` WHERE `name` = ?", {name}, [&](const db::Row& r) { v = r.integer(0); });
  if (!st.ok()) return st;
  return v;
}

Status set_counter(db::Session& s, std::string_view name, std::int64_t v) {
  return s
      .exec("INSERT INTO `counters` (`name`,`value`) VALUES (?,?) ON CONFLICT(`name`) DO UPDATE SET `value` = ?2",
            {name, v})
      .status();
}

}  // namespace

Result<std::int64_t> series_highest(db::Session& s, std::string_view prefix) {
  std::string name = series_name(prefix);
  auto have = counter(s, name);
  if (!have.ok()) return have.status();
  // Any stored counter, even 0, is returned without scanning the bills.
  if (have.value()) return *have.value();
  std::int64_t highest = 0;
  Status st = each_invoice_number_with_prefix(s, prefix, [&](std::string_view number) {
    // Numbers whose tail is not all digits are ignored.
    if (auto n = number_after(number, prefix)) highest = std::max(highest, *n);
  });
  if (!st.ok()) return st;
  // The result is stored, 0 when nothing matched, so later calls read one row.
  if (Status w = set_counter(s, name, highest); !w.ok()) return w;
  return highest;
}

Status note_issued(db::Session& s, std::string_view number, std::int64_t invoice_id) {
  if (number.empty()) return Status::Ok();
  bool taken = false;
  // The bill's own id is excluded, so storing its number again is allowed.
  Status st = s.query("SELECT 1 FROM `invoices` WHERE `issued_number` = ? AND `id` <> ? LIMIT 1", {number, invoice_id},
                      [&](const db::Row&) { taken = true; });
  if (!st.ok()) return st;
  if (taken)
    return Status::Error("Invoice number " + std::string(number) +
                         " is already used by another bill; open a new bill for a new number.");
  std::vector<std::pair<std::string, std::int64_t>> moved;
  // A number can belong to several series: "A12" is 12 under "A" and 2 under "A1", and each series
  // below it is raised. `substr(8)` strips the eight characters of "invoice:".
  st = s.query("SELECT `name`, `value` FROM `counters` WHERE substr(`name`, 1, 8) = 'invoice:'", {},
               [&](const db::Row& r) {
                 std::string_view prefix = r.text(0).substr(8);
                 if (auto n = number_after(number, prefix); n && *n > r.integer(1))
                   moved.emplace_back(std::string(r.text(0)), *n);
               });
  if (!st.ok()) return st;
  // The counters are written after the query has finished, so the table is not changed while its
  // rows are being read.
  for (const auto& [name, v] : moved)
    if (Status w = set_counter(s, name, v); !w.ok()) return w;
  return s.exec("UPDATE `invoices` SET `issued_number` = ? WHERE `id` = ?", {number, invoice_id}).status();
}

Result<std::string> issue_number(db::Session& s, std::string_view prefix, std::int64_t start, std::int64_t id) {
  auto highest = series_highest(s, prefix);
  if (!highest.ok()) return highest.status();
  // Example: highest 41 and start 100 gives 101, while highest 150 gives 151.
  std::int64_t n = std::max(highest.value(), start) + 1;
  std::string text;
  for (;;) {
    text = std::string(prefix) + std::to_string(n);
    bool taken = false;
    Status st = s.query("SELECT 1 FROM `invoices` WHERE `issued_number` = ? LIMIT 1", {std::string_view(text)},
                        [&](const db::Row&) { taken = true; });
    if (!st.ok()) return st;
    if (!taken) break;
    ++n;  // a number stored by other means under another series
  }
  // This also raises this series' counter to `n`, along with any other series the number belongs
  // to.
  if (Status st = note_issued(s, text, id); !st.ok()) return st;
  return text;
}

Result<bool> kot_daily(db::Session& s) {
  auto v = counter(s, "kot-daily");
  if (!v.ok()) return v.status();
  // A missing flag reads as off.
  return v.value().value_or(0) != 0;
}

Status set_kot_daily(db::Session& s, bool daily) { return set_counter(s, "kot-daily", daily ? 1 : 0); }

Result<std::int64_t> last_kot(db::Session& s, std::string_view today) {
  std::optional<std::int64_t> value;
  std::string day;
  bool daily = false;
  Status st = s.query("SELECT `name`, `value`, `text` FROM `counters` WHERE `name` IN ('kot', 'kot-daily')", {},
                      [&](const db::Row& r) {
                        // Both rows arrive in one query, in any order, and are told apart by name.
                        if (r.text(0) == "kot") {
                          value = r.integer(1);
                          day = std::string(r.text(2));
                        } else {
                          daily = r.integer(1) != 0;
                        }
                      });
  if (!st.ok()) return st;
  // A counter from before days were kept (no day) counts as today's: turning
  // the option on does not restart the day's numbers halfway through.
  if (daily && !day.empty() && day != today) return std::int64_t{0};
  // With daily numbers off, the counter carries across days.
  return value.value_or(0);
}

namespace {
// Every move stamps the row with `today`, which `last_kot` compares against.
Status set_kot(db::Session& s, std::int64_t v, std::string_view today) {
  return s
      .exec(
          "INSERT INTO `counters` (`name`,`value`,`text`) VALUES ('kot',?,?) ON CONFLICT(`name`) DO UPDATE SET "
          "`value` = ?1, `text` = ?2",
          {v, today})
      .status();
}
}  // namespace

Result<std::int64_t> issue_kot(db::Session& s, std::string_view today) {
  auto v = last_kot(s, today);
  if (!v.ok()) return v;
  // The counter is rewritten with today's day, so a day change restarts at 1 only when daily
  // numbers are on.
  std::int64_t next = v.value() + 1;
  if (Status st = set_kot(s, next, today); !st.ok()) return st;
  return next;
}

// A reset stores 0 stamped with today.
Status reset_kot(db::Session& s, std::string_view today) { return set_kot(s, 0, today); }

Result<bool> adopt_kot(db::Session& s, std::int64_t last, std::string_view today) {
  auto adopted = counter(s, "kot-adopted");
  if (!adopted.ok()) return adopted.status();
  // The "kot-adopted" flag makes this one-time: later calls leave the counter untouched.
  if (adopted.value()) return false;
  // This replaces the counter with `last`, whatever it held before.
  if (Status st = set_kot(s, last, today); !st.ok()) return st;
  if (Status st = set_counter(s, "kot-adopted", 1); !st.ok()) return st;
  return true;
}

Result<Numbering> numbering(db::Session& s) {
  Numbering n;
  // With no row yet, the prefix is empty and start is 0.
  Status st = s.query("SELECT `text`, `value` FROM `counters` WHERE `name` = 'numbering'", {}, [&](const db::Row& r) {
    n.prefix = std::string(r.text(0));
    n.start = r.integer(1);
  });
  if (!st.ok()) return st;
  return n;
}

Status set_numbering(db::Session& s, const Numbering& n) {
  return s
      .exec(
          "INSERT INTO `counters` (`name`,`value`,`text`) VALUES ('numbering',?,?) ON CONFLICT(`name`) DO UPDATE SET "
          "`value` = ?1, `text` = ?2",
          {n.start, std::string_view(n.prefix)})
      .status();
}

}  // namespace pelmora::records
