// Print services: carry ESC/POS bytes unchanged to the Linux printer device,
// or as one raw job to a named Windows printer through the raw-print tool;
// list the printers Windows knows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bridge_types.h"
#include "base/embedded.h"
#include "base/status.h"
#include "platform/log.h"

namespace pelmora {

class PrintServices {
 public:
  // `base_dir` receives "rp.exe"; `device` is the Linux printer device.
  // `tool` is the raw-print tool written out before every Windows print
  // (the copy this build carries, unless a caller supplies another).
  PrintServices(std::string base_dir, std::string device, std::string tool = std::string(embedded_rawprint_tool()),
                logging::Log log = logging::Log::standard());

  Status PrintReceipt(const Bytes& data);
  // Printer names, or nothing (null to the page) when there is none.
  Result<std::optional<std::vector<std::string>>> WindowsGetPrinterNames();
  Status WindowsPrintReceipt(const Bytes& data, const std::string& printer_name);

  // Writes the carried tool to "rp.exe" in the base directory (0755). Never
  // fails the caller: problems are reported as diagnostic lines.
  void makeSureWindowsRPBinary();

  std::string tool_path() const;

 private:
  std::string base_;
  std::string device_;
  std::string tool_;
  logging::Log log_;
  // Device writes happen one after another, in the order the calls came in:
  // each call takes a ticket and writes when `device_serving_` reaches it.
  std::mutex device_mu_;
  std::condition_variable device_turn_;
  std::uint64_t device_next_ = 0;
  std::uint64_t device_serving_ = 0;
};

// Splits a listing at line feeds, trims white space from both ends of each
// line and drops empty lines; nothing when no line is left.
std::optional<std::vector<std::string>> printer_names_from(std::string_view output);

}  // namespace pelmora
