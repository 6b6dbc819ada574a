#include "csvio/csv_services.h"

namespace pelmora {

Status CsvServices::ExportCSVFile(const std::vector<std::string>&, const std::vector<std::vector<std::string>>&,
                                  const std::string&) {
  return Status::Error("CSV export not built yet");
}
void CsvServices::ImportCategoryCSV() {}
std::vector<std::vector<std::string>> CsvServices::ImportProductCSV() { return {}; }
void CsvServices::UpdateMultipleProducts(const std::vector<ProductUpdate>&) {}

}  // namespace pelmora
