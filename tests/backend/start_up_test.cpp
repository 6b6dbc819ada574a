// Start-up as a host's main runs it, in this process: when the data folder or
// the database cannot be had, the host is answered with what the user is to
// be told, and this process goes on (the host ends its own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "app/application.h"
#include "backup/database_check.h"
#include "no_window.h"
#include "platform/paths.h"
#include "platform/scripted/scripted_dialogs.h"
#include "test_support.h"

using namespace pelmora;
using namespace pelmora::testing;

namespace {

// The process's home (HOME, and USERPROFILE on Windows) for one case, put
// back after.
class HomeAt {
 public:
  explicit HomeAt(const std::string& home) {
    for (const char* name : {"HOME", "USERPROFILE"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
      set_env(name, home);
    }
  }
  ~HomeAt() {
    for (const auto& [name, value] : saved_) {
      if (value) set_env(name, *value);
      else unset_env(name);
    }
  }
  HomeAt(const HomeAt&) = delete;
  HomeAt& operator=(const HomeAt&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

Started start_under(const std::string& home, Dialogs& dialogs) {
  HomeAt at(home);
  NoWindow shell;
  AppOptions options;
  options.log_statements = false;
  return Application::start(dialogs, shell, options);
}

}  // namespace

TEST(StartUpFailure, FolderThatCannotBeMadeIsAnsweredWithADatedLineAndNothingElseHappens) {
  struct Case {
    const char* name;
    bool home_exists;     // false: the home folder is not there at all
    bool base_is_a_file;  // .korvane taken by a plain file
  };
  for (const Case& c : {Case{"base folder taken by a file", true, true}, Case{"home folder missing", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    std::string home = c.home_exists ? scratch.path() : scratch.file("gone");
    std::string base = home + "/.korvane";
    if (c.base_is_a_file) write_file(base, "not a directory");
    ScriptedDialogs dialogs;

    Started started = start_under(home, dialogs);

    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.app, nullptr);
    // "2024/07/31 18:22:11 Failed to create base directory: <error>"
    EXPECT_TRUE(
        std::regex_match(started.failure.error_text,
                         std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Failed to create base directory: .+\n)")))
        << started.failure.error_text;
    EXPECT_EQ(started.failure.message, "");
    EXPECT_FALSE(started.failure.without_exit_handlers);
    EXPECT_EQ(started.failure.exit_code, 1);
    if (c.base_is_a_file) EXPECT_EQ(read_file(base), "not a directory");
    else EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_TRUE(dialogs.messages().empty());

    // What the host does with it: the line, no message box, exit code 1.
    EXPECT_EQ(report_start_failure(started.failure, dialogs), 1);
    EXPECT_TRUE(dialogs.messages().empty());
  }
}

TEST(StartUpFailure, DamagedDatabaseIsAnsweredWithTheOwnersMessageAndKeptAsItIs) {
  TempDir home;
  std::filesystem::create_directories(home.file(".korvane/cache"));
  const std::string junk(8192, 'x');
  write_file(home.file(".korvane/db.sqlite"), junk);
  ScriptedDialogs dialogs;  // no backup to offer: nothing is asked

  Started started = start_under(home.path(), dialogs);

  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.failure.error_text.rfind("damaged database: ", 0), 0u) << started.failure.error_text;
  EXPECT_EQ(started.failure.error_text.back(), '\n');
  std::string why = started.failure.error_text.substr(18, started.failure.error_text.size() - 19);
  EXPECT_FALSE(why.empty());
  // The file as the program names it (with the system's separators).
  EXPECT_EQ(started.failure.message, backup::damaged_database_text(paths_under(home.path()).database, why));
  EXPECT_TRUE(started.failure.without_exit_handlers);
  EXPECT_EQ(started.failure.exit_code, 1);
  EXPECT_EQ(read_file(home.file(".korvane/db.sqlite")), junk);
  EXPECT_TRUE(dialogs.messages().empty()) << "the host shows the message, start-up does not";

  EXPECT_EQ(report_start_failure(started.failure, dialogs), 1);
  auto shown = dialogs.messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Pelmora App");
  EXPECT_EQ(shown[0].text, started.failure.message);
}
