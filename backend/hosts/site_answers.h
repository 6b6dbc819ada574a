// What both hosts answer, in one place: the desktop window's own site and the
// loopback bridge send the same headers with the same page files and uploads,
// and wrap every call's outcome in the same reply the page's bridge unwraps.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatcher.h"
#include "base/embedded.h"
#include "files/file_loader.h"

namespace pelmora {

// Content-Security-Policy sent with index.html: only the embedded files run;
// pictures may also come as data: and blob: URLs, styles inline (the
// component library injects its theme as <style> elements). No other site may
// show the page in a frame, where it could be overlaid to trick a click.
std::string page_content_policy();

// Sent with every answer of the uploads handler: a picked HTML or SVG file is
// shown, if at all, as an inert document that can never run script or reach
// the bridge.
inline constexpr const char* kUploadContentPolicy =
    "sandbox; default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; frame-ancestors 'none'";

// The older header that says the same as frame-ancestors 'none', for engines
// that do not read the policy.
inline constexpr std::pair<const char*, const char*> kNoFraming{"X-Frame-Options", "DENY"};

struct SiteAnswer {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view borrowed;  // embedded bytes; used when set
  std::string owned;          // otherwise the body

  std::string_view body() const { return borrowed.data() != nullptr ? borrowed : std::string_view(owned); }
};

SiteAnswer answer_page_file(const EmbeddedFile& file);
SiteAnswer answer_upload(FileResponse response);

// The reply text the page's bridge awaits: {"result": ...} or {"error": "..."}.
std::string bridge_reply_text(const Reply& reply);
// {"error": "..."} alone, for a call refused before it ran.
std::string bridge_error_text(std::string_view error);

// The failure of every call whose window opened while start-up was still
// checking the database, when start-up then failed (and the program ends).
inline constexpr const char* kNotStarted = "Pelmora App could not start.";

}  // namespace pelmora
