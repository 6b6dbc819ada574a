// Print services: bytes to the Linux device (whole, in order, through short
// and interrupted writes), the printer listing through a stand-in
// "powershell", and the Windows path through a stand-in raw-print tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "base/embedded.h"
#include "platform/paths.h"
#include "printing/print_services.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

int mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> temp_print_files(const std::string& dir) {
  std::vector<std::string> found;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("tempbytes.raw", 0) == 0) found.push_back(e.path().string());
  return found;
}

// Drains a FIFO on a thread of its own until `expected` bytes have come.
// The FIFO is opened for reading and writing so that the gaps between the
// writers' open and close never look like the end. A capture that stops
// getting bytes for 30 s gives up, so a lost byte fails the test instead of
// hanging it.
class FifoCapture {
 public:
  FifoCapture(const std::string& path, size_t expected, size_t read_size = 65536) : expected_(expected) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    thread_ = std::thread([this, read_size] {
      std::vector<char> buf(read_size);
      int idle_ms = 0;
      while (data_.size() < expected_ && !stop_.load() && idle_ms < 30000) {
        pollfd pfd{fd_, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 100);
        if (ready == 0) {
          idle_ms += 100;
          continue;
        }
        if (ready < 0) {
          if (errno == EINTR) continue;
          break;
        }
        idle_ms = 0;
        ssize_t n = ::read(fd_, buf.data(), std::min(buf.size(), expected_ - data_.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data_.append(buf.data(), static_cast<size_t>(n));
      }
    });
  }
  ~FifoCapture() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  const std::string& wait() {
    if (thread_.joinable()) thread_.join();
    return data_;
  }

 private:
  size_t expected_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::string data_;
  std::thread thread_;
};

// A 50-byte chunk or a large one, stamped with its caller and number so the
// capture shows whether chunks arrived whole and in order.
Bytes chunk(int caller, int seq, size_t size) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((caller * 31 + seq * 7 + i) & 0xFF);
  b[0] = static_cast<std::uint8_t>(caller);
  b[1] = static_cast<std::uint8_t>(seq);
  return b;
}

}  // namespace

// ---- PrintReceipt ----------------------------------------------------------

TEST(PrintReceipt, DeviceThatCannotBeOpenedFailsWithOpenText) {
  TempDir dir;
  struct Case {
    std::string device, reason;
  };
  fs::create_directory(dir.file("a-directory"));
  const Case cases[] = {
      {dir.file("missing-lp0"), "No such file or directory"},
      {dir.file("a-directory"), "Is a directory"},
      {dir.file("nodir/lp0"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    PrintServices p(dir.path(), c.device);
    Status s = p.PrintReceipt(Bytes{0x1B, 0x40});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.message(), "failed to open printer: open " + c.device + ": " + c.reason + ",");
  }
  EXPECT_FALSE(fs::exists(dir.file("missing-lp0")));  // never created
}

TEST(PrintReceipt, WritesFromTheStartWithoutTruncatingOrAppending) {
  TempDir dir;
  const std::string device = dir.file("lp0");
  write_file(device, "ABCDEFGHIJ");
  PrintServices p(dir.path(), device);
  ASSERT_TRUE(p.PrintReceipt(Bytes{'x', 0x00, 'y'}).ok());
  EXPECT_EQ(read_file(device), std::string("x\0yDEFGHIJ", 10));
  ASSERT_TRUE(p.PrintReceipt(Bytes{}).ok());
  EXPECT_EQ(read_file(device), std::string("x\0yDEFGHIJ", 10));
}

TEST(PrintReceipt, ChunksFromParallelCallersLandWholeAndInEachCallersOrder) {
  TempDir dir;
  const std::string fifo = dir.file("lp0");
  const int kCallers = 6, kChunks = 30;
  // Mostly 50-byte chunks as the page sends them, some far larger than a
  // pipe takes in one go, where unserialised writers would interleave.
  auto size_of = [](int caller, int seq) -> size_t { return (caller + seq) % 7 == 0 ? 150000 : 50; };
  size_t total = 0;
  for (int c = 0; c < kCallers; ++c)
    for (int s = 0; s < kChunks; ++s) total += size_of(c, s);
  FifoCapture capture(fifo, total, 4096);

  PrintServices p(dir.path(), fifo);
  std::vector<std::thread> callers;
  std::vector<std::string> faults(kCallers);
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int s = 0; s < kChunks; ++s)
        if (Status st = p.PrintReceipt(chunk(c, s, size_of(c, s))); !st.ok()) faults[c] = st.message();
    });
  }
  for (auto& t : callers) t.join();
  const std::string& got = capture.wait();
  for (auto& f : faults) EXPECT_EQ(f, "");
  ASSERT_EQ(got.size(), total);

  // Walk the capture chunk by chunk: each must be exactly the next chunk of
  // the caller named in its first byte.
  std::vector<int> next(kCallers, 0);
  size_t at = 0;
  while (at < got.size()) {
    int c = static_cast<std::uint8_t>(got[at]);
    ASSERT_LT(c, kCallers) << "at byte " << at;
    int s = next[c]++;
    Bytes want = chunk(c, s, size_of(c, s));
    ASSERT_LE(at + want.size(), got.size());
    ASSERT_EQ(got.compare(at, want.size(), std::string(want.begin(), want.end())), 0)
        << "chunk " << s << " of caller " << c << " at byte " << at << " is not whole";
    at += want.size();
  }
  for (int c = 0; c < kCallers; ++c) EXPECT_EQ(next[c], kChunks);
}

