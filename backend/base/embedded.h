// Files carried inside the executable: the built page, and the Windows
// raw-print tool.
#pragma once

#include <span>
#include <string_view>

namespace pelmora {

struct EmbeddedFile {
  std::string_view path;  // relative to the page's root, "index.html", "assets/index-abc.js"
  std::string_view data;
};

std::span<const EmbeddedFile> embedded_page_files();
std::span<const EmbeddedFile> embedded_rawprint_files();

// The page file at `path` (leading "/" ignored; "" and "/" mean index.html).
const EmbeddedFile* find_page_file(std::string_view path);

// The raw-print tool "rp.exe"; empty when this build carries none.
std::string_view embedded_rawprint_tool();

}  // namespace pelmora
