// UploadFile and SaveFile of the App object: copy a picked file into the
// uploads directory under a time-stamp name; write page bytes where the user
// chooses.
#pragma once

#include <string>

#include "app/dispatcher.h"
#include "app/status.h"
#include "platform/dialogs.h"

namespace pelmora {

class FileServices {
 public:
  FileServices(std::string uploads_dir, Dialogs& dialogs) : uploads_(std::move(uploads_dir)), dialogs_(dialogs) {}

  Result<std::string> UploadFile();
  Status SaveFile(const Bytes& data, const std::string& suggested_name);

 private:
  std::string uploads_;
  Dialogs& dialogs_;
};

}  // namespace pelmora
