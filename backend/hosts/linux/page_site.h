// What the desktop window's own site answers, kept free of GTK so it can be
// tested without a display. The page lives at pelmora://app/: the folder of
// the built index.html is the root, every other path goes to the uploads
// handler, and nothing outside this origin may be shown in the window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/embedded.h"
#include "hosts/site_answers.h"

namespace pelmora::desktop {

inline constexpr const char* kScheme = "pelmora";
inline constexpr const char* kStartUri = "pelmora://app/index.html";

// True when `uri` belongs to the page's origin (pelmora://app/...). Navigation
// anywhere else is refused.
bool is_own_uri(std::string_view uri);

// The request path with percent-escapes decoded; nothing when an escape is
// malformed or would produce a NUL byte.
std::optional<std::string> decode_path(std::string_view raw);

// The embedded file a request is for: only GETs are served from the page's
// files; every other method, and every unknown path, is the uploads handler's.
const EmbeddedFile* page_file_for(std::string_view method, std::string_view decoded_path);

// A request for another host under the same scheme. Page files and uploads
// are answered as in every host (hosts/site_answers.h).
SiteAnswer answer_foreign();

}  // namespace pelmora::desktop
