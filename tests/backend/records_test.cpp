// Schema, migration, stored representation and the record services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>

#include "records/record_services.h"
#include "records/schema.h"
#include "records/statements.h"
#include "records/time_text.h"
#include "test_support.h"
#include "zoned.h"

using namespace pelmora;
using namespace pelmora::testing;
using Json = nlohmann::json;

namespace {

// Turns a service reply into a parsed document. A failed result is reported with its message by
// EXPECT_TRUE before the reply's text is parsed.
Json list(const Result<RawJson>& r) {
  EXPECT_TRUE(r.ok()) << r.message();
  return Json::parse(r.value().text);
}

// Sets created_at of invoice `id` directly, as if it had been made then.
void set_created(db::Database& d, int id, const std::string& stored) {
  // The stored text goes into the row exactly as given, so a test can plant created_at values
  // written in any offset, not only in the process's own zone.
  sql_rows(d, "UPDATE invoices SET created_at = '" + stored + "' WHERE id = " + std::to_string(id));
}

}  // namespace

// sqlite_master keeps each CREATE statement as it was run, so these comparisons are exact. Column
// order, declared types, defaults and backquotes must all match, and any change to the schema has
// to be made here too.
TEST(Schema, FreshFileHasExactlyTheDeclaredTablesColumnsAndIndexes) {
  TestDb t;
  // The declared types stand in the file exactly as written in the schema.
  auto create = [&](const std::string& table) {
    return sql_rows(*t.db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'")[0][0];
  };
  // These are the four leading columns shared by categories, products and invoices. Counters has
  // its own layout, keyed by name.
  const std::string common =
      "`id` integer PRIMARY KEY AUTOINCREMENT,`created_at` datetime,`updated_at` datetime,`deleted_at` datetime,";
  EXPECT_EQ(create("categories"), "CREATE TABLE `categories` (" + common +
                                      "`name` text NOT NULL,`description` text,`data` JSON DEFAULT '{}')");
  EXPECT_EQ(create("products"), "CREATE TABLE `products` (" + common +
                                    "`name` text NOT NULL,`description` text,`category_id` integer,"
                                    "`data` JSON DEFAULT '{}')");
  EXPECT_EQ(create("invoices"), "CREATE TABLE `invoices` (" + common +
                                    "`customer_name` text,`customer_address` text,`total_cost` real DEFAULT 0,"
                                    "`paid` numeric DEFAULT false,`data` JSON DEFAULT '{}',`version` integer DEFAULT 0,"
                                    "`state` text,`table_no` text,`issued_number` text)");
  EXPECT_EQ(create("counters"),
            "CREATE TABLE `counters` (`name` text PRIMARY KEY,`value` integer NOT NULL DEFAULT 0,`text` text)");
  // A category inserted without a document reads back the column default.
  sql_rows(*t.db, "INSERT INTO categories (name) VALUES ('x')");
  // The insert leaves data out, so the column's '{}' default fills it.
  EXPECT_EQ(sql_rows(*t.db, "SELECT data FROM categories")[0][0], "{}");

  // Lists every object in the file, sorted by type and then name. sqlite_autoindex_counters_1
  // comes from the text primary key of counters and sqlite_sequence from AUTOINCREMENT, so both
  // are expected beside the declared indexes. An extra index or table fails the comparison.
  auto objects = sql_rows(*t.db, "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> names;
  for (auto& o : objects) names.push_back(o[0] + ":" + o[1]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"index:idx_categories_deleted_at", "index:idx_invoices_deleted_at",
                                      "index:idx_invoices_deleted_at_created_at", "index:idx_invoices_issued_number",
                                      "index:idx_invoices_state_table_no", "index:idx_products_deleted_at",
                                      "index:sqlite_autoindex_counters_1", "table:categories", "table:counters",
                                      "table:invoices", "table:products", "table:sqlite_sequence"}));
}

