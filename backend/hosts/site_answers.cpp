/*
 * Builds the answers both hosts send. Page files keep a view of the embedded bytes in `borrowed`,
 * so body() returns them without a copy, and their headers depend on the path. Uploads move the
 * loader's body into `owned` and always get the sandboxing policy. A call's outcome becomes a
 * result or error envelope.
 */
#include "hosts/site_answers.h"

#include "base/bridge_call.h"

namespace pelmora {

std::string page_content_policy() {
  return "default-src 'self' pelmora:; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
         "font-src 'self' data:; script-src 'self'; connect-src 'self'; frame-ancestors 'none'";
}

SiteAnswer answer_page_file(const EmbeddedFile& file) {
  SiteAnswer a;
  a.content_type = content_type_for(file.path);
  if (a.content_type.empty()) a.content_type = "application/octet-stream";
  a.borrowed = file.data;
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  a.headers.emplace_back(kNoFraming.first, kNoFraming.second);
  // Only the page itself gets the full policy and no-store; every other embedded file gets
  // frame-ancestors alone.
  if (file.path == "index.html") {
    a.headers.emplace_back("Content-Security-Policy", page_content_policy());
    a.headers.emplace_back("Cache-Control", "no-store");
  } else {
    a.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
  }
  return a;
}

SiteAnswer answer_upload(FileResponse response) {
  SiteAnswer a;
  a.status = response.status;
  a.content_type = response.content_type.empty() ? "application/octet-stream" : std::move(response.content_type);
  a.owned = std::move(response.body);
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
  a.headers.emplace_back(kNoFraming.first, kNoFraming.second);
  a.headers.emplace_back("Content-Security-Policy", kUploadContentPolicy);
  return a;
}

std::string bridge_reply_text(const Reply& reply) {
  return reply.ok ? result_envelope(reply.result) : error_envelope(reply.error);
}

std::string bridge_error_text(std::string_view error) { return error_envelope(error); }

}  // namespace pelmora
