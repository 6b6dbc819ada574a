// Files and folders on Windows: the "W" functions on UTF-16 paths. Every
// file is opened in binary mode (the C runtime's text mode turns LF into CR
// LF and stops reading at byte 0x1A) and shared for reading, writing and
// deletion, so a save never fails because another thread is reading the same
// document.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <vector>

#include "platform/files.h"
#include "platform/windows/text.h"

namespace pelmora::platform {

namespace {

using win::error_text;
using win::widen;

HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string sys_error(const char* op, const std::string& path, DWORD code) {
  return std::string(op) + " " + path + ": " + error_text(code);
}

// Without POSIX rename semantics (before Windows 10 1709, and under Wine) a
// file cannot be replaced while any handle holds it open. Whole-file reads of
// this process hold one of these locks shared and a replacement takes it
// alone for its rename, so a save never fails because another thread is
// reading the same document. Paths share 64 locks by hash.
std::shared_mutex& path_lock(const std::string& path) {
  static std::shared_mutex locks[64];
  std::string key = path;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return c == '/' ? '\\' : std::tolower(c); });
  return locks[std::hash<std::string>{}(key) % 64];
}

}  // namespace

std::optional<File> File::open(const std::string& path, Mode mode, FileError* error, int /*permissions*/) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::Read: break;
    case Mode::WriteExisting: access = GENERIC_WRITE; break;
    case Mode::Truncate: access = GENERIC_WRITE, disposition = CREATE_ALWAYS; break;
    case Mode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_ALWAYS; break;
    case Mode::CreateNew: access = GENERIC_READ | GENERIC_WRITE, disposition = CREATE_NEW; break;
  }
  // No security attributes: the handle is never inherited by a child.
  HANDLE h = CreateFileW(widen(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (error) {
      error->text = sys_error("open", path, code);
      error->opening = true;
      error->not_found = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
      error->exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    }
    return std::nullopt;
  }
  File f;
  f.handle_ = h;
  return f;
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
    handle_ = other.handle_;
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  return *this;
}

File::~File() {
  if (as_handle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(as_handle(handle_));
}

std::ptrdiff_t File::read(char* buffer, size_t size, std::string* error) {
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!ReadFile(as_handle(handle_), buffer, want, &n, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    if (error) *error = error_text(code);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(n);
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(as_handle(handle_), bytes.data(), want, &n, nullptr))
      return Status::Error(error_text(GetLastError()));
    if (n == 0) return Status::Error("no bytes were written");  // no progress would loop for ever
    bytes.remove_prefix(n);
  }
  return Status::Ok();
}

Status File::flush_to_disk() {
  if (!FlushFileBuffers(as_handle(handle_))) return Status::Error(error_text(GetLastError()));
  return Status::Ok();
}

