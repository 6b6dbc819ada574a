// The shell of a test's application: no window, so the window functions do
// nothing.
#pragma once

#include "app/application.h"

namespace pelmora::testing {

struct NoWindow final : Shell {
  void fullscreen() override {}
  void unfullscreen() override {}
};

}  // namespace pelmora::testing
