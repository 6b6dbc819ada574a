// The platform layer, on Linux and under Windows alike: the traps Windows
// sets for a program written on Linux. Files must keep every byte (text mode
// turns LF into CR LF and stops reading at 0x1A), a save must replace a file
// that exists and that another thread is reading, paths in any script must
// name the same file on disk, the zone named in TZ must be the one local times
// use, and a child must get exactly the arguments it was given.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "files/file_services.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/scripted/scripted_dialogs.h"
#include "platform/system.h"
#include "printing/print_services.h"
#include "records/database.h"
#include "records/schema.h"
#include "settings/sealed_store.h"
#include "test_support.h"
#include "zoned.h"

using namespace pelmora;
using namespace pelmora::testing;
namespace fs = std::filesystem;

namespace {

// Read before any test runs: the Windows build clears TZ at its first local
// time.
const std::string kTzAtStart = [] {
  const char* tz = std::getenv("TZ");
  return std::string(tz ? tz : "");
}();

// ESC @ A LF SUB B, and a CR LF and a NUL: what a receipt or a picture holds
// and what text-mode I/O would change or cut short.
const std::string kTrapBytes = std::string(
                                   "\x1b@A\n\x1a"
                                   "B\r\n") +
                               std::string(1, '\0') + "\x1a";

fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string slurp_binary(const std::string& path) {
  std::ifstream in(u8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef _WIN32
// The folder of the stand-in children (tests/windows/child_standin.c).
std::string standins() {
  wchar_t self[MAX_PATH];
  std::wstring dir(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return (fs::path(dir) / "standins").string();
}
#endif

TEST(PlatformFiles, EveryWayOfWritingKeepsEachByte) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<Status(const std::string&)> write;
  } cases[] = {
      {"write_whole_file", [](const std::string& p) { return platform::write_whole_file(p, kTrapBytes); }},
      {"replace_file_atomically",
       [](const std::string& p) { return platform::replace_file_atomically(p, kTrapBytes); }},
      {"File::write_all",
       [](const std::string& p) {
         platform::FileError e;
         auto f = platform::File::open(p, platform::File::Mode::CreateNew, &e);
         if (!f) return Status::Error(e.text);
         if (Status s = f->write_all(kTrapBytes); !s.ok()) return s;
         return f->close();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = platform::join_path(dir.path(), c.name);
    ASSERT_TRUE(c.write(path).ok());
    EXPECT_EQ(fs::file_size(u8(path)), kTrapBytes.size());
    EXPECT_EQ(slurp_binary(path), kTrapBytes);
    platform::FileError e;
    auto read = platform::read_whole_file(path, &e);
    ASSERT_TRUE(read) << e.text;
    EXPECT_EQ(*read, kTrapBytes);
  }
}

TEST(PlatformFiles, UploadedCopyKeepsEachByte) {
  TempDir dir;
  std::string source = platform::join_path(dir.path(), "receipt.bin");
  ASSERT_TRUE(platform::write_whole_file(source, kTrapBytes).ok());
  std::string uploads = platform::join_path(dir.path(), "uploads");
  ASSERT_EQ(platform::ensure_directory(uploads), "");
  ScriptedDialogs dialogs;
  dialogs.push_answers({source});
  FileServices files(uploads, dialogs, [] { return std::time_t{1722434709}; });
  auto name = files.UploadFile();
  ASSERT_TRUE(name.ok()) << name.message();
  EXPECT_EQ(slurp_binary(platform::join_path(uploads, name.value())), kTrapBytes);
}

TEST(PlatformFiles, ReadingTellsAMissingFileFromALargeOne) {
  TempDir dir;
  platform::FileError e;
  EXPECT_FALSE(platform::read_whole_file(platform::join_path(dir.path(), "none"), &e));
  EXPECT_TRUE(e.not_found);
  EXPECT_TRUE(e.opening);
  EXPECT_NE(e.text.find("none"), std::string::npos) << e.text;

  std::string big = platform::join_path(dir.path(), "big");
  ASSERT_TRUE(platform::write_whole_file(big, std::string(100, 'x')).ok());
  e = {};
  EXPECT_FALSE(platform::read_whole_file(big, &e, 99));
  EXPECT_TRUE(e.too_large);
  EXPECT_FALSE(e.not_found);
  e = {};
  EXPECT_TRUE(platform::read_whole_file(big, &e, 100));
}

TEST(PlatformFiles, ReplacingAFileThatExistsLeavesOnlyTheNewOne) {
  TempDir dir;
  std::string path = platform::join_path(dir.path(), "doc.kvn");
  for (std::string content : {"first, longer than the second", "second"}) {
    ASSERT_TRUE(platform::replace_file_atomically(path, content).ok());
    EXPECT_EQ(slurp_binary(path), content);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(u8(dir.path()))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"doc.kvn"});
}

// A reader outside the store (another program) holding the file open: with
// POSIX rename semantics (Linux; Windows 10 1709 and later) the save goes
// ahead and the reader keeps the old contents. Without them (older Windows,
// Wine) the save fails with the system's reason and loses nothing.
TEST(PlatformFiles, ReplacingAFileSomeoneHoldsOpenSavesOrLosesNothing) {
  TempDir dir;
  std::string path = platform::join_path(dir.path(), "doc.kvn");
  ASSERT_TRUE(platform::replace_file_atomically(path, "old contents").ok());
  platform::FileError e;
  auto reader = platform::File::open(path, platform::File::Mode::Read, &e);
  ASSERT_TRUE(reader) << e.text;
  char head[3];
  ASSERT_EQ(reader->read(head, sizeof head, nullptr), 3);

  Status saved = platform::replace_file_atomically(path, "new contents");
  std::string rest(32, '\0');
  std::ptrdiff_t n = reader->read(rest.data(), rest.size(), nullptr);
  ASSERT_GE(n, 0);
  EXPECT_EQ(rest.substr(0, static_cast<size_t>(n)), " contents");
#ifdef _WIN32
  if (!saved.ok()) {
    EXPECT_EQ(saved.message().rfind("rename " + path + ": ", 0), 0u) << saved.message();
    EXPECT_EQ(slurp_binary(path), "old contents");
    reader->close();
    EXPECT_TRUE(platform::replace_file_atomically(path, "new contents").ok());
  }
#else
  EXPECT_TRUE(saved.ok()) << saved.message();
#endif
  EXPECT_EQ(slurp_binary(path), "new contents");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(u8(dir.path()))) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"doc.kvn"});  // no temporary file left behind
}

