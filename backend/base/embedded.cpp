/*
 * Finds page files and the raw-print tool by a linear scan of the embedded tables; page paths lose
 * leading slashes, and an empty path means index.html.
 */
#include "base/embedded.h"

namespace pelmora {

const EmbeddedFile* find_page_file(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (const auto& f : embedded_page_files())
    if (f.path == path) return &f;
  return nullptr;
}

std::string_view embedded_rawprint_tool() {
  for (const auto& f : embedded_rawprint_files())
    if (f.path == "rp.exe") return f.data;
  return {};
}

}  // namespace pelmora
