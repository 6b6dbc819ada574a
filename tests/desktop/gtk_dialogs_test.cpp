// The GTK dialogs as the services use them: called from a worker thread, shown
// on the main loop, the worker held until the user answers.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop_test_support.h"
#include "platform/linux/gtk_dialogs.h"

namespace pelmora::desktop {
namespace {

using testing::turn_until;
namespace fs = std::filesystem;

// The visible top-level window titled `title`, once the main loop shows it.
GtkWindow* wait_for_window(const std::string& title) {
  // Stays null when no such window appears before turn_until's default 60 seconds run out, which
  // is why every caller asserts on the result.
  GtkWindow* found = nullptr;
  turn_until([&] {
    // The toplevel list is fetched afresh on each turn and freed below; a window only counts once
    // it is visible, so a dialog that exists but is not yet shown is not picked.
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr && found == nullptr; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      const char* t = gtk_window_get_title(w);
      // Untitled windows give a null title, which must not be compared with a std::string.
      if (t != nullptr && title == t && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
    }
    g_list_free(all);
    return found != nullptr;
  });
  return found;
}

template <class T>
bool ready(const std::future<T>& f) {
  // A zero wait only polls and never blocks the main thread, which has to keep turning the loop
  // for the worker's dialog to finish.
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool filter_accepts(GtkFileFilter* filter, const std::string& name) {
  // The contains flags tell the filter which fields are filled; the path need not exist, because
  // the filter matches names only and reads no file.
  GtkFileFilterInfo info{};
  info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  std::string full = "/tmp/" + name;
  info.filename = full.c_str();
  info.display_name = name.c_str();
  return gtk_file_filter_filter(filter, &info);
}

// Picks `path` in the chooser once it has loaded the folder, then accepts.
void choose(GtkWindow* dialog, const std::string& path) {
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Setting the filename does not select it at once; accepting before the chooser reports the path
  // back would answer with whatever it held before.
  gtk_file_chooser_set_filename(chooser, path.c_str());
  ASSERT_TRUE(turn_until([&] {
    gchar* now = gtk_file_chooser_get_filename(chooser);
    bool same = now != nullptr && path == now;
    g_free(now);
    return same;
  }));
  // Emits the response as if the user had pressed the accept button; the dialog's own handling
  // then releases the waiting worker.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs, which is why it checks
    // parent_ and dir_ before using them.
    REQUIRE_DISPLAY();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so each test gets its own directory.
    std::string tmpl = (fs::temp_directory_path() / "pelmora-dialogs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // A shown top-level plays the app's main window; the tests expect every dialog to be transient
    // for it.
    parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(parent_, "Pelmora App");
    gtk_widget_show(GTK_WIDGET(parent_));
    dialogs_.set_parent(parent_);
  }
  void TearDown() override {
    if (parent_ != nullptr) gtk_widget_destroy(GTK_WIDGET(parent_));
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string file(const std::string& name) {
    std::string p = dir_ + "/" + name;
    // One CSV header line, so the file exists on disk for the chooser to select.
    std::ofstream(p) << "name,description\n";
    return p;
  }

  GtkDialogs dialogs_;
  GtkWindow* parent_ = nullptr;
  std::string dir_;
};

TEST_F(GtkDialogsTest, OpenFileFromAWorkerShowsTitleAndFiltersAndGivesTheChosenPath) {
  std::string menu = file("MENU.CSV");
  OpenDialogOptions options{"Select a CSV File", {{"CSV Files", "*.csv"}, {"All Files", "*.*"}}};
  // launch::async forces a real worker thread, as the services use; a deferred future would
  // instead run on this thread at get() and never show the dialog while the loop is turning.
  auto answer = std::async(std::launch::async, [&] { return dialogs_.open_file(options); });

  // Turning the loop inside wait_for_window is what lets the dialog requested from the worker
  // appear at all.
  GtkWindow* dialog = wait_for_window("Select a CSV File");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(GTK_IS_FILE_CHOOSER(dialog));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(gtk_window_get_transient_for(dialog), parent_);
  EXPECT_TRUE(gtk_window_get_modal(dialog));

  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  // The filters come back in the order given in the options, so the first is the CSV one.
  ASSERT_EQ(g_slist_length(filters), 2u);
  auto* csv = GTK_FILE_FILTER(filters->data);
  auto* all = GTK_FILE_FILTER(filters->next->data);
  EXPECT_STREQ(gtk_file_filter_get_name(csv), "CSV Files");
  EXPECT_STREQ(gtk_file_filter_get_name(all), "All Files");
  // The CSV filter must ignore case and be anchored at the end, so MENU.CSV passes and
  // menu.csv.txt fails; All Files must also accept a name with no dot.
  EXPECT_TRUE(filter_accepts(csv, "menu.csv"));
  EXPECT_TRUE(filter_accepts(csv, "MENU.CSV"));
  EXPECT_FALSE(filter_accepts(csv, "menu.csv.txt"));
  EXPECT_TRUE(filter_accepts(all, "README"));
  g_slist_free(filters);

  // The worker is held while the dialog is up; the main loop is not.
  EXPECT_FALSE(ready(answer));
  choose(dialog, menu);
  ASSERT_TRUE(turn_until([&] { return ready(answer); }));
  Result<std::string> path = answer.get();
  ASSERT_TRUE(path.ok()) << path.status().message();
  EXPECT_EQ(path.value(), menu);
}

TEST_F(GtkDialogsTest, CancellingGivesAnEmptyPath) {
  OpenDialogOptions options{"Select file to upload", {{"All Files", "*.*"}}};
  auto answer = std::async(std::launch::async, [&] { return dialogs_.open_file(options); });
  GtkWindow* dialog = wait_for_window("Select file to upload");
  ASSERT_NE(dialog, nullptr);
  // Cancelling must come back as success with an empty path, not as an error, so callers can tell
  // nothing chosen apart from a failure.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(turn_until([&] { return ready(answer); }));
  Result<std::string> path = answer.get();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(), "");
}

TEST_F(GtkDialogsTest, SaveFileSuggestsTheNameAndGivesTheChosenPath) {
  SaveDialogOptions options{"Save CSV Template", "category.csv", {{"CSV Files (*.csv)", "*.csv"}}};
  auto answer = std::async(std::launch::async, [&] { return dialogs_.save_file(options); });
  GtkWindow* dialog = wait_for_window("Save CSV Template");
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "category.csv");
  g_free(name);
  // Overwrite confirmation is on, but the target below does not exist, so no confirmation box
  // appears and choose can accept directly.
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "CSV Files (*.csv)");
  g_slist_free(filters);

