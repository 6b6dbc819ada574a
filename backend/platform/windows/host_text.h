// UTF-8 (the backend's text) to UTF-16 (every wide Windows call) and back.
// Invalid sequences become U+FFFD rather than failing: these texts are
// titles, messages and paths the backend already holds as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::winhost {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The text of a Windows error code, in the system's language, without the
// trailing line break; "error N" when the system has none.
std::string error_text(unsigned long code);

// Running under Wine (the tests' Windows), told by ntdll's own export.
bool running_under_wine();

}  // namespace pelmora::winhost
