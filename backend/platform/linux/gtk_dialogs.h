// Native file choosers and information message boxes for the desktop host.
// The page's calls run on worker threads; each dialog is shown on the GTK
// main loop and the calling worker waits until the user answers, so the
// window keeps painting and other calls keep running meanwhile.
#pragma once

#include <string>
#include <string_view>

#include "platform/dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace pelmora::desktop {

class GtkDialogs final : public Dialogs {
 public:
  GtkDialogs() = default;
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  // The window the dialogs belong to (modal, centred on it). Set on the main
  // thread once the window exists; until then, and once it is gone, dialogs
  // have no parent.
  void set_parent(GtkWindow* window);

  Result<std::string> open_file(const OpenDialogOptions& options) override;
  Result<std::string> save_file(const SaveDialogOptions& options) override;
  void message(const std::string& title, const std::string& text) override;
  bool ask(const std::string& title, const std::string& text) override;

 private:
  GtkWindow* parent_ = nullptr;  // main thread only; cleared when the window goes
};

// A filter pattern as GTK should match it. Filters are written the way users
// know them ("*.csv", "*.*"): GTK's globs are case-sensitive and "*.*" would
// hide files without a point, so letters match either case and "*.*" means
// every file.
std::string gtk_glob_for(std::string_view pattern);

}  // namespace pelmora::desktop
