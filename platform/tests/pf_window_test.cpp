// Windows, the message queue, menus and resources, and the splash drawing
// calls. Windows made here have no SDL window when there is no display, so
// the queue's rules are checked the same way with or without one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/pf_window_internal.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wparam;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK_recording(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  g_seen.push_back({window, message, wparam});
  return DefWindowProcA(window, message, wparam, lparam);
}

// A hidden popup window of a class of its own (no OpenGL, no socket clash
// with other tests).
HWND make_window(const char* class_name) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CALLBACK_recording;
  wc.lpszClassName = class_name;
  RegisterClassA(&wc);
  return CreateWindowExA(0, class_name, "test", WS_POPUP, 0, 0, 64, 32, nullptr, nullptr, nullptr,
                         nullptr);
}

// Everything queued now, taken with PM_REMOVE (paint messages excluded).
std::vector<MSG> drain() {
  std::vector<MSG> out;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) {
      DispatchMessageA(&msg);
      continue;
    }
    out.push_back(msg);
    if (msg.message == WM_QUIT) break;
  }
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drain();
    g_seen.clear();
  }
};

TEST_F(WindowTest, QueueKeepsOrderAndQuitComesAfterPostedMessages) {
  HWND w = make_window("QueueOrder");
  ASSERT_NE(w, nullptr);
  PostMessageA(w, WM_USER + 1, 1, 0);
  PostQuitMessage(7);
  PostMessageA(w, WM_USER + 2, 2, 0);

  // PM_NOREMOVE looks without taking.
  MSG peek;
  ASSERT_TRUE(PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(peek.message, UINT(WM_USER + 1));

  std::vector<MSG> got = drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, UINT(WM_USER + 1));
  EXPECT_EQ(got[1].message, UINT(WM_USER + 2));
  EXPECT_EQ(got[2].message, UINT(WM_QUIT));
  EXPECT_EQ(got[2].wParam, 7u);
  MSG none;
  EXPECT_FALSE(PeekMessageA(&none, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
  DestroyWindow(w);
}

TEST_F(WindowTest, PostsFromOtherThreadsAllArriveInEachThreadsOrder) {
  HWND w = make_window("QueueThreads");
  const int per_thread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([=] {
      for (int i = 0; i < per_thread; ++i) PostMessageA(w, WM_USER + UINT(t), WPARAM(i), 0);
    });
  for (auto& t : threads) t.join();
  std::vector<WPARAM> next(4, 0);
  for (const MSG& m : drain()) {
    int t = int(m.message - WM_USER);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 4);
    EXPECT_EQ(m.wParam, next[size_t(t)]);
    ++next[size_t(t)];
  }
  for (WPARAM n : next) EXPECT_EQ(n, WPARAM(per_thread));
  DestroyWindow(w);
}

TEST_F(WindowTest, PaintComesOnlyWhenNothingElseWaits) {
  HWND w = make_window("QueuePaint");
  ShowWindow(w, SW_SHOW);  // a shown window needs painting
  PostMessageA(w, WM_USER, 0, 0);
  // (A display may add activation messages of its own.)
  MSG msg;
  bool user_seen = false, painted = false;
  while (!painted && PeekMessageA(&msg, w, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_USER) user_seen = true;
    if (msg.message == WM_PAINT) {
      EXPECT_TRUE(user_seen) << "the posted message comes first";
      painted = true;
    }
    DispatchMessageA(&msg);  // DefWindowProcA validates
  }
  EXPECT_TRUE(painted);
  EXPECT_FALSE(PeekMessageA(&msg, w, WM_PAINT, WM_PAINT, PM_REMOVE)) << "painted once";
  DestroyWindow(w);
}

TEST_F(WindowTest, DefaultCloseDestroysAndDropsTheWindowsMessages) {
  HWND w = make_window("QueueClose");
  PostMessageA(w, WM_USER, 0, 0);
  SendMessageA(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[g_seen.size() - 2].message, UINT(WM_CLOSE));
  EXPECT_EQ(g_seen.back().message, UINT(WM_DESTROY));
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
}

TEST_F(WindowTest, ModalBoxHoldsBackCloseUntilItReturns) {
  HWND w = make_window("QueueModal");
  pf_modal_enter();
  PostMessageA(w, WM_CLOSE, 0, 0);
  PostMessageA(w, WM_USER, 0, 0);
  std::vector<MSG> inside = drain();
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].message, UINT(WM_USER));
  pf_modal_leave();
  std::vector<MSG> after = drain();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].message, UINT(WM_CLOSE));
  DestroyWindow(w);
}