namespace {
std::atomic<int> g_interruptions{0};
void count_interruption(int) { ++g_interruptions; }
}  // namespace

TEST(PrintReceipt, InterruptedAndPartialWritesStillDeliverEveryByte) {
  TempDir dir;
  const std::string fifo = dir.file("lp0");
  Bytes data(4 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  // A slow reader keeps the writer blocked in the middle of its write; a
  // signal without SA_RESTART then ends that write early with part of the
  // bytes taken (or none, EINTR).
  FifoCapture capture(fifo, data.size(), 512);
  struct sigaction sa {
  }, old{};
  sa.sa_handler = count_interruption;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(SIGUSR1, &sa, &old);

  PrintServices p(dir.path(), fifo);
  std::atomic<bool> finished{false};
  Status outcome;
  std::thread writer([&] {
    outcome = p.PrintReceipt(data);
    finished = true;
  });
  pthread_t target = writer.native_handle();
  std::thread interrupter([&] {
    while (!finished.load()) {
      pthread_kill(target, SIGUSR1);
      std::this_thread::yield();
    }
  });
  // The writer is joined last: until then its thread id stays valid for
  // the interrupter.
  interrupter.join();
  writer.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  const std::string& got = capture.wait();
  EXPECT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_GT(g_interruptions.load(), 0);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == std::string(data.begin(), data.end()));
}

// ---- WindowsGetPrinterNames ------------------------------------------------

TEST(PrintServicesPrinterNames, ListingIsSplitTrimmedAndNullWhenEmpty) {
  TempDir dir;
  fs::create_directory(dir.file("bin"));
  ScopedEnv path("PATH", dir.file("bin") + ":/usr/bin:/bin");
  const std::string args_file = dir.file("args");
  struct Case {
    std::string output;  // printf format text
    int status;
    std::optional<std::vector<std::string>> names;
    std::string failure;
  };
  const Case cases[] = {
      {"EPSON TM-T82\\r\\n\\r\\n  Kitchen Printer  \\r\\n", 0,
       std::vector<std::string>{"EPSON TM-T82", "Kitchen Printer"}, ""},
      {"", 0, std::nullopt, ""},
      {"\\r\\n  \\r\\n\\t\\r\\n", 0, std::nullopt, ""},
      {"One\\nTwo", 0, std::vector<std::string>{"One", "Two"}, ""},
      {"Partial\\r\\n", 3, std::nullopt, "exit status 3"},
      {"", 1, std::nullopt, "exit status 1"},
  };
  PrintServices p(dir.path(), dir.file("lp0"));
  for (const auto& c : cases) {
    write_script(dir.file("bin/powershell"), "printf '%s\\n' \"$#\" \"$1\" \"$2\" > '" + args_file + "'\n" +
                                                 "echo 'noise on stderr' >&2\n" +  //
                                                 "printf '" + c.output + "'\nexit " + std::to_string(c.status) + "\n");
    auto r = p.WindowsGetPrinterNames();
    if (c.failure.empty()) {
      ASSERT_TRUE(r.ok()) << r.message();
      EXPECT_EQ(r.value(), c.names) << c.output;
    } else {
      ASSERT_FALSE(r.ok()) << c.output;
      EXPECT_EQ(r.message(), c.failure);
    }
    EXPECT_EQ(read_file(args_file), "2\n-Command\nGet-Printer | ForEach-Object { Write-Host $_.Name }\n");
  }
  fs::remove(dir.file("bin/powershell"));
  auto r = p.WindowsGetPrinterNames();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "start powershell: No such file or directory");
}

