// Files and folders on Linux: POSIX calls, descriptors closed on exec.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/files.h"
#include "platform/process.h"

namespace pelmora::platform {

namespace {

// Example: op "open", path "/x/a", ENOENT gives "open /x/a: No such file or directory".
std::string sys_error(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + std::strerror(err);
}

// Fills every field but too_large, marking the failure as one of opening and recording the two
// errno cases callers test for.
void set_error(FileError* error, const char* op, const std::string& path, int err) {
  if (!error) return;
  error->text = sys_error(op, path, err);
  error->opening = true;
  error->not_found = err == ENOENT;
  error->exists = err == EEXIST;
}

// Set by make_private: the folder kept private and the user's own umask.
std::string g_private_folder;
// Stays 0 until make_private saves the umask that was in force before it tightened it.
mode_t g_user_umask = 0;

// Before make_private sets a folder, no path counts as outside, so every file gets the process
// umask.
bool outside_private_folder(const std::string& path) {
  return !g_private_folder.empty() && path.rfind(g_private_folder + "/", 0) != 0;
}

}  // namespace

// Without a make_private call, every mode uses the permissions through the process umask.
std::optional<File> File::open(const std::string& path, Mode mode, FileError* error, int permissions) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::WriteExisting: flags |= O_WRONLY | O_NOCTTY; break;
    case Mode::Truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::ReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = -1;
  // Wider than the private umask on purpose, outside the data folder: a file
  // made here gets the permissions as the user's own umask would have given.
  bool created = false;
  // Applies only to modes that can create a file, when group or other bits are asked for, and only
  // to paths outside the private folder.
  const bool wider = (flags & O_CREAT) && (permissions & 077) && outside_private_folder(path);
  if (wider && !(flags & O_EXCL)) {
    // Tries to create the file fresh first, so that the mode is set only on a file this call made.
    // O_TRUNC is dropped because a new file is empty anyway.
    fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_EXCL, static_cast<mode_t>(permissions));
    if (fd >= 0) created = true;
    else if (errno == EEXIST) fd = ::open(path.c_str(), flags & ~O_CREAT, static_cast<mode_t>(permissions));
  } else {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
    created = fd >= 0 && (flags & O_EXCL);
  }
  // Example: permissions 0644, a saved user umask of 022 and the process umask of 077: open gives
  // 0600, and fchmod raises it to 0644.
  if (fd >= 0 && created && wider) ::fchmod(fd, static_cast<mode_t>(permissions) & ~g_user_umask);
  if (fd < 0) {
    set_error(error, "open", path, errno);
    return std::nullopt;
  }
  File f;
  f.fd_ = fd;
  return f;
}

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// Retries when a signal interrupts the read. 0 means end of file, and a negative value means
// error, with its text in error when asked.
std::ptrdiff_t File::read(char* buffer, size_t size, std::string* error) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error) *error = std::strerror(errno);
    return n;
  }
}

Status File::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Error(std::strerror(errno));
    // A zero-byte write is reported as EIO.
    if (n == 0) return Status::Error(std::strerror(EIO));  // no progress would loop for ever
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status File::flush_to_disk() {
  if (::fsync(fd_) != 0) return Status::Error(std::strerror(errno));
  return Status::Ok();
}

// fd_ is cleared even when close fails, so the destructor never closes the descriptor a second
// time.
Status File::close() {
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return Status::Error(std::strerror(errno));
  return Status::Ok();
}

