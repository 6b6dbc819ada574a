#include "platform/windows/under_wine.h"

#include <windows.h>

namespace pelmora::winhost {

bool running_under_wine() {
  // Wine's ntdll exports its version; Windows' does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace pelmora::winhost
