#include "records/schema.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pelmora::records {
namespace {

struct Column {
  const char* name;
  const char* decl;  // declared type and constraints, written into the file as is
};

struct Index {
  const char* name;
  const char* columns;
  bool unique = false;
  const char* where = nullptr;  // a partial index
};

struct Table {
  const char* name;
  std::vector<Column> columns;
  std::vector<Index> indexes = {};  // beside idx_<table>_deleted_at
};

const std::vector<Column>& common() {
  static const std::vector<Column> c = {
      {"id", "integer PRIMARY KEY AUTOINCREMENT"},
      {"created_at", "datetime"},
      {"updated_at", "datetime"},
      {"deleted_at", "datetime"},
  };
  return c;
}

std::vector<Table> tables() {
  auto with = [](const char* name, std::vector<Column> own) {
    Table t{name, common()};
    t.columns.insert(t.columns.end(), own.begin(), own.end());
    return t;
  };
  Table invoices = with("invoices", {{"customer_name", "text"},
                                     {"customer_address", "text"},
                                     {"total_cost", "real DEFAULT 0"},
                                     {"paid", "numeric DEFAULT false"},
                                     {"data", "JSON DEFAULT '{}'"},
                                     // Kept beside the document by the bill service: the version a
                                     // store must name, the state and table that find the open bills,
                                     // and the invoice number once issued (unique).
                                     {"version", "integer DEFAULT 0"},
                                     {"state", "text"},
                                     {"table_no", "text"},
                                     {"issued_number", "text"}});
  // The billing screen's day and the report's pages ask for the live bills of
  // a time range: this finds them without reading every bill (a year of a
  // busy counter is 180,000), and counts a range from the index alone.
  // Another program reading the file sees the same tables.
  invoices.indexes = {{"idx_invoices_deleted_at_created_at", "`deleted_at`,`created_at`"},
                      {"idx_invoices_state_table_no", "`state`,`table_no`"},
                      {"idx_invoices_issued_number", "`issued_number`", true, "`issued_number` IS NOT NULL"}};
  return {
      invoices,
      with("categories", {{"name", "text NOT NULL"}, {"description", "text"}, {"data", "JSON DEFAULT '{}'"}}),
      with("products", {{"name", "text NOT NULL"},
                        {"description", "text"},
                        {"category_id", "integer"},
                        {"data", "JSON DEFAULT '{}'"}}),
  };
}

Status migrate_table(db::Session& s, const Table& t, std::set<std::string>* added) {
  bool exists = false;
  auto st = s.query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {std::string_view(t.name)},
                    [&](const db::Row& r) { exists = r.integer(0) > 0; });
  if (!st.ok()) return st;
  const std::string tbl = std::string("`") + t.name + "`";
  if (!exists) {
    std::string sql = "CREATE TABLE " + tbl + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      if (i) sql += ",";
      sql += std::string("`") + t.columns[i].name + "` " + t.columns[i].decl;
    }
    sql += ")";
    if (auto r = s.exec(sql); !r.ok()) return r.status();
  } else {
    std::set<std::string> have;
    st = s.query("SELECT name FROM pragma_table_info(?)", {std::string_view(t.name)},
                 [&](const db::Row& r) { have.emplace(r.text(0)); });
    if (!st.ok()) return st;
    for (const auto& c : t.columns) {
      if (have.count(c.name)) continue;
      if (added) added->emplace(c.name);
      std::string sql = "ALTER TABLE " + tbl + " ADD `" + c.name + "` " + c.decl;
      if (auto r = s.exec(sql); !r.ok()) return r.status();
    }
  }
  const std::string index = std::string("idx_") + t.name + "_deleted_at";
  std::string sql = "CREATE INDEX IF NOT EXISTS `" + index + "` ON " + tbl + "(`deleted_at`)";
  if (auto r = s.exec(sql); !r.ok()) return r.status();
  for (const auto& i : t.indexes) {
    sql = std::string(i.unique ? "CREATE UNIQUE INDEX IF NOT EXISTS `" : "CREATE INDEX IF NOT EXISTS `") + i.name +
          "` ON " + tbl + "(" + i.columns + ")";
    if (i.where) sql += std::string(" WHERE ") + i.where;
    if (auto r = s.exec(sql); !r.ok()) return r.status();
  }
  return Status::Ok();
}

