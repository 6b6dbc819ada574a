// Stand-in for powershell.exe in the Windows tests: PowerShell cannot run
// under Wine. It answers exactly the printer-list command of the print
// services, as Get-Printer piped to Write-Host answers it, one printer name a
// line, from the spooler Wine offers (its printers are the CUPS queues of the
// machine). STANDIN_PRINTERS, when set, lists the names instead, separated
// by "|" (empty: no printer). Any other command fails as PowerShell does.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kPrinterList[] = L"Get-Printer | ForEach-Object { Write-Host $_.Name }";

void write_line(const std::wstring& name) {
  std::wstring line = name + L"\r\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::vector<std::wstring> spooler_printers() {
  std::vector<std::wstring> names;
  DWORD needed = 0;
  DWORD count = 0;
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
  if (needed == 0) return names;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return names;
  auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.emplace_back(info[i].pPrinterName);
  return names;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wstring(argv[1]) != L"-Command" || std::wstring(argv[2]) != kPrinterList) {
    std::fputs("The term is not recognized as the name of a cmdlet, function, script file, or operable program.\r\n",
               stderr);
    return 1;
  }
  // The line ends are written as they are: no text-mode translation.
  _setmode(_fileno(stdout), _O_BINARY);
  wchar_t listed[4096];
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(L"STANDIN_PRINTERS", listed, 4096);
  if (n >= 4096) return 1;
  if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    std::wstring all(listed, n);
    for (size_t start = 0; start <= all.size();) {
      size_t bar = all.find(L'|', start);
      if (bar == std::wstring::npos) bar = all.size();
      if (bar > start) write_line(all.substr(start, bar - start));
      start = bar + 1;
    }
  } else {
    for (const std::wstring& name : spooler_printers()) write_line(name);
  }
  return 0;
}
