// Where Microsoft Edge is installed. Edge registers itself under App Paths;
// installs that lost the key still sit in one of the usual folders.
#pragma once

#include <string>
#include <vector>

namespace pelmora::winhost {

// The places looked at, in order: App Paths\msedge.exe in the 64-bit and the
// 32-bit view of HKLM, then in HKCU; then the Application folder under
// Program Files (x86), Program Files and the user's local application data.
// A place that names no existing file is passed over.
std::vector<std::wstring> edge_candidates();

// The first candidate that is an existing file; empty when Edge is missing.
std::wstring find_edge();

}  // namespace pelmora::winhost