// The invoice numbers a database of an older version holds: the first bill
// of each number keeps it as its issued number (older versions could give
// one number twice, after a delete), and the highest number of each prefix
// (the text before its trailing digits) is where its series goes on. One
// read of every bill, at the first start after the upgrade.
Status take_over_numbers(db::Session& s) {
  Status st = s.exec(
                   "UPDATE `invoices` SET `issued_number` = CAST(json_extract(`data`, '$.invoice_number') AS text) "
                   "WHERE `id` IN (SELECT min(`id`) FROM `invoices` WHERE json_valid(`data`) AND "
                   "coalesce(CAST(json_extract(`data`, '$.invoice_number') AS text), '') <> '' "
                   "GROUP BY CAST(json_extract(`data`, '$.invoice_number') AS text))")
                  .status();
  if (!st.ok()) return st;
  std::map<std::string, std::int64_t> highest;
  st = s.query("SELECT `issued_number` FROM `invoices` WHERE `issued_number` IS NOT NULL", {}, [&](const db::Row& r) {
    std::string_view n = r.text(0);
    size_t digits = 0;
    while (digits < n.size() && n[n.size() - 1 - digits] >= '0' && n[n.size() - 1 - digits] <= '9') ++digits;
    if (digits == 0 || digits > 18) return;
    std::int64_t v = 0;
    for (char c : n.substr(n.size() - digits)) v = v * 10 + (c - '0');
    auto& h = highest[std::string(n.substr(0, n.size() - digits))];
    h = std::max(h, v);
  });
  if (!st.ok()) return st;
  for (const auto& [prefix, v] : highest) {
    std::string name = "invoice:" + prefix;
    auto r = s.exec("INSERT OR REPLACE INTO `counters` (`name`,`value`) VALUES (?,?)", {std::string_view(name), v});
    if (!r.ok()) return r.status();
  }
  return Status::Ok();
}

// The KOT counter of an older version lived in the page's settings; the
// newest bill's KOT is where it stood.
Status take_over_kot(db::Session& s) {
  return s
      .exec(
          "INSERT OR IGNORE INTO `counters` (`name`,`value`) SELECT 'kot', coalesce((SELECT "
          "CAST(json_extract(`data`, '$.kot') AS integer) FROM `invoices` WHERE json_valid(`data`) AND "
          "`deleted_at` IS NULL ORDER BY `id` DESC LIMIT 1), 0)")
      .status();
}

}  // namespace

Status migrate(db::Database& database) {
  auto s = database.session();
  if (!s.ok()) return s.status();
  std::set<std::string> added;
  for (const auto& t : tables()) {
    if (auto st = migrate_table(s.value(), t, std::string(t.name) == "invoices" ? &added : nullptr); !st.ok())
      return st;
  }
  bool have_counters = false;
  auto st = s.value().query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'counters'", {},
                            [&](const db::Row& r) { have_counters = r.integer(0) > 0; });
  if (!st.ok()) return st;
  if (have_counters && !added.count("issued_number")) return Status::Ok();
  return s.value().transaction([&]() -> Status {
    // Invoice number series (`invoice:<prefix>`, the highest issued) and the
    // KOT counter (`kot`, the last sent), so that the next of each is one read.
    auto r = s.value().exec(
        "CREATE TABLE IF NOT EXISTS `counters` (`name` text PRIMARY KEY,`value` integer NOT NULL DEFAULT 0,`text` "
        "text)");
    if (!r.ok()) return r.status();
    if (added.count("issued_number"))
      if (Status t = take_over_numbers(s.value()); !t.ok()) return t;
    return take_over_kot(s.value());
  });
}

}  // namespace pelmora::records