TEST(PlatformFiles, SavesSucceedWhileAnotherThreadKeepsReadingTheDocument) {
  TempDir home;
  AppPaths paths = paths_under(home.path());
  SealedStore store(paths.base, paths.cache, "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(store.WriteJson("settings", RawJson{"{\"n\":0}"}).ok());
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, failed_reads{0};
  std::thread reader([&] {
    while (!done) {
      auto r = store.ReadJson("settings");
      if (!r.ok() || r.value().text == "null") ++failed_reads;
      ++reads;
    }
  });
  int failed_writes = 0;
  std::string last_failure;
  for (int i = 1; i <= 60; ++i) {
    Status s = store.WriteJson("settings", RawJson{"{\"n\":" + std::to_string(i) + "}"});
    if (!s.ok()) ++failed_writes, last_failure = s.message();
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed_writes, 0) << last_failure;
  EXPECT_EQ(failed_reads, 0);
  EXPECT_GT(reads, 0);
  auto r = store.ReadJson("settings");
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r.value().text.find("60"), std::string::npos) << r.value().text;
}

// A user whose name is not ASCII: the data folder lives under a home named in
// that script, and every file of it is made and found there, under that name.
TEST(PlatformPaths, HomeNamedInAnyScriptHoldsTheDatabaseAndSettings) {
  TempDir root;
  for (std::string user : {"Ana\xC3\xAFs", "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA5\x80\xE0\xA4\xA4\xE0\xA4\xBE"}) {
    SCOPED_TRACE(user);
    std::string home = platform::join_path(root.path(), user);
    ASSERT_EQ(platform::ensure_directory(home), "");
    AppPaths paths = paths_under(home);
    for (const std::string* dir : {&paths.base, &paths.cache, &paths.uploads})
      ASSERT_EQ(platform::ensure_directory(*dir), "");

    SealedStore store(paths.base, paths.cache, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(store.WriteJson("printer", RawJson{"{\"name\":\"" + user + "\"}"}).ok());
    auto back = store.ReadJson("printer");
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_NE(back.value().text.find(user), std::string::npos);

    db::Database::Options o;
    o.log_statements = false;
    auto d = db::Database::open(paths.database, o);
    ASSERT_TRUE(d.ok()) << d.message();
    ASSERT_TRUE(records::migrate(*d.value()).ok());
    EXPECT_TRUE(fs::is_regular_file(u8(paths.database)));
    EXPECT_TRUE(fs::is_regular_file(u8(store.file_path("printer"))));
  }
  // The names on disk are the users' own, not a code page's guess at them.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(u8(root.path()))) {
    std::u8string name = e.path().filename().u8string();
    names.insert(std::string(name.begin(), name.end()));
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"Ana\xC3\xAFs", "\xE0\xA4\x85\xE0\xA4\xA8\xE0\xA5\x80\xE0\xA4\xA4\xE0\xA4\xBE"}));
}

