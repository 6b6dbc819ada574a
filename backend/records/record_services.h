// ModelsCollection: create, list, update and soft-delete categories, products
// and invoices. Every operation sees live rows only (deleted_at IS NULL).
// Lists come back as JSON text with each stored document spliced in as is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/bridge_types.h"
#include "base/status.h"
#include "platform/log.h"
#include "records/database.h"
#include "records/statements.h"

namespace pelmora {

class ModelsCollection {
 public:
  explicit ModelsCollection(std::shared_ptr<db::Database> db, logging::Log log = logging::Log::standard())
      : db_(std::move(db)), log_(std::move(log)) {}

  // All live categories, ascending ID.
  Result<RawJson> ListCategories();
  Status CreateCategory(const std::string& name, const std::string& description, const RawJson& data);
  // Replaces Name, Description and Data of the live category `id`; fails
  // with "record not found" when there is none.
  Status UpdateCategory(Id id, const std::string& name, const std::string& description, const RawJson& data);
  Status DeleteCategory(Id id);

  Result<RawJson> ListProducts();
  Status CreateProduct(const std::string& name, const std::string& description, Id category_id, const RawJson& data);
  // id 0 selects the live product with this exact name (lowest ID) and ends
  // quietly when there is none.
  Status UpdateProduct(Id id, const std::string& name, const std::string& description, Id category_id,
                       const RawJson& data);
  Status DeleteProduct(Id id);

  // paid: "true" / "false" filter exactly, anything else sets no condition.
  // from / to: RFC 3339; created_at >= from and < to + 24 h, as instants.
  Result<RawJson> ListInvoices(const std::string& paid, const std::string& from, const std::string& to);
  // One page of that list, in the same order, with the number of rows in the
  // whole range: {"total": n, "rows": [...]}. A page holds 1 to 1000 rows.
  Result<RawJson> ListInvoicesPage(const std::string& paid, const std::string& from, const std::string& to, Id offset,
                                   Id limit);
  // Number of live invoices; 0 when counting fails.
  Result<std::int64_t> CountInvoices();
  // Highest whole number that follows `prefix` in the invoice_number of any
  // invoice ever stored, deleted ones included (a number once issued stays
  // taken); 0 when there is none or the search fails.
  Result<std::int64_t> HighestInvoiceNumber(const std::string& prefix);
  Status CreateInvoice(const std::string& customer_name, const std::string& customer_address, double total_cost,
                       bool paid, const RawJson& data);
  Status UpdateInvoice(Id id, const std::string& customer_name, const std::string& customer_address, double total_cost,
                       bool paid, const RawJson& data);
  Status DeleteInvoice(Id id);

  // Called after a bill is created, changed or deleted; set before any call.
  void on_bill_saved(std::function<void()> fn) { bill_saved_ = std::move(fn); }

 private:
  Status saved(Status s) {
    if (s.ok() && bill_saved_) bill_saved_();
    return s;
  }
  Status soft_delete(records::Table table, Id id);
  std::shared_ptr<db::Database> db_;
  logging::Log log_;
  std::function<void()> bill_saved_;
};

}  // namespace pelmora
