// bench_csv: the menu imports through CsvServices (the open dialog answered
// with the file's path, statement log on) against a plain loop of prepared
// inserts of the same rows in one transaction, each on a fresh database file
// on the same disk.
//
//   bench_csv <work-dir> [runs] > /dev/null
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "csvio/csv_services.h"
#include "platform/scripted/scripted_dialogs.h"
#include "records/database.h"
#include "records/record_services.h"
#include "records/schema.h"

namespace fs = std::filesystem;

namespace {

// These counts shape both sides of each comparison: the CSV text and the plain-insert floors
// derive their rows from the same numbers. For example, 500 dishes times 4 sizes gives the 2,000
// product lines that main requires ImportProductCSV to answer.
constexpr int kCategoryLines = 300;
constexpr int kProducts = 500;
constexpr int kSizes = 4;  // 2,000 product lines
// The products refer to categories 1 to 25 by name as 1 + p % 25. For example, dish 37 goes to
// Category 13. fresh_db stores exactly these 25 names, so every product line finds its category.
constexpr int kMenuCategories = 25;
const char* kSizeNames[] = {"Quarter", "Half", "Full", "Family"};

// One header line and 300 category lines. Each description is quoted because it contains a comma,
// so the import has to handle quoted fields.
std::string category_csv() {
  std::string s = "Name,Description\n";
  for (int i = 1; i <= kCategoryLines; ++i)
    s += "Category " + std::to_string(i) + ",\"Dishes of the house, number " + std::to_string(i) + "\"\n";
  return s;
}

// Each dish gets four lines with the same name and category, one per size. The price is 80 + p %
// 300 + 40k, so dish 5 in size Full (k = 2) costs 165. Odd-numbered dishes are veg.
std::string product_csv() {
  std::string s = "Name,Description,Category,IsVeg,HSN,CGST,SGST,ServiceCharge,Size,Price,Discount\n";
  for (int p = 0; p < kProducts; ++p)
    for (int k = 0; k < kSizes; ++k)
      s += "Dish " + std::to_string(p) + ",\"Slow cooked, serves " + std::to_string(k + 1) + "\",Category " +
           std::to_string(1 + p % kMenuCategories) + "," + (p % 2 ? "veg" : "non-veg") + ",2106,2.5,2.5,0," +
           kSizeNames[k] + "," + std::to_string(80 + p % 300 + k * 40) + ",0\n";
  return s;
}

// A big menu: 12,000 products of three sizes each, 36,000 lines, with the
// prices written as spreadsheets write them.
constexpr int kBigProducts = 12000;
// The price is chosen by size index, so every Half line carries the quoted "1,250.00", every Full
// line "Rs. 150" and every Family line "150/-".
const char* kBigSizes[] = {"Half", "Full", "Family"};
const char* kBigPrices[] = {"\"1,250.00\"", "Rs. 150", "150/-"};

// 12,000 dishes times 3 sizes gives 36,000 lines. The tax columns carry a trailing percent sign,
// as a spreadsheet would write them.
std::string big_menu_csv() {
  std::string s = "Name,Description,Category,IsVeg,HSN,CGST,SGST,ServiceCharge,Size,Price,Discount\n";
  for (int p = 0; p < kBigProducts; ++p)
    for (int k = 0; k < 3; ++k)
      s += "Dish " + std::to_string(p) + ",\"Slow cooked, serves " + std::to_string(k + 1) + "\",Category " +
           std::to_string(1 + p % kMenuCategories) + ",veg,2106,2.5%,2.5%,0," + kBigSizes[k] + "," + kBigPrices[k] +
           ",0\n";
  return s;
}

// The stream state is checked only after the text is written, so a failed open and a failed write
// both end the benchmark.
void write(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) bench::die("cannot write " + p.string());
}

// A fresh, migrated database file; with the menu's categories when asked.
std::shared_ptr<pelmora::db::Database> fresh_db(const fs::path& file, bool with_categories) {
  // The file and its journal are removed so that each run, ours or the floor, starts from an empty
  // database at the same path on the same disk.
  fs::remove(file);
  fs::remove(file.string() + "-journal");
  pelmora::db::Database::Options o;  // statement log on, as in the product
  auto d = pelmora::db::Database::open(file.string(), o);
  if (!d.ok()) bench::die(d.message());
  if (auto s = pelmora::records::migrate(*d.value()); !s.ok()) bench::die(s.message());
  // The 25 categories are written in one transaction. If any insert fails, t is not ok and the
  // benchmark dies.
  if (with_categories) {
    auto s = d.value()->session();
    if (!s.ok()) bench::die(s.message());
    auto t = s.value().transaction([&]() -> pelmora::Status {
      for (int c = 1; c <= kMenuCategories; ++c) {
        std::string name = "Category " + std::to_string(c);
        auto r = s.value().exec(
            "INSERT INTO categories (created_at, updated_at, name, description) VALUES "
            "('2024-07-31 10:00:00+05:30', '2024-07-31 10:00:00+05:30', ?, '')",
            {std::string_view(name)});
        if (!r.ok()) return r.status();
      }
      return pelmora::Status::Ok();
    });
    if (!t.ok()) bench::die(t.message());
  }
  return d.value();
}

