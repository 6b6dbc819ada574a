/*
 * Supports the App object's file upload and save. UploadFile gets a file from the dialogs and
 * names the copy from the clock's time stamp plus the source's extension. It then streams the file
 * into the uploads directory. SaveFile writes page bytes to a path the user chooses. The free
 * functions are the naming rules and a thin pass-through to the platform writer.
 */
#include "files/file_services.h"

#include "platform/files.h"
#include "platform/log.h"
#include "platform/system.h"

namespace pelmora {

std::string upload_extension(std::string_view path) {
  // Scans backwards, so /home/a/pic.tar.gz gives .gz, while C:\in.d\photo stops at the backslash
  // and gives nothing.
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '.') return std::string(path.substr(i));
    if (c == '/' || c == '\\') break;
  }
  return {};
}

std::string upload_stamp(std::time_t t) {
  std::tm tm = platform::local_time(t);
  char buf[32];
  // Fourteen digits plus the terminator fit easily in the 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

Status write_whole_file(const std::string& path, std::string_view bytes, int mode) {
  return platform::write_whole_file(path, bytes, mode);
}

Result<std::string> FileServices::UploadFile() {
  OpenDialogOptions options;
  options.title = "Select file to upload";
  options.filters = {{"All Files", "*.*"}};
  auto picked = dialogs_.open_file(options);
  if (!picked.ok()) return Status::Error("error opening file dialog: " + picked.message());
  const std::string& source = picked.value();
  if (source.empty()) return Status::Error("no file selected");

  // Without an injected clock, the current system time is used.
  std::time_t now = clock_ ? clock_() : std::time(nullptr);
  std::string name = upload_stamp(now) + upload_extension(source);
  std::string destination = platform::join_path(uploads_, name);
  log_.out_line(destination);

  using platform::File;
  platform::FileError error;
  auto in = File::open(source, File::Mode::Read, &error);
  if (!in) return Status::Error("error opening source file: " + error.text);
  auto out = File::open(destination, File::Mode::ReadWrite, &error, 0666);
  if (!out) return Status::Error("error creating destination file: " + error.text);

  // Copied in 64 KiB chunks, so a large file is never held whole in memory; a read of zero bytes
  // marks the end of the source.
  std::string buf(64 * 1024, '\0');
  for (;;) {
    std::string why;
    std::ptrdiff_t n = in->read(buf.data(), buf.size(), &why);
    if (n < 0) return Status::Error("error copying file: read " + source + ": " + why);
    if (n == 0) break;
    if (Status w = out->write_all(std::string_view(buf.data(), static_cast<size_t>(n))); !w.ok())
      return Status::Error("error copying file: write " + destination + ": " + w.message());
  }
  // A failure that shows up only when closing still fails the upload, so a name is returned only
  // for a finished copy.
  if (Status c = out->close(); !c.ok())
    return Status::Error("error copying file: close " + destination + ": " + c.message());
  return name;
}

Status FileServices::SaveFile(const Bytes& data, const std::string& suggested_name) {
  SaveDialogOptions options;
  options.title = "Select Directory to save file";
  options.default_filename = suggested_name;
  auto picked = dialogs_.save_file(options);
  if (!picked.ok()) {
    log_.out_line("Error showing open file dialog: " + picked.message());
    return Status::Ok();
  }
  const std::string& path = picked.value();
  if (path.empty()) return Status::Ok();
  Status written =
      write_whole_file(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), 0644);
  if (!written.ok()) return written;
  dialogs_.message("File Saved", "File Saved to " + path);
  return Status::Ok();
}

}  // namespace pelmora
