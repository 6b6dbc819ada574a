// bench_gen: writes a restaurant's year of records into a fresh database
// file with the program's own schema: categories, products with priced
// options, and invoices whose documents look like the billing screen's bills,
// created through 2024 in India's zone ("2024-03-05 19:42:07.318274+05:30").
// One transaction with prepared statements, so a million bills take seconds.
//
//   bench_gen <db-file> [invoices] [products] [categories]
#include <sqlite3.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "base/json_text.h"
#include "bench_util.h"
#include "records/database.h"
#include "records/schema.h"

namespace {

const char* kWords[] = {"paneer",  "tikka", "masala", "dal",  "aloo", "gobi",  "chicken", "mutton",
                        "veg",     "egg",   "rice",   "naan", "roti", "lassi", "soda",    "kulfi",
                        "biryani", "korma", "kebab",  "dosa", "idli", "vada",  "chaat",   "puri"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
const char* kGuests[] = {"",      "Asha Rao",   "Vikram Nair", "Meera Iyer",   "Rohit Sharma",   "Farah Khan",
                         "Guest", "Anil Kumar", "Divya Menon", "Sanjay Patel", "Lakshmi Pillai", "Imran Sheikh"};
const char* kPayments[] = {"Cash", "UPI", "Card", "Other"};
const char* kOrderTypes[] = {"dine-in", "delivery", "pick-up", "online"};
const char* kOptions[] = {"Full", "Half", "Quarter"};

// Returns normally on SQLITE_OK, SQLITE_DONE or SQLITE_ROW, so one helper covers exec, prepare and
// step; any other code ends the run with SQLite's message for the same handle.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    bench::die(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Picks two words from the table and may capitalise the first; the trailing index keeps every name
// unique. For example, i=1 gives kWords[1] and kWords[8] and is capitalised, giving "Tikka veg 1",
// while i=0 stays lower-case as "paneer dal 0".
std::string product_name(int i) {
  std::string a = kWords[i % kWordCount];
  std::string b = kWords[(i * 5 + 3) % kWordCount];
  if (i % 4 != 0) a[0] = static_cast<char>(a[0] - 'a' + 'A');
  return a + " " + b + " " + std::to_string(i);
}

// Always yields 50..449. Invoices call it with the same product and option as the product document
// does, so a bill's line price matches the catalogue; for example, product 2, option 1 gives 50 +
// 44 = 94.
int price_of(int product, int option) { return 50 + ((product * 7 + option * 30) % 400); }

std::string product_doc(int i) {
  static const char* types[] = {"veg", "non-veg", "semi-veg"};
  std::string d = "{\"type\":\"";
  d += types[i % 3];
  d += "\",\"hsn\":\"2106\",\"cgst\":2.5,\"sgst\":2.5,\"igst\":0,\"service_charge\":0,\"items\":[";
  // Gives 1 to 3 options, cycling with i; invoice lines later draw the option index below 1 + p %
  // 3, so they never name an option the product lacks.
  int options = 1 + i % 3;
  for (int k = 0; k < options; ++k) {
    if (k) d += ",";
    d += "{\"optional\":false,\"title\":\"";
    d += kOptions[k];
    d += "\",\"description\":\"\",\"price\":" + std::to_string(price_of(i, k)) + ",\"discount\":0}";
  }
  d += "]}";
  return d;
}

// Stored form of a local wall time in +05:30, the fraction trimmed of
// trailing zeros as the program writes it.
std::string stored_time(int year, int month, int day, int sec_of_day, int nanos) {
  char buf[64];
  // Splits seconds of the day into hours, minutes and seconds, so 9*3600 prints 09:00:00; callers
  // keep sec_of_day at or below 86399 so the hour stays under 24.
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, sec_of_day / 3600,
                        sec_of_day / 60 % 60, sec_of_day % 60);
  std::string s(buf, static_cast<size_t>(n));
  // A zero nanos value writes no fraction at all.
  if (nanos != 0) {
    char f[16];
    // Zero-padding to nine digits before trimming keeps leading zeros. For example, 120000000
    // becomes "12", so the seeded first time is "2024-01-01 09:00:00.12+05:30".
    std::snprintf(f, sizeof f, "%09d", nanos);
    std::string frac(f);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  return s + "+05:30";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) bench::die("usage: bench_gen <db-file> [invoices] [products] [categories]");
  const std::string path = argv[1];
  const long invoices = argc > 2 ? std::atol(argv[2]) : 1'000'000;
  const int products = argc > 3 ? std::atoi(argv[3]) : 500;
  const int categories = argc > 4 ? std::atoi(argv[4]) : 25;
  // The year and day count must agree with the mdays table below, which gives February 29 days.
  const int year = 2024;  // a leap year: 366 days
  const int days = 366;

  ::unlink(path.c_str());
  {
    // The program's own migration makes the tables, so the file is exactly
    // what a user's would be.
    pelmora::db::Database::Options o;
    // Migration runs inside its own scope, so this handle is gone before the raw connection below
    // opens the same file.
    o.log_statements = false;
    auto d = pelmora::db::Database::open(path, o);
    if (!d.ok()) bench::die(d.message());
    if (auto s = pelmora::records::migrate(*d.value()); !s.ok()) bench::die(s.message());
  }

  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  // With journaling and syncing off and a single BEGIN, every insert lands in one transaction that
  // only the final COMMIT writes out; any failed check exits before it.
  check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db,
        "begin");
  // A fixed seed makes the same arguments produce the same rows each time.
  std::mt19937_64 rng(20240731);

