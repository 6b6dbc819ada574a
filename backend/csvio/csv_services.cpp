#include "csvio/csv_services.h"

#include <algorithm>
#include <exception>

#include "base/spaces.h"
#include "files/file_services.h"
#include "platform/files.h"
#include "platform/log.h"
#include "records/statements.h"

namespace pelmora {

// ---- text helpers ------------------------------------------------------------------------
namespace csvtext {

std::string_view trim_space(std::string_view s) { return text::trim_space(s); }

std::string header_key(std::string_view cell) {
  std::string k(trim_space(cell));
  // The keys are ASCII, so ASCII case folding decides every match.
  for (auto& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

}  // namespace csvtext

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string join_cells(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) line.push_back(',');
    line += cells[i];
  }
  line.push_back('\n');
  return line;
}

constexpr size_t kMaxImportBytes = size_t{64} << 20;

// Reads the whole file; `open_failed` tells an open failure from a read one.
Status slurp(const std::string& path, std::string& out, bool& open_failed) {
  platform::FileError error;
  // A menu is kilobytes; a picked video or disk image is not a menu and
  // must not take the program's memory with it.
  auto read = platform::read_whole_file(path, &error, kMaxImportBytes);
  if (read) {
    out = std::move(*read);
    return Status::Ok();
  }
  open_failed = error.opening;
  if (error.too_large)
    return Status::Error("read " + path + ": the file is larger than " + std::to_string(kMaxImportBytes >> 20) +
                         " MiB");
  return Status::Error(error.text);
}

// The file every import reads; an empty path when the dialog was cancelled.
Result<std::string> pick_import_file(Dialogs& dialogs) {
  OpenDialogOptions options;
  options.title = "Select a CSV File";
  options.filters = {{"CSV Files", "*.csv"}};
  return dialogs.open_file(options);
}

// Steps shared by the bound imports: the open dialog and the file. Writes
// the diagnostic line and answers false when the import ends there.
bool open_import(Dialogs& dialogs, const logging::Log& log, std::string& text, std::string& path) {
  auto picked = pick_import_file(dialogs);
  if (!picked.ok()) {
    log.out_line("Error showing open file dialog: " + picked.message());
    return false;
  }
  if (picked.value().empty()) {
    log.out_line("No file selected");
    return false;
  }
  path = picked.value();
  bool open_failed = false;
  Status read = slurp(path, text, open_failed);
  if (open_failed) {
    log.out_line("Error opening file: " + read.message());
    return false;
  }
  if (!read.ok()) {
    // Nothing of the file could be read, so not its header line either.
    log.out_line("error reading CSV headers: " + read.message());
    return false;
  }
  return true;
}

using records::Table;

}  // namespace

// ---- export ------------------------------------------------------------------------------
Result<std::string> CsvServices::pick_export_file(const std::string& suggested_name) {
  SaveDialogOptions options;
  options.title = "Save CSV Template";
  options.default_filename = suggested_name;
  options.filters = {{"CSV Files (*.csv)", "*.csv"}};
  return dialogs_.save_file(options);
}

Status CsvServices::ExportCSVFile(const std::vector<std::string>& headers, const Rows& rows,
                                  const std::string& suggested_name) {
  // The page quotes cells itself where it wants to; nothing is escaped here.
  std::string text = join_cells(headers);
  for (auto& row : rows) text += join_cells(row);

  auto picked = pick_export_file(suggested_name);
  if (!picked.ok()) return picked.status();
  if (picked.value().empty()) return Status::Ok();
  if (Status w = write_whole_file(picked.value(), text, 0644); !w.ok()) return w;
  dialogs_.message("Success", "CSV file has been successfully saved.");
  return Status::Ok();
}