// sqlite3_step reports a finished insert as SQLITE_DONE, so that code counts as success here. Any
// other code, SQLITE_ROW included, ends the benchmark.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) bench::die(sqlite3_errmsg(db));
}

// The floor for the big menu: one prepared insert per product with its
// document, one transaction.
double plain_product_inserts(const fs::path& file, int count) {
  // The migrated database with its categories is built through the product's own open and then
  // dropped. The floor reopens the file with plain sqlite3, so the timing covers only prepare, the
  // inserts and the commit, not setup or close.
  fresh_db(file, true);
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db);
  sqlite3_stmt* st = nullptr;
  // The document holds the three sizes with the prices the big menu's lines carry (1250, 150,
  // 150), so the floor stores about as much per product as the import does.
  const std::string doc = R"({"type":"veg","hsn":"2106","cgst":2.5,"sgst":2.5,"igst":0,"service_charge":0,"items":[)"
                          R"({"optional":false,"title":"Half","description":"","price":1250,"discount":0},)"
                          R"({"optional":false,"title":"Full","description":"","price":150,"discount":0},)"
                          R"({"optional":false,"title":"Family","description":"","price":150,"discount":0}]})";
  auto t0 = bench::Clock::now();
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO products (created_at, updated_at, deleted_at, name, description, category_id, "
                           "data) VALUES (?1, ?1, NULL, ?2, ?3, ?4, ?5)",
                           -1, &st, nullptr),
        db);
  // All rows go in under one write transaction, so the commit is paid once rather than once per
  // row.
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
  const char* now = "2024-07-31 18:22:11.5+05:30";
  for (int i = 0; i < count; ++i) {
    std::string name = "Dish " + std::to_string(i);
    // The constant strings outlive the step and are bound as STATIC. name changes on every pass,
    // so it is bound TRANSIENT and sqlite copies it.
    sqlite3_bind_text(st, 1, now, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, "Slow cooked, serves 1", -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 4, 1 + i % kMenuCategories);
    sqlite3_bind_text(st, 5, doc.c_str(), -1, SQLITE_STATIC);
    check(sqlite3_step(st), db);
    // reset lets the same prepared statement run again. Every parameter is bound afresh on each
    // pass.
    sqlite3_reset(st);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_finalize(st);
  auto t1 = bench::Clock::now();
  sqlite3_close(db);
  return bench::ms_between(t0, t1);
}

