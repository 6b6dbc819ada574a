/*
 * Shows GTK file choosers and message boxes for calls made on worker threads, and maps
 * user-written filter patterns to GTK globs. Each public method hands a start function to
 * ask_main, which runs it on the main loop and blocks the caller until a promise is fulfilled.
 * That promise is moved into heap state attached to the dialog's signals, and a signal handler
 * sets it when the user answers or the box is destroyed. The parent window pointer is read only
 * inside those start functions, so it is always read on the main thread, where set_parent's weak
 * pointer may clear it.
 */
#include "platform/linux/gtk_dialogs.h"

#include <cctype>
#include <future>
#include <memory>

#include <gtk/gtk.h>

#include "platform/linux/main_loop.h"

namespace pelmora::desktop {

// Each letter becomes a two-letter class, so "*.csv" gives "*.[cC][sS][vV]"; other characters are
// copied as they are, and "*" or "*.*" match every file.
std::string gtk_glob_for(std::string_view pattern) {
  if (pattern == "*.*" || pattern == "*") return "*";
  std::string out;
  for (char c : pattern) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// A pattern holds several globs split by ';', such as "*.png; *.jpg". Spaces around each glob are
// trimmed, and empty pieces, as after a trailing ';', are skipped.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.display_name.c_str());
    std::string_view rest = f.pattern;
    while (!rest.empty()) {
      size_t semi = rest.find(';');
      std::string_view one = rest.substr(0, semi);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
      if (!one.empty()) gtk_file_filter_add_pattern(filter, gtk_glob_for(one).c_str());
      // With no ';' left, the last glob was just handled and the loop ends.
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Heap holder for the caller's promise, given to the "response" signal as its data;
// on_chooser_response takes it back and frees it.
struct ChooserRun {
  std::promise<Result<std::string>> answer;
};

// Runs once per dialog. It owns the ChooserRun from here on and drops the dialog reference made by
// gtk_file_chooser_native_new. Cancel or any other non-accept response delivers an empty path, not
// an error.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserRun> run(static_cast<ChooserRun*>(data));
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name == nullptr) {
      // Only files with a local path can be read or written by the services.
      run->answer.set_value(Status::Error("the chosen file is not on a local disk"));
      g_object_unref(dialog);
      return;
    }
    path = name;
    g_free(name);
  }
  run->answer.set_value(std::move(path));
  g_object_unref(dialog);
}

// Shows a file chooser on the main loop and delivers the chosen path.
Result<std::string> run_chooser(GtkWindow* const& parent, GtkFileChooserAction action, std::string title,
                                std::string suggested_name, std::vector<FileFilter> filters) {
  // parent is captured by reference to parent_, so it is read when the lambda runs on the main
  // thread, not on the worker. Everything else is moved in, because the worker's locals are not
  // used once the task is queued.
  return ask_main<Result<std::string>>([&parent, action, title = std::move(title),
                                        suggested_name = std::move(suggested_name),
                                        filters = std::move(filters)](std::promise<Result<std::string>> answer) {
    bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent, action, save ? "_Save" : "_Open", "_Cancel");
    if (dialog == nullptr) {
      answer.set_value(Status::Error("the file dialog could not be created"));
      return;
    }
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Restricting to local files makes a null filename unlikely, but on_chooser_response still
    // turns one into an error.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
    }
    add_filters(chooser, filters);
    auto run = std::make_unique<ChooserRun>();
    run->answer = std::move(answer);
    // Ownership of the promise passes to the signal data here; the lambda's own promise was moved
    // from and is no longer used.
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), run.release());
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
}

}  // namespace

// Removes the weak pointer, so that if the window is destroyed later GObject does not write into
// this object after it is gone.
GtkDialogs::~GtkDialogs() { set_parent(nullptr); }

void GtkDialogs::set_parent(GtkWindow* window) {
  // The weak pointer lets GObject set parent_ to null when the window is finalized. The old
  // registration is removed before the new one is added so only one window ever points back here.
  if (parent_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  parent_ = window;
  if (parent_ != nullptr) g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
}

Result<std::string> GtkDialogs::open_file(const OpenDialogOptions& options) {
  return run_chooser(parent_, GTK_FILE_CHOOSER_ACTION_OPEN, options.title, "", options.filters);
}

Result<std::string> GtkDialogs::save_file(const SaveDialogOptions& options) {
  return run_chooser(parent_, GTK_FILE_CHOOSER_ACTION_SAVE, options.title, options.default_filename, options.filters);
}

void GtkDialogs::message(const std::string& title, const std::string& text) {
  // ask_main<bool> is used only to wait. The value is dropped, so message returns once the box is
  // closed.
  ask_main<bool>([this, title, text](std::promise<bool> done) {
    GtkWidget* box = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // Answered once the box is gone, whether by its button, by closing it
    // or together with the main window.
    auto pending = std::make_unique<std::promise<bool>>(std::move(done));
    // The destroy handler fulfils the promise. The destroy notify deletes it when the handler is
    // disconnected, which happens when the box is finalized, so the promise lives exactly as long
    // as the box.
    g_signal_connect_data(
        box, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<std::promise<bool>*>(data)->set_value(true); }),
        pending.release(), [](gpointer data, GClosure*) { delete static_cast<std::promise<bool>*>(data); },
        GConnectFlags(0));
    // Any response, including the OK button, destroys the box, and that fires the destroy handler
    // above.
    g_signal_connect_swapped(box, "response", G_CALLBACK(gtk_widget_destroy), box);
    gtk_widget_show(box);
  });
}

bool GtkDialogs::ask(const std::string& title, const std::string& text) {
  return ask_main<bool>([this, title, text](std::promise<bool> done) {
    GtkWidget* box = gtk_message_dialog_new(parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // Yes only by its button; closing the box in any other way is No.
    struct Pending {
      std::promise<bool> done;
      bool yes = false;
    };
    // Two handlers share one Pending. The response handler borrows it, and the destroy handler
    // owns it through its destroy notify.
    auto pending = std::make_unique<Pending>(Pending{std::move(done)});
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       // Only the Yes button sets yes; Escape, the window's close button or the
                       // parent going away leave it false.
                       static_cast<Pending*>(data)->yes = response == GTK_RESPONSE_YES;
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending.get());
    g_signal_connect_data(
        box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->done.set_value(p->yes);
        }),
        pending.release(), [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    gtk_widget_show(box);
  });
}

}  // namespace pelmora::desktop