// ---- WindowsPrintReceipt ---------------------------------------------------

namespace {

// A home with a base directory, a private temporary directory and a
// stand-in raw-print tool that records what it was given.
struct WindowsPrint {
  TempDir dir;
  std::string base = dir.file("base");
  std::string tmp = dir.file("tmp");
  std::string seen = dir.file("seen");
  std::string tool;
  ScopedEnv tmpdir{"TMPDIR", tmp};

  WindowsPrint() {
    fs::create_directory(base);
    fs::create_directory(tmp);
    fs::create_directory(seen);
  }
  // The tool copies the file it was given to seen/<printer name>, notes the
  // path, and answers as the real tool does; a printer named "missing"
  // cannot be opened.
  std::string make_tool(const std::string& extra = "") {
    tool =
        "#!/bin/sh\n"
        "[ $# -eq 2 ] || { echo \"Usage: $0 <printer_name> <file_path>\" >&2; exit 1; }\n" +
        extra + "printf '%s' \"$2\" > '" + seen +
        "/path-'\"$1\"\n"
        "cp \"$2\" '" +
        seen +
        "/bytes-'\"$1\" || exit 1\n"
        "if [ \"$1\" = missing ]; then echo 'Failed to send data to printer.' >&2; exit 1; fi\n"
        "echo 'Data sent to printer successfully.'\n";
    return tool;
  }
};

}  // namespace

TEST(PrintServicesWindowsPrint, ToolGetsThePrinterAndATemporaryFileWithTheExactBytes) {
  WindowsPrint w;
  LogLines lines;
  PrintServices p(w.base, w.dir.file("lp0"), w.make_tool(), lines.log());
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);

  Status s = p.WindowsPrintReceipt(data, "Counter");
  std::string log = lines.take_err();
  ASSERT_TRUE(s.ok()) << s.message();

  std::string path = read_file(w.seen + "/path-Counter");
  EXPECT_TRUE(std::regex_match(path, std::regex(w.tmp + "/tempbytes\\.raw[0-9]{1,10}"))) << path;
  EXPECT_EQ(read_file(w.seen + "/bytes-Counter"), std::string(data.begin(), data.end()));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(temp_print_files(w.tmp).empty());
  EXPECT_TRUE(std::regex_match(log, std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                               "Output: Data sent to printer successfully\\.\n, File: " +
                                               w.tmp + "/tempbytes\\.raw[0-9]{1,10}\n")))
      << log;
  EXPECT_NE(log.find(path), std::string::npos);
  // The tool is written out with 0755 before the print.
  EXPECT_EQ(read_file(p.tool_path()), w.tool);
  EXPECT_EQ(mode_of(p.tool_path()), 0755);

  // An empty list of bytes still runs the tool, on an empty file.
  ASSERT_TRUE(p.WindowsPrintReceipt(Bytes{}, "Empty").ok());
  EXPECT_TRUE(fs::exists(w.seen + "/bytes-Empty"));
  EXPECT_EQ(read_file(w.seen + "/bytes-Empty"), "");
}

TEST(PrintServicesWindowsPrint, PrinterNameIsOneArgumentAndNeverACommand) {
  WindowsPrint w;
  const std::string name = "Bar $(touch " + w.dir.file("pwned") + ") `id` ; rm -rf / \"x\" 'y' | cat";
  const std::string path_name = std::regex_replace(name, std::regex("/"), "_");
  // The stand-in names its capture after the printer: keep "/" out of it.
  w.make_tool("set -- \"$(printf '%s' \"$1\" | tr / _)\" \"$2\"\n");
  PrintServices q(w.base, w.dir.file("lp0"), w.tool);
  Status s = q.WindowsPrintReceipt(Bytes{'a'}, name);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(read_file(w.seen + "/bytes-" + path_name), "a");
  EXPECT_FALSE(fs::exists(w.dir.file("pwned")));
}

