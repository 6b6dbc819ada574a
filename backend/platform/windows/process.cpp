// Child processes on Windows: CreateProcessW with one quoted command line and
// no console window (a console program started from the windowed program
// would otherwise flash one up at the counter).
#include <windows.h>

#include <optional>

#include "platform/process.h"
#include "platform/windows/text.h"

namespace pelmora::process {

using pelmora::platform::win::error_text;
using pelmora::platform::win::narrow;
using pelmora::platform::win::widen;

std::mutex& spawn_mutex() {
  static std::mutex mu;
  return mu;
}

std::string Outcome::describe() const { return "exit status " + std::to_string(exit_status); }

namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
};

bool is_file(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// `program` looked up in the folders of PATH only (not the current folder),
// with ".exe" added when it has no extension.
std::optional<std::wstring> search_path(const std::string& program) {
  std::wstring name = widen(program);
  const size_t sep = name.find_last_of(L"\\/");
  const size_t dot = name.find_last_of(L'.');
  if (dot == std::wstring::npos || (sep != std::wstring::npos && dot < sep)) name += L".exe";
  if (sep != std::wstring::npos) return is_file(name) ? std::optional(name) : std::nullopt;
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(n, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      std::wstring candidate = dir + (dir.back() == L'\\' || dir.back() == L'/' ? L"" : L"\\") + name;
      if (is_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

Result<Outcome> run(const std::string& program, const std::vector<std::string>& args, Options options) {
  std::wstring application;
  if (options.search_path) {
    auto found = search_path(program);
    if (!found) return Status::Error("start " + program + ": executable file not found in %PATH%");
    application = *found;
  } else {
    application = widen(program);
  }
  std::wstring command_line = widen(windows_command_line(program, args));

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end, write_end, null_in, null_out;
  Handle process, thread;
  {
    // Inheritable handles exist only inside this lock, so a child started
    // by another thread never holds this one's pipe open (its reader would
    // then wait for that other child to end).
    std::lock_guard<std::mutex> lock(spawn_mutex());
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) return Status::Error("pipe: " + error_text(GetLastError()));
    read_end.h = r;
    write_end.h = w;
    SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
    auto null_device = [&](DWORD access) {
      HANDLE h = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
      return h == INVALID_HANDLE_VALUE ? nullptr : h;
    };
    null_in.h = null_device(GENERIC_READ);
    if (!options.merge_stderr) null_out.h = null_device(GENERIC_WRITE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in.h;
    si.hStdOutput = write_end.h;
    si.hStdError = options.merge_stderr ? write_end.h : null_out.h;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi);
    DWORD code = GetLastError();
    write_end.reset();
    null_in.reset();
    null_out.reset();
    if (!started) return Status::Error("start " + program + ": " + error_text(code));
    process.h = pi.hProcess;
    thread.h = pi.hThread;
  }

  Outcome out;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(read_end.h, buf, sizeof buf, &n, nullptr) || n == 0) break;
    out.output.append(buf, n);
  }
  WaitForSingleObject(process.h, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.h, &status)) return Status::Error("wait: " + error_text(GetLastError()));
  out.exit_status = static_cast<int>(status);
  return out;
}

}  // namespace pelmora::process
