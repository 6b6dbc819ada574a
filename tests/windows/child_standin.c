/* A stand-in child for the Windows suites, named after the program it plays:
 *   powershell.exe  lists the printers of %PELMORA_TEST_PRINTERS% ("|" between
 *                   names), one a line with CR LF and padding, as Write-Host
 *                   does, when called with exactly the listing arguments;
 *   rp.exe          copies the file it is given to %PELMORA_TEST_CAPTURE%\bytes,
 *                   and writes the printer name to ...\printer and the file's
 *                   path to ...\path;
 *   anything else   writes each argument as <argument> on a line, and
 *                   "console-window" when it was given a visible console.
 * Every one exits with %PELMORA_TEST_EXIT% (0 when unset). */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static void put_utf8(const wchar_t* w) {
  char buf[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, NULL, NULL);
  if (n > 0) fwrite(buf, 1, (size_t)n - 1, stdout);
}

static int exit_code(void) {
  const char* e = getenv("PELMORA_TEST_EXIT");
  return e ? atoi(e) : 0;
}

static int copy_file(const wchar_t* from, const wchar_t* to) {
  FILE* in = _wfopen(from, L"rb");
  FILE* out = _wfopen(to, L"wb");
  if (!in || !out) return 1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  fclose(in);
  fclose(out);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // the caller checks bytes, not text
  const wchar_t* name = argv[0];
  for (const wchar_t* p = argv[0]; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  if (_wcsnicmp(name, L"powershell", 10) == 0) {
    if (argc != 3 || wcscmp(argv[1], L"-Command") != 0 ||
        wcscmp(argv[2], L"Get-Printer | ForEach-Object { Write-Host $_.Name }") != 0)
      return 3;
    const char* list = getenv("PELMORA_TEST_PRINTERS");
    for (const char* p = list ? list : ""; *p;) {
      const char* end = strchr(p, '|');
      size_t n = end ? (size_t)(end - p) : strlen(p);
      printf("  %.*s \r\n", (int)n, p);
      p += n + (end ? 1 : 0);
    }
    return exit_code();
  }
  if (_wcsnicmp(name, L"rp", 2) == 0 && (name[2] == L'.' || name[2] == 0)) {
    const wchar_t* dir = _wgetenv(L"PELMORA_TEST_CAPTURE");
    if (argc != 3 || !dir) return 4;
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\bytes", dir);
    if (copy_file(argv[2], path) != 0) return 5;
    for (int i = 1; i <= 2; ++i) {
      swprintf(path, MAX_PATH, i == 1 ? L"%ls\\printer" : L"%ls\\path", dir);
      FILE* f = _wfopen(path, L"wb");
      if (!f) return 5;
      char buf[1024];
      int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buf, sizeof buf, NULL, NULL);
      if (n > 0) fwrite(buf, 1, (size_t)n - 1, f);
      fclose(f);
    }
    printf("printed\n");
    return exit_code();
  }
  for (int i = 1; i < argc; ++i) {
    fputs("<", stdout);
    put_utf8(argv[i]);
    fputs(">\n", stdout);
  }
  if (GetConsoleWindow() != NULL && IsWindowVisible(GetConsoleWindow())) puts("console-window");
  return exit_code();
}