TEST_F(WindowTest, SystemCommandsMinimiseAndRestore) {
  HWND w = make_window("SysCommand");
  ShowWindow(w, SW_SHOW);
  DefWindowProcA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(w));
  DefWindowProcA(w, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(w));
  DestroyWindow(w);
}

TEST_F(WindowTest, DisplayChangeArrivesDuringTheChange) {
  DEVMODEA desktop{};
  desktop.dmPelsWidth = 1024;
  desktop.dmPelsHeight = 768;
  desktop.dmBitsPerPel = 32;
  DEVMODEA modes[2] = {desktop, desktop};
  modes[1].dmPelsWidth = 640;
  modes[1].dmPelsHeight = 480;
  pf_display_settings_override(&desktop, modes, 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  HWND w = make_window("DisplayChange");
  g_seen.clear();

  DEVMODEA want = modes[1];
  want.dmBitsPerPel = 16;
  want.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  EXPECT_EQ(ChangeDisplaySettingsA(&want, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  ASSERT_EQ(g_seen.size(), 1u) << "sent before the call returned";
  EXPECT_EQ(g_seen[0].message, UINT(WM_DISPLAYCHANGE));
  EXPECT_EQ(g_seen[0].wparam, 16u);
  EXPECT_TRUE(drain().empty()) << "and not posted again";

  want.dmPelsWidth = 800;
  EXPECT_EQ(ChangeDisplaySettingsA(&want, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  EXPECT_EQ(g_seen.size(), 1u);
  pf_display_settings_override(nullptr, nullptr, 0);
  DestroyWindow(w);
}


// ---- Menus and resources ------------------------------------------------------

const PF_MENU_TEMPLATE_ITEM kMenuEn[] = {
    {MF_POPUP, 0, "&Language"},
    {MF_END, 1, "placeholder"},
    {MF_POPUP | MF_END, 0, "&Display"},
    {0, 50001, "&Low-res"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP, 0, "Sizes"},
    {MF_END, 50100, "320x200"},
    {MF_END, 50003, "&Fullscreen\tF4"},
};
const PF_MENU_TEMPLATE_ITEM kMenuFr[] = {
    {MF_POPUP | MF_END, 0, "&Affichage"},
    {MF_END, 50001, "&Basse"},
};
const PF_RESOURCE kTable[] = {
    {RT_MENU, "\"MAIN\"", MAKELANGID(9, 1), kMenuEn, sizeof(kMenuEn)},
    {RT_MENU, "\"MAIN\"", MAKELANGID(12, 1), kMenuFr, sizeof(kMenuFr)},
    {RT_STRING, MAKEINTRESOURCEA(101), 0, "resource.dat", 13},
};

TEST(MenuTest, TemplateBuildsNestedMenusAndCommandsReachSubmenus) {
  pf_resources_register(kTable, 3);
  HMENU bar = LoadMenuIndirectA(kMenuEn);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  HMENU display = GetSubMenu(bar, 1);
  ASSERT_EQ(GetMenuItemCount(display), 4);
  EXPECT_EQ(GetMenuItemID(display, 0), 50001u);
  EXPECT_EQ(GetMenuState(display, 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(display, 2)), 1);
  EXPECT_EQ(GetMenuItemID(display, 3), 50003u);

  // By command the whole tree is searched; by position only the menu itself.
  EXPECT_EQ(CheckMenuItem(bar, 50100, MF_BYCOMMAND | MF_CHECKED), DWORD(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 50100, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 7, MF_BYPOSITION | MF_CHECKED), DWORD(-1));
  EXPECT_TRUE(ModifyMenuA(bar, 50003, MF_BYCOMMAND | MF_STRING, 50003, "&Window\tF4"));
  char text[32];
  GetMenuStringA(display, 50003, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&Window\tF4");

  // RemoveMenu keeps a submenu usable, DeleteMenu destroys it.
  HMENU sizes = GetSubMenu(display, 2);
  EXPECT_TRUE(RemoveMenu(display, 2, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(sizes), 1);
  HMENU language = GetSubMenu(bar, 0);
  EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(language), -1);
  DestroyMenu(bar);
  EXPECT_EQ(GetMenuItemCount(display), -1);
}

BOOL stop_at_french(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
  return language != MAKELANGID(12, 1);
}

TEST(MenuTest, ResourcesByLanguageAndStrings) {
  pf_resources_register(kTable, 3);
  std::vector<WORD> seen;
  EXPECT_FALSE(EnumResourceLanguagesA(nullptr, RT_MENU, "\"main\"", stop_at_french, LONG_PTR(&seen)));
  EXPECT_EQ(seen, (std::vector<WORD>{MAKELANGID(9, 1), MAKELANGID(12, 1)}));
  seen.clear();
  EXPECT_FALSE(EnumResourceLanguagesA(nullptr, RT_MENU, "\"OTHER\"", stop_at_french, LONG_PTR(&seen)));
  EXPECT_TRUE(seen.empty());

  EXPECT_EQ(FindResourceExA(nullptr, RT_MENU, "\"MAIN\"", MAKELANGID(17, 1)), nullptr);
  HRSRC fr = FindResourceExA(nullptr, RT_MENU, "\"MAIN\"", MAKELANGID(12, 1));
  ASSERT_NE(fr, nullptr);
  HMENU menu = LoadMenuIndirectA(LockResource(LoadResource(nullptr, fr)));
  char text[32];
  GetMenuStringA(menu, 50001, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&Basse");
  DestroyMenu(menu);

  char buffer[8];
  EXPECT_EQ(LoadStringA(nullptr, 101, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "resourc");
  EXPECT_EQ(LoadStringA(nullptr, 102, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  pf_resources_register(nullptr, 0);
}

// ---- Drawing -------------------------------------------------------------------

// The pixel as 0xRRGGBB, whatever 32-bit format the surface has.
uint32_t pixel(SDL_Surface* s, int x, int y) {
  uint32_t raw = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4);
  uint8_t r, g, b;
  SDL_GetRGB(raw, s->format, &r, &g, &b);
  return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

TEST(GdiTest, DeviceIndependentBitmapsKeepTheirColoursAndRowOrder) {
  HWND w = make_window("GdiBlit");
  SDL_Surface* surface = pf_window_draw_surface(w);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->format->BytesPerPixel, 4);

  // 8 bits through the colour table; 24 bits stored B, G, R; rows top down
  // (negative height) and padded to 4 bytes.
  struct {
    int bpp;
    std::vector<uint8_t> bits;
  } cases[] = {
      {8, {0, 1, 0, 0, 1, 0, 0, 0}},
      {24, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0, 0}},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> info_block(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(info_block.data());
    info->bmiHeader = BITMAPINFOHEADER{PF_BITMAPINFOHEADER_SIZE, 2, -2, 1, WORD(c.bpp), BI_RGB, 4, 0, 0, 0, 0};
    info->bmiColors[0] = RGBQUAD{0x00, 0x00, 0xFF, 0};  // red
    info->bmiColors[1] = RGBQUAD{0xFF, 0x00, 0x00, 0};  // blue
    HDC dc = GetDC(w);
    HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, c.bits.data(), info, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr) << c.bpp;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(dc, 10, 5, 2, 2, memory, 0, 0, SRCCOPY));
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(w, dc);
    DeleteObject(bitmap);
    EXPECT_EQ(pixel(surface, 10, 5), 0xFF0000u) << c.bpp;
    EXPECT_EQ(pixel(surface, 11, 5), 0x0000FFu) << c.bpp;
    EXPECT_EQ(pixel(surface, 10, 6), 0x0000FFu) << c.bpp;
    EXPECT_EQ(pixel(surface, 11, 6), 0xFF0000u) << c.bpp;
  }
  DestroyWindow(w);
}

TEST(GdiTest, TextDrawsInkInItsCellsAndLeavesTheBackgroundWhenTransparent) {
  HWND w = make_window("GdiText");
  SDL_Surface* surface = pf_window_draw_surface(w);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->format->BytesPerPixel, 4);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 1, 2, 3));
  HDC dc = GetDC(w);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0x10, 0x20, 0x30));
  EXPECT_TRUE(TextOutA(dc, 4, 4, "H.", 2));
  ReleaseDC(w, dc);
  int ink_h = 0, ink_dot = 0, other = 0, outside = 0;
  for (int y = 0; y < surface->h; ++y)
    for (int x = 0; x < surface->w; ++x) {
      uint32_t p = pixel(surface, x, y);
      bool in_h = x >= 4 && x < 10 && y >= 4 && y < 11;
      bool in_dot = x >= 10 && x < 16 && y >= 4 && y < 11;
      if (p == 0x102030u) {
        if (in_h) ++ink_h;
        else if (in_dot) ++ink_dot;
        else ++outside;
      } else if (p != 0x010203u) {
        ++other;
      }
    }
  EXPECT_GT(ink_h, ink_dot);
  EXPECT_GT(ink_dot, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(other, 0);
  DestroyWindow(w);
}

}  // namespace
