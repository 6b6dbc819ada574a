// UploadFile and SaveFile, and the upload served back by FileLoader.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "files/file_loader.h"
#include "files/file_services.h"
#include "platform/paths.h"
#include "platform/scripted/scripted_dialogs.h"
#include "test_support.h"
#include "zoned.h"

using namespace pelmora;
using namespace pelmora::testing;
namespace fs = std::filesystem;

namespace {

// 31 July 2024, 14:05:09 local time, whatever the zone.
std::time_t july_31_140509() {
  // The zero-initialised std::tm is read by std::mktime as local time, so formatting the result
  // back in local time gives 20240731140509 in any zone the ZONED tests run under.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  // tm_mon counts from 0, so 6 is July; tm_year counts years from 1900.
  tm.tm_mon = 6;
  tm.tm_mday = 31;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // A negative tm_isdst lets mktime work out whether summer time applies, so 14:05:09 is not
  // shifted by an hour in zones that have it.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Dialogs whose open and save both fail with "no display", keeping each options object they were
// given so a test can check the title, filters and default name that were asked for; message only
// counts calls.
class FailingDialogs final : public Dialogs {
 public:
  std::vector<OpenDialogOptions> opened;
  std::vector<SaveDialogOptions> saved;
  int messages = 0;
  Result<std::string> open_file(const OpenDialogOptions& o) override {
    opened.push_back(o);
    return Status::Error("no display");
  }
  Result<std::string> save_file(const SaveDialogOptions& o) override {
    saved.push_back(o);
    return Status::Error("no display");
  }
  void message(const std::string&, const std::string&) override { ++messages; }
};

// Gives the permission bits of a file; a failed stat is reported as a test failure naming the
// path, and the zeroed stat then yields 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // 07777 drops the file-type bits, so the result compares directly with values such as 0644.
  return st.st_mode & 07777;
}

// Members initialise in declaration order: dir must come before uploads, which is built from it,
// and uploads, dialogs and log before files, which is given them.
struct UploadEnv {
  TempDir dir;
  std::string uploads = dir.file("uploads");
  ScriptedDialogs dialogs;
  std::time_t now = july_31_140509();
  LogLines log;
  // The clock lambda reads now at each call, so every upload in one env gets the same stamp unless
  // a test changes now first.
  FileServices files{uploads, dialogs, [this] { return now; }, log.log()};
  // The uploads folder must exist before UploadFile runs; one failure case deletes it on purpose.
  UploadEnv() { fs::create_directory(uploads); }

  // Puts `bytes` at dir/<relative>, making its folders.
  std::string source(const std::string& relative, const std::string& bytes) {
    fs::path p = fs::path(dir.path()) / relative;
    fs::create_directories(p.parent_path());
    write_file(p.string(), bytes);
    return p.string();
  }
};

}  // namespace

// The expected names show the extension rule: only the text from the last dot of the file name,
// with its case kept; "my.pics/logo" gets none, ".hidden" keeps its whole name and "trailing."
// keeps the lone dot.
ZONED_TEST(FilesUpload, NewNameIsTheLocalTimeStampPlusThePickedExtension) {
  struct Case {
    const char* relative;  // the picked file, under the test folder
    std::string name;      // the answered name
  };
  const Case cases[] = {
      {"pics/logo.PNG", "20240731140509.PNG"},      {"my.pics/logo", "20240731140509"},
      {"pics/archive.tar.Gz", "20240731140509.Gz"}, {"pics/.hidden", "20240731140509.hidden"},
      {"pics/trailing.", "20240731140509."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    UploadEnv env;
    // The length 15 keeps the embedded NUL that a plain C-string constructor would stop at;
    // appending the relative path gives each case different bytes.
    std::string bytes = std::string("\x89PNG\r\n\x1a\n\0binary", 15) + c.relative;
    std::string src = env.source(c.relative, bytes);
    env.dialogs.push_answers({src});
    auto r = env.files.UploadFile();
    // The output log is taken before the assertions so its text can be checked even when the call
    // failed.
    std::string out = env.log.take_out();
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r.value(), c.name);
    EXPECT_EQ(read_file(env.uploads + "/" + c.name), bytes);
    // The destination's full path is printed as a line.
    EXPECT_EQ(out, env.uploads + "/" + c.name + "\n");
    EXPECT_EQ(env.dialogs.dialog_titles(), std::vector<std::string>{"Select file to upload"});
  }
}

