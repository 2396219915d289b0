// The multimedia timer of the display layer: one periodic callback on the
// timer's own thread.
#include "display/pk_dsp.h"
#include "platform/mmsystem.h"

// The device's smallest period, begun at start and ended at the kill.
static UINT timer_period = 0;

UINT pk_dsp_timer_init(LPTIMECALLBACK callback, UINT delay_ms) {
  TIMECAPS caps{};
  UINT id = 0;
  if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR &&
      timeBeginPeriod(caps.wPeriodMin) == TIMERR_NOERROR) {
    timer_period = caps.wPeriodMin;
    id = timeSetEvent(delay_ms, delay_ms, callback, 0, TIME_PERIODIC);
    if (id == 0) {
      // No timer: the period begun for it ends here.
      timeEndPeriod(timer_period);
      timer_period = 0;
    }
  }
  if (id == 0) pk_dsp_fatal_error("Timer Init failed. You should restart Windows and try again");
  return id;
}

void pk_dsp_timer_deinit(UINT* timer_id) {
  if (!timer_id) return;
  if (*timer_id != 0) {
    timeKillEvent(*timer_id);
    if (timer_period != 0) timeEndPeriod(timer_period);
    timer_period = 0;
  }
  *timer_id = 0;
}