TEST(Schema, BillsOfARangeAreFoundThroughTheTimeIndex) {
  TestDb t;
  records::InvoiceRange range;
  // Bounds at 18:30 UTC are midnights in India: 2024-07-31 00:00 and 2024-08-01 00:00 at +05:30.
  range.at_or_after(timetext::parse_rfc3339("2024-07-30T18:30:00Z").value());
  range.before(timetext::parse_rfc3339("2024-07-31T18:30:00Z").value());
  auto s = t.db->session();
  ASSERT_TRUE(s.ok());
  std::string plan;
  // EXPLAIN QUERY PLAN returns one row per step, and column 3 holds its detail text. The lines are
  // collected so that a failure prints the whole plan.
  auto st = s.value().query("EXPLAIN QUERY PLAN SELECT id, data FROM `invoices` WHERE `invoices`.`deleted_at` IS NULL" +
                                range.where() + " ORDER BY id",
                            range.params(), [&](const db::Row& r) { plan += std::string(r.text(3)) + "\n"; });
  ASSERT_TRUE(st.ok()) << st.message();
  // Both bounds narrow the search; a scan of every bill would name no range.
  EXPECT_NE(
      plan.find("USING INDEX idx_invoices_deleted_at_created_at (deleted_at=? AND created_at>? AND created_at<?)"),
      std::string::npos)
      << plan;
}

TEST(Schema, MigrationAddsMissingColumnAndIndexWithoutTouchingRows) {
  TempDir dir;
  std::string path = dir.file("db.sqlite");
  {
    db::Database::Options o;
    o.log_statements = false;
    auto d = db::Database::open(path, o).value();
    // An older file: invoices without `paid` and without the index.
    sql_rows(*d,
             "CREATE TABLE `invoices` (`id` integer PRIMARY KEY AUTOINCREMENT,`created_at` datetime,"
             "`updated_at` datetime,`deleted_at` datetime,`customer_name` text,`customer_address` text,"
             "`total_cost` real DEFAULT 0,`data` JSON DEFAULT '{}')");
    sql_rows(*d,
             "INSERT INTO invoices (created_at, customer_name, total_cost, data) "
             "VALUES ('2024-07-31 18:22:11.5+05:30', 'Asha', 12.5, '{\"a\":1}')");
    // migrate must add the missing columns in place. The old row keeps id 1, its offset time text,
    // its name, total and document, and the added paid column reads as its default 0.
    ASSERT_TRUE(records::migrate(*d).ok());
    auto rows = sql_rows(*d, "SELECT id, created_at, customer_name, total_cost, data, paid FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"1", "2024-07-31 18:22:11.5+05:30", "Asha", "12.5", "{\"a\":1}", "0"}));
    auto idx = sql_rows(*d, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='invoices' ORDER BY name");
    // All four declared invoice indexes must exist after the migration, including the composite
    // one that the range queries use.
    ASSERT_EQ(idx.size(), 4u);
    EXPECT_EQ(idx[0][0], "idx_invoices_deleted_at");
    EXPECT_EQ(idx[1][0], "idx_invoices_deleted_at_created_at");
    EXPECT_EQ(idx[2][0], "idx_invoices_issued_number");
    EXPECT_EQ(idx[3][0], "idx_invoices_state_table_no");
    // Running it again changes nothing.
    ASSERT_TRUE(records::migrate(*d).ok());
    // The 8 old columns plus the 5 added make 13. A second run that added anything again, or
    // failed on existing columns, would break this count or the ok check above.
    EXPECT_EQ(sql_rows(*d, "SELECT count(*) FROM pragma_table_info('invoices')")[0][0], "13");
  }
}

