// UploadFile and SaveFile of the App object: copy a picked file into the
// uploads directory under a time-stamp name; write page bytes where the user
// chooses.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "base/bridge_types.h"
#include "base/status.h"
#include "platform/dialogs.h"
#include "platform/log.h"

namespace pelmora {

class FileServices {
 public:
  // The clock gives the upload's time stamp; tests fix it.
  using Clock = std::function<std::time_t()>;

  FileServices(std::string uploads_dir, Dialogs& dialogs, Clock clock = {}, logging::Log log = logging::Log::standard())
      : uploads_(std::move(uploads_dir)), dialogs_(dialogs), clock_(std::move(clock)), log_(std::move(log)) {}

  // Copies the picked file to <uploads>/<YYYYMMDDhhmmss><extension>, created
  // with mode 0666 (less the process umask), and answers the new name alone.
  // Failures: "error opening file dialog: …", "no file selected",
  // "error opening source file: …", "error creating destination file: …",
  // "error copying file: …".
  Result<std::string> UploadFile();

  // Writes `data` to the path the user picks (mode 0644) and confirms with a
  // "File Saved" box. A cancelled dialog writes nothing and is no failure; a
  // dialog that cannot be shown is reported on the diagnostic log only.
  Status SaveFile(const Bytes& data, const std::string& suggested_name);

 private:
  std::string uploads_;
  Dialogs& dialogs_;
  Clock clock_;
  logging::Log log_;
};

// The extension of the last element of `path`: from its last "." to the end,
// point included; empty when that element has none. "/" and "\" both end an
// element, since picked paths may come from either kind of system.
std::string upload_extension(std::string_view path);

// Fourteen digits of local time: year, month, day, hour, minute, second.
std::string upload_stamp(std::time_t t);

// Creates or truncates `path` with `mode` (less the umask, where modes exist)
// and writes all of `bytes`. Failure texts name the step and the path
// ("open /x: …").
Status write_whole_file(const std::string& path, std::string_view bytes, int mode);

}  // namespace pelmora
