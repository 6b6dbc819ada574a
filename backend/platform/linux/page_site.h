// What the desktop window's own site answers, kept free of GTK so it can be
// tested without a display. The page lives at pelmora://app/: the folder of
// the built index.html is the root, every other path goes to the uploads
// handler, and nothing outside this origin may be shown in the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatcher.h"
#include "app/embedded.h"
#include "files/file_loader.h"

namespace pelmora::desktop {

inline constexpr const char* kScheme = "pelmora";
inline constexpr const char* kStartUri = "pelmora://app/index.html";

// Content-Security-Policy sent with index.html: only the embedded files run;
// pictures may also come as data: and blob: URLs, styles inline (the
// component library injects its theme as <style> elements).
std::string page_content_policy();

// Sent with every answer of the uploads handler: a picked HTML or SVG file is
// shown, if at all, as an inert document that can never run script or reach
// the bridge.
inline constexpr const char* kUploadContentPolicy =
    "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'";

// True when `uri` belongs to the page's origin (pelmora://app/...). Navigation
// anywhere else is refused.
bool is_own_uri(std::string_view uri);

// The request path with percent-escapes decoded; nothing when an escape is
// malformed or would produce a NUL byte.
std::optional<std::string> decode_path(std::string_view raw);

struct SiteAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view borrowed;  // embedded bytes; used when set
  std::string owned;          // otherwise the body

  std::string_view body() const { return borrowed.data() != nullptr ? borrowed : std::string_view(owned); }
};

// The embedded file a request is for: only GETs are served from the page's
// files; every other method, and every unknown path, is the uploads handler's.
const EmbeddedFile* page_file_for(std::string_view method, std::string_view decoded_path);

SiteAnswer answer_page_file(const EmbeddedFile& file);
SiteAnswer answer_upload(FileResponse response);
// A request for another host under the same scheme.
SiteAnswer answer_foreign();

// The reply text the page's bridge awaits: {"result": ...} or {"error": "..."}.
std::string bridge_reply_text(const Reply& reply);

}  // namespace pelmora::desktop
