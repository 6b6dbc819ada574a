// The menu import in two steps. `preview` reads and checks the whole file
// without writing anything and answers what an import would do: how many
// categories or products it creates, updates and skips, and every problem
// by line and column. `commit` then stores exactly that plan in one
// transaction, all of it or nothing. A product with a problem on any of its
// lines is skipped whole, so no product is ever stored with part of its
// options.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "records/database.h"

namespace pelmora::menu {

enum class Kind { Categories, Products };

struct Problem {
  long long line = 0;  // 0: the file as a whole
  std::string column;  // the column's header key; empty when not one column
  std::string text;    // the whole sentence, "line 9: price 'abc' is not a number"
};

// What an import stores for one product.
struct ProductEntry {
  std::string name;
  std::string description;
  std::string category;  // by name; empty: `category_id` is stored as it is
  std::string data;      // the product document, JSON text; empty stores none (NULL)
  long long first_line = 0;
  // How many products of this name come before it in the file: the n-th of
  // a name updates the n-th live product of that name (by ID), if any.
  size_t occurrence = 0;
  bool exists = false;            // a live product has this name: it is updated
  std::uint64_t category_id = 0;  // of `category` when the preview was made
  // The product's lines, each its first eleven columns' cells as read
  // (untrimmed), when the preview was asked to keep them.
  std::vector<std::vector<std::string>> lines;
};

// Why a file was refused as a whole.
enum class Refusal { None, NotText, Empty, Header, Columns };

struct Plan {
  Kind kind = Kind::Categories;
  std::string file_name;
  bool from_1252 = false;
  bool refused = false;  // the file as a whole cannot be imported
  // Products are only updated: an entry whose product is not stored, or
  // whose update the database refuses, is skipped (Stored::skipped) and the
  // others are still stored.
  bool update_only = false;
  Refusal refusal = Refusal::None;
  bool unreadable = false;  // a line could not be read as CSV
  std::int64_t created = 0, updated = 0, skipped = 0, blank_rows = 0;
  std::vector<Problem> problems;
  // Categories to create (name, description); products to create or update.
  std::vector<std::pair<std::string, std::string>> categories;
  std::vector<ProductEntry> products;
};

// How far the running preview or commit is, for the page's progress bar.
struct Progress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};
};

// Reads `bytes` (a whole file) against the live records of `db`. With
// `keep_lines`, each product keeps its lines' cells (ProductEntry::lines).
Result<Plan> preview(db::Database& db, Kind kind, std::string bytes, std::string file_name,
                     Progress* progress = nullptr, bool keep_lines = false);

// An entry an update-only plan could not store.
struct Skipped {
  size_t entry = 0;      // in Plan::products
  std::uint64_t id = 0;  // the product's ID; 0 when no product has the name
  bool found = false;    // false: not found (or not loaded); true: its update was refused
  std::string why;
};
struct Stored {
  std::int64_t created = 0, updated = 0;
  std::vector<Skipped> skipped;
};
// Where a commit failed.
enum class Step { Begin, Lookup, Store, Commit };
// Stores `plan` in one transaction. Fails, storing nothing, when the
// database refuses or when a category the plan names is no longer there;
// `failed_at`, when given, says at which step.
Result<Stored> commit(db::Database& db, const Plan& plan, Progress* progress = nullptr, Step* failed_at = nullptr);

// The preview as the page receives it.
std::string preview_json(const Plan& plan, std::int64_t id);

// The whole menu in the import's own columns (products: one line per
// option, with the optional columns), UTF-8 with a byte-order mark so that
// spreadsheets read its Unicode names.
Result<std::string> export_csv(db::Database& db, Kind kind);

}  // namespace pelmora::menu
