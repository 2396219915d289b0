// Display open and close on a real window with a fake 3D implementation,
// and the placing of a window inside the desktop's work area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "display/pk_dsp.h"
#include "platform/win_kernel.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

namespace {

std::vector<std::string> g_boxes;
int capture(const char* text, const char*, unsigned) {
  g_boxes.push_back(text ? text : "");
  return IDOK;
}

int g_inits = 0, g_deinits = 0;
int fake_init(HWND, PK_RECT*, const char** renderer, const char** vendor) {
  g_inits++;
  *renderer = "llvmpipe (LLVM 15.0.7, 256 bits)";
  *vendor = "Mesa";
  return 8;
}
int fake_deinit(void) { return ++g_deinits; }
int fake_mode_set(PK_VIDEO_MODE*, int) { return 1; }
int fake_quiet(void) { return 0; }

LRESULT test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// Screen-saver flag now set, read through a set that gives it back.
BOOL screensaver_running() {
  BOOL old = FALSE;
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, &old, 0);
  SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, old, nullptr, 0);
  return old;
}

class DspOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("pkdspopen-" + std::to_string(getpid()) + "-" + name);
    fs::create_directories(dir_ / "appdata");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    setenv("XDG_DATA_HOME", (dir_ / "appdata").c_str(), 1);
    g_boxes.clear();
    g_inits = g_deinits = 0;
    pf_set_message_box_capture(capture);
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    pk_str_init(nullptr);
    // The file layer keeps the record's address after it stops: a static one
    // outlives the test.
    static PK_IO_INIT io = {0, 0, nullptr, "open.ini"};
    pk_io_init(&io);
    pk_io_init_settings("open.ini", "DspOpen");

    PK_DSP_STATE& st = pk_dsp_state;
    st = PK_DSP_STATE{};
    st.saved_fullscreen = -1;
    st.current_mode = st.desktop_mode = st.windowed_mode = st.fullscreen_mode = -1;
    st.screen_depth = 8;
    st.bytes_per_pixel = 1;
    init_ = PK_DSP_INIT{};
    init_.class_name = "DspOpenTest";
    init_.title = "Open";
    init_.base_width = 640;
    init_.base_height = 480;
    init_.min_width = 320;
    init_.min_height = 240;
    init_.display_menu_position = 1;
    init_.command_line = "";
    st.init = &init_;
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    pk_dsp_3d_interface_set(nullptr);
    pk_bit_copy_hooks_set(0, nullptr, nullptr);
    pk_dsp_state = PK_DSP_STATE{};
    pk_io_deinit();
    pf_set_message_box_capture(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A main window with a menu bar of two menus, and the mode list.
  void window_and_modes(const std::vector<PK_VIDEO_MODE>& modes, int desktop) {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = init_.class_name;
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, init_.class_name, "Open", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                              0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    menu_ = CreateMenu();
    AppendMenuA(menu_, MF_POPUP, reinterpret_cast<uintptr_t>(CreatePopupMenu()), "&Game");
    AppendMenuA(menu_, MF_POPUP, reinterpret_cast<uintptr_t>(CreatePopupMenu()), "&Display");
    SetMenu(window_, menu_);
    PK_DSP_STATE& st = pk_dsp_state;
    st.main_window = window_;
    init_.main_window = window_;
    st.modes = static_cast<PK_VIDEO_MODE*>(pk_mem_calloc(modes.size(), sizeof(PK_VIDEO_MODE)));
    for (size_t i = 0; i < modes.size(); i++) st.modes[i] = modes[i];
    st.mode_count = int16_t(modes.size());
    st.mode_capacity = int32_t(modes.size());
    st.desktop_mode = st.current_mode = st.windowed_mode = int16_t(desktop);
    st.screen.width = 640;
    st.screen.height = 480;
    st.screen.bpp = 8;
    st.screen.pixels = static_cast<uint8_t*>(pk_mem_calloc(640 * 480, 1));
    pk_bit_screen_set(&st.screen, 8);
    ASSERT_EQ(pk_dsp_resize_lists_create(), 1);
  }

  std::filesystem::path dir_, old_cwd_;
  PK_DSP_INIT init_{};
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
};

