// Shared by the object and level tests.
#pragma once

#include "platform/win_user.h"

namespace engtest {

// Takes the close requests of reported errors off the queue. Bounded: with a
// window open the queue may go on yielding paint messages.
inline void drain_messages() {
  MSG msg;
  for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); i++) {
  }
}

}  // namespace engtest
