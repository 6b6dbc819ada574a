// What every host's main does when start-up fails.
#pragma once

#include <cstdlib>

#include "app/application.h"

namespace pelmora {

// Reports the failure (report_start_failure) and answers the exit code for
// main to return; ends the process at once, without exit handlers, when the
// failure asks for that.
inline int end_start_failure(const StartFailure& failure, Dialogs& dialogs) {
  int code = report_start_failure(failure, dialogs);
  if (failure.without_exit_handlers) std::_Exit(code);
  return code;
}

}  // namespace pelmora