// ctest runs the suites with TZ=Asia/Kolkata. On Windows the C runtime would
// read that as a POSIX rule (UTC, named "Asi"); the program must take the
// zone Windows has instead, which Wine derives from the same TZ.
ZONED_TEST(PlatformTime, LocalTimesAreInTheZoneTheUserHas) {
  if (kTzAtStart != "Asia/Kolkata") GTEST_SKIP() << "run with TZ=Asia/Kolkata (ctest does)";
  platform::set_up_time_zone();
  // 2024-07-31 14:05:09 UTC is 19:35:09 in India, which has no daylight time.
  platform::LocalTime t = platform::local_time_with_offset(1722434709);
  EXPECT_EQ(t.utc_offset, 5 * 3600 + 30 * 60);
  EXPECT_EQ(t.tm.tm_hour, 19);
  EXPECT_EQ(t.tm.tm_min, 35);
  EXPECT_EQ(t.tm.tm_mday, 31);
  EXPECT_EQ(upload_stamp(1722434709), "20240731193509");
#ifdef _WIN32
  const char* tz = std::getenv("TZ");
  EXPECT_TRUE(tz == nullptr || *tz == '\0') << tz;
#endif
}

TEST(PlatformSystem, NamesItsPlatformForThePage) {
#ifdef _WIN32
  EXPECT_STREQ(platform::platform_name(), "windows");
#else
  EXPECT_STREQ(platform::platform_name(), "linux");
#endif
}

// Text that a shell or the Windows runtime would otherwise split, join,
// expand or unquote.
const std::vector<std::string> kAwkwardArguments = {
    "plain",
    "two words",
    "",
    "quote\"inside",
    "trailing backslash\\",
    "back\\\\slashes\\\" and quote",
    "tab\there",
    "Ana\xC3\xAFs \xE0\xA4\x85\xE0\xA4\xA8\xE0\xA5\x80",
    "a & b | c > d",
    "%PATH%",
    "$HOME",
    "C:\\Program Files\\x\\",
};

TEST(PlatformProcess, ChildGetsExactlyTheArgumentsGiven) {
#ifdef _WIN32
  std::string program = platform::join_path(standins(), "echo_args.exe");
  std::vector<std::string> args = kAwkwardArguments;
#else
  std::string program = "/usr/bin/printf";
  std::vector<std::string> args = {"<%s>\n"};
  args.insert(args.end(), kAwkwardArguments.begin(), kAwkwardArguments.end());
#endif
  auto ran = process::run(program, args, {});
  ASSERT_TRUE(ran.ok()) << ran.message();
  std::string expected;
  for (const auto& a : kAwkwardArguments) expected += "<" + a + ">\n";
  EXPECT_EQ(ran.value().output, expected);  // no console window line either
  EXPECT_TRUE(ran.value().success());
}

