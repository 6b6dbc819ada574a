// Stand-in for msedge.exe in the Windows tests: Edge itself cannot run under
// Wine. Started the way pelmora.exe starts Edge, it does what the page does
// first: fetches the document at the --app address, exchanges the launch code
// of the address's fragment for the bridge token, and makes one bridge call
// (the environment query, or the request in STANDIN_EDGE_CALL). What it saw
// goes, as one JSON line, to the file named by PELMORA_STANDIN_LOG.
//
// STANDIN_EDGE_MODE picks how it behaves as a window:
//   (unset)   exits once the call is answered: the user closed the window
//   hold      stays until released: a window left open
//   handoff   starts a held copy of itself and exits at once, as Edge does
//             when a copy with the same profile is already running; the
//             copy visits the page once the first process has ended
// Control commands for the test scripts (named events of the Wine session):
//   msedge.exe --standin-wait-ready   waits until a held window made its call
//   msedge.exe --standin-release      lets held windows end
//   msedge.exe --standin-end-session  tells the program the session is ending,
//                                     as Windows does on signing out: the
//                                     messages to its hidden window
#include <winsock2.h>  // brings windows.h, after itself
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "standin_http.h"

namespace {

constexpr wchar_t kReady[] = L"Local\\PelmoraStandin.Ready";
constexpr wchar_t kRelease[] = L"Local\\PelmoraStandin.Release";
constexpr DWORD kControlWaitMs = 120000;

HANDLE event(const wchar_t* name) { return CreateEventW(nullptr, TRUE, FALSE, name); }

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

void log_line(const std::string& line) {
  std::wstring path = env(L"PELMORA_STANDIN_LOG");
  if (path.empty()) return;
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return;
  std::fputs((line + "\n").c_str(), f);
  std::fclose(f);
}

// Plays the page: returns the JSON line describing what happened.
std::string visit(const std::string& app_url) {
  using standin::json_text;
  std::string out = "{\"app\":" + json_text(app_url);
  // http://127.0.0.1:PORT/PATH#launch=CODE
  const std::string scheme = "http://127.0.0.1:";
  if (app_url.compare(0, scheme.size(), scheme) != 0) return out + ",\"failure\":\"not a loopback address\"}";
  size_t port_end = app_url.find('/', scheme.size());
  if (port_end == std::string::npos) return out + ",\"failure\":\"no path\"}";
  int port = std::atoi(app_url.substr(scheme.size(), port_end - scheme.size()).c_str());
  size_t hash = app_url.find('#', port_end);
  std::string path = app_url.substr(port_end, hash == std::string::npos ? std::string::npos : hash - port_end);
  std::string fragment = hash == std::string::npos ? "" : app_url.substr(hash + 1);
  std::string code = fragment.compare(0, 7, "launch=") == 0 ? fragment.substr(7) : "";

  standin::Response page = standin::request(port, "GET", path, {}, "");
  out += ",\"page_status\":" + std::to_string(page.status);
  out += ",\"page_has_title\":" +
         std::string(page.body.find("<title>Pelmora App</title>") != std::string::npos ? "true" : "false");

  std::string token = standin::exchange_launch_code(port, code, &out);
  if (token.empty()) return out + "}";

  std::string body = narrow(env(L"STANDIN_EDGE_CALL"));
  if (body.empty()) body = "{\"object\":\"runtime\",\"method\":\"Environment\",\"args\":[]}";
  standin::Response call = standin::request(port, "POST", "/bridge",
                                            {{"Content-Type", "application/json"}, {"X-Pelmora-Token", token}}, body);
  out += ",\"call_status\":" + std::to_string(call.status) + ",\"call_reply\":" + json_text(call.body);
  // The code is good once: a second exchange must be refused.
  std::string again_note;
  std::string again = standin::exchange_launch_code(port, code, &again_note);
  out += ",\"second_exchange_refused\":" + std::string(again.empty() ? "true" : "false");
  return out + "}";
}

}  // namespace

namespace standin {

// The page's exchange: POST /session without a body, the code in a header;
// the answer is {"token":"..."}.
std::string exchange_launch_code(int port, const std::string& code, std::string* note) {
  Response r = request(port, "POST", "/session", {{"X-Pelmora-Launch", code}}, "");
  *note += ",\"exchange_status\":" + std::to_string(r.status);
  const std::string key = "\"token\":\"";
  size_t at = r.body.find(key);
  if (r.status != 200 || at == std::string::npos) return {};
  size_t end = r.body.find('"', at + key.size());
  return end == std::string::npos ? std::string() : r.body.substr(at + key.size(), end - at - key.size());
}

}  // namespace standin

int wmain(int argc, wchar_t** argv) {
  std::wstring first = argc > 1 ? argv[1] : L"";
  if (first == L"--standin-wait-ready") {
    return WaitForSingleObject(event(kReady), kControlWaitMs) == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (first == L"--standin-release") {
    return SetEvent(event(kRelease)) ? 0 : 1;
  }
  if (first == L"--standin-end-session") {
    // The class of the program's hidden window (platform/lifetime.h).
    HWND window = FindWindowW(L"PelmoraApp.EndSession", nullptr);
    if (!window) return 2;
    DWORD_PTR agreed = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &agreed) || !agreed)
      return 3;
    // Answered only as the program ends: Windows gives it a few seconds.
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 20000, nullptr);
    return 0;
  }

  std::string mode = narrow(env(L"STANDIN_EDGE_MODE"));
  std::string app_url;
  std::string args = "[";
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a.rfind(L"--app=", 0) == 0) app_url = narrow(a.substr(6));
    if (i > 1) args += ",";
    args += standin::json_text(narrow(a));
  }
  args += "]";

  if (mode == "handoff") {
    // Hand the launch to a held copy, as Edge passes it to its running
    // browser process, and end before that copy is done.
    SetEnvironmentVariableW(L"STANDIN_EDGE_MODE", L"hold");
    SetEnvironmentVariableW(L"STANDIN_HANDOFF_PARENT", std::to_wstring(GetCurrentProcessId()).c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    log_line("{\"handoff\":true,\"args\":" + args + "}");
    return 0;
  }

  // A handed-off launch goes on only once the process that was started has
  // ended, so a program that waits for that process alone has stopped
  // waiting by then.
  std::wstring parent = env(L"STANDIN_HANDOFF_PARENT");
  if (!parent.empty()) {
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(parent.c_str(), nullptr, 10)));
    if (p) {
      WaitForSingleObject(p, INFINITE);
      CloseHandle(p);
    }
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  std::string seen = visit(app_url);
  log_line("{\"args\":" + args + ",\"visit\":" + seen + "}");
  if (mode == "hold") {
    HANDLE release = event(kRelease);
    SetEvent(event(kReady));
    WaitForSingleObject(release, INFINITE);
  }
  return 0;
}
