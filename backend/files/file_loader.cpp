/*
 * Serves files from the uploads directory for page requests and picks a content type by file
 * extension. serve strips the leading slash and joins the request onto the uploads directory. It
 * uses inside to check that the resolved path stays within that directory, then reads the whole
 * file in binary. A refusal or a failed read gives a 400 with a plain-text message.
 */
#include "files/file_loader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace pelmora {
namespace fs = std::filesystem;

namespace {

// True when `candidate` names a file strictly inside `root` after every ".."
// and symbolic link is resolved.
bool inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and normalises the rest, so a
  // request for a missing file is still compared here and then fails at the open.
  fs::path r = fs::weakly_canonical(root, ec);
  if (ec) return false;
  fs::path c = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  auto rit = r.begin();
  auto cit = c.begin();
  // Walks the root's elements against the candidate's: root /u and candidate /u/a.png match on /
  // and u and leave a.png, so the result is true, while /u itself leaves nothing and is refused.
  for (; rit != r.end(); ++rit, ++cit) {
    if (rit->empty() && std::next(rit) == r.end()) break;  // trailing separator
    if (cit == c.end() || *rit != *cit) return false;
  }
  return cit != c.end();
}

}  // namespace

std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  // Compared in lower case, so PIC.JPG gives image/jpeg; a name with no dot, or with nothing after
  // its last dot, gives an empty type.
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"txt", "text/plain; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
  };
  for (auto& [e, t] : kTypes)
    if (ext == e) return t;
  return {};
}

FileResponse FileLoader::serve(std::string_view request_path) const {
  std::string path(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  log_.err_line("Requesting file: " + path);

  FileResponse res;
  fs::path full = fs::path(uploads_) / fs::path(path);
  // An absolute request path would replace the uploads directory in the join;
  // the containment check below refuses it like any other way out.
  bool ok = !path.empty() && fs::path(path).is_relative() && inside(fs::path(uploads_), full);
  std::string bytes;
  if (ok) {
    std::ifstream in(full, std::ios::binary);
    std::error_code ec;
    // A path that opens but is not a regular file, such as a directory, is refused as well.
    ok = in.good() && fs::is_regular_file(full, ec);
    if (ok) {
      std::ostringstream ss;
      ss << in.rdbuf();
      ok = !in.bad();
      bytes = std::move(ss).str();
    }
  }
  if (!ok) {
    res.status = 400;
    res.body = "Could not load file " + path;
    res.content_type = "text/plain; charset=utf-8";
    return res;
  }
  res.body = std::move(bytes);
  res.content_type = content_type_for(path);
  return res;
}

}  // namespace pelmora