TEST(PlatformProcess, ExitStatusAndAProgramThatIsNotThere) {
#ifdef _WIN32
  set_env("PELMORA_TEST_EXIT", "7");
  auto ran = process::run(platform::join_path(standins(), "echo_args.exe"), {}, {});
  set_env("PELMORA_TEST_EXIT", "0");
#else
  auto ran = process::run("/bin/sh", {"-c", "exit 7"}, {});
#endif
  ASSERT_TRUE(ran.ok()) << ran.message();
  EXPECT_FALSE(ran.value().success());
  EXPECT_EQ(ran.value().describe(), "exit status 7");

  TempDir dir;
  EXPECT_FALSE(process::run(platform::join_path(dir.path(), "missing.exe"), {}, {}).ok());
  EXPECT_FALSE(process::run("pelmora-no-such-program", {}, {.search_path = true}).ok());
}

TEST(PlatformProcess, WindowsCommandLineQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "rp.exe"},
      {{"Counter", "C:\\Temp\\tempbytes.raw1"}, "rp.exe Counter C:\\Temp\\tempbytes.raw1"},
      {{"Kitchen Printer"}, "rp.exe \"Kitchen Printer\""},
      {{""}, "rp.exe \"\""},
      {{"a\"b"}, "rp.exe \"a\\\"b\""},
      {{"a\\\"b"}, "rp.exe \"a\\\\\\\"b\""},
      {{"dir with space\\"}, "rp.exe \"dir with space\\\\\""},
      {{"no\\space\\"}, "rp.exe no\\space\\"},
      {{"\" & calc.exe & \""}, "rp.exe \"\\\" & calc.exe & \\\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(process::windows_command_line("rp.exe", c.args), c.line);
  }
  EXPECT_EQ(process::windows_command_line("C:\\Users\\Ana s\\rp.exe", {"x"}), "\"C:\\Users\\Ana s\\rp.exe\" x");
}

#ifdef _WIN32
// The Windows print path through the platform's processes: the printer list
// from "powershell" on PATH, and a receipt handed to the raw-print tool as a
// temporary file in %TEMP% that holds exactly the receipt's bytes.
TEST(PlatformPrinting, PrinterNamesComeFromPowershellOnThePath) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  set_env("PATH", standins() + ";" + path);
  set_env("PELMORA_TEST_PRINTERS", "Counter|Kitchen 2");
  PrintServices printing("unused", "unused");
  auto names = printing.WindowsGetPrinterNames();
  set_env("PATH", path);
  ASSERT_TRUE(names.ok()) << names.message();
  ASSERT_TRUE(names.value().has_value());
  EXPECT_EQ(*names.value(), (std::vector<std::string>{"Counter", "Kitchen 2"}));
}

TEST(PlatformPrinting, ReceiptReachesTheToolByteForByteThroughATemporaryFile) {
  TempDir base, capture, temp;
  platform::FileError e;
  auto tool = platform::read_whole_file(platform::join_path(standins(), "rp.exe"), &e);
  ASSERT_TRUE(tool) << e.text;
  std::string old_tmp = std::getenv("TMP") ? std::getenv("TMP") : "";
  set_env("TMP", temp.path());
  set_env("PELMORA_TEST_CAPTURE", capture.path());
  PrintServices printing(base.path(), "unused", *tool);
  const std::string printer = "Counter \"A\" & more";
  Bytes data(kTrapBytes.begin(), kTrapBytes.end());
  Status printed = printing.WindowsPrintReceipt(data, printer);
  set_env("TMP", old_tmp);
  ASSERT_TRUE(printed.ok()) << printed.message();
  EXPECT_EQ(slurp_binary(capture.file("bytes")), kTrapBytes);
  EXPECT_EQ(slurp_binary(capture.file("printer")), printer);
  std::string used = slurp_binary(capture.file("path"));
  EXPECT_EQ(fs::path(u8(used)).parent_path(), fs::path(u8(temp.path()))) << used;
  EXPECT_FALSE(fs::exists(u8(used)));  // removed after the job
  EXPECT_EQ(slurp_binary(printing.tool_path()), *tool);
}
#endif

}  // namespace
