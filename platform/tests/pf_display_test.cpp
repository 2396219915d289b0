// Display modes: the list the program is offered, which of them the screen
// really has, and how a full-screen mode the screen lacks is shown: drawn
// at the mode's size and scaled over the whole screen, aspect ratio kept.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/pf_display.h"
#include "platform/pf_window.h"
#include "platform/tests/private_display.h"
#include "platform/tests/screenshot.h"
#include "platform/wgl.h"
#include "platform/win_user.h"

namespace {

pf_display_mode mode(int w, int h, int depth = 32, int refresh = 60, int index = -1) {
  pf_display_mode m;
  m.width = w;
  m.height = h;
  m.depth = depth;
  m.refresh = refresh;
  m.sdl_index = index;
  m.emulated = index < 0;
  return m;
}

std::string sizes(const std::vector<pf_display_mode>& list) {
  std::string s;
  for (const pf_display_mode& m : list)
    s += std::to_string(m.width) + "x" + std::to_string(m.height) + (m.emulated ? "e " : " ");
  return s;
}

TEST(DisplayModes, TheScreensModesThenTheStandardSizesItLacks) {
  const pf_display_mode desktop = mode(1280, 1024, 32, 75, 0);
  std::vector<pf_display_mode> offered = {desktop, mode(1024, 768, 32, 75, 1), mode(1024, 768, 32, 60, 2),
                                          mode(800, 600, 16, 60, 3)};
  std::vector<pf_display_mode> list = pf_display_modes_build(offered, desktop);
  // Nothing larger than the desktop; a size the screen has is not repeated.
  EXPECT_EQ(sizes(list),
            "1280x1024 1024x768 1024x768 800x600 1280x960e 1152x864e 640x480e 640x400e 512x384e 400x300e "
            "320x240e 320x200e ");
  for (size_t i = 4; i < list.size(); ++i) {
    EXPECT_EQ(list[i].depth, 32);
    EXPECT_EQ(list[i].refresh, 75) << "shown at the desktop's rate";
    EXPECT_EQ(list[i].sdl_index, -1);
  }
  // A screen that lists nothing still has its desktop.
  EXPECT_EQ(sizes(pf_display_modes_build({}, mode(800, 600, 24, 0, -1))),
            "800x600e 640x480e 640x400e 512x384e 400x300e 320x240e 320x200e ");
}

TEST(DisplayModes, AChangeTakesTheScreensOwnModeOfThatSizeElseTheEmulatedOne) {
  const pf_display_mode desktop = mode(1024, 768, 32, 60, 0);
  const std::vector<pf_display_mode> list =
      pf_display_modes_build({desktop, mode(800, 600, 32, 75, 1), mode(800, 600, 32, 60, 2)}, desktop);
  struct Row {
    int w, h, refresh;
    bool found, emulated;
    int index;
  } rows[] = {
      {800, 600, 60, true, false, 2},   // the rate asked for
      {800, 600, 0, true, false, 1},    // no rate: the first of the size
      {800, 600, 85, true, false, 1},   // a rate it lacks: the size counts
      {640, 480, 60, true, true, -1},   // a standard size the screen lacks
      {1024, 768, 0, true, false, 0},
      {700, 500, 0, false, false, -1},  // not a listed size
      {1280, 1024, 0, false, false, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + "@" + std::to_string(r.refresh));
    pf_display_mode chosen;
    ASSERT_EQ(pf_display_choose(list, r.w, r.h, r.refresh, &chosen), r.found);
    if (!r.found) continue;
    EXPECT_EQ(chosen.emulated, r.emulated);
    EXPECT_EQ(chosen.sdl_index, r.index);
  }
}

TEST(DisplayModes, ThePictureIsAsLargeAsFitsCentredWithItsAspectRatio) {
  struct Row {
    int w, h, area_w, area_h;
    SDL_Rect place;
  } rows[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},      // the same size
      {640, 480, 1024, 768, {0, 0, 1024, 768}},    // the same shape
      {640, 480, 1280, 720, {160, 0, 960, 720}},   // wider: bars left and right
      {640, 480, 1920, 1080, {240, 0, 1440, 1080}},
      {640, 480, 1280, 1024, {0, 32, 1280, 960}},  // taller: bars above and below
      {320, 200, 1024, 768, {0, 64, 1024, 640}},
      {800, 600, 1366, 768, {171, 0, 1024, 768}},  // an odd margin
  };
  for (const Row& r : rows) {
    SDL_Rect got = pf_display_fit(r.w, r.h, r.area_w, r.area_h);
    EXPECT_TRUE(got.x == r.place.x && got.y == r.place.y && got.w == r.place.w && got.h == r.place.h)
        << r.w << "x" << r.h << " in " << r.area_w << "x" << r.area_h << ": " << got.x << "," << got.y << " "
        << got.w << "x" << got.h;
  }
}

