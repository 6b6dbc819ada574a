#include "files/file_services.h"

namespace pelmora {

Result<std::string> FileServices::UploadFile() { return Status::Error("upload not built yet"); }
Status FileServices::SaveFile(const Bytes&, const std::string&) { return Status::Error("saving not built yet"); }

}  // namespace pelmora
