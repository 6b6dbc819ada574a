#include "printing/print_services.h"

namespace pelmora {

PrintServices::PrintServices(std::string base_dir, std::string device)
    : base_(std::move(base_dir)), device_(std::move(device)) {}

Status PrintServices::PrintReceipt(const Bytes&) { return Status::Error("printing not built yet"); }
Result<std::optional<std::vector<std::string>>> PrintServices::WindowsGetPrinterNames() {
  return Status::Error("printing not built yet");
}
Status PrintServices::WindowsPrintReceipt(const Bytes&, const std::string&) {
  return Status::Error("printing not built yet");
}

}  // namespace pelmora