TEST(PrintServicesWindowsPrint, FailingToolFailsWithItsStatusAndLeavesNoTemporaryFile) {
  WindowsPrint w;
  LogLines lines;
  PrintServices p(w.base, w.dir.file("lp0"), w.make_tool(), lines.log());
  Status s = p.WindowsPrintReceipt(Bytes{1, 2, 3}, "missing");
  std::string log = lines.take_err();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "failed to execute command: exit status 1");
  EXPECT_EQ(log, "");  // the tool's output is not logged on failure
  std::string path = read_file(w.seen + "/path-missing");
  EXPECT_EQ(read_file(w.seen + "/bytes-missing"), "\x01\x02\x03");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(temp_print_files(w.tmp).empty());

  // A tool killed by a signal.
  PrintServices killed(w.base, w.dir.file("lp0"), "#!/bin/sh\nkill -9 $$\n");
  s = killed.WindowsPrintReceipt(Bytes{1}, "any");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "failed to execute command: signal: Killed");
  EXPECT_TRUE(temp_print_files(w.tmp).empty());
}

TEST(PrintServicesWindowsPrint, TemporaryFileThatCannotBeCreatedFails) {
  WindowsPrint w;
  PrintServices p(w.base, w.dir.file("lp0"), w.make_tool());
  ScopedEnv gone("TMPDIR", w.dir.file("no-such-dir"));
  Status s = p.WindowsPrintReceipt(Bytes{1}, "Counter");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(std::regex_match(s.message(), std::regex("failed to create temp file: open " + w.dir.file("no-such-dir") +
                                                       "/tempbytes\\.raw[0-9]{1,10}: No such file or directory")))
      << s.message();
  EXPECT_FALSE(fs::exists(w.seen + "/path-Counter"));  // the tool never ran
}

TEST(PrintServicesWindowsPrint, CarriedToolIsWrittenAgainOnEveryCall) {
  WindowsPrint w;
  std::string_view carried = embedded_rawprint_tool();
  ASSERT_FALSE(carried.empty()) << "this build carries no rp.exe";
  ASSERT_EQ(carried.substr(0, 2), "MZ");  // a Windows executable
  PrintServices p(w.base, w.dir.file("lp0"));
  Status s = p.WindowsPrintReceipt(Bytes{1, 2}, "Counter");
  // There is no Windows here: the tool cannot be run, and that is reported.
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message().rfind("failed to execute command: ", 0), 0u) << s.message();
  EXPECT_TRUE(temp_print_files(w.tmp).empty());
  EXPECT_TRUE(read_file(p.tool_path()) == carried);
  EXPECT_EQ(mode_of(p.tool_path()), 0755);

  fs::remove(p.tool_path());
  p.WindowsPrintReceipt(Bytes{1}, "Counter");
  ASSERT_TRUE(fs::exists(p.tool_path()));
  EXPECT_TRUE(read_file(p.tool_path()) == carried);

  write_file(p.tool_path(), "stale copy");
  p.WindowsPrintReceipt(Bytes{1}, "Counter");
  EXPECT_TRUE(read_file(p.tool_path()) == carried);
  // Nothing but the tool is left in the base directory.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(w.base)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"rp.exe"});
}

TEST(PrintServicesWindowsPrint, ToolThatCannotBeRefreshedStillLeavesTheOldCopyToRun) {
  WindowsPrint w;
  // A build carrying no tool: the line says so, and the copy already in
  // the base directory is run.
  {
    PrintServices earlier(w.base, w.dir.file("lp0"), w.make_tool());
    earlier.makeSureWindowsRPBinary();
  }
  LogLines lines;
  PrintServices p(w.base, w.dir.file("lp0"), "", lines.log());
  Status s = p.WindowsPrintReceipt(Bytes{9}, "Counter");
  std::string out = lines.take_out();
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(out, "Error reading embedded binary: this build carries no raw-print tool\n");
  EXPECT_EQ(read_file(w.seen + "/bytes-Counter"), "\x09");

  // No base directory to write into: the line says so and the run fails.
  PrintServices lost(w.dir.file("gone"), w.dir.file("lp0"), w.tool, lines.log());
  s = lost.WindowsPrintReceipt(Bytes{9}, "Counter");
  out = lines.take_out();
  EXPECT_EQ(out.rfind("Error writing binary to filesystem: open " + w.dir.file("gone") + "/rp.exe.tmp", 0), 0u) << out;
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(),
            "failed to execute command: start " + w.dir.file("gone") + "/rp.exe: No such file or directory");
  EXPECT_TRUE(temp_print_files(w.tmp).empty());
}

