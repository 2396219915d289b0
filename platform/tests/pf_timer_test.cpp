// The periodic timer: callbacks arrive on their own thread, and none after
// the kill returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/mmsystem.h"
#include "platform/win_kernel.h"

namespace {

std::atomic<int> g_ticks{0};
std::atomic<UINT> g_self_kill_id{0};
std::thread::id g_test_thread;
std::atomic<bool> g_on_other_thread{false};

void count_tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  g_on_other_thread = std::this_thread::get_id() != g_test_thread;
  EXPECT_EQ(user, DWORD_PTR(0x1234));
  ++g_ticks;
}

void kill_myself(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  ++g_ticks;
  g_self_kill_id = id;
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
}

// Waits (bounded) until the counter reaches `count`.
bool wait_for(int count) {
  for (int i = 0; i < 500 && g_ticks < count; ++i) Sleep(10);
  return g_ticks >= count;
}

TEST(TimerTest, PeriodicEventTicksOnItsOwnThreadAndStopsAtKill) {
  g_ticks = 0;
  g_test_thread = std::this_thread::get_id();
  UINT id = timeSetEvent(10, 10, count_tick, 0x1234, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(wait_for(5));
  EXPECT_TRUE(g_on_other_thread);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  int at_kill = g_ticks;
  Sleep(50);
  EXPECT_EQ(g_ticks, at_kill) << "no callback after the kill returned";
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO) << "an id is killed once";
}

TEST(TimerTest, EventMayKillItselfFromItsCallback) {
  g_ticks = 0;
  UINT id = timeSetEvent(5, 5, kill_myself, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(wait_for(1));
  Sleep(40);
  EXPECT_EQ(g_ticks, 1);
  EXPECT_EQ(g_self_kill_id, id);
}

TEST(TimerTest, RefusesWhatCannotRunAndKeepsPeriodsPaired) {
  EXPECT_EQ(timeSetEvent(10, 10, nullptr, 0, TIME_PERIODIC), 0u);
  EXPECT_EQ(timeSetEvent(0, 0, count_tick, 0, TIME_PERIODIC), 0u);
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_GE(caps.wPeriodMin, 1u);
  int before = pf_timer_periods_begun();
  EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(pf_timer_periods_begun(), before + 1);
  EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
  EXPECT_EQ(pf_timer_periods_begun(), before);
}

}  // namespace
