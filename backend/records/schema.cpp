#include "records/schema.h"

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
                                     {"data", "JSON DEFAULT '{}'"}});
  // The billing screen's day and the report's pages ask for the live bills of
  // a time range: this finds them without reading every bill (a year of a
  // busy counter is 180,000), and counts a range from the index alone.
  // Another program reading the file sees the same tables.
  invoices.indexes = {{"idx_invoices_deleted_at_created_at", "`deleted_at`,`created_at`"}};
  return {
      invoices,
      with("categories", {{"name", "text NOT NULL"}, {"description", "text"}, {"data", "JSON DEFAULT '{}'"}}),
      with("products", {{"name", "text NOT NULL"},
                        {"description", "text"},
                        {"category_id", "integer"},
                        {"data", "JSON DEFAULT '{}'"}}),
  };
}

Status migrate_table(db::Session& s, const Table& t) {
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
      std::string sql = "ALTER TABLE " + tbl + " ADD `" + c.name + "` " + c.decl;
      if (auto r = s.exec(sql); !r.ok()) return r.status();
    }
  }
  const std::string index = std::string("idx_") + t.name + "_deleted_at";
  std::string sql = "CREATE INDEX IF NOT EXISTS `" + index + "` ON " + tbl + "(`deleted_at`)";
  if (auto r = s.exec(sql); !r.ok()) return r.status();
  for (const auto& i : t.indexes) {
    sql = std::string("CREATE INDEX IF NOT EXISTS `") + i.name + "` ON " + tbl + "(" + i.columns + ")";
    if (auto r = s.exec(sql); !r.ok()) return r.status();
  }
  return Status::Ok();
}

}  // namespace

Status migrate(db::Database& database) {
  auto s = database.session();
  if (!s.ok()) return s.status();
  for (const auto& t : tables()) {
    if (auto st = migrate_table(s.value(), t); !st.ok()) return st;
  }
  return Status::Ok();
}

}  // namespace pelmora::records
