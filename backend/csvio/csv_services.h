// CSV import and export for the App object: export of any table, category
// and product imports, and the bulk product update. The imports report
// through message boxes and diagnostic lines on standard output, never as
// failures towards the page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "csvio/menu_import.h"
#include "csvio/product_update.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/log.h"
#include "records/database.h"

namespace pelmora {

class CsvServices {
 public:
  CsvServices(std::shared_ptr<db::Database> db, Dialogs& dialogs, logging::Log log = logging::Log::standard())
      : db_(std::move(db)), dialogs_(dialogs), log_(std::move(log)) {}

  // Writes the header cells and rows, joined with "," and ended by LF, as
  // they come (no quoting), to the file the user picks; mode 0644. A
  // cancelled dialog writes nothing. Fails with the dialog's or the write's
  // failure text.
  Status ExportCSVFile(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                       const std::string& suggested_name);

  // An export written in parts, for lists too long to hold whole (a year of
  // bills). Begin asks for the file as ExportCSVFile does and writes the
  // header line to a temporary file beside it; it answers the export's
  // number, or 0 when the dialog was cancelled. Append adds rows. End with
  // `keep` moves the file into place and confirms as ExportCSVFile does;
  // without it (the page could not read the rest) the temporary file goes and
  // whatever was at the picked path stays as it was.
  Result<std::int64_t> ExportCSVBegin(const std::vector<std::string>& headers, const std::string& suggested_name);
  Status ExportCSVAppend(Id export_id, const std::vector<std::vector<std::string>>& rows);
  Status ExportCSVEnd(Id export_id, bool keep);

  // Inserts the categories of the picked file whose names are not stored
  // yet, all or none, and confirms with "Import Completed". The file is read
  // and checked as the import screen's preview does: a line it refuses (a
  // blank name, a name twice in the file) is told and nothing is stored.
  void ImportCategoryCSV();

  // Inserts a bare product for each new name of the picked file and answers
  // every line of its products whose category exists as 11 texts: name,
  // description, category ID, isveg, hsn, cgst, sgst, servicecharge, size,
  // price, discount (empty, sent as null, when there are none). Read and
  // checked as the preview does: a product with a problem on any line (an
  // unknown category, a price that is not a number or is negative) is told
  // and left out; a line that cannot be read stores the rest and answers
  // no rows.
  std::vector<std::vector<std::string>> ImportProductCSV();

  // Replaces Description, CategoryID and Data of each named product in one
  // transaction; updates that fail are reported and skipped.
  void UpdateMultipleProducts(const std::vector<ProductUpdate>& updates);

  // The menu import in two steps. A preview asks for a file and reads it
  // through, storing nothing, and answers what importing it would do (see
  // menu::preview_json), or null when no file was picked. CommitCSVImport
  // then stores the preview `id` (the latest one only) in one transaction
  // and answers {"created","updated"}; a failure text tells the owner why
  // nothing was stored.
  Result<RawJson> PreviewCategoryCSV();
  Result<RawJson> PreviewProductCSV();
  Result<RawJson> CommitCSVImport(Id id);
  // {"done","total"} of the preview or import under way, for a progress bar.
  RawJson CSVImportProgress();

  // The whole menu in the import's columns, to a file the user picks.
  Status ExportCategoryCSV();
  Status ExportProductCSV();

  // The ID of the first live record (lowest ID) whose name is exactly
  // `name`; no value when there is none.
  Result<std::optional<std::uint64_t>> GetCategoryIDByName(const std::string& name);
  Result<std::optional<std::uint64_t>> GetProductIDByName(const std::string& name);

 private:
  void import_categories();
  std::vector<std::vector<std::string>> import_products();

  Result<RawJson> preview(menu::Kind kind);
  Status export_menu(menu::Kind kind, const std::string& suggested_name);

  struct PartExport {
    std::string path;  // the picked file
    std::string part;  // the temporary file beside it
    std::optional<platform::File> file;
  };
  Result<std::string> pick_export_file(const std::string& suggested_name);

  std::shared_ptr<db::Database> db_;
  Dialogs& dialogs_;
  logging::Log log_;
  std::mutex exports_mu_;
  std::map<std::uint64_t, PartExport> exports_;
  std::uint64_t last_export_ = 0;
  menu::Progress progress_;
  std::mutex pending_mu_;
  std::optional<menu::Plan> pending_;
  std::uint64_t pending_id_ = 0;
};

namespace csvtext {
// White space removed at both ends, white space being that of Unicode
// (ASCII blanks, NEL, no-break spaces, the typographic spaces); a byte-order
// mark is not white space.
std::string_view trim_space(std::string_view s);
// A header cell's key: trimmed and in lower case.
std::string header_key(std::string_view cell);
}  // namespace csvtext

}  // namespace pelmora
