// The program's window: Microsoft Edge in app mode showing the page served on
// loopback, started inside a job object. Edge hands a second launch with the
// same profile to the copy already running and exits at once, and the window
// lives in processes the first one starts; so the window is closed only when
// the job has no process left, never when the first process ends.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace pelmora::winhost {

struct EdgeWindowOptions {
  std::wstring edge;         // msedge.exe, from find_edge()
  std::string url;           // the launch address, http://127.0.0.1:PORT/#launch=CODE
  std::wstring profile_dir;  // Edge's own profile, apart from the user's browser
  int width = 1024;
  int height = 768;
};

// Edge's arguments after the program name: app mode with the window size and
// a profile of its own, without first-run prompts, sync, extensions or
// translation offers.
std::vector<std::wstring> edge_arguments(const EdgeWindowOptions& options);

// One argument quoted so that CommandLineToArgvW and the C runtime read it
// back unchanged; the command line of several.
std::wstring quote_argument(std::wstring_view argument);
std::wstring command_line(const std::vector<std::wstring>& argv);

// The job's name in this session: a second copy of the program opens it to
// find the window of the first.
inline constexpr wchar_t kWindowJobName[] = L"Local\\PelmoraApp.Window";

class EdgeWindow {
 public:
  EdgeWindow() = default;
  ~EdgeWindow();
  EdgeWindow(const EdgeWindow&) = delete;
  EdgeWindow& operator=(const EdgeWindow&) = delete;

  // Starts Edge in a new job that ends every process in it when this program
  // ends, however it ends.
  Status open(const EdgeWindowOptions& options);

  // Blocks until the last process of the job has ended: the user closed the
  // window. Returns at once when open() failed.
  void wait_until_closed();

  HANDLE job() const { return job_; }

 private:
  HANDLE job_ = nullptr;
  HANDLE port_ = nullptr;
  bool opened_ = false;
};

// A visible top-level window of a process in the job (the Edge window), or
// null when there is none yet.
HWND job_window(HANDLE job);

}  // namespace pelmora::winhost
