// Helpers for tests that drive real GTK and WebKit on this thread's main loop.
#pragma once

#include <functional>

#include <glib.h>
#include <gtest/gtest.h>

namespace pelmora::desktop::testing {

extern bool g_have_display;

#define REQUIRE_DISPLAY()                                                             \
  do {                                                                                \
    if (!::pelmora::desktop::testing::g_have_display) GTEST_SKIP() << "no X display"; \
  } while (0)

// Turns the main loop until `done` holds or `seconds` pass; false on timeout.
// Waiting is by events: the loop wakes for every GTK, WebKit or posted task.
inline bool turn_until(const std::function<bool()>& done, unsigned seconds = 60) {
  bool expired = false;
  guint timer = g_timeout_add_seconds(
      seconds,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
  return done();
}

}  // namespace pelmora::desktop::testing
