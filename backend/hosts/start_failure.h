// What every host's main does when start-up fails.
#pragma once

#include <cstdlib>
#include <functional>

#include "app/application.h"

namespace pelmora {

// Reports the failure (report_start_failure) and answers the exit code for
// main to return; ends the process at once, without exit handlers, when the
// failure asks for that. `then` runs once the failure has been reported: a
// host whose window opened before start-up refuses the page's waiting calls
// there, so that the window shows nothing about them while the message is up.
inline int end_start_failure(const StartFailure& failure, Dialogs& dialogs, const std::function<void()>& then = {}) {
  int code = report_start_failure(failure, dialogs);
  if (then) then();
  if (failure.without_exit_handlers) std::_Exit(code);
  return code;
}

}  // namespace pelmora
