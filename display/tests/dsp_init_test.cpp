// Display start-up: the [Display] settings, the single-instance check, the
// activation state machine and the window procedure's keys and commands.
#include "display/tests/dsp_init_fixture.h"

#include <utility>

#include "platform/win_kernel.h"

namespace {

// Tests display start-up and the window procedure against real windows, a real settings file and
// the thread's message queue. The DspTest cases need no window of their own: they write or read
// the settings file, or hold a mutex that stands for another instance. The DspWindow cases create
// one, set fields of pk_dsp_state, call pk_dsp_wnd_proc directly and then compare the state with
// what the procedure posted. Posted messages are collected and never dispatched, so a follow-up
// such as a minimise does not run unless a test sends it itself.
const DWORD k_style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

LRESULT test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return pk_dsp_wnd_proc(window, message, wparam, lparam);
}

// The record takes this list as a bare pointer without a count, so the zero row has to stay last.
PK_DSP_WINDOW_SIZE g_sizes[] = {{320, 200, 1}, {640, 480, 2}, {800, 600, 0}, {0, 0, 0}};

// The caller's class_name pointer goes into the record uncopied, so the string must outlive it. A
// position of -1 asks for a centred start, and a test overrides the fields it cares about
// afterwards.
PK_DSP_INIT make_record(const char* class_name) {
  PK_DSP_INIT r{};
  r.class_name = class_name;
  r.title = "Test";
  r.menu_name = "TESTMENU";
  r.icon_name = "TESTMENU";
  r.window_sizes = g_sizes;
  r.x = -1;
  r.y = -1;
  r.base_width = 640;
  r.base_height = 480;
  r.min_width = 640;
  r.min_height = 480;
  r.window_proc = test_proc;
  r.command_line = "";
  return r;
}

// The start position the settings give a record position of -1.
long centred(int screen_metric, bool horizontal) {
  // The 640 x 480 client area is first grown by frame, caption and menu, and the outer size is
  // what gets centred. With a screen 1024 wide and an outer width of 648, the result is (1024 -
  // 648) >> 1 = 188.
  RECT r{0, 0, 640, 480};
  AdjustWindowRect(&r, k_style, TRUE);
  long outer = horizontal ? r.right - r.left : r.bottom - r.top;
  return (GetSystemMetrics(screen_metric) - outer) >> 1;
}

// Every message of the kinds the window procedure posts to itself, in the
// order queued (the queue is emptied).
std::vector<std::pair<UINT, WPARAM>> posted(HWND window) {
  std::vector<std::pair<UINT, WPARAM>> out;
  MSG msg;
  // Other kinds of message are removed and dropped. The loop has to stop at a paint, because
  // PeekMessage does not take WM_PAINT off the queue while the window still has an area to
  // repaint, and it would return the same one forever.
  while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
    // A paint comes only once the queue is otherwise empty.
    if (msg.message == WM_PAINT) break;
    if (msg.message == WM_SYSCOMMAND || msg.message == WM_LBUTTONDOWN ||
        msg.message == WM_SYSKEYUP || msg.message == WM_CLOSE) {
      out.emplace_back(msg.message, msg.wParam);
    }
  }
  return out;
}

}  // namespace

// Gives a test a live window whose record, flags and class name are members, so the pointers
// handed to the display layer stay valid until TearDown. The init record is put in the state
// before the window is created, since creation already sends messages to the procedure. The queue
// is then emptied, so a test sees its own posts. The process id keeps test programs running side
// by side from sharing a class.
class DspWindow : public DspTest {
 protected:
  void SetUp() override {
    DspTest::SetUp();
    class_name_ = "DspWindow" + std::to_string(::getpid());
    record_ = make_record(class_name_.c_str());
    record_.active = &active_;
    record_.mode_set = &mode_set_;
    record_.fullscreen = &fullscreen_;
    pk_dsp_state.init = &record_;
    ASSERT_EQ(pk_dsp_window_create(&record_), 1);
    window_ = record_.main_window;
    pk_dsp_state.main_window = window_;
    posted(window_);
  }
  // The order matters: a class cannot be unregistered while a window of it exists, and destroying
  // the window still calls the procedure, so the base class clears the state last. The queue is
  // drained in between so that nothing left over reaches the next test.
  void TearDown() override {
    DestroyWindow(window_);
    UnregisterClassA(class_name_.c_str(), nullptr);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_PAINT) {
    }
    DspTest::TearDown();
  }

  PK_DSP_INIT record_{};
  std::string class_name_;
  PK_DSP_FLAG active_{0}, mode_set_{0}, fullscreen_{0};
  HWND window_ = nullptr;
};

