// The GTK main loop owns every window, dialog and web-view object. Worker
// threads (one per page call) reach them only through these helpers.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace pelmora::desktop {

// Marks the calling thread as the one that runs the GTK main loop. Called
// once, after gtk_init, before any worker starts.
void adopt_main_thread();
bool on_main_thread();

// Queues `fn` to run on the GTK main loop and returns at once. Always queued,
// never run in place: a worker must not touch GTK even while the loop is idle.
void post_to_main(std::function<void()> fn);

// Turns the main loop (on the main thread) until `done` holds.
void turn_main_loop_until(const std::function<bool()>& done);

// Runs `start` on the main loop and waits for the value it delivers, later,
// through the promise it is handed (a dialog answers when the user does).
// Called on the main thread itself, the loop keeps turning while it waits.
template <class T>
T ask_main(std::function<void(std::promise<T>)> start) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  if (on_main_thread()) {
    start(std::move(*promise));
    turn_main_loop_until([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  } else {
    post_to_main([start = std::move(start), promise] { start(std::move(*promise)); });
  }
  return answer.get();
}

}  // namespace pelmora::desktop