Result<std::int64_t> CsvServices::ExportCSVBegin(const std::vector<std::string>& headers,
                                                 const std::string& suggested_name) {
  auto picked = pick_export_file(suggested_name);
  if (!picked.ok()) return picked.status();
  if (picked.value().empty()) return std::int64_t{0};
  // Written beside the picked file and moved over it at the end, so a file
  // that was there is replaced whole or not at all.
  std::string part = picked.value() + ".part";
  platform::FileError error;
  auto file = platform::File::open(part, platform::File::Mode::Truncate, &error, 0644);
  if (!file) return Status::Error(error.text);
  if (Status w = file->write_all(join_cells(headers)); !w.ok()) {
    file.reset();
    platform::remove_file(part);
    return Status::Error("write " + part + ": " + w.message());
  }
  std::lock_guard<std::mutex> lock(exports_mu_);
  const std::uint64_t id = ++last_export_;
  exports_.emplace(id, PartExport{picked.value(), std::move(part), std::move(file)});
  return static_cast<std::int64_t>(id);
}

Status CsvServices::ExportCSVAppend(Id export_id, const Rows& rows) {
  std::string text;
  for (auto& row : rows) text += join_cells(row);
  std::lock_guard<std::mutex> lock(exports_mu_);
  auto it = exports_.find(export_id.value);
  if (it == exports_.end()) return Status::Error("no export " + std::to_string(export_id.value) + " is open");
  if (Status w = it->second.file->write_all(text); !w.ok()) {
    // The file is no good any more: it goes now, and the page's End finds no
    // export and reports that.
    std::string failure = "write " + it->second.part + ": " + w.message();
    std::string part = it->second.part;
    exports_.erase(it);
    platform::remove_file(part);
    return Status::Error(failure);
  }
  return Status::Ok();
}

Status CsvServices::ExportCSVEnd(Id export_id, bool keep) {
  PartExport open;
  {
    std::lock_guard<std::mutex> lock(exports_mu_);
    auto it = exports_.find(export_id.value);
    if (it == exports_.end()) return Status::Error("no export " + std::to_string(export_id.value) + " is open");
    open = std::move(it->second);
    exports_.erase(it);
  }
  Status closed = open.file->close();
  if (!keep || !closed.ok()) {
    platform::remove_file(open.part);
    return closed.ok() ? Status::Ok() : Status::Error("close " + open.part + ": " + closed.message());
  }
  if (Status moved = platform::replace_path(open.part, open.path); !moved.ok()) {
    platform::remove_file(open.part);
    return moved;
  }
  dialogs_.message("Success", "CSV file has been successfully saved.");
  return Status::Ok();
}

// ---- lookups -----------------------------------------------------------------------------
Result<std::optional<std::uint64_t>> CsvServices::GetCategoryIDByName(const std::string& name) {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  return records::id_by_name(s.value(), Table::Categories, name);
}

Result<std::optional<std::uint64_t>> CsvServices::GetProductIDByName(const std::string& name) {
  auto s = db_->session();
  if (!s.ok()) return s.status();
  return records::id_by_name(s.value(), Table::Products, name);
}

