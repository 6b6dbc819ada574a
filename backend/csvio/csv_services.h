// CSV import and export for the App object: export of any table, category
// and product imports, and the bulk product update. The imports report
// through message boxes and diagnostic lines, never as failures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/status.h"
#include "platform/dialogs.h"
#include "records/database.h"

namespace pelmora {

class CsvServices {
 public:
  CsvServices(std::shared_ptr<db::Database> db, Dialogs& dialogs) : db_(std::move(db)), dialogs_(dialogs) {}

  Status ExportCSVFile(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                       const std::string& suggested_name);
  void ImportCategoryCSV();
  // Usable rows, 11 texts each (null to the page when there are none).
  std::vector<std::vector<std::string>> ImportProductCSV();
  void UpdateMultipleProducts(const std::vector<ProductUpdate>& updates);

 private:
  std::shared_ptr<db::Database> db_;
  Dialogs& dialogs_;
};

}  // namespace pelmora