std::optional<std::string> read_whole_file(const std::string& path, FileError* error, size_t max_bytes) {
  auto f = File::open(path, File::Mode::Read, error);
  if (!f) return std::nullopt;
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    std::string why;
    std::ptrdiff_t n = f->read(buf, sizeof buf, &why);
    if (n < 0) {
      if (error) *error = {"read " + path + ": " + why};
      return std::nullopt;
    }
    if (n == 0) break;
    // The check comes before appending, so out never grows past max_bytes. A file of exactly
    // max_bytes is still read.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      // Assigning from the text alone resets the other FileError fields, so opening, not_found and
      // exists are all false for read failures.
      if (error) *error = {"read " + path + ": the file is larger than " + std::to_string(max_bytes) + " bytes"};
      if (error) error->too_large = true;
      return std::nullopt;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status write_whole_file(const std::string& path, std::string_view bytes, int permissions) {
  FileError err;
  // Writes in place through Truncate, so a failure part way leaves a short file.
  // replace_file_atomically avoids that.
  auto f = File::open(path, File::Mode::Truncate, &err, permissions);
  if (!f) return Status::Error(err.text);
  if (Status s = f->write_all(bytes); !s.ok()) return Status::Error("write " + path + ": " + s.message());
  if (Status s = f->close(); !s.ok()) return Status::Error("close " + path + ": " + s.message());
  return Status::Ok();
}

Status replace_file_atomically(const std::string& path, std::string_view bytes, int permissions) {
  // mkostemp replaces the six X's with a unique suffix. The temporary file sits next to the
  // target, so the rename stays within one filesystem.
  std::string tmp = path + ".tmp-XXXXXX";
  std::string err;
  {
    // A child being started while the temporary file is open for writing
    // would hold it open too, and running the file (the raw-print tool is
    // written this way) would then fail as "text file busy".
    std::lock_guard<std::mutex> lock(process::spawn_mutex());
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return Status::Error(sys_error("open", tmp, errno));
    // Sets the mode exactly, whatever the umask, before any byte is written.
    if (::fchmod(fd, static_cast<mode_t>(permissions)) != 0) err = sys_error("chmod", tmp, errno);
    for (size_t done = 0; err.empty() && done < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) err = sys_error("write", tmp, n == 0 ? EIO : errno);
      else done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so after a crash the path holds either the old bytes
    // or the whole new ones.
    if (err.empty() && ::fsync(fd) != 0) err = sys_error("sync", tmp, errno);
    if (::close(fd) != 0 && err.empty()) err = sys_error("close", tmp, errno);
  }
  // The temporary file is removed on any failure; the target is left untouched until the rename
  // succeeds.
  if (err.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) err = sys_error("rename", path, errno);
  if (!err.empty()) {
    ::unlink(tmp.c_str());
    return Status::Error(err);
  }
  // Make the rename itself durable; a failure here loses nothing written.
  const size_t slash = path.rfind('/');
  // Example: "a/b.json" syncs "a", "/b.json" syncs "/", and "b.json" syncs ".".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::Ok();
}

std::optional<File> create_unique_file(const std::string& dir, const std::string& prefix, std::string& path,
                                       FileError* error) {
  // One generator per thread, seeded once, so threads do not share generator state.
  thread_local std::mt19937 rng{std::random_device{}()};
  FileError last;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    // Each try appends a random 32-bit number, such as prefix "up-" giving "up-3920114". On
    // failure, path holds the last name tried.
    path = join_path(dir, prefix + std::to_string(static_cast<std::uint32_t>(rng())));
    last = {};
    if (auto f = File::open(path, File::Mode::CreateNew, &last, 0600)) return f;
    // Only a name clash is worth another try; any other open error stops at once and is reported.
    if (!last.exists) break;
  }
  if (error) *error = last;
  return std::nullopt;
}

std::string ensure_directory(const std::string& dir) {
  struct stat st {};
  // Success even when the path is a plain file: whatever is there is left alone.
  if (::stat(dir.c_str(), &st) == 0) return {};
  // Nothing there: create it. A plain file standing where a parent directory
  // should be also means nothing is there, and mkdir then reports why it
  // cannot create it. Any other query failure leaves the path alone.
  if (errno != ENOENT && errno != ENOTDIR) return {};
  // Another call may have made it between the query and here; that is fine.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sys_error("mkdir", dir, errno);
  return {};
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Errors are ignored, including a file that is already gone.
void remove_file(const std::string& path) { ::unlink(path.c_str()); }

void make_private(const std::string& data_folder) {
  // The umask is per process, so from here every file and folder this process creates lacks group
  // and other bits unless File::open widens them.
  mode_t before = ::umask(077);
  // Only the first call records the umask, because a later call would see 077 and lose the user's
  // own value.
  if (g_private_folder.empty()) g_user_umask = before;
  g_private_folder = data_folder;
  while (g_private_folder.size() > 1 && g_private_folder.back() == '/') g_private_folder.pop_back();
  namespace fs = std::filesystem;
  auto tighten = [](const fs::path& p, const fs::file_status& st) {
    std::error_code ec;
    fs::perms open_to_others = fs::perms::group_all | fs::perms::others_all;
    // Folders are set to exactly owner rwx; files only lose group and other bits, so their owner
    // bits stay as they were. Failures are ignored.
    if (fs::is_directory(st) && (st.permissions() & fs::perms::all) != fs::perms::owner_all)
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    else if (fs::is_regular_file(st) && (st.permissions() & open_to_others) != fs::perms::none)
      fs::permissions(p, open_to_others, fs::perm_options::remove, ec);
  };
  std::error_code ec;
  fs::path root(data_folder);
  fs::file_status st = fs::symlink_status(root, ec);
  // symlink_status is used, so a data folder given as a symbolic link is left unchanged and not
  // walked.
  if (ec || !fs::is_directory(st)) return;
  tighten(root, st);
  // Symbolic links are neither followed nor changed.
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    fs::file_status entry = it->symlink_status(ignored);
    if (!ignored && !fs::is_symlink(entry)) tighten(it->path(), entry);
  }
}

std::optional<std::string> home_directory() {
  // An empty HOME counts as unset, and the password database is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return std::nullopt;
}

std::string temp_directory() {
  // An empty TMPDIR falls back to /tmp as well.
  if (const char* t = std::getenv("TMPDIR"); t && *t) return t;
  return "/tmp";
}

// Example: ("a", "b") gives "a/b", ("a/", "b") gives "a/b", and ("", "b") gives "b".
std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace pelmora::platform
