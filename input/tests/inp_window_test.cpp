// Real key presses, sent by xdotool to a real window on an X display of the
// test's own, reach a player's control bytes through the window layer and the
// devices.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "display/pk_dsp.h"
#include "input/pk_play.h"
#include "input/tests/inp_test_support.h"
#include "platform/dinput.h"
#include "platform/pf_input_inject.h"
#include "platform/pf_window.h"
#include "platform/tests/private_display.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

namespace {

int g_clicks;  // WM_LBUTTONDOWN messages the window received

LRESULT window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) ++g_clicks;
  pk_inp_wnd_proc(window, message, wparam, lparam);
  return DefWindowProcA(window, message, wparam, lparam);
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Kept for the process: the window layer stays connected to it.
const PrivateDisplay& own_display() {
  static PrivateDisplay display;
  return display;
}

class InputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Windows of other tests on the shared display take the focus and the
    // keyboard; a display of its own has none.
    if (!pf_video_tried() && PrivateDisplay::available() && !own_display().name().empty())
      own_display().use();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (!run("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";
    pk_error_init(nullptr);
    pf_set_message_box_capture(capture_box);
    title = "input window test " + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = window_proc;
    wc.lpszClassName = "InputWindowTest";
    registered = RegisterClassA(&wc) != 0;
    window = CreateWindowExA(0, "InputWindowTest", title.c_str(), WS_POPUP, 0, 0, 160, 120, nullptr,
                             nullptr, nullptr, nullptr);
    if (!window) GTEST_SKIP() << "no window on this display";
    ShowWindow(window, SW_SHOW);
    pk_dsp_state.main_window = window;
    ASSERT_EQ(pk_inp_init(&input_record), 1);
    ASSERT_EQ(pk_play_init(&play_record), 1);
    ASSERT_EQ(pk_play_register(&player), 1);
  }

  // A window just shown may not be viewable yet: the focus is asked for
  // again until it is.
  bool focus() {
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (run("xdotool search --sync --name '" + title + "' windowfocus --sync >/dev/null 2>&1")) return true;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(50);
    }
    return false;
  }

  void TearDown() override {
    pk_play_deinit();
    pk_inp_deinit();
    pk_dsp_state.main_window = nullptr;
    if (window) DestroyWindow(window);
    if (registered) UnregisterClassA("InputWindowTest", nullptr);
    pf_set_message_box_capture(nullptr);
  }

  // Runs frames, messages first as the main loop does, until the condition
  // holds or the frames (10 ms apart) run out.
  bool frames_until(const std::function<bool()>& done, int frames) {
    for (int i = 0; i < frames; ++i) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      pk_inp_update();
      pk_play_update();
      if (done()) return true;
      Sleep(10);
    }
    return false;
  }

  std::string title;
  bool registered = false;
  HWND window = nullptr;
  PK_INP_INIT input_record{0, 0};
  PK_PLAYER_INIT play_record{0};
  PK_PLAYER_INPUT player;
};

TEST_F(InputWindowTest, XdotoolKeysReachThePlayersControls) {
  const struct {
    const char* keysym;
    int control;
  } keys[] = {{"Up", 0}, {"Left", 2}, {"space", 6}, {"Escape", 9}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.keysym);
    ASSERT_TRUE(focus());
    ASSERT_TRUE(run(std::string("xdotool keydown ") + k.keysym));
    EXPECT_TRUE(frames_until([&] { return player.control[k.control] == 0x80; }, 500));
    ASSERT_TRUE(run(std::string("xdotool keyup ") + k.keysym));
    EXPECT_TRUE(frames_until([&] { return player.control[k.control] == 0; }, 500));
  }
}

TEST_F(InputWindowTest, ClicksMakeNoMessagesWhileTheMouseIsHeldExclusively) {
  ASSERT_TRUE(focus());
  ASSERT_TRUE(frames_until([] { return pf_dinput_mouse_captured(); }, 500))
      << "the exclusive mouse was never acquired";
  g_clicks = 0;
  pf_inject_mouse_button(0, true);
  pf_inject_mouse_button(0, false);
  frames_until([] { return false; }, 5);
  EXPECT_EQ(g_clicks, 0);

  pk_inp_deinit();  // the mouse is let go
  ASSERT_FALSE(pf_dinput_mouse_captured());
  pf_inject_mouse_button(0, true);
  pf_inject_mouse_button(0, false);
  MSG msg;
  for (int i = 0; i < 5; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  EXPECT_EQ(g_clicks, 1);
  ASSERT_EQ(pk_inp_init(&input_record), 1);  // for the tear-down
}

}  // namespace
