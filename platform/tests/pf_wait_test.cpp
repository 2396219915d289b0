// Events and the main thread's wait for them and for messages: an event set
// or a message posted from another thread ends the wait, whichever of the
// two ways the wait sleeps (SDL's event wait with a display, a condition
// without one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/pf_window.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

namespace {

// Long enough never to run out on a busy machine: the wake, not the time,
// must end these waits.
constexpr DWORD kLong = 60000;

LRESULT plain_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

void drain() {
  MSG msg;
  for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageA(&msg);
}

TEST(WaitTest, EventsAndMessagesEndTheWaitFromAnotherThread) {
  // With a display the wait sleeps in SDL, and a window is there to post to.
  if (std::getenv("DISPLAY")) pf_video_init();
  WNDCLASSA wc{};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "WaitTestClass";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "WaitTestClass", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  drain();

  HANDLE tick = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(tick, nullptr);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
  HANDLE both[] = {tick, manual};

  // Nothing set, no message: the time runs out.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 20, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));

  // Set from another thread while waiting; an auto-reset event is taken.
  std::thread setter([&] {
    Sleep(20);
    SetEvent(tick);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, kLong, QS_ALLINPUT), DWORD(WAIT_OBJECT_0));
  setter.join();
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_TIMEOUT));

  // A manual-reset event stays set until reset.
  SetEvent(manual);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_OBJECT_0 + 1));
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_OBJECT_0 + 1));
  ResetEvent(manual);

  // A message posted from another thread; without a wake mask it is not
  // waited for.
  std::thread poster([&] {
    Sleep(20);
    PostMessageA(window, WM_USER, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, kLong, QS_ALLINPUT), DWORD(WAIT_OBJECT_0 + 2));
  poster.join();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, both, FALSE, 0, 0), DWORD(WAIT_TIMEOUT));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_USER, WM_USER, PM_REMOVE));

  // Handles that are no events, and waiting for all, are refused.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &mutex, FALSE, 0, QS_ALLINPUT), DWORD(WAIT_FAILED));
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 0, QS_ALLINPUT), DWORD(WAIT_FAILED));
  CloseHandle(mutex);

  CloseHandle(tick);
  CloseHandle(manual);
  DestroyWindow(window);
  UnregisterClassA("WaitTestClass", nullptr);
}

}  // namespace
