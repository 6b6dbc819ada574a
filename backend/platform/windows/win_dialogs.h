// Native file choosers and message boxes of the Windows program. The page's
// calls arrive on bridge worker threads; each dialog runs on a thread of its
// own (the common dialogs want a COM apartment, which worker threads must not
// be left in), owned by the Edge window so that it stays in front of it.
//
// Test hook, honoured only under Wine: with PELMORA_TEST_MESSAGES naming a
// file, message boxes and dialogs are appended to it as JSON lines instead of
// being shown, and dialogs answer "cancelled". A headless Wine has no desktop
// to show them on, and a test must read what the user would have read.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace pelmora::winhost {

class WinDialogs final : public Dialogs {
 public:
  // The job whose window owns the dialogs; null (the default) for none.
  void set_window_job(HANDLE job) { job_.store(job); }

  Result<std::string> open_file(const OpenDialogOptions& options) override;
  Result<std::string> save_file(const SaveDialogOptions& options) override;
  void message(const std::string& title, const std::string& text) override;
  bool ask(const std::string& title, const std::string& text) override;

 private:
  HWND owner() const;
  std::atomic<HANDLE> job_{nullptr};
};

// The filter text of the common dialogs: pairs of display name and patterns,
// each ended by NUL, the whole ended by a second NUL. No filters: all files.
std::wstring filter_spec(const std::vector<FileFilter>& filters);

// The extension the save dialog adds to a name typed without one: the default
// name's, or the first filter's when that names a single extension.
std::wstring default_extension(const SaveDialogOptions& options);

// A message box shown before (or without) a window: start-up failures, the
// program already running. Goes through the test hook like the others.
enum class MessageKind { information, error };
void message_box(HWND owner, const std::string& title, const std::string& text, MessageKind kind);

}  // namespace pelmora::winhost
