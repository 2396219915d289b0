#include "platform/mmsystem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct TimerEvent {
  UINT id = 0;
  std::chrono::milliseconds period{0};
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  bool periodic = true;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

std::mutex g_timers_lock;
// Never destroyed: a timer left running at exit must not take the process
// down with a joinable thread.
auto& g_timers = *new std::map<UINT, std::shared_ptr<TimerEvent>>;
UINT g_next_id = 1;
std::atomic<int> g_periods{0};

void run(std::shared_ptr<TimerEvent> event) {
  Clock::time_point next = Clock::now() + event->period;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(event->lock);
      // Absolute deadlines: the period does not drift by the callback's time.
      if (event->wake.wait_until(guard, next, [&] { return event->stop; })) return;
    }
    event->callback(event->id, 0, event->user, 0, 0);
    if (!event->periodic) return;
    next += event->period;
    // After a stall (a suspended machine, a debugger) the timer picks up
    // from now instead of firing the missed periods in a burst.
    Clock::time_point now = Clock::now();
    if (now - next > 5 * event->period) next = now + event->period;
  }
}

}  // namespace

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
  if (period < 1) return TIMERR_NOCANDO;
  ++g_periods;
  return TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period) {
  if (period < 1) return TIMERR_NOCANDO;
  --g_periods;
  return TIMERR_NOERROR;
}

int pf_timer_periods_begun() { return g_periods.load(); }

MMRESULT timeSetEvent(UINT delay_ms, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (!callback || delay_ms < 1) return 0;
  auto event = std::make_shared<TimerEvent>();
  event->period = std::chrono::milliseconds(delay_ms);
  event->callback = callback;
  event->user = user;
  event->periodic = (flags & TIME_PERIODIC) != 0;
  std::lock_guard<std::mutex> guard(g_timers_lock);
  event->id = g_next_id++;
  if (g_next_id == 0) g_next_id = 1;
  event->thread = std::thread(run, event);
  g_timers[event->id] = event;
  return event->id;
}

MMRESULT timeKillEvent(UINT timer_id) {
  std::shared_ptr<TimerEvent> event;
  {
    std::lock_guard<std::mutex> guard(g_timers_lock);
    auto it = g_timers.find(timer_id);
    if (it == g_timers.end()) return TIMERR_NOCANDO;
    event = it->second;
    g_timers.erase(it);
  }
  {
    std::lock_guard<std::mutex> guard(event->lock);
    event->stop = true;
  }
  event->wake.notify_all();
  if (event->thread.get_id() == std::this_thread::get_id()) {
    event->thread.detach();  // killed from its own callback: it ends after it
  } else {
    event->thread.join();
  }
  return TIMERR_NOERROR;
}

DWORD timeGetTime() {
  return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch()).count());
}