ZONED_TEST(TimeText, StoredFormAndRfc3339) {
  // 2024-07-31 18:22:11.5 at +05:30 is 12:52:11.5 UTC.
  timetext::Instant t = timetext::parse_rfc3339("2024-07-31T12:52:11.5Z").value();
#ifdef _WIN32
  // Windows has the zone of the system (under Wine, the one TZ named when it
  // started; ctest names India's).
  if (timetext::local_offset_text(t) != "+05:30") GTEST_SKIP() << "needs India's zone";
#else
  // On POSIX the zone is set for the process, and tzset makes the C library read it, so local
  // texts come out at +05:30 on any host.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
#endif
  // The stored form puts a space between date and time. It keeps the fraction without trailing
  // zeros and ends with the numeric offset.
  EXPECT_EQ(timetext::to_local_text(t), "2024-07-31 18:22:11.5+05:30");
  EXPECT_EQ(timetext::stored_to_rfc3339("2024-07-31 18:22:11.5+05:30"), "2024-07-31T18:22:11.5+05:30");
  // A zero offset in the stored form becomes Z in RFC 3339, while other offsets are kept as
  // written.
  EXPECT_EQ(timetext::stored_to_rfc3339("2024-07-31 13:22:11+00:00"), "2024-07-31T13:22:11Z");
  // Nine fractional digits 120000000 shorten to .12, and a whole second gets no fraction at all.
  EXPECT_EQ(timetext::to_local_text(timetext::parse_rfc3339("2024-07-31T12:52:11.120000000Z").value()),
            "2024-07-31 18:22:11.12+05:30");
  EXPECT_EQ(timetext::to_local_text(timetext::parse_rfc3339("2024-07-31T12:52:11Z").value()),
            "2024-07-31 18:22:11+05:30");

  // Accepted texts need a T, seconds, and either Z or an offset with a colon. Up to nine
  // fractional digits pass. An empty fraction, hour 24, a date such as 30 February and a missing
  // offset are all refused.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-07-01T00:00:00.000Z", true},
      {"2024-07-01T00:00:00+05:30", true},
      {"2024-07-01T00:00:00-04:00", true},
      {"2024-07-01T00:00:00.123456789Z", true},
      {"2024-07-01", false},
      {"2024-07-01 00:00:00Z", false},
      {"2024-07-01T00:00Z", false},
      {"2024-02-30T00:00:00Z", false},
      {"2024-07-01T24:00:00Z", false},
      {"2024-07-01T00:00:00", false},
      {"2024-07-01T00:00:00.Z", false},
      {"not a date", false},
      {"2024-07-01T00:00:00+0530", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(timetext::parse_rfc3339(c.text).has_value(), c.ok) << c.text;
  // Parsed instants are absolute, so 05:30 at +05:30 and 00:00 at Z compare equal.
  EXPECT_EQ(*timetext::parse_rfc3339("2024-07-01T05:30:00+05:30"), *timetext::parse_rfc3339("2024-07-01T00:00:00Z"));
}

class Records : public ::testing::Test {
 protected:
  TestDb t;
  ModelsCollection m{t.db};
};

ZONED_TEST_F(Records, CreateStoresTimesInLocalFormAndDocumentsByteForByte) {
  // The odd spacing, key order and number spellings (1.50, 1e2) are here to show that they survive
  // storage unchanged.
  const std::string doc = R"({"z":1,  "a":1.50, "n":[1e2,"x"], "items":[{"price":123.45,"quantity":1}]})";
  ASSERT_TRUE(m.CreateInvoice("Asha", "MG Road", 123.45, true, RawJson{doc}).ok());
  auto rows = sql_rows(*t.db, "SELECT created_at, updated_at, deleted_at, paid, data FROM invoices");
  ASSERT_EQ(rows.size(), 1u);
  // At creation both timestamps get the same text. deleted_at stays NULL, which the helper shows
  // as "<NULL>".
  EXPECT_EQ(rows[0][0], rows[0][1]);
  EXPECT_EQ(rows[0][2], "<NULL>");
  EXPECT_EQ(rows[0][3], "1");
  EXPECT_EQ(rows[0][4], doc);
  // Parsing the stored text and writing it back in local form gives the same text, so creation
  // stores times in the process's own zone.
  auto parsed = timetext::parse_stored(rows[0][0]);
  ASSERT_TRUE(parsed.has_value()) << rows[0][0];
  EXPECT_EQ(timetext::to_local_text(*parsed), rows[0][0]);

  auto text = m.ListInvoices("all", "", "").value().text;
  // The document is spliced in as sent: key order and number spelling kept.
  EXPECT_NE(text.find(",\"Data\":" + doc + ",\"Version\":1}"), std::string::npos) << text;
  auto j = Json::parse(text);
  ASSERT_EQ(j.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : j[0].items()) keys.push_back(k);
  // nlohmann sorts keys; the order on the wire is checked on the text.
  EXPECT_NE(text.find("{\"ID\":1,\"CreatedAt\":\""), std::string::npos);
  EXPECT_NE(text.find("\",\"DeletedAt\":null,\"CustomerName\":\"Asha\",\"CustomerAddress\":\"MG Road\","
                      "\"TotalCost\":123.45,\"Paid\":true,\"Data\":"),
            std::string::npos)
      << text;
  // CreatedAt in the reply is the stored text converted to RFC 3339, with its offset kept.
  EXPECT_EQ(j[0]["CreatedAt"], timetext::stored_to_rfc3339(rows[0][0]));
}

TEST_F(Records, MissingOrNullDocuments) {
  // A category created with a default RawJson still lists an empty object as its Data.
  ASSERT_TRUE(m.CreateCategory("Drinks", "", RawJson{}).ok());
  ASSERT_TRUE(m.CreateCategory("Snacks", "", RawJson{"{}"}).ok());
  auto j = list(m.ListCategories());
  EXPECT_EQ(j[0]["Data"], Json::object());
  // With data forced to NULL in the file, the list gives JSON null rather than an empty object, so
  // the value in the row decides.
  sql_rows(*t.db, "UPDATE categories SET data = NULL WHERE id = 2");
  j = list(m.ListCategories());
  EXPECT_TRUE(j[1]["Data"].is_null());
  // Empty tables list as an empty array, not as null.
  EXPECT_EQ(list(m.ListProducts()), Json::array());
  EXPECT_EQ(list(m.ListInvoices("all", "", "")), Json::array());
}

TEST_F(Records, SoftDeleteIsInvisibleAndIdsAreNeverReused) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(m.CreateInvoice("c", "", 1, false, priced(1)).ok());
  // After id 3 is deleted, the count sees only the two live invoices.
  ASSERT_TRUE(m.DeleteInvoice(Id{3}).ok());
  EXPECT_EQ(m.CountInvoices().value(), 2);
  // A soft-deleted row is no longer found. Deleting it again fails with this exact message, and
  // updating it fails too.
  auto again = m.DeleteInvoice(Id{3});
  EXPECT_FALSE(again.ok());
  EXPECT_EQ(again.message(), "record not found");
  EXPECT_FALSE(m.UpdateInvoice(Id{3}, "x", "", 1, true, priced(1)).ok());
  EXPECT_EQ(list(m.ListInvoices("all", "", "")).size(), 2u);
  // The row stays in the file with deleted_at set.
  auto rows = sql_rows(*t.db, "SELECT deleted_at FROM invoices WHERE id = 3");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0][0], "<NULL>");
  // The new invoice takes id 4, not 3. The deleted row still holds 3, and AUTOINCREMENT does not
  // hand out a used id again.
  ASSERT_TRUE(m.CreateInvoice("d", "", 1, false, priced(1)).ok());
  auto j = list(m.ListInvoices("all", "", ""));
  EXPECT_EQ(j.back()["ID"], 4);

  ASSERT_TRUE(m.CreateCategory("A", "", RawJson{"{}"}).ok());
  ASSERT_TRUE(m.DeleteCategory(Id{1}).ok());
  // An update of a deleted category fails and leaves its name as it was.
  auto upd = m.UpdateCategory(Id{1}, "B", "", RawJson{"{}"});
  EXPECT_FALSE(upd.ok());
  EXPECT_EQ(sql_rows(*t.db, "SELECT name FROM categories WHERE id = 1")[0][0], "A");
  // An id that never existed fails the same way.
  EXPECT_FALSE(m.DeleteProduct(Id{42}).ok());
}