// Both '/' and '\\' end a folder part: in "/a.b/c.d\\e" the last separator is the backslash,
// leaving "e", which has no dot.
TEST(FilesUpload, ExtensionStopsAtEitherSeparator) {
  EXPECT_EQ(upload_extension("C:\\my.pics\\logo"), "");
  EXPECT_EQ(upload_extension("C:\\pics\\logo.jpeg"), ".jpeg");
  EXPECT_EQ(upload_extension("/a.b/c"), "");
  EXPECT_EQ(upload_extension("/a.b/c.d\\e"), "");
  EXPECT_EQ(upload_extension("logo"), "");
  EXPECT_EQ(upload_stamp(july_31_140509()), "20240731140509");
}

// The clock does not move between the calls, so both uploads get the same name and the second copy
// replaces the first, leaving a single file.
TEST(FilesUpload, TwoUploadsInOneSecondShareTheName) {
  UploadEnv env;
  env.dialogs.push_answers({env.source("a/first.png", "first"), env.source("b/second.png", "second-longer")});
  auto first = env.files.UploadFile();
  auto second = env.files.UploadFile();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(read_file(env.uploads + "/" + second.value()), "second-longer");
  EXPECT_EQ(std::distance(fs::directory_iterator(env.uploads), fs::directory_iterator()), 1);
}

// The copy's mode is 0666 with the umask bits cleared: 0666 & ~022 is 0644, and 0666 & ~077 is
// 0600.
TEST(FilesUpload, CopyIsCreatedWithMode0666LessTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  for (Case c : {Case{0, 0666}, Case{022, 0644}, Case{077, 0600}}) {
    SCOPED_TRACE(c.umask);
    UploadEnv env;
    env.dialogs.push_answers({env.source("logo.png", "x")});
    // umask is process-wide, so it is put back right after the call and before any assertion can
    // end the loop body early.
    mode_t old = ::umask(c.umask);
    auto r = env.files.UploadFile();
    ::umask(old);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(mode_of(env.uploads + "/" + r.value()), c.mode);
  }
}

TEST(FilesUpload, FailuresReachThePageWithTheirTexts) {
  {
    // With no answer queued, the scripted dialog acts as a cancel.
    UploadEnv env;  // cancelled
    auto r = env.files.UploadFile();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "no file selected");
  }
  {
    TempDir dir;
    FailingDialogs d;
    // Built without a clock or log, which this case does not need because the dialog fails first.
    FileServices files(dir.path(), d);
    auto r = files.UploadFile();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "error opening file dialog: no display");
    ASSERT_EQ(d.opened.size(), 1u);
    EXPECT_EQ(d.opened[0].title, "Select file to upload");
    ASSERT_EQ(d.opened[0].filters.size(), 1u);
    EXPECT_EQ(d.opened[0].filters[0].display_name, "All Files");
    EXPECT_EQ(d.opened[0].filters[0].pattern, "*.*");
  }
  {
    UploadEnv env;
    std::string missing = env.dir.file("gone.png");
    env.dialogs.push_answers({missing});
    auto r = env.files.UploadFile();
    ASSERT_FALSE(r.ok());
    // Each failure text is a step prefix followed by the system error in the form "open <path>:
    // <reason>".
    EXPECT_EQ(r.message(), "error opening source file: open " + missing + ": No such file or directory");
  }
  {
    UploadEnv env;
    // The destination name is still computed from the fixed time, so the expected path in the
    // message is known even though its folder is gone.
    fs::remove(env.uploads);
    env.dialogs.push_answers({env.source("logo.png", "x")});
    auto r = env.files.UploadFile();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "error creating destination file: open " + env.uploads +
                               "/20240731140509.png: No such file or directory");
  }
  {
    UploadEnv env;  // a folder opens but cannot be read; the empty copy stays
    // A directory named folder.png can be opened but not read, so the failure comes after the
    // destination file was already created.
    fs::create_directory(env.dir.file("folder.png"));
    env.dialogs.push_answers({env.dir.file("folder.png")});
    auto r = env.files.UploadFile();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "error copying file: read " + env.dir.file("folder.png") + ": Is a directory");
    EXPECT_TRUE(fs::exists(env.uploads + "/20240731140509.png"));
  }
}

// A missing name answers 400 with a text naming the file, and a path climbing out of the uploads
// folder answers 400 even though the source file exists there.
TEST(FilesUpload, UploadedPictureIsServedByItsName) {
  UploadEnv env;
  std::string bytes("\x89PNG\r\n\x1a\n\0\xff", 10);
  env.dialogs.push_answers({env.source("pics/logo.png", bytes)});
  auto r = env.files.UploadFile();
  ASSERT_TRUE(r.ok());
  FileLoader loader(env.uploads, env.log.log());
  FileResponse ok = loader.serve("/" + r.value());
  FileResponse missing = loader.serve("/20990101000000.png");
  FileResponse outside = loader.serve("/../pics/logo.png");
  std::string err = env.log.take_err();
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, bytes);
  EXPECT_EQ(ok.content_type, "image/png");
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.body, "Could not load file 20990101000000.png");
  EXPECT_EQ(outside.status, 400);
  // Each request is written to the error log before it is answered.
  EXPECT_NE(err.find("Requesting file: " + r.value() + "\n"), std::string::npos);
}