TEST_F(DspTest, DisplaySettingsAreReadWithTheirDefaults) {
  struct Row {
    const char* settings;
    int16_t x, y;
    int32_t default_fullscreen;
    int saved_w, saved_h, saved_d;
    int fullscreen;
    bool centred_full;  // the full rectangle is the default position and size
    RECT full;          // else this rectangle
    int skip;
  };
  const long cx = centred(SM_CXSCREEN, true), cy = centred(SM_CYSCREEN, false);
  // A stored Fullscreen=0 beats the record's default of 1, and FullPosition is x, y, width,
  // height, so 10,20,300,200 becomes the rectangle 10, 20, 310, 220. Incomplete values are not
  // partly used: a resolution without a depth gives three zeros, and a position with two numbers
  // gives an empty rectangle instead of the centred default. In the last row the record's x of 10
  // is kept while y is centred.
  const Row rows[] = {
      {"", -1, -1, 1, 0, 0, 0, 1, true, {}, 0},
      {"[Display]\nResolution=640x480x16\nFullscreen=0\nFullPosition=10,20,300,200\n"
       "SkipMessageBox=1\n",
       -1, -1, 1, 640, 480, 16, 0, false, {10, 20, 310, 220}, 1},
      {"[Display]\nResolution=640x480\nFullPosition=10,20\n", -1, -1, 0, 0, 0, 0, 0, false,
       {0, 0, 0, 0}, 0},
      {"[Display]\nSkipMessageBox=1\n", 10, -1, 0, 0, 0, 0, 0, false,
       {10, static_cast<LONG>(cy), 650, static_cast<LONG>(cy + 480)}, 1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n++);
    reset_state();
    put_settings(row.settings);
    PK_DSP_INIT record = make_record("SettingsClass");
    record.x = row.x;
    record.y = row.y;
    record.default_fullscreen = row.default_fullscreen;
    pk_dsp_state.init = &record;
    pk_dsp_settings_load();
    EXPECT_EQ(pk_dsp_state.saved_width, row.saved_w);
    EXPECT_EQ(pk_dsp_state.saved_height, row.saved_h);
    EXPECT_EQ(pk_dsp_state.saved_depth, row.saved_d);
    EXPECT_EQ(pk_dsp_state.fullscreen, row.fullscreen);
    RECT want = row.centred_full ? RECT{static_cast<LONG>(cx), static_cast<LONG>(cy),
                                        static_cast<LONG>(cx + 640), static_cast<LONG>(cy + 480)}
                                 : row.full;
    EXPECT_EQ(pk_dsp_state.full_rect.left, want.left);
    EXPECT_EQ(pk_dsp_state.full_rect.top, want.top);
    EXPECT_EQ(pk_dsp_state.full_rect.right, want.right);
    EXPECT_EQ(pk_dsp_state.full_rect.bottom, want.bottom);
    EXPECT_EQ(pk_dsp_state.skip_message_boxes, row.skip);
  }
  EXPECT_TRUE(dsp_boxes().empty());
}