TEST_F(Records, HighestInvoiceNumberCountsDeletedRowsAndOnlyItsOwnPrefix) {
  const char* docs[] = {
      R"({"invoice_number":"AB/24-25/151"})",
      R"({"invoice_number":"AB/24-25/52"})",
      R"({"invoice_number":"AB/24-25/160"})",  // deleted below: its number stays taken
      R"({"invoice_number":"AB/24-25/7x"})",   // not a number after the prefix
      R"({"invoice_number":"XY/999"})",
      R"({"invoice_number":"%/500"})",
      R"({"invoice_number":42})",
      R"({"kot":3})",
  };
  for (const char* d : docs) ASSERT_TRUE(m.CreateInvoice("c", "", 0, false, RawJson{d}).ok());
  // A row whose data is not JSON at all must not make the lookup fail.
  ASSERT_TRUE(m.CreateInvoice("broken", "", 1, false, priced(1)).ok());
  sql_rows(*t.db, "UPDATE invoices SET data = 'not json' WHERE customer_name = 'broken'");
  ASSERT_TRUE(m.DeleteInvoice(Id{3}).ok());

  struct Case {
    std::string prefix;
    std::int64_t highest;
  };
  // For "AB/24-25/" the numbers are 151, 52 and the deleted 160, and "7x" is skipped, so the
  // highest is 160. "%/" matches "%/500" literally, so % is not a wildcard. "%" leaves "/500",
  // which is not a number, so it gives 0. "AB/24-25/15" leaves the "1" of 151. The empty prefix
  // finds only the numeric 42, and no match at all gives 0.
  for (const Case& c : std::vector<Case>{
           {"AB/24-25/", 160}, {"XY/", 999}, {"", 42}, {"%/", 500}, {"%", 0}, {"ZZ-", 0}, {"AB/24-25/15", 1}}) {
    EXPECT_EQ(m.HighestInvoiceNumber(c.prefix).value(), c.highest) << "prefix '" << c.prefix << "'";
  }
}