  sqlite3_stmt* st = nullptr;
  // ?1 fills both created_at and updated_at, so seeded categories and products are never shown as
  // edited.
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO categories (created_at, updated_at, deleted_at, name, description, data) "
                           "VALUES (?1, ?1, NULL, ?2, ?3, '{}')",
                           -1, &st, nullptr),
        db, "prepare categories");
  const std::string first = stored_time(year, 1, 1, 9 * 3600, 120000000);
  for (int c = 1; c <= categories; ++c) {
    std::string name = "Category " + std::to_string(c);
    std::string desc = std::string("Dishes with ") + kWords[c % kWordCount];
    // SQLITE_TRANSIENT makes SQLite take its own copy, since these strings change or die with each
    // iteration.
    sqlite3_bind_text(st, 1, first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, desc.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert category");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);

  check(sqlite3_prepare_v2(db,
                           "INSERT INTO products (created_at, updated_at, deleted_at, name, description, category_id, "
                           "data) VALUES (?1, ?1, NULL, ?2, ?3, ?4, ?5)",
                           -1, &st, nullptr),
        db, "prepare products");
  // Names are kept because every invoice line embeds its product's name.
  std::vector<std::string> names;
  for (int i = 0; i < products; ++i) {
    names.push_back(product_name(i));
    std::string desc = "dish number " + std::to_string(i);
    std::string doc = product_doc(i);
    sqlite3_bind_text(st, 1, first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, names.back().c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, desc.c_str(), -1, SQLITE_TRANSIENT);
    // Spreads products round-robin over category ids 1..categories, which the fresh table assigned
    // in insertion order.
    sqlite3_bind_int64(st, 4, 1 + i % categories);
    sqlite3_bind_text(st, 5, doc.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(st), db, "insert product");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);

  check(sqlite3_prepare_v2(db,
                           "INSERT INTO invoices (created_at, updated_at, deleted_at, customer_name, customer_address, "
                           "total_cost, paid, data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                           -1, &st, nullptr),
        db, "prepare invoices");
  // Bills spread evenly over the year, each day from 10:00 to 23:30, in the
  // order they were made (ids grow with time, as they do in use).
  long made = 0;
  int month = 1, mday = 1;
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::string doc;
  for (int day = 0; day < days; ++day) {
    // The cumulative target less what was already made, so rounding never loses a bill. For
    // example, with 1,000,000 invoices day 0 gets 1000000/366 = 2732, and after day 365 exactly
    // 1,000,000 exist.
    long today = invoices * (day + 1) / days - made;
    // The day opens at 36000 seconds (10:00) and lasts 48600 seconds, so the last bill starts
    // before 23:30.
    const int open = 10 * 3600, span = 13 * 3600 + 1800;
    for (long b = 0; b < today; ++b, ++made) {
      // Spaces bills evenly and in id order; with 2732 bills, bill 1366 lands at 36000 + 24300 =
      // 60300, which is 16:45:00.
      int sec = open + static_cast<int>(span * b / std::max(1L, today));
      int nanos = static_cast<int>(rng() % 1000000000);
      std::string created = stored_time(year, month, mday, sec, nanos);
      // About one bill in four is updated ten minutes later, capped at 86399 so it stays on the
      // same date.
      std::string updated =
          rng() % 4 == 0 ? stored_time(year, month, mday, std::min(sec + 600, 86399), nanos / 7) : created;
      // A few bills were deleted by the owner later that day.
      bool deleted = rng() % 200 == 0;
      // About one bill in 200 gets a deletion time 15 minutes later, with no fraction; the rest
      // bind NULL below.
      std::string deleted_at = deleted ? stored_time(year, month, mday, std::min(sec + 900, 86399), 0) : "";

      int lines = 1 + static_cast<int>(rng() % 7);
      double total = 0;
      doc.clear();
      doc += "{\"customerNumber\":\"+91 9";
      // The added number is 9 digits, so after "+91 9" the mobile number has 10 digits starting
      // with 9.
      doc += std::to_string(100000000 + rng() % 899999999);
      doc += "\",\"numberOfPersons\":" + std::to_string(1 + rng() % 6);
      doc += ",\"deliveryCharges\":0,\"packingCharges\":0,\"discountAmount\":0,\"assignTo\":\"\",\"orderStatus\":\"";
      doc += rng() % 2 ? "Ready" : "Wait";
      doc += "\",\"orderType\":\"";
      doc += kOrderTypes[rng() % 4];
      doc += "\",\"paymentType\":\"";
      doc += kPayments[rng() % 4];
      doc += "\",\"tableNo\":\"T" + std::to_string(1 + rng() % 20) + "\",\"items\":[";
      for (int k = 0; k < lines; ++k) {
        int p = static_cast<int>(rng() % static_cast<unsigned>(products));
        int opt = static_cast<int>(rng() % static_cast<unsigned>(1 + p % 3));
        int qty = 1 + static_cast<int>(rng() % 3);
        int price = price_of(p, opt);
        // The 1.05 factor is the 2.5 CGST plus 2.5 SGST written on each line; for example, 2 × 94
        // adds 197.4.
        total += qty * price * 1.05;
        if (k) doc += ",";
        doc += "{\"id\":" + std::to_string(p + 1) + ",\"name\":";
        pelmora::json::append_string(doc, names[static_cast<size_t>(p)]);
        doc += ",\"title\":\"";
        doc += kOptions[opt];
        doc += "\",\"description\":\"\",\"hsn\":\"2106\",\"cgst\":2.5,\"sgst\":2.5,\"service_charge\":0,\"quantity\":";
        doc += std::to_string(qty) + ",\"discount\":0,\"price\":" + std::to_string(price) + "}";
      }
      doc += "],\"note\":\"";
      doc += rng() % 5 ? "" : "less spicy";
      // kot and invoice_number both count from 1 in insertion order, so they rise with created_at
      // across the whole year.
      doc += "\",\"kot\":" + std::to_string(made + 1) + ",\"invoice_number\":\"INV-" + std::to_string(made + 1) + "\"}";
      // Rounds half up to paise: 197.4 becomes 19740.5, truncated to 19740, then 197.40.
      total = static_cast<double>(static_cast<long long>(total * 100 + 0.5)) / 100;
      const char* guest = kGuests[rng() % (sizeof kGuests / sizeof kGuests[0])];

      sqlite3_bind_text(st, 1, created.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, updated.c_str(), -1, SQLITE_TRANSIENT);
      if (deleted) sqlite3_bind_text(st, 3, deleted_at.c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(st, 3);
      // SQLITE_STATIC is enough here because the guest and address texts are string literals that
      // outlive the statement.
      sqlite3_bind_text(st, 4, guest, -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 5, rng() % 3 ? ".." : "12, MG Road, Bengaluru", -1, SQLITE_STATIC);
      sqlite3_bind_double(st, 6, total);
      // Marks about two bills in three as paid.
      sqlite3_bind_int(st, 7, rng() % 3 != 0);
      sqlite3_bind_text(st, 8, doc.data(), static_cast<int>(doc.size()), SQLITE_TRANSIENT);
      check(sqlite3_step(st), db, "insert invoice");
      sqlite3_reset(st);
    }
    // Advances the calendar after each day; month reaches 13 only after the last day, when the
    // loop has ended.
    if (++mday > mdays[month - 1]) {
      mday = 1;
      ++month;
    }
  }
  sqlite3_finalize(st);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  // made equals the requested invoice count, because of the cumulative split above.
  std::printf("wrote %ld invoices, %d products, %d categories to %s\n", made, products, categories, path.c_str());
  return 0;
}
