/*
 * Finds the Edge executable by listing candidate paths, first from the registry's App Paths entry
 * and then from program folders named by environment variables. It returns the first candidate
 * that exists as a file, not a folder. app_path reads one registry view, environment reads one
 * variable, and is_file checks each result.
 */
#include "platform/windows/edge_locator.h"

#include <windows.h>

namespace pelmora::winhost {

namespace {

constexpr wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The default value of the App Paths key, environment references expanded
// and surrounding quotes removed; empty when the key or value is absent.
std::wstring app_path(HKEY root, REGSAM view) {
  HKEY key = nullptr;
  // The view flag picks the 64- or 32-bit registry view whatever this process's bitness; HKCU is
  // read without one.
  if (RegOpenKeyExW(root, kAppPaths, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0;
  DWORD bytes = 0;
  std::wstring value;
  // The first query only learns type and size in bytes; the string is then sized from it, and
  // wcsnlen cuts at the first null, which the stored value may include.
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(wchar_t)) {
    value.resize(bytes / sizeof(wchar_t));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) !=
        ERROR_SUCCESS) {
      value.clear();
    }
    value.resize(wcsnlen(value.c_str(), value.size()));
  }
  RegCloseKey(key);
  if (type == REG_EXPAND_SZ && !value.empty()) {
    // This call returns the needed length including the terminating null, hence resize(n - 1).
    DWORD n = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    std::wstring expanded(n, L'\0');
    if (n && ExpandEnvironmentStringsW(value.c_str(), expanded.data(), n) == n) {
      expanded.resize(n - 1);
      value = expanded;
    }
  }
  // A value stored as "C:\Edge\msedge.exe" with its quotes becomes C:\Edge\msedge.exe.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  return value;
}

std::wstring environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  // The second call returns the length without the null, so the resize drops it.
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

bool is_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::vector<std::wstring> edge_candidates() {
  std::vector<std::wstring> out;
  // Empty results are dropped; duplicates, such as ProgramFiles and ProgramW6432 naming one
  // folder, are kept and merely checked twice.
  auto add = [&out](std::wstring path) {
    if (!path.empty()) out.push_back(std::move(path));
  };
  add(app_path(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY));
  add(app_path(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY));
  add(app_path(HKEY_CURRENT_USER, 0));
  const wchar_t* folders[] = {L"ProgramFiles(x86)", L"ProgramW6432", L"ProgramFiles", L"LOCALAPPDATA"};
  for (const wchar_t* variable : folders) {
    std::wstring base = environment(variable);
    if (!base.empty()) add(base + L"\\Microsoft\\Edge\\Application\\msedge.exe");
  }
  return out;
}

std::wstring find_edge() {
  for (const std::wstring& path : edge_candidates()) {
    if (is_file(path)) return path;
  }
  return {};
}

}  // namespace pelmora::winhost