Status File::close() {
  BOOL ok = CloseHandle(as_handle(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  if (!ok) return Status::Error(error_text(GetLastError()));
  return Status::Ok();
}

std::optional<std::string> read_whole_file(const std::string& path, FileError* error, size_t max_bytes) {
  std::shared_lock<std::shared_mutex> reading(path_lock(path));
  auto f = File::open(path, File::Mode::Read, error);
  if (!f) return std::nullopt;
  std::string out;
  std::string buf(64 * 1024, '\0');
  for (;;) {
    std::string why;
    std::ptrdiff_t n = f->read(buf.data(), buf.size(), &why);
    if (n < 0) {
      if (error) *error = {"read " + path + ": " + why};
      return std::nullopt;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      if (error) *error = {"read " + path + ": the file is larger than " + std::to_string(max_bytes) + " bytes"};
      if (error) error->too_large = true;
      return std::nullopt;
    }
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

Status write_whole_file(const std::string& path, std::string_view bytes, int permissions) {
  FileError err;
  auto f = File::open(path, File::Mode::Truncate, &err, permissions);
  if (!f) return Status::Error(err.text);
  if (Status s = f->write_all(bytes); !s.ok()) return Status::Error("write " + path + ": " + s.message());
  if (Status s = f->close(); !s.ok()) return Status::Error("close " + path + ": " + s.message());
  return Status::Ok();
}

namespace {

// Moves the open file `h` over `target` with POSIX semantics: the name is
// taken over even while another handle (a reader, shared for deletion) holds
// the old file open; that reader goes on reading the old contents. Windows 10
// (1709) and later have it.
// FILE_RENAME_INFO as Windows 10 extends it, and the class and flags that go
// with it; mingw-w64 declares them only for later target versions.
struct RenameInfoEx {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;
  WCHAR file_name[1];
};
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

bool rename_over_posix(HANDLE h, const std::wstring& target, DWORD& code) {
  std::vector<unsigned char> buf(sizeof(RenameInfoEx) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<RenameInfoEx*>(buf.data());
  info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info->root_directory = nullptr;
  info->file_name_length = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->file_name);
  if (SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(buf.size()))) return true;
  code = GetLastError();
  return false;
}

}  // namespace

Status replace_file_atomically(const std::string& path, std::string_view bytes, int /*permissions*/) {
  std::wstring to = widen(path);
  std::wstring from;
  HANDLE h = INVALID_HANDLE_VALUE;
  thread_local std::mt19937 rng{std::random_device{}()};
  std::string tmp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    tmp = path + ".tmp-" + std::to_string(static_cast<std::uint32_t>(rng()));
    from = widen(tmp);
    // DELETE access: the handle itself is renamed over the target.
    h = CreateFileW(from.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return Status::Error(sys_error("open", tmp, GetLastError()));
  File f;
  f.handle_ = h;
  auto fail = [&](const std::string& text) {
    f.close();
    DeleteFileW(from.c_str());
    return Status::Error(text);
  };
  if (Status s = f.write_all(bytes); !s.ok()) return fail("write " + tmp + ": " + s.message());
  if (Status s = f.flush_to_disk(); !s.ok()) return fail("sync " + tmp + ": " + s.message());
  DWORD code = 0;
  std::unique_lock<std::shared_mutex> renaming(path_lock(path));
  if (rename_over_posix(h, to, code)) {
    // The rename's own record on the disk; a failure here loses nothing.
    FlushFileBuffers(h);
    f.close();
    return Status::Ok();
  }
  f.close();
  // Older systems: rename() cannot replace an existing file here, but
  // MoveFileExW can, and with write-through returns once the move is on the
  // disk. A reader of another program holding the old file keeps its name
  // until it closes; readers hold it only for one read, so a short wait is
  // enough.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return Status::Ok();
    code = GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 100 || is_directory(path)) break;
    Sleep(10);
  }
  DeleteFileW(from.c_str());
  return Status::Error(sys_error("rename", path, code));
}

std::optional<File> create_unique_file(const std::string& dir, const std::string& prefix, std::string& path,
                                       FileError* error) {
  thread_local std::mt19937 rng{std::random_device{}()};
  FileError last;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = prefix + std::to_string(static_cast<std::uint32_t>(rng()));
    path = dir.empty() ? name : join_path(dir, name);
    last = {};
    if (auto f = File::open(path, File::Mode::CreateNew, &last)) return f;
    if (!last.exists) break;
  }
  if (error) *error = last;
  return std::nullopt;
}

std::string ensure_directory(const std::string& dir) {
  std::wstring w = widen(dir);
  if (GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) return {};
  DWORD code = GetLastError();
  // Nothing there: create it. Any other query failure leaves the path alone.
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_DIRECTORY) return {};
  // Another call may have made it between the query and here; that is fine.
  if (!CreateDirectoryW(w.c_str(), nullptr)) {
    code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return sys_error("mkdir", dir, code);
  }
  return {};
}

bool is_directory(const std::string& path) {
  DWORD a = GetFileAttributesW(widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void remove_file(const std::string& path) { DeleteFileW(widen(path).c_str()); }

namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> home_directory() {
  if (auto p = environment_variable(L"USERPROFILE")) return win::narrow(*p);
  auto drive = environment_variable(L"HOMEDRIVE");
  auto path = environment_variable(L"HOMEPATH");
  if (drive && path) return win::narrow(*drive + *path);
  return std::nullopt;
}

std::string temp_directory() {
  // %TMP%, then %TEMP%, then the user's profile folder.
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring w(buf, n);
  if (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  return win::narrow(w);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/' || dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

// The user's profile, where the data folder is, is the user's alone.
void make_private(const std::string&) {}

}  // namespace pelmora::platform