  std::string target = dir_ + "/category.csv";
  choose(dialog, target);
  ASSERT_TRUE(turn_until([&] { return ready(answer); }));
  Result<std::string> path = answer.get();
  ASSERT_TRUE(path.ok()) << path.status().message();
  EXPECT_EQ(path.value(), target);
  EXPECT_FALSE(fs::exists(target)) << "the dialog only chooses; the service writes";
}

TEST_F(GtkDialogsTest, MessageBoxShowsTitleAndTextAndHoldsTheCallerUntilOk) {
  // The angle brackets and ampersand would be lost or rejected if the box parsed markup, so
  // comparing the text property shows it is shown as plain text.
  std::string text = "File Saved to /tmp/a <b>&</b>.csv";
  auto shown = std::async(std::launch::async, [&] { dialogs_.message("File Saved", text); });
  GtkWindow* box = wait_for_window("File Saved");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(box));
  gchar* shown_text = nullptr;
  GtkMessageType type;
  // Starts TRUE so the check below only passes if g_object_get really wrote false.
  gboolean markup = TRUE;
  g_object_get(box, "text", &shown_text, "message-type", &type, "use-markup", &markup, nullptr);
  EXPECT_EQ(std::string(shown_text), text);  // as plain text, never markup
  EXPECT_FALSE(markup);
  EXPECT_EQ(type, GTK_MESSAGE_INFO);
  g_free(shown_text);
  EXPECT_EQ(gtk_window_get_transient_for(box), parent_);

  EXPECT_FALSE(ready(shown));
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ASSERT_TRUE(turn_until([&] { return ready(shown); }));
  shown.get();
}

TEST_F(GtkDialogsTest, MessageBoxClosedWithTheMainWindowReleasesTheCaller) {
  auto shown = std::async(std::launch::async,
                          [&] { dialogs_.message("Import Completed", "CSV file import completed successfully."); });
  ASSERT_NE(wait_for_window("Import Completed"), nullptr);
  // Closing the main window while the box is up must still return from message() on the worker;
  // otherwise the future never becomes ready and the wait times out. Clearing parent_ keeps
  // TearDown from destroying it a second time.
  gtk_widget_destroy(GTK_WIDGET(parent_));
  parent_ = nullptr;
  ASSERT_TRUE(turn_until([&] { return ready(shown); }));
}

TEST_F(GtkDialogsTest, ADialogAskedForOnTheMainThreadKeepsTheLoopTurning) {
  // Answered by an idle task, which can only run if the caller keeps the loop
  // turning while it waits.
  g_idle_add(
      [](gpointer) -> gboolean {
        // Runs on every idle turn until the box exists, returning CONTINUE until it has answered.
        GList* all = gtk_window_list_toplevels();
        bool answered = false;
        for (GList* l = all; l != nullptr; l = l->next) {
          const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
          if (t != nullptr && std::string(t) == "Success" && GTK_IS_MESSAGE_DIALOG(l->data)) {
            gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
            answered = true;
          }
        }
        g_list_free(all);
        return answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      nullptr);
  // Called on the main thread itself: if message() blocked without turning the loop, the idle task
  // could never answer and the test would hang instead of failing.
  dialogs_.message("Success", "CSV file has been successfully saved.");
  SUCCEED();
}

}  // namespace
}  // namespace pelmora::desktop
