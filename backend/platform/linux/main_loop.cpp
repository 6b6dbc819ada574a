/*
 * Lets worker threads hand work to the GTK main loop and tells the main thread apart from the
 * others; ask_main in the header builds its waiting on these functions.
 */
#include "platform/linux/main_loop.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace pelmora::desktop {

namespace {
// A default thread id matches no running thread, so on_main_thread is false until
// adopt_main_thread has run.
std::atomic<std::thread::id> g_main_thread{};
}

void adopt_main_thread() { g_main_thread.store(std::this_thread::get_id()); }

bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
  // Ownership passes to the idle source, which frees the task after it ran.
  auto task = std::make_unique<std::function<void()>>(std::move(fn));
  // Runs at default priority rather than idle priority, so queued tasks are not held back behind a
  // busy stream of other events. Returning G_SOURCE_REMOVE runs each task once.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task.release(), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Blocks in each iteration until some event is dispatched, then tests done again, so done must
// become true from within a dispatched event.
void turn_main_loop_until(const std::function<bool()>& done) {
  GMainContext* ctx = g_main_context_default();
  while (!done()) g_main_context_iteration(ctx, TRUE);
}

}  // namespace pelmora::desktop