// ---- category and product import ---------------------------------------------------------
// They read, check and store through the menu import's preview and commit,
// as the import with preview does, and tell what happened the way they
// always have: diagnostic lines and a message box, never a failure.
namespace {

// The diagnostic line of a refused file; `columns` is the import's own.
void tell_refusal(const logging::Log& log, const menu::Plan& plan, const char* columns) {
  const std::string& text = plan.problems.empty() ? std::string() : plan.problems.front().text;
  switch (plan.refusal) {
    case menu::Refusal::Empty: log.out_line("error reading CSV headers: no header line (the file is empty)"); return;
    case menu::Refusal::Header: log.out_line("error reading CSV headers: " + text); return;
    case menu::Refusal::Columns: log.out_line(columns); return;
    case menu::Refusal::NotText:
    case menu::Refusal::None: log.out_line("Error reading CSV: " + text); return;
  }
}

// Every line the checks refused, one diagnostic line each.
void tell_problems(const logging::Log& log, const menu::Plan& plan) {
  for (const menu::Problem& p : plan.problems) log.out_line("Error reading CSV: " + p.text);
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void CsvServices::ImportCategoryCSV() {
  try {
    import_categories();
  } catch (const std::exception& e) {
    // The imports never fail towards the page; whatever was begun is rolled
    // back by the session.
    log_.out_line(std::string("Error reading CSV: ") + e.what());
  }
}

void CsvServices::import_categories() {
  std::string text, path;
  if (!open_import(dialogs_, log_, text, path)) return;
  auto plan = menu::preview(*db_, menu::Kind::Categories, std::move(text), base_name(path), &progress_);
  if (!plan.ok()) {
    log_.out_line("Error inserting data: " + plan.message());
    return;
  }
  if (plan.value().refused) {
    tell_refusal(log_, plan.value(), "required columns 'Name' and 'Description' not found");
    return;
  }
  // A line refused anywhere in the file leaves the database as it was.
  if (!plan.value().problems.empty()) {
    tell_problems(log_, plan.value());
    return;
  }
  auto stored = menu::commit(*db_, plan.value(), &progress_);
  if (!stored.ok()) {
    log_.out_line("Error inserting data: " + stored.message());
    return;
  }
  log_.out_line("CSV file successfully processed and data inserted.");
  dialogs_.message("Import Completed", "CSV file import completed successfully.");
}

Rows CsvServices::ImportProductCSV() {
  try {
    return import_products();
  } catch (const std::exception& e) {
    log_.out_line(std::string("Error reading CSV: ") + e.what());
    return {};
  }
}

Rows CsvServices::import_products() {
  std::string text, path;
  if (!open_import(dialogs_, log_, text, path)) return {};
  auto previewed =
      menu::preview(*db_, menu::Kind::Products, std::move(text), base_name(path), &progress_, /*keep_lines=*/true);
  if (!previewed.ok()) {
    log_.out_line("Enable to get Category ID. " + previewed.message());
    return {};
  }
  menu::Plan& plan = previewed.value();
  if (plan.refused) {
    tell_refusal(log_, plan, "Required columns not found");
    return {};
  }
  // Products with a problem on any line are neither stored nor handed back;
  // the others are.
  tell_problems(log_, plan);

  // This import inserts new products bare and leaves stored ones alone: the
  // page assembles their documents from the lines and stores them with
  // UpdateMultipleProducts. A line needs a category the page can name by ID.
  menu::Plan fresh;
  fresh.kind = menu::Kind::Products;
  fresh.file_name = plan.file_name;
  for (const menu::ProductEntry& p : plan.products) {
    if (p.category.empty() || p.exists) continue;
    menu::ProductEntry& bare = fresh.products.emplace_back();
    bare.name = p.name;
    bare.description = p.description;
    bare.category = p.category;
    bare.data = "{}";
  }
  auto stored = menu::commit(*db_, fresh, &progress_);
  if (!stored.ok()) {
    // Nothing of this file is stored, so its rows name no product.
    log_.out_line("Error inserting data: " + stored.message());
    return {};
  }
  for (const menu::ProductEntry& p : fresh.products)
    // Without a line end, as it always was; one piece, so that another
    // thread's line cannot split it.
    log_.out_text("New Product Created : " + p.name);
  // A line that could not be read ends the import without rows, as it did
  // when such a line stopped the reading.
  if (plan.unreadable) return {};

  Rows rows;
  for (const menu::ProductEntry& p : plan.products) {
    if (p.category.empty()) continue;
    for (const auto& cells : p.lines) {
      auto& row = rows.emplace_back(cells);
      row[2] = std::to_string(p.category_id);
    }
  }
  return rows;
}

// ---- menu import with preview, menu export ----------------------------------------------

Result<RawJson> CsvServices::PreviewCategoryCSV() { return preview(menu::Kind::Categories); }
Result<RawJson> CsvServices::PreviewProductCSV() { return preview(menu::Kind::Products); }

Result<RawJson> CsvServices::preview(menu::Kind kind) {
  auto picked = pick_import_file(dialogs_);
  if (!picked.ok()) return Status::Error("The file dialog could not be shown: " + picked.message());
  if (picked.value().empty()) return RawJson{"null"};
  std::string bytes;
  bool open_failed = false;
  if (Status read = slurp(picked.value(), bytes, open_failed); !read.ok())
    return Status::Error("The file could not be read: " + read.message());
  auto plan = menu::preview(*db_, kind, std::move(bytes), base_name(picked.value()), &progress_);
  if (!plan.ok()) return Status::Error("The menu could not be read from the database: " + plan.message());
  std::lock_guard<std::mutex> lock(pending_mu_);
  pending_ = std::move(plan.value());
  ++pending_id_;
  return RawJson{menu::preview_json(*pending_, static_cast<std::int64_t>(pending_id_))};
}

Result<RawJson> CsvServices::CommitCSVImport(Id id) {
  std::optional<menu::Plan> plan;
  {
    std::lock_guard<std::mutex> lock(pending_mu_);
    if (!pending_ || id.value != pending_id_)
      return Status::Error("This preview is no longer current. Choose the file again.");
    plan = std::move(pending_);
    pending_.reset();
  }
  auto stored = menu::commit(*db_, *plan, &progress_);
  if (!stored.ok()) {
    log_.out_line("Error importing " + plan->file_name + ": " + stored.message());
    // Nothing was stored, so "Import" may be tried again unless a newer
    // preview has taken its place.
    std::lock_guard<std::mutex> lock(pending_mu_);
    if (!pending_ && id.value == pending_id_) pending_ = std::move(plan);
    return Status::Error("Nothing was imported: " + stored.message());
  }
  return RawJson{"{\"created\":" + std::to_string(stored.value().created) +
                 ",\"updated\":" + std::to_string(stored.value().updated) + "}"};
}

RawJson CsvServices::CSVImportProgress() {
  return RawJson{"{\"done\":" + std::to_string(progress_.done.load()) +
                 ",\"total\":" + std::to_string(progress_.total.load()) + "}"};
}

Status CsvServices::ExportCategoryCSV() { return export_menu(menu::Kind::Categories, "categories.csv"); }
Status CsvServices::ExportProductCSV() { return export_menu(menu::Kind::Products, "products.csv"); }

Status CsvServices::export_menu(menu::Kind kind, const std::string& suggested_name) {
  auto text = menu::export_csv(*db_, kind);
  if (!text.ok()) return Status::Error("The menu could not be read: " + text.message());
  SaveDialogOptions options;
  options.title = "Export the menu";
  options.default_filename = suggested_name;
  options.filters = {{"CSV Files (*.csv)", "*.csv"}};
  auto picked = dialogs_.save_file(options);
  if (!picked.ok()) return Status::Error("The file dialog could not be shown: " + picked.message());
  if (picked.value().empty()) return Status::Ok();
  if (Status w = write_whole_file(picked.value(), text.value(), 0644); !w.ok())
    return Status::Error("The file could not be written: " + w.message());
  dialogs_.message("Success", "CSV file has been successfully saved.");
  return Status::Ok();
}

// ---- bulk product update -----------------------------------------------------------------
void CsvServices::UpdateMultipleProducts(const std::vector<ProductUpdate>& updates) {
  try {
    // The menu import's store, updating only: each product by its name, its
    // category by the ID the page sends, all in one transaction.
    menu::Plan plan;
    plan.kind = menu::Kind::Products;
    plan.update_only = true;
    plan.products.reserve(updates.size());
    for (const ProductUpdate& u : updates) {
      menu::ProductEntry& p = plan.products.emplace_back();
      p.name = u.Name;
      p.description = u.Description;
      p.category_id = u.CategoryID;
      // An update without a document stores NULL.
      if (u.Data.text != "null") p.data = u.Data.text;
    }
    menu::Step failed_at = menu::Step::Begin;
    auto stored = menu::commit(*db_, plan, nullptr, &failed_at);
    if (!stored.ok()) {
      switch (failed_at) {
        case menu::Step::Begin: log_.out_line("Error beginning transaction: " + stored.message()); break;
        case menu::Step::Lookup: log_.out_line("Unable to get ID. " + stored.message()); break;
        case menu::Step::Store: log_.out_line("Error updating products: " + stored.message()); break;
        case menu::Step::Commit: log_.out_line("Error committing transaction: " + stored.message()); break;
      }
      return;
    }
    for (const menu::Skipped& skip : stored.value().skipped)
      log_.out_line(std::string(skip.found ? "Error updating product with ID " : "Error finding product with ID ") +
                    std::to_string(skip.id) + ": " + skip.why);
    dialogs_.message("Import Completed", "CSV file import completed successfully.");
  } catch (const std::exception& e) {
    // The session's destructor has rolled back whatever was begun.
    log_.out_line(std::string("Error updating products: ") + e.what());
  }
}

}  // namespace pelmora