// The floor: the same rows, one prepared insert each, one transaction.
double plain_inserts(const fs::path& file, bool products) {
  // Rows mirror the CSVs: product names repeat four times (i / 4) like product_csv's size lines,
  // and category numbers start at 1 to match "Category 1".
  fresh_db(file, products);
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db);
  sqlite3_stmt* st = nullptr;
  const char* sql = products
                        ? "INSERT INTO products (created_at, updated_at, deleted_at, name, description, category_id) "
                          "VALUES (?1, ?1, NULL, ?2, ?3, ?4)"
                        : "INSERT INTO categories (created_at, updated_at, deleted_at, name, description, data) "
                          "VALUES (?1, ?1, NULL, ?2, ?3, '{}')";
  auto t0 = bench::Clock::now();
  check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db);
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
  const char* now = "2024-07-31 18:22:11.5+05:30";
  int rows = products ? kProducts * kSizes : kCategoryLines;
  for (int i = 0; i < rows; ++i) {
    std::string name = (products ? "Dish " : "Category ") + std::to_string(products ? i / kSizes : i + 1);
    std::string desc = "Dishes of the house, number " + std::to_string(i);
    sqlite3_bind_text(st, 1, now, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, desc.c_str(), -1, SQLITE_TRANSIENT);
    // The category number 1 + (i / 4) % 25 is the same one product_csv writes for dish i / 4.
    if (products) sqlite3_bind_int64(st, 4, 1 + (i / kSizes) % kMenuCategories);
    check(sqlite3_step(st), db);
    sqlite3_reset(st);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_finalize(st);
  auto t1 = bench::Clock::now();
  sqlite3_close(db);
  return bench::ms_between(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) bench::die("usage: bench_csv <work-dir> [runs]");
  const fs::path dir = argv[1];
  // The default is 7 runs. A run count that atoi reads as zero or less still gives one run.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string cmd = bench::command_line(argc, argv);
  fs::create_directories(dir);
  const fs::path categories = dir / "category.csv", products = dir / "product.csv", file = dir / "import.sqlite";
  write(categories, category_csv());
  write(products, product_csv());

  std::vector<double> cat_ours, cat_ref, prod_ours, prod_ref;
  // Within each run, our import and its floor run back to back on the same file, so both see the
  // same disk and cache state.
  for (int run = 0; run < runs; ++run) {
    {
      auto db = fresh_db(file, false);
      pelmora::ScriptedDialogs dialogs;
      // The scripted answer stands in for the open dialog, so the import reads this file without
      // anyone at the screen.
      dialogs.push_answers({categories.string()});
      pelmora::CsvServices csv(db, dialogs);
      auto t0 = bench::Clock::now();
      csv.ImportCategoryCSV();
      auto t1 = bench::Clock::now();
      // The run counts only if the import recorded exactly one dialog message.
      if (dialogs.messages().size() != 1) bench::die("the category import did not complete");
      pelmora::ModelsCollection models(db);
      auto list = models.ListCategories();
      // This is a rough check: each stored category adds at least one '{' to the listing text, so
      // fewer than 300 braces means rows are missing.
      if (!list.ok() || std::count(list.value().text.begin(), list.value().text.end(), '{') < kCategoryLines)
        bench::die("the category import stored too few categories");
      cat_ours.push_back(bench::ms_between(t0, t1));
    }
    cat_ref.push_back(plain_inserts(file, false));
    {
      auto db = fresh_db(file, true);
      pelmora::ScriptedDialogs dialogs;
      dialogs.push_answers({products.string()});
      pelmora::CsvServices csv(db, dialogs);
      auto t0 = bench::Clock::now();
      auto rows = csv.ImportProductCSV();
      auto t1 = bench::Clock::now();
      if (rows.size() != static_cast<size_t>(kProducts * kSizes))
        bench::die("the product import answered " + std::to_string(rows.size()) + " rows");
      prod_ours.push_back(bench::ms_between(t0, t1));
    }
    prod_ref.push_back(plain_inserts(file, true));
  }
  // The big menu through the preview and "Import", as the page runs them.
  const fs::path big = dir / "big-menu.csv";
  write(big, big_menu_csv());
  std::vector<double> big_ours, big_ref;
  // The big menu runs at most three times, however many runs were asked for.
  for (int run = 0; run < std::min(runs, 3); ++run) {
    {
      auto db = fresh_db(file, true);
      pelmora::ScriptedDialogs dialogs;
      dialogs.push_answers({big.string()});
      pelmora::CsvServices csv(db, dialogs);
      auto t0 = bench::Clock::now();
      // Preview and commit are timed together, in the order the page calls them.
      auto preview = csv.PreviewProductCSV();
      if (!preview.ok()) bench::die("the big menu preview failed: " + preview.message());
      auto stored = csv.CommitCSVImport(pelmora::Id{1});
      auto t1 = bench::Clock::now();
      if (!stored.ok()) bench::die("the big menu import failed: " + stored.message());
      // The 36,000 lines must fold into 12,000 new products, three sizes each, on a database that
      // starts with none.
      if (stored.value().text != "{\"created\":12000,\"updated\":0}")
        bench::die("the big menu import stored " + stored.value().text);
      big_ours.push_back(bench::ms_between(t0, t1));
    }
    big_ref.push_back(plain_product_inserts(file, kBigProducts));
  }
  fs::remove(big);
  fs::remove(file);
  // The command carries "> /dev/null" because the product's statement log goes to standard output,
  // and reproducing a figure needs the same redirect.
  bench::report("Menu import (preview + Import), 12,000 products, 36,000 lines", bench::median(big_ours),
                bench::median(big_ref), "ms", "prepared inserts of the 12,000 products, 1 transaction",
                cmd + " > /dev/null");
  bench::report("ImportCategoryCSV, 300 lines", bench::median(cat_ours), bench::median(cat_ref), "ms",
                "prepared inserts, 1 transaction", cmd + " > /dev/null");
  bench::report("ImportProductCSV, 2,000 lines", bench::median(prod_ours), bench::median(prod_ref), "ms",
                "prepared inserts, 1 transaction", cmd + " > /dev/null");
  return 0;
}
