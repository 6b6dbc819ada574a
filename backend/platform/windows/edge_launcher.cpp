/*
 * Starts Edge in app mode inside a job object, builds its command line and finds its window.
 * open() creates the job, sets it to end every process when its last handle closes, and ties it to
 * a completion port. Only then does it start Edge suspended and put it in the job.
 * wait_until_closed() then reads the port until the job reports no active process. edge_arguments,
 * quote_argument and command_line turn the options into the single string CreateProcessW takes,
 * and job_window lets any holder of a job handle find that job's window.
 */
#include "platform/windows/edge_launcher.h"

#include <algorithm>
#include <cstdint>

#include "platform/windows/text.h"

namespace pelmora::winhost {

std::vector<std::wstring> edge_arguments(const EdgeWindowOptions& options) {
  // With width 1024 and height 768 the size argument reads --window-size=1024,768; the url is the
  // only narrow field and is widened here.
  return {
      L"--app=" + platform::win::widen(options.url),
      L"--user-data-dir=" + options.profile_dir,
      L"--window-size=" + std::to_wstring(options.width) + L"," + std::to_wstring(options.height),
      L"--no-first-run",
      L"--no-default-browser-check",
      L"--disable-sync",
      L"--disable-extensions",
      L"--disable-features=Translate",
      L"--disable-background-mode",
  };
}

std::wstring quote_argument(std::wstring_view argument) {
  // An argument with no blank, tab, newline, vertical tab or quote goes out as is; an empty one
  // falls through and becomes "" so it still counts as an argument.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and the
    // quote itself escaped.
    if (c == L'"') {
      // Backslashes are held back until the next character is known: a\"b comes out as "a\\\"b",
      // with the one backslash doubled and the quote escaped by a third.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out.push_back(L'"');
  return out;
}

std::wstring command_line(const std::vector<std::wstring>& argv) {
  std::wstring out;
  for (const std::wstring& a : argv) {
    // One space between arguments, none before the first.
    if (!out.empty()) out.push_back(L' ');
    out += quote_argument(a);
  }
  return out;
}

EdgeWindow::~EdgeWindow() {
  if (port_) CloseHandle(port_);
  if (job_) CloseHandle(job_);  // ends whatever is left of the window
}

Status EdgeWindow::open(const EdgeWindowOptions& options) {
  job_ = CreateJobObjectW(nullptr, kWindowJobName);
  // When the name is taken, CreateJobObjectW returns a handle to the existing job with
  // ERROR_ALREADY_EXISTS; that handle is dropped rather than reused, so this job holds only this
  // launch's processes.
  if (job_ && GetLastError() == ERROR_ALREADY_EXISTS) {
    // The name is taken (a copy that has just ended, still being torn down):
    // a job of its own without the name still holds the window, which a
    // second start then cannot bring forward.
    CloseHandle(job_);
    job_ = CreateJobObjectW(nullptr, nullptr);
  }
  if (!job_) return Status::Error("cannot create a job object: " + platform::win::error_text(GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // With this flag, closing the last handle to the job ends every process in it; that handle is
  // the destructor's, or the one the system closes when this process dies.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return Status::Error("cannot set up the job object: " + platform::win::error_text(GetLastError()));
  }
  // A port not tied to any file, concurrency 1; it is tied to the job before Edge starts, so the
  // message that the job emptied cannot be missed.
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (!port_) return Status::Error("cannot create a completion port: " + platform::win::error_text(GetLastError()));
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
  // The job handle doubles as the completion key that wait_until_closed() matches.
  association.CompletionKey = job_;
  association.CompletionPort = port_;
  if (!SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association, sizeof association)) {
    return Status::Error("cannot watch the job object: " + platform::win::error_text(GetLastError()));
  }

  // argv[0] is Edge's own path, then the flags; line.data() is passed because CreateProcessW may
  // write into its command line buffer.
  std::vector<std::wstring> argv{options.edge};
  for (std::wstring& a : edge_arguments(options)) argv.push_back(std::move(a));
  std::wstring line = command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so not one child escapes it.
  if (!CreateProcessW(options.edge.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &process)) {
    return Status::Error(platform::win::error_text(GetLastError()));
  }
  if (!AssignProcessToJobObject(job_, process.hProcess)) {
    DWORD error = GetLastError();
    // The process is still suspended, so ending it here means no Edge process ever ran outside the
    // job.
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Status::Error("cannot put Microsoft Edge in a job object: " + platform::win::error_text(error));
  }
  // Only the process and thread handles are dropped; the job keeps tracking the processes and the
  // port reports their end.
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // opened_ is set only on full success, which lets wait_until_closed() return at once after a
  // failed open().
  opened_ = true;
  return Status::Ok();
}

void EdgeWindow::wait_until_closed() {
  if (!opened_) return;
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    // A failure of the wait itself ends the wait as if the window had closed; messages with other
    // keys or events, such as a new process, are skipped.
    if (!GetQueuedCompletionStatus(port_, &message, &key, &overlapped, INFINITE)) return;
    if (key == reinterpret_cast<ULONG_PTR>(job_) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return;
  }
}

HWND job_window(HANDLE job) {
  // Room for the processes of one Edge window (browser, renderers, GPU,
  // utilities) and then some.
  constexpr DWORD kMaxProcesses = 256;
  // Header plus room for 256 ids; with more processes the query fills what fits and fails with
  // ERROR_MORE_DATA, and that partial list is still used.
  std::vector<std::uint8_t> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + kMaxProcesses * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, static_cast<DWORD>(buffer.size()), nullptr) &&
      GetLastError() != ERROR_MORE_DATA) {
    return nullptr;
  }
  struct Search {
    const ULONG_PTR* ids;
    DWORD count;
    HWND found;
  } search{list->ProcessIdList, std::min<DWORD>(list->NumberOfProcessIdsInList, kMaxProcesses), nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        // Hidden and owned windows (dialogs, popups) are skipped; the first visible unowned window
        // of a job process wins, and returning FALSE stops EnumWindows.
        if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (std::find(s->ids, s->ids + s->count, pid) == s->ids + s->count) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace pelmora::winhost