TEST_F(DspTest, StartWritesFullscreenUnlessDebugAndCloseSavesEveryKey) {
  PK_DSP_INIT record = make_record("SaveClass");
  record.debug = 1;
  pk_dsp_state.init = &record;
  pk_dsp_settings_fullscreen_set();
  EXPECT_EQ(read_settings().find("Fullscreen"), std::string::npos);
  record.debug = 0;
  pk_dsp_settings_fullscreen_set();
  EXPECT_NE(read_settings().find("Fullscreen=1\r\n"), std::string::npos);

  PK_VIDEO_MODE modes[2] = {};
  modes[1].width = 800;
  modes[1].height = 600;
  modes[1].bpp = 16;
  pk_dsp_state.modes = modes;
  pk_dsp_state.mode_count = 2;
  pk_dsp_state.current_mode = 1;
  pk_dsp_state.fullscreen = 0;
  // The saved window position mixes two rectangles: the corner 5,6 comes from here, but the size
  // comes from the client area. This rectangle's own size, 695 x 554, must not appear in the file.
  // FullPosition takes both from full_rect, 720 - 80 = 640 and 540 - 60 = 480.
  pk_dsp_state.window_rect = RECT{5, 6, 700, 560};
  pk_dsp_state.client_rect = RECT{0, 0, 640, 480};
  pk_dsp_state.full_rect = RECT{80, 60, 720, 540};
  pk_dsp_settings_save();
  std::string text = read_settings();
  for (const char* line : {"Fullscreen=0\r\n", "Resolution=800x600x16\r\n",
                           "WindowPosition=5,6,640,480\r\n", "FullPosition=80,60,640,480\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  // The list is a local array, so the state lets go of it before the test returns.
  pk_dsp_state.modes = nullptr;
}

TEST_F(DspTest, AnInstanceStillStartingIsNotStartedAgain) {
  const std::string name = "StartingClass" + std::to_string(::getpid());
  // The mutex bears the class name, and no window of that class exists, which is how an instance
  // that is still starting looks from outside. ERROR_SUCCESS confirms that the mutex is new and
  // was not already held elsewhere.
  HANDLE first = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  PK_DSP_INIT record = make_record(name.c_str());
  EXPECT_EQ(pk_dsp_init(&record), 0);
  EXPECT_EQ(record.main_window, PK_DSP_OTHER_INSTANCE_STARTING);
  EXPECT_EQ(pk_dsp_state.init, nullptr);  // nothing of the display was kept
  CloseHandle(first);
}

TEST_F(DspWindow, ASecondStartHandsOverToTheRunningWindow) {
  // The running window's class is the one this record asks for.
  for (const char* line : {"", "-stopx stop", "stop -stop2"}) {
    SCOPED_TRACE(line);
    PK_DSP_INIT second = make_record(class_name_.c_str());
    second.command_line = line;
    EXPECT_EQ(pk_dsp_init(&second), 0);
    EXPECT_EQ(second.main_window, window_);
    // Words that merely resemble "-stop" must not close the running window. Other posts are let
    // through, as the hand-over itself may cause some.
    for (const auto& m : posted(window_)) {
      EXPECT_NE(m.first, static_cast<UINT>(WM_CLOSE));
    }
  }
}

TEST_F(DspWindow, ActivationStateMachine) {
  struct Row {
    int minimised, fullscreen, saved;
    WPARAM state;
    int active_after, minimised_after, saved_after;
    std::vector<std::pair<UINT, WPARAM>> posts;
    DWORD priority;  // 0: not changed
  };
  const Row rows[] = {
      // Switched away while shown: minimise first, nothing else changes yet.
      {0, 1, -1, WA_INACTIVE, 0, 0, -1, {{WM_SYSCOMMAND, SC_MINIMIZE}}, 0},
      // The minimised window is deactivated: it stays minimised, at idle.
      {1, 0, 1, WA_INACTIVE, 0, 1, 1, {}, IDLE_PRIORITY_CLASS},
      // Activated while minimised: restored first.
      {1, 0, 1, WA_ACTIVE, 0, 1, 1, {{WM_SYSCOMMAND, SC_RESTORE}}, 0},
      {0, 1, -1, WA_ACTIVE, 1, 0, -1, {}, HIGH_PRIORITY_CLASS},
      {0, 1, -1, WA_CLICKACTIVE, 2, 0, -1, {}, HIGH_PRIORITY_CLASS},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n++);
    // Starting each row at normal priority makes a row with priority 0 able to show that nothing
    // was changed.
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    pk_dsp_state.minimised = row.minimised;
    pk_dsp_state.fullscreen = row.fullscreen;
    pk_dsp_state.saved_fullscreen = row.saved;
    pk_dsp_state.active = 0;
    active_ = 0;
    // The high word of wparam, where Windows reports a minimised window, is 0 in all rows, so the
    // minimised cases rest on the state's own field. The activation value itself is stored:
    // WA_CLICKACTIVE leaves 2, not 1, in both the state and the record's flag.
    pk_dsp_wnd_proc(window_, WM_ACTIVATE, row.state, 0);
    EXPECT_EQ(pk_dsp_state.active, row.active_after);
    EXPECT_EQ(active_.load(), row.active_after);
    EXPECT_EQ(pk_dsp_state.minimised, row.minimised_after);
    EXPECT_EQ(pk_dsp_state.saved_fullscreen, row.saved_after);
    EXPECT_EQ(posted(window_), row.posts);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()),
              row.priority ? row.priority : NORMAL_PRIORITY_CLASS);
  }
}