TEST_F(DspOpenTest, FullScreen3dOpenAndClose) {
  window_and_modes({{640, 480, 16, 60, 0, {}}, {640, 480, 32, 60, 0, {}}, {800, 600, 16, 60, 0, {}}}, 1);
  pk_dsp_state.saved_width = 800;
  pk_dsp_state.saved_height = 600;
  pk_dsp_state.saved_depth = 16;
  PK_DSP_3D_INTERFACE table{};
  table.init = fake_init;
  table.deinit = fake_deinit;
  table.video_mode_set = fake_mode_set;
  table.flush = fake_quiet;
  table.display_update = fake_quiet;
  table.screen_clear = fake_quiet;
  pk_dsp_3d_interface_set(&table);

  PK_VIDEO_MODE mode{};
  PK_BITMAP screen{};
  PK_DSP_OPEN open = {0, &mode, &screen, nullptr, 0, PK_DSP_OPEN_3D | PK_DSP_OPEN_FULLSCREEN_ONLY, 16};
  ASSERT_EQ(pk_dsp_open(&open), 1);
  const PK_DSP_STATE& st = pk_dsp_state;
  EXPECT_EQ(st.current_mode, 2);  // the saved resolution
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.flags & PK_VIDEO_MODE_EXCLUSIVE, PK_VIDEO_MODE_EXCLUSIVE);
  EXPECT_EQ(st.mode_3d, 1);
  EXPECT_EQ(st.exclusive_3d, 1);
  EXPECT_EQ(g_inits, 1);
  EXPECT_EQ(DWORD(GetWindowLongA(window_, GWL_STYLE)) & (WS_CAPTION | WS_SYSMENU), 0u);
  EXPECT_EQ(GetMenu(window_), nullptr);
  EXPECT_EQ(st.saved_menu, menu_);
  EXPECT_NE(GetMenuState(menu_, 1, MF_BYPOSITION) & MF_GRAYED, 0u);
  EXPECT_TRUE(screensaver_running());
  // The application's copy of the screen record is 16-bit and its pixels
  // stay a live block of its size.
  EXPECT_EQ(screen.bpp, 16);
  ASSERT_NE(screen.pixels, nullptr);
  EXPECT_EQ(screen.pixels, st.screen.pixels);
  screen.pixels[size_t(screen.width) * size_t(screen.height) * 2 - 1] = 0x5A;

  pk_dsp_close();
  EXPECT_EQ(open.flags & PK_DSP_OPEN_FULLSCREEN_ONLY, 0);
  EXPECT_FALSE(screensaver_running());
  EXPECT_EQ(g_deinits, 1);
  EXPECT_EQ(pk_dsp_state.mode_3d, 0);
  EXPECT_EQ(pk_dsp_state.modes, nullptr);
  EXPECT_EQ(pk_dsp_state.display_open, 0);
  EXPECT_EQ(pk_dsp_state.mode_set, 0);
}

TEST_F(DspOpenTest, AWindowIsPlacedInsideTheWorkArea) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  RECT frame = {0, 0, 400, 300};
  AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, TRUE, 0);
  LONG fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  LONG ww = work.right - work.left, wh = work.bottom - work.top;
  struct Row {
    const char* what;
    int x, y, w, h;
    LONG left, top, width, height;
  } rows[] = {
      {"inside", int(work.left) + 10, int(work.top) + 20, 400, 300, work.left + 10, work.top + 20, fw, fh},
      {"off the left and top", int(work.left) - 50, int(work.top) - 30, 400, 300, work.left, work.top, fw, fh},
      {"beyond the right and bottom", int(work.right) + 5, int(work.bottom) + 5, 400, 300, 0, 0, fw, fh},
      {"larger than the work area", int(work.left), int(work.top), int(ww) + 100, int(wh) + 100, work.left,
       work.top, ww, wh},
  };
  pk_dsp_state.bytes_per_pixel = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RECT placed{};
    pk_dsp_window_place(r.x, r.y, r.w, r.h, &placed);
    EXPECT_EQ(placed.left, r.left);
    EXPECT_EQ(placed.top, r.top);
    EXPECT_EQ(placed.right - placed.left, r.width);
    EXPECT_EQ(placed.bottom - placed.top, r.height);
  }
  if (pk_dsp_state.screen.pixels) pk_mem_free(pk_dsp_state.screen.pixels);
}

TEST_F(DspOpenTest, LosingTheForegroundInFixedFullScreenPostsTheSwitchAway) {
  window_and_modes({{640, 480, 32, 60, 0, {}}}, 0);
  PK_DSP_OPEN open = {};
  open.flags = PK_DSP_OPEN_FULLSCREEN_ONLY | PK_DSP_OPEN_FIXED_SIZE;
  pk_dsp_state.open = &open;
  pk_dsp_state.mode_set = 1;
  pk_dsp_state.mode_3d = 1;  // nothing to copy
  MSG msg;
  while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) {
  }
  ASSERT_NE(GetForegroundWindow(), window_);  // the window was never shown
  pk_dsp_display_update();
  bool posted = false;
  while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE))
    if (msg.message == WM_SYSKEYUP && msg.wParam == VK_TAB) posted = true;
  EXPECT_TRUE(posted);
  // Without the fixed size nothing is posted.
  open.flags = PK_DSP_OPEN_FULLSCREEN_ONLY;
  pk_dsp_display_update();
  posted = false;
  while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE))
    if (msg.message == WM_SYSKEYUP) posted = true;
  EXPECT_FALSE(posted);
  pk_dsp_rect_list_free();
  pk_dsp_point_float_list_free();
  pk_mem_free(pk_dsp_state.screen.pixels);
  pk_mem_free(pk_dsp_state.modes);
}

}  // namespace