TEST(PrintServicesWindowsPrint, OverlappingPrintsAreSeparateJobsAndAllSucceed) {
  WindowsPrint w;
  LogLines lines;  // keeps the 48 "Output:" lines out of the test's output
  PrintServices p(w.base, w.dir.file("lp0"), w.make_tool(), lines.log());
  const int kThreads = 6, kEach = 8;
  std::vector<std::thread> threads;
  std::vector<std::string> faults(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Bytes b = chunk(t, i, 40 + static_cast<size_t>(i));
        Status s = p.WindowsPrintReceipt(b, "P" + std::to_string(t) + "-" + std::to_string(i));
        if (!s.ok()) faults[t] = s.message();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (auto& f : faults) EXPECT_EQ(f, "");
  std::set<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      std::string printer = "P" + std::to_string(t) + "-" + std::to_string(i);
      Bytes b = chunk(t, i, 40 + static_cast<size_t>(i));
      EXPECT_EQ(read_file(w.seen + "/bytes-" + printer), std::string(b.begin(), b.end())) << printer;
      paths.insert(read_file(w.seen + "/path-" + printer));
    }
  }
  // Every print had a temporary file of its own.
  EXPECT_EQ(paths.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_TRUE(temp_print_files(w.tmp).empty());
  EXPECT_EQ(read_file(p.tool_path()), w.tool);
}

// ---- through the browser host ----------------------------------------------

TEST(PrintServicesBridge, HostCarriesChunksToItsDeviceAndListsPrinters) {
  TempDir home;
  const std::string fifo = home.file("lp0");
  const int kCallers = 3, kChunks = 12;
  FifoCapture capture(fifo, static_cast<size_t>(kCallers * kChunks * 50));
  fs::create_directory(home.file("bin"));
  write_script(home.file("bin/powershell"), "printf 'Front Desk\\r\\n\\r\\n  Kitchen  \\r\\n'\n");
  ScopedEnv path("PATH", home.file("bin") + ":/usr/bin:/bin");
  ServeProcess serve(home.path(), {"--printer-device", fifo});

  std::vector<std::thread> callers;
  std::vector<std::string> faults(kCallers);
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int s = 0; s < kChunks; ++s) {
        Bytes b = chunk(c, s, 50);
        Json args = Json::array({Json(std::vector<int>(b.begin(), b.end()))});
        auto [status, body] =
            serve.bridge(Json({{"object", "UtilsCollection"}, {"method", "PrintReceipt"}, {"args", args}}).dump());
        if (status != 200 || Json::parse(body) != Json::parse(R"({"result":null})"))
          faults[c] = std::to_string(status) + " " + body;
      }
    });
  }
  for (auto& t : callers) t.join();
  for (auto& f : faults) EXPECT_EQ(f, "");
  const std::string& got = capture.wait();
  ASSERT_EQ(got.size(), static_cast<size_t>(kCallers * kChunks * 50));
  std::vector<int> next(kCallers, 0);
  for (size_t at = 0; at < got.size(); at += 50) {
    int c = static_cast<std::uint8_t>(got[at]);
    ASSERT_LT(c, kCallers);
    Bytes want = chunk(c, next[c]++, 50);
    EXPECT_EQ(got.compare(at, 50, std::string(want.begin(), want.end())), 0) << "at byte " << at;
  }

  auto [s1, b1] = serve.bridge(R"({"object":"UtilsCollection","method":"WindowsGetPrinterNames","args":[]})");
  EXPECT_EQ(Json::parse(b1), Json::parse(R"({"result":["Front Desk","Kitchen"]})")) << b1;
  write_script(home.file("bin/powershell"), "exit 0\n");
  auto [s2, b2] = serve.bridge(R"({"object":"UtilsCollection","method":"WindowsGetPrinterNames","args":[]})");
  EXPECT_EQ(Json::parse(b2), Json::parse(R"({"result":null})")) << b2;
  // A byte value above 255 is refused before anything is printed.
  auto [s3, b3] = serve.bridge(R"({"object":"UtilsCollection","method":"PrintReceipt","args":[[1,256]]})");
  EXPECT_TRUE(Json::parse(b3).contains("error")) << b3;
}

TEST(PrintServicesBridge, HostWithoutItsDeviceReportsTheOpenFailure) {
  TempDir home;
  ServeProcess serve(home.path(), {"--printer-device", home.file("usb/lp0")});
  auto [status, body] = serve.bridge(R"({"object":"UtilsCollection","method":"PrintReceipt","args":[[27,64]]})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Json::parse(body),
            Json({{"error", "failed to open printer: open " + home.file("usb/lp0") + ": No such file or directory,"}}));
}
