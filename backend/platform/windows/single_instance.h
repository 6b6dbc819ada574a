// One copy of the program per user session: two copies would share one
// database and one set of settings files behind two windows.
#pragma once

#include <windows.h>

namespace pelmora::winhost {

class SingleInstance {
 public:
  // Takes the session's program mutex; first() tells whether this copy got it.
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  bool first() const { return first_; }

 private:
  HANDLE mutex_ = nullptr;
  bool first_ = false;
};

// For a second copy: brings the first copy's window to the front. False when
// that window cannot be found (still opening, or no desktop to show it on).
bool bring_first_window_forward();

}  // namespace pelmora::winhost
