// The desktop suites share one process with a GTK main loop on this thread.
// Tests that need a display skip when there is none; ctest runs them under a
// private Xvfb (with_xvfb.sh).
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop_test_support.h"
#include "platform/linux/main_loop.h"

#include <unistd.h>
#include <cstdio>

namespace pelmora::desktop::testing {
bool g_have_display = false;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // File choosers remember folders and recent files; keep that out of the
  // real home directory and settings.
  std::string home = (std::filesystem::temp_directory_path() / "pelmora-desktop-home-XXXXXX").string();
  if (mkdtemp(home.data()) == nullptr) return 1;
  setenv("HOME", home.c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(v);
  setenv("GSETTINGS_BACKEND", "memory", 1);

  pelmora::desktop::testing::g_have_display = gtk_init_check(nullptr, nullptr);
  pelmora::desktop::adopt_main_thread();
  int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  // WebKit's own threads outlive the tests; letting exit-time destructors run
  // under them can crash after every result is in. The results are final here.
  std::fflush(nullptr);
  _exit(status);
}
