// Folders, the same on every system: std::filesystem with paths made from
// UTF-8 explicitly, so names in any script reach Windows as the same text.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace pelmora::platform {

namespace fs = std::filesystem;

namespace {

// Reading the bytes as char8_t makes the path UTF-8 whatever the system's narrow encoding is; a
// plain std::string would be read in the local code page on Windows.
fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_text(const fs::path& path) {
  std::u8string u = path.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string failure(const char* op, const std::string& path, const std::error_code& ec) {
  return std::string(op) + " " + path + ": " + ec.message();
}

}  // namespace

std::optional<std::vector<DirEntry>> list_directory(const std::string& dir, FileError* error) {
  std::error_code ec;
  fs::directory_iterator it(utf8_path(dir), ec);
  std::vector<DirEntry> out;
  // increment(ec) stops the loop at its first failure. The set ec then fails the whole listing
  // rather than return part of it.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    DirEntry e;
    e.name = utf8_text(it->path().filename());
    // A size or time that cannot be read leaves that field at 0 and keeps the entry.
    std::error_code ignored;
    e.is_directory = it->is_directory(ignored);
    if (!e.is_directory) {
      auto size = it->file_size(ignored);
      e.size = ignored ? 0 : static_cast<std::uint64_t>(size);
    }
    auto when = it->last_write_time(ignored);
    if (!ignored) {
      // to_sys moves the file clock onto system_clock, whose epoch is 1970 UTC.
      auto sys = std::chrono::file_clock::to_sys(when);
      e.modified_s = std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
    }
    out.push_back(std::move(e));
  }
  if (ec) {
    if (error) {
      error->text = failure("list", dir, ec);
      error->opening = true;
      error->not_found = ec == std::errc::no_such_file_or_directory;
    }
    return std::nullopt;
  }
  return out;
}

Status move_path(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Checked first because a rename may replace whatever is at `to`. An error from exists counts as
  // nothing there.
  if (fs::exists(utf8_path(to), ec)) return Status::Error("rename " + from + ": " + to + " is already there");
  fs::rename(utf8_path(from), utf8_path(to), ec);
  if (ec) return Status::Error(failure("rename", from, ec));
  return Status::Ok();
}

Status replace_path(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Unlike move_path, nothing is checked first: the rename replaces a file at `to`.
  fs::rename(utf8_path(from), utf8_path(to), ec);
  if (ec) return Status::Error(failure("rename", from, ec));
  return Status::Ok();
}

Status remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(utf8_path(path), ec);
  // A path that is already gone is not a failure.
  if (ec && ec != std::errc::no_such_file_or_directory) return Status::Error(failure("remove", path, ec));
  return Status::Ok();
}

Status copy_file(const std::string& from, const std::string& to) {
  FileError error;
  auto in = File::open(from, File::Mode::Read, &error);
  if (!in) return Status::Error(error.text);
  auto out = File::open(to, File::Mode::Truncate, &error);
  if (!out) return Status::Error(error.text);
  // 1 << 16 gives a 65536-byte buffer, reused for every read.
  std::string buffer(1 << 16, '\0');
  for (;;) {
    std::string why;
    std::ptrdiff_t n = in->read(buffer.data(), buffer.size(), &why);
    if (n < 0) return Status::Error("read " + from + ": " + why);
    if (n == 0) break;
    if (Status s = out->write_all(std::string_view(buffer.data(), static_cast<size_t>(n))); !s.ok())
      return Status::Error("write " + to + ": " + s.message());
  }
  // Flushed, then closed explicitly, because a delayed write failure may show up only at close.
  // The destructor would close without reporting it.
  if (Status s = out->flush_to_disk(); !s.ok()) return Status::Error("sync " + to + ": " + s.message());
  if (Status s = out->close(); !s.ok()) return Status::Error("close " + to + ": " + s.message());
  return Status::Ok();
}

bool same_or_inside(const std::string& folder, const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves "..", "." and links in the part that exists and keeps the rest as
  // written. A failure answers false.
  fs::path p = fs::weakly_canonical(utf8_path(path), ec);
  if (ec) return false;
  const fs::path f = utf8_path(folder);
  for (;;) {
    std::error_code same;
    // An error from equivalent, such as `folder` not being there, counts as not the same and the
    // climb goes on. For /a/b/c inside /a, it compares c, then b, then /a, which matches.
    if (fs::equivalent(p, f, same) && !same) return true;
    fs::path up = p.parent_path();
    // A root's parent is itself, so the climb ends there with false.
    if (up.empty() || up == p) return false;
    p = up;
  }
}

std::uint64_t tree_size(const std::string& path) {
  std::error_code ec;
  fs::path p = utf8_path(path);
  if (fs::is_regular_file(p, ec)) {
    auto n = fs::file_size(p, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
  }
  std::uint64_t total = 0;
  // The iterator does not follow links to folders. Its first error ends the walk, and the total so
  // far is returned.
  fs::recursive_directory_iterator it(p, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) {
      auto n = it->file_size(ignored);
      if (!ignored) total += static_cast<std::uint64_t>(n);
    }
  }
  return total;
}

}  // namespace pelmora::platform
