// Files and folders, the same on every system: paths are UTF-8 text (made
// UTF-16 for Windows), every file is opened in binary mode, and failure texts
// name the step and the path ("open /x: No such file or directory").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace pelmora::platform {

// A failure that says whether the path was simply not there.
struct FileError {
  std::string text;
  bool opening = false;  // the failure came while opening, before any byte was read or written
  bool not_found = false;
  bool exists = false;     // creating a new file found one there
  bool too_large = false;  // read_whole_file met more than it may take
};

// An open file; closed when it goes out of scope.
class File {
 public:
  enum class Mode {
    Read,           // existing file, reading
    WriteExisting,  // existing file (a device), writing, nothing truncated
    Truncate,       // create or truncate, writing
    ReadWrite,      // create or truncate, reading and writing
    CreateNew,      // create; fails when something is there
  };
  // `permissions` apply on systems that have them (a new file gets them less
  // the umask); Windows has none.
  static std::optional<File> open(const std::string& path, Mode mode, FileError* error, int permissions = 0600);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Up to `size` bytes; 0 at the end of the file. Negative on failure, with
  // the text in `error`.
  std::ptrdiff_t read(char* buffer, size_t size, std::string* error);
  // Every byte, going on after short and interrupted writes; the error text
  // (without step and path) on failure.
  Status write_all(std::string_view bytes);
  // Forces the contents to the disk.
  Status flush_to_disk();
  // Closes now and reports the close's own failure (a delayed write failure
  // shows up only there on some file systems).
  Status close();

 private:
  File() = default;
  friend Status replace_file_atomically(const std::string&, std::string_view, int);
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(-1);
#else
  int fd_ = -1;
#endif
};

// The whole file, at most `max_bytes` of it (larger files fail).
std::optional<std::string> read_whole_file(const std::string& path, FileError* error, size_t max_bytes = SIZE_MAX);

// Creates or truncates `path` and writes all of `bytes`.
Status write_whole_file(const std::string& path, std::string_view bytes, int permissions = 0600);

// Replaces `path` as a whole: writes a temporary file beside it, forces it to
// the disk and moves it over the target, so a reader sees the old file or
// the new one, never part of one, and a crash leaves the old one in place.
Status replace_file_atomically(const std::string& path, std::string_view bytes, int permissions = 0600);

// Creates a new file named `prefix` + digits in `dir`, never reusing a name
// that exists. Answers the open file; its path in `path`.
std::optional<File> create_unique_file(const std::string& dir, const std::string& prefix, std::string& path,
                                       FileError* error);

// Makes sure `dir` exists: creates one level when nothing is there, leaves
// anything that is there alone. Returns the creation error's text, or an
// empty string.
std::string ensure_directory(const std::string& dir);
bool is_directory(const std::string& path);
// Whether `path` is the folder `folder` or anything inside it, once "..",
// "." and links are resolved: each folder of `path` upwards is compared with
// `folder` as the same folder of the system, so another spelling, letter
// case or link to it is the same. False when either is not there.
bool same_or_inside(const std::string& folder, const std::string& path);

// The data folder holds customers' names and numbers: nothing in it is for
// the machine's other users. From now on what this process creates is its
// user's alone (umask 077 on Linux, which SQLite's files, journals and backup
// copies get too); a file it creates outside the folder with wider
// `permissions` (one the user saves where they chose) still gets those less
// the user's own umask. What an earlier version left open in the folder is
// closed: folders 0700, files without group and other access (symbolic
// links are left alone). Once, at start, before any thread creates files.
// Nothing on Windows, whose user profile is the user's alone.
void make_private(const std::string& data_folder);

// Removes a file; quiet when it is not there.
void remove_file(const std::string& path);

// The user's home folder: $HOME (then the password database) on Linux,
// %USERPROFILE% on Windows.
std::optional<std::string> home_directory();

// The folder for temporary files: $TMPDIR or /tmp; %TEMP% on Windows.
std::string temp_directory();

// One entry of a folder.
struct DirEntry {
  std::string name;  // the entry's own name, UTF-8
  bool is_directory = false;
  std::uint64_t size = 0;       // bytes; 0 for folders
  std::int64_t modified_s = 0;  // last change, seconds since 1970 (UTC)
};

// The entries of `dir` (not "." or ".."), in no particular order; nullopt with
// the reason in `error` when it cannot be listed.
std::optional<std::vector<DirEntry>> list_directory(const std::string& dir, FileError* error);

// Moves `from` to `to` on the same disk. Fails rather than replace anything
// already at `to`.
Status move_path(const std::string& from, const std::string& to);

// Moves the file `from` to `to` on the same disk, replacing a file already at
// `to` in one step.
Status replace_path(const std::string& from, const std::string& to);

// Removes a folder and everything in it; quiet when it is not there.
Status remove_tree(const std::string& path);

// Copies a file's bytes to a new file `to` (made or truncated) and forces it
// to the disk.
Status copy_file(const std::string& from, const std::string& to);

// The whole size of the files under `path` (the file's own size for a file).
std::uint64_t tree_size(const std::string& path);

// `dir` and `name` joined with the system's separator (a separator `dir`
// already ends with is kept).
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace pelmora::platform