TEST_F(DspWindow, SystemCommandsKeysAndCommands) {
  PK_DSP_OPEN open{};
  open.flags = PK_DSP_OPEN_3D | PK_DSP_OPEN_FULLSCREEN_ONLY;
  struct Row {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    int mode_set;
    bool check_result;
    LRESULT result;
    std::vector<std::pair<UINT, WPARAM>> posts;
  };
  // A display change minimises the window when mode_set is 1 and is ignored when it is 0. F4 is
  // turned into the key-up of Alt+Enter, and the order of its two posts is part of the check.
  const Row rows[] = {
      {WM_SYSCOMMAND, SC_SCREENSAVE, 0, 1, true, 0, {}},
      {WM_SYSCOMMAND, SC_MONITORPOWER, 0, 1, true, 0, {}},
      {WM_SYSCOMMAND, SC_MAXIMIZE, 0, 1, true, 0, {{WM_LBUTTONDOWN, 0}}},
      {WM_SYSCOMMAND, SC_NEXTWINDOW, 0, 1, true, 1, {}},
      {WM_DISPLAYCHANGE, 16, MAKELPARAM(800, 600), 1, false, 0, {{WM_SYSCOMMAND, SC_MINIMIZE}}},
      {WM_DISPLAYCHANGE, 16, MAKELPARAM(800, 600), 0, false, 0, {}},
      {WM_KEYDOWN, VK_F4, 0, 1, false, 0, {{WM_SYSKEYUP, VK_RETURN}, {WM_LBUTTONDOWN, 0}}},
      // The game's own command: nothing of the display layer.
      {WM_COMMAND, 40004, 0, 1, false, 0, {}},
      // Indexes past the window-size and video-mode lists and the language
      // list are refused.
      {WM_COMMAND, PK_DSP_CMD_WINDOW_SIZE + 50, 0, 1, false, 0, {{WM_LBUTTONDOWN, 0}}},
      {WM_COMMAND, PK_DSP_CMD_VIDEO_MODE + 60, 0, 1, false, 0, {{WM_LBUTTONDOWN, 0}}},
      {WM_COMMAND, PK_DSP_CMD_LANGUAGE + 7, 0, 1, false, 0, {{WM_LBUTTONDOWN, 0}}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n++);
    // The state is set again for every row, because handling one message may change what the next
    // would see.
    pk_dsp_state.open = &open;
    pk_dsp_state.mode_set = row.mode_set;
    pk_dsp_state.fullscreen = 1;
    pk_dsp_state.minimised = 0;
    // A hardware renderer: the full-screen size switches have nothing to do.
    pk_dsp_state.mode_3d = 1;
    pk_dsp_state.exclusive_3d = 1;
    LRESULT result = pk_dsp_wnd_proc(window_, row.message, row.wparam, row.lparam);
    if (row.check_result) {
      EXPECT_EQ(result, row.result);
    }
    EXPECT_EQ(posted(window_), row.posts);
  }
  pk_dsp_state.open = nullptr;
}

TEST_F(DspWindow, MinimiseRemembersFullScreenAndGivesTheWindowItsFrame) {
  pk_dsp_state.fullscreen = 1;
  pk_dsp_state.active = 1;
  active_ = 1;
  // Strips the frame, as a full-screen window would have none, so the style check below can pass
  // only if minimising puts it back.
  SetWindowLongA(window_, GWL_STYLE, 0);
  pk_dsp_wnd_proc(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_EQ(active_.load(), 0);
  EXPECT_EQ(pk_dsp_state.saved_fullscreen, 1);
  EXPECT_EQ(pk_dsp_state.fullscreen, 0);
  EXPECT_EQ(pk_dsp_state.minimised, 1);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)) & k_style, k_style);
  // Restored: active again; nothing to switch back to here.
  pk_dsp_state.saved_fullscreen = pk_dsp_state.fullscreen;
  // With the saved and current values equal, restoring has no full-screen switch to make. The
  // saved value then returns to -1, so a later activation finds nothing remembered.
  pk_dsp_wnd_proc(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(active_.load(), 1);
  EXPECT_EQ(pk_dsp_state.minimised, 0);
  EXPECT_EQ(pk_dsp_state.saved_fullscreen, -1);
  // The queue was not emptied after the minimise, so it may hold posts from both commands; just
  // the last one is checked.
  auto posts = posted(window_);
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().first, static_cast<UINT>(WM_LBUTTONDOWN));
}
