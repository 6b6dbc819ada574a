// Native dialogs and message boxes, behind one interface: GTK in the desktop
// host, a scripted queue in the browser host's test mode, and "always
// cancelled" in the browser host otherwise.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"

namespace pelmora {

struct FileFilter {
  std::string display_name;  // "All Files"
  std::string pattern;       // "*.*"; several patterns are separated by ";"
};

struct OpenDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_filename;
  std::vector<FileFilter> filters;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path; an empty text when the user cancelled; a failure when
  // the dialog could not be shown. May be called from any thread.
  virtual Result<std::string> open_file(const OpenDialogOptions& options) = 0;
  virtual Result<std::string> save_file(const SaveDialogOptions& options) = 0;
  // An information message box; returns once it is dismissed (or recorded).
  virtual void message(const std::string& title, const std::string& text) = 0;
  // A question answered Yes or No; true for Yes. Where no one can answer,
  // the text is shown as a message and the answer is No.
  virtual bool ask(const std::string& title, const std::string& text) {
    message(title, text);
    return false;
  }
};

// Every dialog answers "cancelled"; messages go nowhere.
class CancelledDialogs final : public Dialogs {
 public:
  Result<std::string> open_file(const OpenDialogOptions&) override { return std::string(); }
  Result<std::string> save_file(const SaveDialogOptions&) override { return std::string(); }
  void message(const std::string&, const std::string&) override {}
};

}  // namespace pelmora
