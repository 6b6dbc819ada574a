// UTF-8 <-> UTF-16 for the Win32 "W" functions, and the system's text for an
// error code. Paths are UTF-8 everywhere else in the program.
#pragma once

#include <string>
#include <string_view>

namespace pelmora::platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a GetLastError() code, without the line end.
std::string error_text(unsigned long code);

}  // namespace pelmora::platform::win