// ---- On a screen: a child process on an X server of the test's own ---------------

const char* const kChildEnv = "PF_DISPLAY_CHILD";
const char* const kShotEnv = "PF_DISPLAY_SHOT";
const int kModeW = 640, kModeH = 480;

// The reference frame: four quarters of plain colours (0xRRGGBB).
uint32_t quarter(int x, int y) {
  static const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  return colours[(x >= kModeW / 2 ? 1 : 0) + (y >= kModeH / 2 ? 2 : 0)];
}

void draw_reference() {
  glViewport(0, 0, kModeW, kModeH);
  glEnable(GL_SCISSOR_TEST);
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2) * kModeW / 2, top = (q / 2) * kModeH / 2;
    const uint32_t c = quarter(x, top);
    glScissor(x, kModeH - top - kModeH / 2, kModeW / 2, kModeH / 2);  // OpenGL rows from the bottom
    glClearColor(float(c >> 16) / 255, float(c >> 8 & 255) / 255, float(c & 255) / 255, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Started by the test below with the picture's expected place on the screen
// ("x y w h"): sets the mode, draws the reference frame and compares the
// screen with it.
TEST(DisplayChild, Run) {
  const char* expected_text = std::getenv(kChildEnv);
  if (!expected_text) GTEST_SKIP() << "started only as the other process";
  SDL_Rect place{};
  ASSERT_EQ(std::sscanf(expected_text, "%d %d %d %d", &place.x, &place.y, &place.w, &place.h), 4);
  DEVMODEA desktop{};
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop));
  const bool same_size = int(desktop.dmPelsWidth) == kModeW && int(desktop.dmPelsHeight) == kModeH;

  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "pf_display_test";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "pf_display_test", "display", WS_OVERLAPPED, 0, 0, kModeW, kModeH, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  DEVMODEA dm{};
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  dm.dmPelsWidth = kModeW;
  dm.dmPelsHeight = kModeH;
  dm.dmBitsPerPel = 16;
  ASSERT_EQ(ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  ShowWindow(window, SW_SHOW);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd));
  HGLRC context = wglCreateContext(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(wglMakeCurrent(dc, context));
  // The window covers the screen once the server has it there.
  int drawable_w = 0, drawable_h = 0;
  for (int i = 0; i < 500 && (drawable_w != int(desktop.dmPelsWidth) || drawable_h != int(desktop.dmPelsHeight));
       ++i) {
    pump();
    SDL_GL_GetDrawableSize(pf_window_sdl(window), &drawable_w, &drawable_h);
    if (drawable_w != int(desktop.dmPelsWidth)) SDL_Delay(10);
  }
  ASSERT_EQ(drawable_w, int(desktop.dmPelsWidth));

  // The program sees the mode as its screen, whether the screen has it or not.
  EXPECT_EQ(pf_display_emulation(nullptr, nullptr, nullptr), !same_size);
  RECT client, outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  EXPECT_EQ(client.right - client.left, kModeW);
  EXPECT_EQ(client.bottom - client.top, kModeH);
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.right, kModeW);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), kModeW);
  DEVMODEA now{};
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &now));
  EXPECT_EQ(now.dmPelsWidth, DWORD(kModeW));
  EXPECT_EQ(now.dmBitsPerPel, 16u);

  // The pointer, moved on the X server as a user moves it (from the
  // screen's centre, where it starts): over the picture's last pixel it is at
  // the mode's last, over a bar at the mode's edge, over the picture's centre
  // at the mode's centre.
  struct Point {
    int x, y, mode_x, mode_y;
  } points[] = {{place.x + place.w - 1, place.y + place.h - 1, kModeW - 1, kModeH - 1},
                {place.x / 2, place.y + place.h - 1, 0, kModeH - 1},
                {place.x + place.w / 2, place.y + place.h / 2, kModeW / 2, kModeH / 2}};
  for (const Point& p : points) {
    const std::string move = "xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y);
    ASSERT_EQ(std::system(move.c_str()), 0);
    // The last move reported before the pointer stops is where it stopped.
    MSG msg{};
    LPARAM last = -1;
    for (int i = 0; i < 4000 && last != MAKELPARAM(p.mode_x, p.mode_y); ++i) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_MOUSEMOVE) last = msg.lParam;
      if (last != MAKELPARAM(p.mode_x, p.mode_y)) SDL_Delay(5);
    }
    ASSERT_NE(last, -1) << "no move reached the window";
    EXPECT_EQ(int(LOWORD(last)), p.mode_x) << p.x << "," << p.y;
    EXPECT_EQ(int(HIWORD(last)), p.mode_y) << p.x << "," << p.y;
  }

  // A window placed at the mode's centre (as the splash is) is centred on
  // the picture, at its own size.
  WNDCLASSA popup_class{};
  popup_class.lpfnWndProc = DefWindowProcA;
  popup_class.lpszClassName = "pf_display_popup";
  RegisterClassA(&popup_class);
  HWND popup = CreateWindowExA(0, "pf_display_popup", "popup", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(popup, nullptr);
  SetWindowPos(popup, nullptr, (kModeW - 200) / 2, (kModeH - 100) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  int popup_x = 0, popup_y = 0;
  SDL_GetWindowPosition(pf_window_sdl(popup), &popup_x, &popup_y);
  EXPECT_EQ(popup_x, place.x + place.w / 2 - 100);
  EXPECT_EQ(popup_y, place.y + place.h / 2 - 50);
  RECT popup_rect;
  GetWindowRect(popup, &popup_rect);
  EXPECT_EQ(popup_rect.left, (kModeW - 200) / 2);
  EXPECT_EQ(popup_rect.top, (kModeH - 100) / 2);
  DestroyWindow(popup);

  // Two frames, so that whatever came before is gone.
  for (int i = 0; i < 2; ++i) {
    draw_reference();
    SwapBuffers(dc);
    glFinish();
  }
  Screenshot shot;
  ASSERT_TRUE(shot.take("", std::getenv(kShotEnv)));
  ASSERT_EQ(shot.w, int(desktop.dmPelsWidth));
  ASSERT_EQ(shot.h, int(desktop.dmPelsHeight));
  // Black around the picture; inside, the frame's quarters reach its edges.
  // Only the pixels where the scale's filter meets two quarters are left out.
  int wrong = 0;
  std::string first;
  for (int y = 0; y < shot.h; ++y) {
    for (int x = 0; x < shot.w; ++x) {
      const bool inside = x >= place.x && x < place.x + place.w && y >= place.y && y < place.y + place.h;
      uint32_t want = 0;
      if (inside) {
        const int fx = (x - place.x) * kModeW / place.w, fy = (y - place.y) * kModeH / place.h;
        if (std::abs(fx - kModeW / 2) < 2 || std::abs(fy - kModeH / 2) < 2) continue;
        want = quarter(fx, fy);
      }
      if (shot.at(x, y) != want && wrong++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "first at %d,%d: %06X, not %06X", x, y, shot.at(x, y), want);
        first = text;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << first;

  // Leaving full screen gives the desktop its mode back.
  ASSERT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_FALSE(pf_display_shown(nullptr));
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &now));
  EXPECT_EQ(now.dmPelsWidth, desktop.dmPelsWidth);
  EXPECT_EQ(now.dmPelsHeight, desktop.dmPelsHeight);
  EXPECT_EQ(SDL_GetWindowFlags(pf_window_sdl(window)) & SDL_WINDOW_FULLSCREEN, 0u);
  wglMakeCurrent(dc, nullptr);
  wglDeleteContext(context);
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A 640 x 480 mode on screens larger than it of every shape, and on one of
// its own size (which has the mode, so it is really set).
TEST(DisplayScreen, AFullScreenModeFillsTheScreenWithItsAspectRatio) {
  if (!PrivateDisplay::available() || !have("import") || !have("xdotool"))
    GTEST_SKIP() << "needs Xvfb, ImageMagick's import and xdotool";
  struct Row {
    const char* screen;
    const char* place;
  } rows[] = {
      {"1280x720x24", "160 0 960 720"},   // wider than the mode: bars left and right
      {"1280x1024x24", "0 32 1280 960"},  // taller: bars above and below
      {"1024x768x24", "0 0 1024 768"},    // the mode's shape, larger
      {"640x480x24", "0 0 640 480"},      // the mode's size
  };
  const std::string shot = "/tmp/pf_display_shot-" + std::to_string(getpid()) + ".ppm";
  const std::string log = "/tmp/pf_display_child-" + std::to_string(getpid()) + ".log";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    PrivateDisplay display(row.screen);
    ASSERT_FALSE(display.name().empty()) << "no X server started";
    pid_t child = fork();
    if (child == 0) {
      setenv("DISPLAY", display.name().c_str(), 1);
      setenv(kChildEnv, row.place, 1);
      setenv(kShotEnv, shot.c_str(), 1);
      if (!freopen(log.c_str(), "w", stdout)) std::_Exit(7);
      execl("/proc/self/exe", "pf_display_child", "--gtest_filter=DisplayChild.Run", (char*)nullptr);
      std::_Exit(6);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(log);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                output.find("[       OK ] DisplayChild.Run") != std::string::npos)
        << output;
    std::remove(shot.c_str());
    std::remove(log.c_str());
  }
}

}  // namespace