ZONED_TEST_F(Records, UpdateReplacesFieldsKeepsCreatedAtAndSetsUpdatedAt) {
  ASSERT_TRUE(m.CreateProduct("Tea", "hot", Id{7}, RawJson{"{\"v\":1}"}).ok());
  // created_at is moved back directly so that the update's new updated_at can be told apart from
  // it.
  sql_rows(*t.db, "UPDATE products SET created_at = '2024-01-01 10:00:00+05:30', updated_at = created_at");
  // The update replaces every field, including an empty description and category 9, but leaves
  // created_at alone.
  ASSERT_TRUE(m.UpdateProduct(Id{1}, "Chai", "", Id{9}, RawJson{"{\"v\":2}"}).ok());
  auto r = sql_rows(*t.db, "SELECT created_at, updated_at, name, description, category_id, data FROM products");
  EXPECT_EQ(r[0][0], "2024-01-01 10:00:00+05:30");
  EXPECT_NE(r[0][1], "2024-01-01 10:00:00+05:30");
  EXPECT_EQ((std::vector<std::string>(r[0].begin() + 2, r[0].end())),
            (std::vector<std::string>{"Chai", "", "9", "{\"v\":2}"}));
  auto j = list(m.ListProducts());
  EXPECT_EQ(j[0]["CategoryID"], 9);
}

TEST_F(Records, UpdateProductWithIdZeroSelectsByExactNameLowestLiveId) {
  ASSERT_TRUE(m.CreateProduct("Tea", "", Id{1}, RawJson{"{}"}).ok());   // 1, deleted below
  ASSERT_TRUE(m.CreateProduct("Tea", "", Id{1}, RawJson{"{}"}).ok());   // 2
  ASSERT_TRUE(m.CreateProduct("Tea", "", Id{1}, RawJson{"{}"}).ok());   // 3
  ASSERT_TRUE(m.CreateProduct("tea ", "", Id{1}, RawJson{"{}"}).ok());  // 4
  ASSERT_TRUE(m.DeleteProduct(Id{1}).ok());
  // Id 0 picks by exact name. Row 1 is deleted, so row 2 is the lowest live "Tea". Row 3 is left
  // alone because only one row changes, and row 4 differs by case and a trailing space.
  ASSERT_TRUE(m.UpdateProduct(Id{0}, "Tea", "new", Id{5}, RawJson{"{\"x\":1}"}).ok());
  auto r = sql_rows(*t.db, "SELECT id, description, category_id FROM products ORDER BY id");
  EXPECT_EQ(r[0][1], "");
  EXPECT_EQ(r[1][1], "new");
  EXPECT_EQ(r[1][2], "5");
  EXPECT_EQ(r[2][1], "");
  EXPECT_EQ(r[3][1], "");
  // No live product of that name: nothing changes, no failure.
  EXPECT_TRUE(m.UpdateProduct(Id{0}, "Coffee", "x", Id{5}, RawJson{"{}"}).ok());
  EXPECT_EQ(sql_rows(*t.db, "SELECT count(*) FROM products WHERE description = 'x'")[0][0], "0");
}

// Only the lowercase texts "true" and "false" filter. "all", an empty filter and other spellings
// such as "TRUE" list every invoice.
TEST_F(Records, InvoicePaidFilterIsExact) {
  ASSERT_TRUE(m.CreateInvoice("a", "", 1, true, priced(1)).ok());
  ASSERT_TRUE(m.CreateInvoice("b", "", 1, false, priced(1)).ok());
  ASSERT_TRUE(m.CreateInvoice("c", "", 1, true, priced(1)).ok());
  struct Case {
    const char* filter;
    std::vector<int> ids;
  } cases[] = {{"all", {1, 2, 3}}, {"", {1, 2, 3}},     {"true", {1, 3}},
               {"false", {2}},     {"TRUE", {1, 2, 3}}, {"True", {1, 2, 3}}};
  for (auto& c : cases) {
    std::vector<int> ids;
    for (auto& i : list(m.ListInvoices(c.filter, "", ""))) ids.push_back(i["ID"]);
    EXPECT_EQ(ids, c.ids) << c.filter;
  }
}

