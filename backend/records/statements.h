// Every statement on the three tables, behind a name. Services (records and
// CSV alike) run them on a session of their own, so one unit of work can
// group several of them in a transaction.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bridge_types.h"
#include "base/status.h"
#include "records/database.h"
#include "records/time_text.h"

namespace pelmora::records {

// The three tables by their stored names; never text from outside.
enum class Table { Categories, Products, Invoices };
const char* table_name(Table t);

// A stored document: the page's text byte for byte; an empty document is
// bound as NULL, which the inserts turn into the column default.
db::Value doc_value(const RawJson& d);

// ---- lookups -----------------------------------------------------------------------------

// The lowest live ID whose name is exactly `name`.
Result<std::optional<std::uint64_t>> id_by_name(db::Session& s, Table t, std::string_view name);

// Live rows whose name is exactly one of the given names (one or two).
Result<std::int64_t> count_named(db::Session& s, Table t, std::string_view name);
Result<std::int64_t> count_named_either(db::Session& s, Table t, std::string_view a, std::string_view b);

// The created_at of the live row `id`; nothing when there is none. NULL
// stays NULL (`created_null`).
struct Created {
  std::string text;
  bool is_null = true;
  db::Value value() const;
};
Result<std::optional<Created>> live_created(db::Session& s, Table t, Id id);
// ... and the stored name with it, for updates that keep the name.
struct CreatedAndName {
  Created created;
  std::string name;
};
Result<std::optional<CreatedAndName>> live_product_created_and_name(db::Session& s, Id id);

// Every live (id, name), ascending ID: what an import's name maps are built
// from, once.
Status each_live_name(db::Session& s, Table t, const std::function<void(std::uint64_t, std::string_view)>& fn);

// Every live category as (name, description), ascending ID.
Status each_live_category(db::Session& s, const std::function<void(std::string_view, std::string_view)>& fn);

// Every live product as (id, name, description, category_id, data text).
struct ProductRow {
  std::uint64_t id = 0;
  std::string_view name, description, data;
  std::uint64_t category_id = 0;
};
Status each_live_product(db::Session& s, const std::function<void(const ProductRow&)>& fn);

// ---- writes ------------------------------------------------------------------------------

Result<std::int64_t> insert_category(db::Session& s, std::string_view now, std::string_view name,
                                     std::string_view description, db::Value data);
// Many categories, `batch` rows per insert statement, in the caller's
// transaction; the statement text depends only on the batch size.
struct NewCategory {
  std::string name;
  std::string description;
};
Status insert_categories(db::Session& s, std::string_view now, const std::vector<NewCategory>& rows, size_t batch);

Result<std::int64_t> update_category(db::Session& s, Id id, const Created& created, std::string_view now,
                                     std::string_view name, std::string_view description, db::Value data);

Result<std::int64_t> insert_product(db::Session& s, std::string_view now, std::string_view name,
                                    std::string_view description, std::int64_t category_id, db::Value data);
// Many products, `batch` rows per insert statement, in the caller's
// transaction, in the order given; the texts are borrowed for the call.
struct NewProduct {
  std::string_view name, description;
  std::int64_t category_id = 0;
  std::string_view data;  // empty: the column default
};
Status insert_products(db::Session& s, std::string_view now, const std::vector<NewProduct>& rows, size_t batch);
Result<std::int64_t> update_product(db::Session& s, Id id, const Created& created, std::string_view now,
                                    std::string_view name, std::string_view description, std::int64_t category_id,
                                    db::Value data);

Result<std::int64_t> insert_invoice(db::Session& s, std::string_view now, std::string_view customer_name,
                                    std::string_view customer_address, double total_cost, bool paid, db::Value data);
Result<std::int64_t> update_invoice(db::Session& s, Id id, const Created& created, std::string_view now,
                                    std::string_view customer_name, std::string_view customer_address,
                                    double total_cost, bool paid, db::Value data);

Result<std::int64_t> soft_delete(db::Session& s, Table t, Id id, std::string_view now);

// ---- ranges of bills ----------------------------------------------------------------------

// The condition on invoices that the bill list and the reports share: paid
// or due, and created_at within instants. It continues a WHERE (" AND ...")
// and is built from fixed texts only; the bounds arrive as parameters. The
// texts the parameters point into live here, so a range is built in place and
// never copied or moved.
class InvoiceRange {
 public:
  InvoiceRange() = default;
  InvoiceRange(const InvoiceRange&) = delete;
  InvoiceRange& operator=(const InvoiceRange&) = delete;

  void paid(bool paid);
  // created_at at or after `t`.
  void at_or_after(timetext::Instant t);
  // created_at before `t`.
  void before(timetext::Instant t);

  const std::string& where() const { return where_; }
  const std::vector<db::Value>& params() const { return params_; }

 private:
  void bound(timetext::Instant t, bool lower);
  std::string where_;
  std::deque<std::string> texts_;  // a deque keeps them in place as it grows
  std::vector<db::Value> params_;
};

// ---- lists as JSON -----------------------------------------------------------------------

Result<RawJson> list_categories(db::Session& s);
Result<RawJson> list_products(db::Session& s);
// `where` and `params` are the invoice filter built by the record services
// from fixed texts; outside input only ever arrives as a parameter.
// `where` continues the live rows' condition (" AND ..."); `tail` follows the
// order by id (a LIMIT for one page).
Result<RawJson> list_invoices(db::Session& s, std::string_view where, const std::vector<db::Value>& params,
                              std::string_view tail = {});
Result<std::int64_t> count_invoices(db::Session& s, std::string_view where, const std::vector<db::Value>& params);

Result<std::int64_t> count_live_invoices(db::Session& s);
// Calls `fn` with every invoice_number (of any invoice ever stored) that
// begins with `prefix`.
Status each_invoice_number_with_prefix(db::Session& s, std::string_view prefix,
                                       const std::function<void(std::string_view)>& fn);

// ---- what the reports read ---------------------------------------------------------------

// One stored bill as the reports read it; the texts live until `fn` returns.
struct InvoiceRow {
  std::int64_t id = 0;
  std::string_view created_at;  // as stored
  bool deleted = false;
  double total_cost = 0;
  bool paid = false;
  std::string_view customer_name;
  std::string_view data;       // the stored document; "null" when there is none
  bool closed_unsold = false;  // a bill cancelled at its table or merged into another
};
// Every bill in `range`, deleted ones included, in id order.
Status each_invoice_in(db::Session& s, const InvoiceRange& range, const std::function<void(const InvoiceRow&)>& fn);
// The category name of every product whose category row exists, deleted
// products and categories included: they still name what was sold under them.
Status each_product_category_name(db::Session& s,
                                  const std::function<void(std::int64_t product_id, std::string_view name)>& fn);

}  // namespace pelmora::records
