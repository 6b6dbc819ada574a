#include "printing/print_services.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/process.h"

namespace pelmora {

namespace {

// Removes the temporary print file on every way out.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) platform::remove_file(path);
  }
};

}  // namespace

std::optional<std::vector<std::string>> printer_names_from(std::string_view output) {
  std::vector<std::string> names;
  const char* ws = " \t\r\v\f";
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    size_t a = line.find_first_not_of(ws);
    if (a != std::string_view::npos) {
      size_t b = line.find_last_not_of(ws);
      names.emplace_back(line.substr(a, b - a + 1));
    }
    start = end + 1;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

PrintServices::PrintServices(std::string base_dir, std::string device, std::string tool, logging::Log log)
    : base_(std::move(base_dir)), device_(std::move(device)), tool_(std::move(tool)), log_(std::move(log)) {}

std::string PrintServices::tool_path() const { return platform::join_path(base_, "rp.exe"); }

Status PrintServices::PrintReceipt(const Bytes& data) {
  // The page sends one receipt as many small calls without waiting; they
  // reach the device whole and in the order they came in.
  std::unique_lock<std::mutex> lock(device_mu_);
  const std::uint64_t ticket = device_next_++;
  device_turn_.wait(lock, [&] { return device_serving_ == ticket; });
  struct NextTurn {
    PrintServices& s;
    std::unique_lock<std::mutex>& lock;
    ~NextTurn() {
      if (!lock.owns_lock()) lock.lock();
      ++s.device_serving_;
      s.device_turn_.notify_all();
    }
  } next_turn{*this, lock};
  lock.unlock();  // others may queue up while this call is at the device

  platform::FileError error;
  auto device = platform::File::open(device_, platform::File::Mode::WriteExisting, &error);
  if (!device) return Status::Error("failed to open printer: " + error.text + ",");
  // The device may take a write in pieces; every byte goes. A failure to
  // close loses nothing already written.
  Status written = device->write_all(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!written.ok()) return Status::Error("failed to print: write " + device_ + ": " + written.message());
  return Status::Ok();
}

Result<std::optional<std::vector<std::string>>> PrintServices::WindowsGetPrinterNames() {
  auto ran = process::run("powershell", {"-Command", "Get-Printer | ForEach-Object { Write-Host $_.Name }"},
                          {.search_path = true, .merge_stderr = false});
  if (!ran.ok()) return ran.status();
  if (!ran.value().success()) return Status::Error(ran.value().describe());
  return printer_names_from(ran.value().output);
}

void PrintServices::makeSureWindowsRPBinary() {
  if (tool_.empty()) {
    log_.out_line("Error reading embedded binary: this build carries no raw-print tool");
    return;
  }
  // Written beside the target and moved over it: a print running the old
  // copy keeps it, and no print ever runs a half-written one.
  Status written = platform::replace_file_atomically(tool_path(), tool_, 0755);
  if (!written.ok()) log_.out_line("Error writing binary to filesystem: " + written.message());
}

Status PrintServices::WindowsPrintReceipt(const Bytes& data, const std::string& printer_name) {
  makeSureWindowsRPBinary();

  std::string path;
  platform::FileError error;
  auto temp = platform::create_unique_file(platform::temp_directory(), "tempbytes.raw", path, &error);
  if (!temp) return Status::Error("failed to create temp file: " + error.text);
  RemoveOnExit remove{path};
  if (Status w = temp->write_all(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())); !w.ok())
    return Status::Error("failed to write to temp file: write " + path + ": " + w.message());
  if (Status c = temp->close(); !c.ok())
    return Status::Error("failed to close temp file: close " + path + ": " + c.message());

  auto ran = process::run(tool_path(), {printer_name, path}, {.search_path = false, .merge_stderr = true});
  if (!ran.ok()) return Status::Error("failed to execute command: " + ran.message());
  if (!ran.value().success()) return Status::Error("failed to execute command: " + ran.value().describe());
  log_.std_log("Output: " + ran.value().output + ", File: " + path);
  return Status::Ok();
}

}  // namespace pelmora