// The page's bounds for 31 July in India, and the invoices around them, as
// instants; the test then writes each one in the process's own zone (the
// suite runs in India and in New York).
ZONED_TEST_F(Records, InvoiceDayBoundsCompareAsInstantsWithTheAddedDay) {
  struct Row {
    const char* utc;
    bool listed;
  } rows[] = {
      {"2024-07-30T14:30:00Z", false},      // 20:00 on 30 July in India
      {"2024-07-30T18:30:00Z", true},       // exactly the from-bound
      {"2024-07-30T18:40:00Z", true},       // 00:10 on 31 July
      {"2024-08-01T17:30:00Z", true},       // 23:00 on 1 August
      {"2024-08-01T18:29:59.999Z", false},  // exactly 24 h after the to-bound
      {"2024-08-01T18:40:00Z", false},      // 00:10 on 2 August
  };
  // The file is fresh, so id keeps pace with AUTOINCREMENT and the n-th invoice created is id n.
  int id = 0;
  for (auto& r : rows) {
    ASSERT_TRUE(m.CreateInvoice("x", "", 1, false, priced(1)).ok());
    // Each instant is written as the process's local text. The stored offset depends on the zone
    // the suite runs in, but the instants stay the same.
    set_created(*t.db, ++id, timetext::to_local_text(*timetext::parse_rfc3339(r.utc)));
  }
  auto ids = [&](const std::string& from, const std::string& to) {
    std::vector<int> out;
    for (auto& i : list(m.ListInvoices("all", from, to))) out.push_back(i["ID"]);
    return out;
  };
  // The from-bound is inclusive, and the to-bound is moved a day later and is exclusive.
  // 2024-07-31T18:29:59.999Z plus 24 h is 2024-08-01T18:29:59.999Z, so row 4 at 17:30 that day is
  // listed and row 5, equal to it, is not. Row 2, equal to the from-bound, is listed.
  EXPECT_EQ(ids("2024-07-30T18:30:00.000Z", "2024-07-31T18:29:59.999Z"), (std::vector<int>{2, 3, 4}));
  // The same bounds written with an offset select the same instants.
  EXPECT_EQ(ids("2024-07-31T00:00:00+05:30", "2024-07-31T23:59:59.999+05:30"), (std::vector<int>{2, 3, 4}));
  // Unparsable bounds set no condition.
  EXPECT_EQ(ids("yesterday", ""), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // Each bound is read on its own. An unreadable to-bound drops only the upper limit, leaving rows
  // 2 to 6 after the from-bound.
  EXPECT_EQ(ids("2024-07-30T18:30:00.000Z", "31/07/2024"), (std::vector<int>{2, 3, 4, 5, 6}));
}

// Invoice 1's text sorts before invoice 2's, yet its instant is later. The bounds work on
// instants, so a plain text comparison would pick the wrong row.
ZONED_TEST_F(Records, InvoiceBoundsHoldForRowsWrittenUnderAnotherOffset) {
  ASSERT_TRUE(m.CreateInvoice("x", "", 1, false, priced(1)).ok());
  ASSERT_TRUE(m.CreateInvoice("y", "", 1, false, priced(1)).ok());
  // Written in another zone: 10:00 at -04:00 is 14:00 UTC.
  set_created(*t.db, 1, "2024-07-31 10:00:00-04:00");
  // This is 13:59:59.5 UTC, half a second before invoice 1.
  set_created(*t.db, 2, "2024-07-31 13:59:59.5+00:00");
  // From 14:00Z inclusive takes only invoice 1, which sits exactly at the bound.
  auto r = list(m.ListInvoices("all", "2024-07-31T14:00:00Z", ""));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["ID"], 1);
  // The reply keeps each row's own stored offset, and +00:00 comes out as Z.
  EXPECT_EQ(r[0]["CreatedAt"], "2024-07-31T10:00:00-04:00");
  // The to-bound gains a day and stays exclusive. That makes it 2024-07-31T14:00Z, which keeps
  // invoice 2 and drops invoice 1, sitting exactly on it.
  r = list(m.ListInvoices("all", "", "2024-07-30T14:00:00Z"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["ID"], 2);
  EXPECT_EQ(r[0]["CreatedAt"], "2024-07-31T13:59:59.5Z");
}

// Eight threads each create and list 25 times over the one shared ModelsCollection. Failed calls
// are counted atomically, and the 8 × 25 creates must all land as 200 live invoices.
TEST_F(Records, ConcurrentWritersAllSucceed) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < 8; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (!m.CreateInvoice("c", "", 1, false, priced(1)).ok()) ++failures;
        if (!m.ListInvoices("all", "", "").ok()) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(m.CountInvoices().value(), 200);
}