TEST(FilesSave, WritesTheBytesAndConfirms) {
  TempDir dir;
  ScriptedDialogs dialogs;
  FileServices files(dir.path(), dialogs);
  std::string path = dir.file("receipt.bin");
  dialogs.push_answers({path});
  // The bytes include 0x00 and 0xff to show that the data is written as given, not as text.
  Bytes data = {0x1b, 0x40, 0x00, 0xff, 'H', 'i', 0x0a};
  mode_t old = ::umask(022);
  Status s = files.SaveFile(data, "receipt.bin");
  ::umask(old);
  ASSERT_TRUE(s.ok()) << s.message();
  // The explicit length 7 keeps the NUL byte in the expected string.
  EXPECT_EQ(read_file(path), std::string("\x1b\x40\x00\xffHi\n", 7));
  EXPECT_EQ(mode_of(path), 0644u);
  auto messages = dialogs.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].title, "File Saved");
  EXPECT_EQ(messages[0].text, "File Saved to " + path);
  EXPECT_EQ(dialogs.dialog_titles(), std::vector<std::string>{"Select Directory to save file"});

  // Saving again over it replaces the content.
  dialogs.push_answers({path});
  // The shorter second write must truncate the file, so only "ok" remains.
  ASSERT_TRUE(files.SaveFile(Bytes{'o', 'k'}, "receipt.bin").ok());
  EXPECT_EQ(read_file(path), "ok");
}

TEST(FilesSave, CancelAndDialogFailureResolveQuietly) {
  TempDir dir;
  {
    ScriptedDialogs dialogs;  // cancelled
    LogLines log;
    // {} leaves the clock empty; SaveFile does not need it.
    FileServices files(dir.path(), dialogs, {}, log.log());
    EXPECT_TRUE(files.SaveFile(Bytes{1, 2}, "x.bin").ok());
    EXPECT_EQ(log.take_out(), "");
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  {
    FailingDialogs d;
    LogLines log;
    FileServices files(dir.path(), d, {}, log.log());
    EXPECT_TRUE(files.SaveFile(Bytes{1, 2}, "x.bin").ok());
    // A failing dialog still yields an ok status; the error only reaches the output log.
    EXPECT_EQ(log.take_out(), "Error showing open file dialog: no display\n");
    ASSERT_EQ(d.saved.size(), 1u);
    EXPECT_EQ(d.saved[0].title, "Select Directory to save file");
    EXPECT_EQ(d.saved[0].default_filename, "x.bin");
    EXPECT_TRUE(d.saved[0].filters.empty());
    EXPECT_EQ(d.messages, 0);
  }
  {
    // Here the dialog answers, but the write fails, so the status carries the system error and no
    // confirmation is shown.
    ScriptedDialogs dialogs;  // a path that cannot be written fails towards the page
    FileServices files(dir.path(), dialogs);
    std::string bad = dir.file("no-such-dir/x.bin");
    dialogs.push_answers({bad});
    Status s = files.SaveFile(Bytes{1}, "x.bin");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), "open " + bad + ": No such file or directory");
    EXPECT_TRUE(dialogs.messages().empty());
  }
}

TEST(FilesEndToEnd, UploadThroughTheBrowserHostIsServed) {
  TempDir home;
  // --scripted-dialogs lets the test queue dialog answers over HTTP at /test/dialogs.
  ServeProcess serve(home.path(), {"--scripted-dialogs"});
  std::string picture = home.file("logo.PNG");
  std::string bytes("\x89PNG\r\n\x1a\nend", 11);
  write_file(picture, bytes);
  // The answers are used in order: the picture for the first upload, then JSON null, which the
  // second upload reads as a cancel.
  ASSERT_EQ(serve.post("/test/dialogs", nlohmann::json{{"answers", {picture, nullptr}}}.dump()).first, 200);
  auto r = serve.bridge(R"({"object":"App","method":"UploadFile","args":[]})");
  ASSERT_EQ(r.first, 200);
  std::string name = nlohmann::json::parse(r.second).at("result");
  // 18 is the 14 digits of the yyyymmddHHMMSS stamp plus ".PNG".
  EXPECT_EQ(name.size(), 18u);
  EXPECT_EQ(name.substr(14), ".PNG");
  auto served = serve.get("/" + name);
  EXPECT_EQ(served.first, 200);
  EXPECT_EQ(served.second, bytes);
  // Cancelled next time.
  r = serve.bridge(R"({"object":"App","method":"UploadFile","args":[]})");
  EXPECT_EQ(r.second, R"({"error":"no file selected"})");
}
