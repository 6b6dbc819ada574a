// The Windows window host's own parts, under Wine: how Edge is started (its
// command line read back the way Windows reads it), the common dialogs'
// filters, and the job that outlives Edge's first process.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/edge_launcher.h"
#include "platform/windows/edge_locator.h"
#include "platform/windows/text.h"
#include "platform/windows/win_dialogs.h"

namespace pelmora::winhost {
namespace {

// Parses the line with CommandLineToArgvW, which applies the same quoting and backslash rules
// Windows uses, so a test sees exactly the arguments Edge would receive. The strings are copied
// into the vector before LocalFree releases the array.
std::vector<std::wstring> read_back(const std::wstring& line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> out(argv, argv + argc);
  LocalFree(argv);
  return out;
}

// Each case goes through command_line and back. They cover an empty argument, a tab, an embedded
// quote, and runs of backslashes at the end or before a quote, where Windows halves them. They
// also cover a UNC path and non-ASCII text.
TEST(EdgeCommandLine, EveryArgumentReadsBackUnchanged) {
  const std::vector<std::wstring> cases = {
      L"plain",
      L"",
      L"with space",
      L"tab\there",
      L"quote\"inside",
      L"back\\slash",
      L"trailing backslash\\",
      L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\",
      L"backslashes before a quote\\\\\"x",
      L"\\\\server\\share\\",
      L"--user-data-dir=C:\\Users\\Anaïs\\AppData\\Local\\Pelmora\\Browser",
      L"--user-data-dir=C:\\Users\\\u0905\u0928\u093f\u0932 \u0915\u0941\u092e\u093e\u0930\\AppData",
      L"--app=http://127.0.0.1:51234/#launch=0123456789abcdef",
  };
  for (const std::wstring& c : cases) {
    // The program's path comes first: Windows reads it by other rules.
    std::vector<std::wstring> argv{L"C:\\Edge\\msedge.exe", c};
    // The narrowed case is streamed as the failure message, so a failing argument is named in the
    // output.
    EXPECT_EQ(read_back(command_line(argv)), argv) << platform::win::narrow(c);
  }
}

// Only membership is checked: each wanted flag must appear somewhere among the parsed arguments,
// and extra or reordered arguments still pass.
TEST(EdgeCommandLine, AppModeWindowWithItsOwnProfile) {
  EdgeWindowOptions o;
  o.url = "http://127.0.0.1:4321/#launch=abc";
  o.profile_dir = L"C:\\Users\\Anaïs\\AppData\\Local\\Pelmora\\Browser";
  std::vector<std::wstring> argv{L"msedge.exe"};
  for (auto& a : edge_arguments(o)) argv.push_back(a);
  std::vector<std::wstring> got = read_back(command_line(argv));
  const std::vector<std::wstring> wanted = {
      L"--app=http://127.0.0.1:4321/#launch=abc",
      L"--user-data-dir=C:\\Users\\Anaïs\\AppData\\Local\\Pelmora\\Browser",
      L"--window-size=1024,768",
      L"--no-first-run",
      L"--no-default-browser-check",
      L"--disable-sync",
      L"--disable-extensions",
      L"--disable-features=Translate",
  };
  for (const std::wstring& w : wanted) {
    EXPECT_NE(std::find(got.begin(), got.end(), w), got.end()) << platform::win::narrow(w);
  }
}

// The "s" suffix keeps the embedded nulls, which a plain literal would end at. The expected specs
// show the rules: no filters gives All Files with *.*, spaces after ";" are dropped, an empty name
// reuses the pattern, and an empty pattern becomes *.*.
TEST(Dialogs, FilterSpecs) {
  using namespace std::string_literals;
  struct Case {
    std::vector<FileFilter> filters;
    std::wstring spec;
  };
  const std::vector<Case> cases = {
      {{}, L"All Files\0*.*\0\0"s},
      {{{"CSV Files", "*.csv"}}, L"CSV Files\0*.csv\0\0"s},
      {{{"Images", "*.png; *.jpg;*.jpeg"}, {"All Files", "*.*"}}, L"Images\0*.png;*.jpg;*.jpeg\0All Files\0*.*\0\0"s},
      {{{"", "*.csv"}}, L"*.csv\0*.csv\0\0"s},
      {{{"\u091a\u093f\u0924\u094d\u0930", ""}}, L"\u091a\u093f\u0924\u094d\u0930\0*.*\0\0"s},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_spec(c.filters), c.spec) << platform::win::narrow(c.spec);
}

TEST(Dialogs, DefaultExtensionOfTheSaveDialog) {
  struct Case {
    std::string name;
    std::vector<FileFilter> filters;
    std::wstring extension;
  };
  // An extension in the name wins ("report.csv" gives csv). Otherwise a single "*.csv" pattern
  // supplies one. A wildcard or several patterns give none, and a dot in a folder part
  // ("my.folder\\report") does not count.
  const std::vector<Case> cases = {
      {"report.csv", {{"All Files", "*.*"}}, L"csv"},
      {"report", {{"CSV Files", "*.csv"}}, L"csv"},
      {"report", {{"All Files", "*.*"}}, L""},
      {"report", {{"Images", "*.png;*.jpg"}}, L""},
      {"my.folder\\report", {}, L""},
      {"", {}, L""},
  };
  for (const Case& c : cases) {
    SaveDialogOptions o;
    o.default_filename = c.name;
    o.filters = c.filters;
    EXPECT_EQ(default_extension(o), c.extension) << c.name;
  }
}

TEST(Text, Utf16RoundTrip) {
  // The empty string and multi-byte UTF-8 (the Devanagari letters take three bytes each) must come
  // back byte for byte.
  for (std::string s : {"", "Pelmora App", "Anaïs", "\u0939\u093f\u0928\u094d\u0926\u0940 \u20b9"}) {
    EXPECT_EQ(platform::win::narrow(platform::win::widen(s)), s);
  }
  EXPECT_EQ(platform::win::widen("\u20b9"), L"\u20b9");
}

// The stand-in Edge beside this test, as the launcher tests build it.
std::wstring standin_edge() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"msedge.exe";
}

// Edge hands a launch over and its first process ends at once; the window
// is closed only when the last process of the job has ended.
TEST(EdgeWindow, WaitsForTheLastProcessOfTheJob) {
  ASSERT_NE(GetFileAttributesW(standin_edge().c_str()), INVALID_FILE_ATTRIBUTES) << "no stand-in msedge.exe";
  // The variable is inherited by the started process, which hands off; the copy it starts is
  // switched to hold.
  SetEnvironmentVariableW(L"STANDIN_EDGE_MODE", L"handoff");
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"Local\\PelmoraStandin.Ready");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"Local\\PelmoraStandin.Release");
  // Both events are manual-reset and named, so a signal left by an earlier run would persist;
  // clearing them keeps the wait below honest.
  ResetEvent(ready);
  ResetEvent(release);

  EdgeWindow window;
  EdgeWindowOptions o;
  o.edge = standin_edge();
  o.url = "http://127.0.0.1:9/#launch=00";  // nothing listens: the visit fails at once
  o.profile_dir = L"C:\\nowhere";
  ASSERT_TRUE(window.open(o).ok());
  std::atomic<bool> closed{false};
  // wait_until_closed blocks, so it runs on its own thread and reports through the atomic flag.
  std::thread waiter([&] {
    window.wait_until_closed();
    closed = true;
  });
  // The held copy signals only after the first process has ended.
  ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0);
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  ASSERT_TRUE(QueryInformationJobObject(window.job(), JobObjectBasicAccountingInformation, &accounting,
                                        sizeof accounting, nullptr));
  // Two processes ever joined the job, the first one and the held copy, but only the copy is
  // alive. The wait must still be pending.
  EXPECT_EQ(accounting.TotalProcesses, 2u);
  EXPECT_EQ(accounting.ActiveProcesses, 1u);
  EXPECT_FALSE(closed.load());

  // Releasing the held copy empties the job; joining before the check makes sure the wait has
  // really returned.
  SetEvent(release);
  waiter.join();
  EXPECT_TRUE(closed.load());
  // Passing nullptr removes the variable, so later launches are not handed off.
  SetEnvironmentVariableW(L"STANDIN_EDGE_MODE", nullptr);
  CloseHandle(ready);
  CloseHandle(release);
}

TEST(EdgeWindow, AProgramThatCannotStartIsAFailure) {
  EdgeWindow window;
  EdgeWindowOptions o;
  o.edge = L"C:\\no\\such\\msedge.exe";
  o.url = "http://127.0.0.1:9/";
  // A missing executable must produce a failed status with a non-empty message rather than a
  // window.
  Status s = window.open(o);
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(s.message().empty());
  window.wait_until_closed();  // returns at once
}

}  // namespace
}  // namespace pelmora::winhost
