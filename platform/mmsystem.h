// The multimedia timer: one thread per periodic event, on absolute
// deadlines, so the period does not drift with the callback's own time.
#pragma once

#include "platform/win_base.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u

struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
typedef TIMECAPS* LPTIMECAPS;

typedef void (*LPTIMECALLBACK)(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                               DWORD_PTR reserved2);

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// Returns the event's id, 0 when none starts. The callback runs on the
// event's own thread.
MMRESULT timeSetEvent(UINT delay_ms, UINT resolution_ms, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);
// Stops the event; no callback of it runs after this returns. From inside
// the event's own callback the event only stops (TIMERR_NOERROR) and its
// thread ends after the callback.
MMRESULT timeKillEvent(UINT timer_id);
DWORD timeGetTime();

// Tests: timer periods begun and not yet ended.
int pf_timer_periods_begun();
