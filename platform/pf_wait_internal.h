// The main thread's wait for messages and events: the events live with the
// kernel calls, the wait with the message queue. Platform-only.
#pragma once

#include "platform/win_base.h"

// True when the handle is an event.
bool pf_event_valid(HANDLE event);
// True when the event is set; an auto-reset event is cleared as it is taken.
bool pf_event_take(HANDLE event);
// Wakes MsgWaitForMultipleObjects, from any thread.
void pf_wake_waiter();
