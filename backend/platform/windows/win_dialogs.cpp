/*
 * Shows the Windows open, save and message dialogs for the page's calls. Each dialog runs on a
 * short-lived thread of its own in a single-threaded COM apartment, and the calling thread joins
 * it. The dialog's owner is the window found through the stored job handle. Before any of that,
 * every entry point checks test_log(): when the test message file is set, it appends a JSON line
 * describing the dialog to that file and returns the cancelled answer (an empty path, or false for
 * a question) without showing anything. filter_spec and default_extension turn the shared filter
 * options into the strings the common dialogs read.
 */
#include "platform/windows/win_dialogs.h"

#include <commdlg.h>
#include <objbase.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/windows/edge_launcher.h"
#include "platform/windows/text.h"
#include "platform/windows/under_wine.h"

namespace pelmora::winhost {

namespace {

// The file named by PELMORA_TEST_MESSAGES, under Wine only; empty otherwise.
std::wstring test_log() {
  // A static local's initializer runs once even when several threads call at the same time, so the
  // module check and the environment are read only on the first call.
  static const std::wstring path = [] {
    if (!running_under_wine()) return std::wstring();
    wchar_t buffer[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"PELMORA_TEST_MESSAGES", buffer, MAX_PATH * 2);
    // A missing variable gives 0, and a value that does not fit gives the size needed, which is at
    // least the buffer's length. Both cases give an empty path, which leaves the hook off.
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(buffer, n) : std::wstring();
  }();
  return path;
}

// Each entry is opened in append mode, written and closed, so every line is written out before the
// call answers. A file that cannot be opened drops the entry without a word.
void record(const nlohmann::json& entry) {
  // One lock for all writers, so that lines from dialogs raised on several worker threads never
  // interleave in the file.
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  FILE* f = _wfopen(test_log().c_str(), L"ab");
  if (!f) return;
  std::string line = entry.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

// Runs fn on a thread of its own inside a single-threaded COM apartment and
// waits for it.
template <class Fn>
void on_dialog_thread(Fn fn) {
  // fn is taken by reference; the join below keeps it alive for the thread's whole run. COM is
  // initialized only on this new thread, so the calling worker thread's apartment is never
  // touched.
  std::thread t([&fn] {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    fn();
    // Uninitialize is paired only with an initialization that succeeded; fn still runs when
    // initialization fails.
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  t.join();
}

// The outcome of GetOpenFileNameW/GetSaveFileNameW: the path, "" when the
// user cancelled, or a failure when the dialog could not be shown.
Result<std::string> chosen(BOOL ok, const std::wstring& buffer, const char* what) {
  // c_str() stops at the first NUL, so only the chosen path is narrowed and not the rest of the
  // 32768-character buffer.
  if (ok) return platform::win::narrow(buffer.c_str());
  DWORD error = CommDlgExtendedError();
  // The extended error is 0 when the user cancelled or closed the dialog. That counts as success
  // with an empty path, so callers tell a cancel from a failure by ok() alone.
  if (error == 0) return std::string();
  char code[16];
  // Four hex digits at least, e.g. error 0x12 prints as "0x0012".
  std::snprintf(code, sizeof code, "0x%04lx", static_cast<unsigned long>(error));
  return Status::Error(std::string("the ") + what + " dialog could not be shown (error " + code + ")");
}

// Used only for the test log, e.g. {Receipts, *.txt} and {All, *.*} become
// "Receipts|*.txt|All|*.*|", with a bar after every pattern.
std::string filters_text(const std::vector<FileFilter>& filters) {
  std::string out;
  for (const FileFilter& f : filters) out += f.display_name + "|" + f.pattern + "|";
  return out;
}

}  // namespace

std::wstring filter_spec(const std::vector<FileFilter>& filters) {
  std::wstring out;
  if (filters.empty()) {
    // The length 14 is given because the pointer constructor would stop at the first embedded NUL.
    // This pair then gets the closing NUL below like any other list.
    out = std::wstring(L"All Files\0*.*\0", 14);
  }
  for (const FileFilter& f : filters) {
    // A filter with no display name shows its pattern as the name.
    out += platform::win::widen(f.display_name.empty() ? f.pattern : f.display_name);
    out.push_back(L'\0');
    // The common dialogs separate patterns by ";" too; spaces around them
    // would become part of a pattern.
    std::wstring patterns;
    for (wchar_t c : platform::win::widen(f.pattern)) {
      // Example: " *.png ; *.jpg" becomes "*.png;*.jpg".
      if (c != L' ') patterns.push_back(c);
    }
    // A pattern that is empty or only spaces matches all files. An empty pattern followed by its
    // NUL would read as the end of the list.
    out += patterns.empty() ? L"*.*" : patterns;
    out.push_back(L'\0');
  }
  // This second NUL after the last pair ends the list.
  out.push_back(L'\0');
  return out;
}

std::wstring default_extension(const SaveDialogOptions& options) {
  std::wstring name = platform::win::widen(options.default_filename);
  size_t dot = name.find_last_of(L'.');
  // Takes the default name's extension when its last dot has at least one character after it and
  // no separator follows it. "bill.csv" gives "csv"; "bill." and "data.d\bill" give nothing from
  // the name.
  if (dot != std::wstring::npos && dot + 1 < name.size() && name.find_first_of(L"\\/", dot) == std::wstring::npos) {
    return name.substr(dot + 1);
  }
  if (!options.filters.empty()) {
    std::wstring pattern = platform::win::widen(options.filters.front().pattern);
    // Otherwise, the first filter counts only when it is "*." followed by a plain extension.
    // "*.csv" gives "csv", while "*.*", "*.csv;*.txt" or "*.tar.gz" give none, so the dialog adds
    // nothing.
    if (pattern.size() > 2 && pattern.compare(0, 2, L"*.") == 0 &&
        pattern.find_first_of(L"*?;. ", 2) == std::wstring::npos) {
      return pattern.substr(2);
    }
  }
  return {};
}

// Looked up on each call from the job stored by set_window_job, so a window that appeared after
// start-up is found. With no job stored, the dialog has no owner.
HWND WinDialogs::owner() const {
  HANDLE job = job_.load();
  return job ? job_window(job) : nullptr;
}

Result<std::string> WinDialogs::open_file(const OpenDialogOptions& options) {
  // Under the test hook the dialog is only recorded and answered as cancelled.
  if (!test_log().empty()) {
    record({{"dialog", "open"}, {"title", options.title}, {"filters", filters_text(options.filters)}});
    return std::string();
  }
  Result<std::string> result = std::string();
  // The owner is read on the calling thread and handed to the dialog thread by value.
  HWND parent = owner();
  on_dialog_thread([&] {
    std::wstring title = platform::win::widen(options.title);
    std::wstring filter = filter_spec(options.filters);
    // The buffer starts all NUL, so the dialog opens with an empty name field.
    std::wstring buffer(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    // A null title lets the dialog use its own default caption.
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // The working directory is the process's, shared with every thread:
    // the dialog must not move it.
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    result = chosen(GetOpenFileNameW(&ofn), buffer, "open");
  });
  return result;
}

Result<std::string> WinDialogs::save_file(const SaveDialogOptions& options) {
  if (!test_log().empty()) {
    record({{"dialog", "save"},
            {"title", options.title},
            {"name", options.default_filename},
            {"filters", filters_text(options.filters)}});
    return std::string();
  }
  Result<std::string> result = std::string();
  HWND parent = owner();
  on_dialog_thread([&] {
    std::wstring title = platform::win::widen(options.title);
    std::wstring filter = filter_spec(options.filters);
    std::wstring extension = default_extension(options);
    std::wstring buffer(32768, L'\0');
    std::wstring name = platform::win::widen(options.default_filename);
    // The default name is copied in only when at least one NUL is left after it. A longer name
    // leaves the field empty rather than running past the buffer.
    if (name.size() < buffer.size()) std::copy(name.begin(), name.end(), buffer.begin());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // With OFN_OVERWRITEPROMPT the dialog itself asks before replacing a file, so a returned path
    // may name an existing file the user agreed to overwrite.
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    result = chosen(GetSaveFileNameW(&ofn), buffer, "save");
  });
  return result;
}

void WinDialogs::message(const std::string& title, const std::string& text) {
  // message_box applies the test hook, so this method needs no check of its own.
  message_box(owner(), title, text, MessageKind::information);
}

bool WinDialogs::ask(const std::string& title, const std::string& text) {
  if (!test_log().empty()) {
    record({{"message", "question"}, {"title", title}, {"text", text}});
    // Under the test hook a question is answered "no", the same answer a box that could not be
    // shown gives.
    return false;
  }
  std::wstring wide_title = platform::win::widen(title);
  std::wstring wide_text = platform::win::widen(text);
  HWND parent = owner();
  UINT style = MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND | MB_DEFBUTTON1;
  // With no owner the box is made topmost, so it is not hidden behind other windows.
  if (!parent) style |= MB_TOPMOST;
  // Stays IDNO if the box cannot be shown, since MessageBoxW then returns 0.
  int answer = IDNO;
  on_dialog_thread([&] { answer = MessageBoxW(parent, wide_text.c_str(), wide_title.c_str(), style); });
  return answer == IDYES;
}

void message_box(HWND owner, const std::string& title, const std::string& text, MessageKind kind) {
  if (!test_log().empty()) {
    record({{"message", kind == MessageKind::error ? "error" : "information"}, {"title", title}, {"text", text}});
    return;
  }
  std::wstring wide_title = platform::win::widen(title);
  std::wstring wide_text = platform::win::widen(text);
  UINT style = MB_OK | MB_SETFOREGROUND | (kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION);
  // Without an owner the box is topmost, as in ask().
  if (!owner) style |= MB_TOPMOST;
  on_dialog_thread([&] { MessageBoxW(owner, wide_text.c_str(), wide_title.c_str(), style); });
}

}  // namespace pelmora::winhost
