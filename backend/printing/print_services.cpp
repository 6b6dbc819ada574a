#include "printing/print_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "app/log.h"
#include "printing/child_process.h"

namespace pelmora {

namespace {

std::string errno_text(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Writes every byte, going on after short writes (a printer driver may take
// a write in pieces) and interrupted ones. Returns 0 or the errno.
int write_all(int fd, const std::uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress would loop for ever
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string temp_directory() {
  if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
  return "/tmp";
}

// Creates "tempbytes.raw<digits>" in the system's temporary directory,
// refusing to reuse a name that exists. Returns the descriptor or -errno.
int create_temp(std::string& path) {
  thread_local std::mt19937 rng{std::random_device{}()};
  std::string dir = temp_directory();
  int err = EEXIST;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    path = join(dir, "tempbytes.raw" + std::to_string(static_cast<std::uint32_t>(rng())));
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    err = errno;
    if (err != EEXIST) break;
  }
  return -err;
}

// Removes the temporary print file on every way out.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) ::unlink(path.c_str());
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

PrintServices::PrintServices(std::string base_dir, std::string device, std::string tool)
    : base_(std::move(base_dir)), device_(std::move(device)), tool_(std::move(tool)) {}

std::string PrintServices::tool_path() const { return join(base_, "rp.exe"); }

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

  int fd = ::open(device_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Status::Error("failed to open printer: " + errno_text("open", device_, errno) + ",");
  int err = write_all(fd, data.data(), data.size());
  ::close(fd);  // a failure to close loses nothing already written
  if (err != 0) return Status::Error("failed to print: " + errno_text("write", device_, err));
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
    logging::out_line("Error reading embedded binary: this build carries no raw-print tool");
    return;
  }
  // Written beside the target and renamed over it: a print running the old
  // copy keeps it, and no print ever runs a half-written one.
  const std::string target = tool_path();
  std::string tmp = target + ".tmp-XXXXXX";
  std::string err;
  {
    std::lock_guard<std::mutex> lock(process::spawn_mutex());
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
      err = errno_text("open", tmp, errno);
      tmp.clear();
    } else {
      if (::fchmod(fd, 0755) != 0) err = errno_text("chmod", tmp, errno);
      if (err.empty()) {
        if (int e = write_all(fd, reinterpret_cast<const std::uint8_t*>(tool_.data()), tool_.size()); e != 0)
          err = errno_text("write", tmp, e);
      }
      if (::close(fd) != 0 && err.empty()) err = errno_text("close", tmp, errno);
    }
  }
  if (err.empty() && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno_text("rename", target, errno);
  if (!err.empty()) {
    if (!tmp.empty()) ::unlink(tmp.c_str());
    logging::out_line("Error writing binary to filesystem: " + err);
  }
}

Status PrintServices::WindowsPrintReceipt(const Bytes& data, const std::string& printer_name) {
  makeSureWindowsRPBinary();

  std::string path;
  int fd = create_temp(path);
  if (fd < 0) return Status::Error("failed to create temp file: " + errno_text("open", path, -fd));
  RemoveOnExit remove{path};
  if (int e = write_all(fd, data.data(), data.size()); e != 0) {
    ::close(fd);
    return Status::Error("failed to write to temp file: " + errno_text("write", path, e));
  }
  if (::close(fd) != 0) return Status::Error("failed to close temp file: " + errno_text("close", path, errno));

  auto ran = process::run(tool_path(), {printer_name, path}, {.search_path = false, .merge_stderr = true});
  if (!ran.ok()) return Status::Error("failed to execute command: " + ran.message());
  if (!ran.value().success()) return Status::Error("failed to execute command: " + ran.value().describe());
  logging::std_log("Output: " + ran.value().output + ", File: " + path);
  return Status::Ok();
}

}  // namespace pelmora
