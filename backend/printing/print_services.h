// Print services: carry ESC/POS bytes unchanged to the Linux printer device,
// or as one raw job to a named Windows printer through the raw-print tool;
// list the printers Windows knows.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/status.h"

namespace pelmora {

class PrintServices {
 public:
  // `base_dir` receives "rp.exe"; `device` is the Linux printer device.
  PrintServices(std::string base_dir, std::string device);

  Status PrintReceipt(const Bytes& data);
  // Printer names, or nothing (null to the page) when there is none.
  Result<std::optional<std::vector<std::string>>> WindowsGetPrinterNames();
  Status WindowsPrintReceipt(const Bytes& data, const std::string& printer_name);

 private:
  std::string base_;
  std::string device_;
  std::mutex device_mu_;  // device writes happen one after another
};

}  // namespace pelmora
