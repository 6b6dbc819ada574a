// FileLoader: answers every page request that is not an embedded page file
// from the uploads directory. Never serves anything outside that directory.
#pragma once

#include <string>
#include <string_view>

#include "platform/log.h"

namespace pelmora {

struct FileResponse {
  int status = 200;
  std::string body;
  std::string content_type;  // empty when not known
};

class FileLoader {
 public:
  explicit FileLoader(std::string uploads_dir, logging::Log log = logging::Log::standard())
      : uploads_(std::move(uploads_dir)), log_(std::move(log)) {}

  // `request_path` is the URL path as received (percent-encoding already
  // decoded by the host).
  FileResponse serve(std::string_view request_path) const;

 private:
  std::string uploads_;
  logging::Log log_;
};

// Content type by file extension, for uploaded pictures and page files.
std::string content_type_for(std::string_view path);

}  // namespace pelmora
