#include "files/file_services.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "app/log.h"

namespace pelmora {
namespace {

std::string sys_error(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and reports the close's own error (a delayed write failure
  // on some file systems shows up only here).
  int close_now() {
    int rc = ::close(fd);
    fd = -1;
    return rc == 0 ? 0 : errno;
  }
};

int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

std::string upload_extension(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    if (c == '.') return std::string(path.substr(i));
    if (c == '/' || c == '\\') break;
  }
  return {};
}

std::string upload_stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

Status write_whole_file(const std::string& path, std::string_view bytes, mode_t mode) {
  Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (f.fd < 0) return Status::Error(sys_error("open", path, errno));
  if (int e = write_all(f.fd, bytes.data(), bytes.size())) return Status::Error(sys_error("write", path, e));
  if (int e = f.close_now()) return Status::Error(sys_error("close", path, e));
  return Status::Ok();
}

Result<std::string> FileServices::UploadFile() {
  OpenDialogOptions options;
  options.title = "Select file to upload";
  options.filters = {{"All Files", "*.*"}};
  auto picked = dialogs_.open_file(options);
  if (!picked.ok()) return Status::Error("error opening file dialog: " + picked.message());
  const std::string& source = picked.value();
  if (source.empty()) return Status::Error("no file selected");

  std::time_t now = clock_ ? clock_() : std::time(nullptr);
  std::string name = upload_stamp(now) + upload_extension(source);
  std::string destination = join_path(uploads_, name);
  logging::out_line(destination);

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return Status::Error("error opening source file: " + sys_error("open", source, errno));
  Fd out(::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.fd < 0) return Status::Error("error creating destination file: " + sys_error("open", destination, errno));

  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::Error("error copying file: " + sys_error("read", source, errno));
    }
    if (n == 0) break;
    if (int e = write_all(out.fd, buf, static_cast<size_t>(n)))
      return Status::Error("error copying file: " + sys_error("write", destination, e));
  }
  if (int e = out.close_now()) return Status::Error("error copying file: " + sys_error("close", destination, e));
  return name;
}

Status FileServices::SaveFile(const Bytes& data, const std::string& suggested_name) {
  SaveDialogOptions options;
  options.title = "Select Directory to save file";
  options.default_filename = suggested_name;
  auto picked = dialogs_.save_file(options);
  if (!picked.ok()) {
    logging::out_line("Error showing open file dialog: " + picked.message());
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
