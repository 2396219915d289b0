// Dialog boxes: a dialog runs in a window of its own until its procedure
// ends it; its buttons answer clicks let go over them, Enter and Escape,
// and a close of its window; the other windows get no input meanwhile; a
// quit ends it and waits for the program's loop; while boxes are captured
// its texts go to a box.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pf_dialog.h"
#include "platform/pf_input_inject.h"
#include "platform/pf_window_internal.h"
#include "platform/win_msgbox.h"

namespace {

const PF_DIALOG_ITEM kItems[] = {
    {10, "Title", PF_DIALOG_TITLE, 10, 10, 200, 16},
    {11, "A text long enough to be wrapped onto a second line", PF_DIALOG_TEXT, 10, 30, 200, 30},
    {-1, "", PF_DIALOG_PANEL, 0, 70, 240, 40},
    {IDOK, "OK", PF_DIALOG_DEFAULT_BUTTON, 70, 78, 70, 24},
    {IDCANCEL, "Cancel", PF_DIALOG_BUTTON, 150, 78, 70, 24},
};
const PF_DIALOG_TEMPLATE kTemplate = {"Test dialog", kItems, 5, 240, 110};
const PF_RESOURCE kTable[] = {{RT_DIALOG, "TestBox", 0, &kTemplate, sizeof kTemplate}};

// The commands the procedure got; OK and Cancel end the dialog with their
// id + 100.
std::vector<int> g_commands;
INT_PTR CALLBACK_dialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, 10, "Filled in");
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  g_commands.push_back(LOWORD(wparam));
  if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, LOWORD(wparam) + 100);
  return 1;
}

// Each watch call runs the next step on the running dialog (the last one
// again once they are used up).
std::vector<std::function<void(HWND)>> g_steps;
size_t g_step = 0;
void run_steps(HWND dialog, void*) {
  if (g_steps.empty()) return;
  g_steps[std::min(g_step, g_steps.size() - 1)](dialog);
  ++g_step;
}

POINT centre_of(HWND dialog, int id) {
  RECT r{};
  EXPECT_TRUE(pf_dialog_item_rect(dialog, id, &r));
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
void click(HWND dialog, int id) {
  POINT p = centre_of(dialog, id);
  ASSERT_TRUE(pf_inject_click(dialog, p.x, p.y));
}
void push_close(HWND dialog) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(pf_window_sdl(dialog));
  SDL_PushEvent(&e);
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pf_video_init() != 1) GTEST_SKIP() << "needs a display";
    pf_resources_register(kTable, 1);
    g_commands.clear();
    g_steps.clear();
    g_step = 0;
    pf_dialog_set_watch(run_steps, nullptr);
  }
  void TearDown() override {
    pf_dialog_set_watch(nullptr, nullptr);
    pf_resources_register(nullptr, 0);
  }
  INT_PTR run() { return DialogBoxParamA(nullptr, "TestBox", nullptr, CALLBACK_dialog, 0); }
};

TEST_F(DialogTest, ButtonsKeysAndTheCloseBoxAnswer) {
  const struct {
    const char* how;
    std::vector<std::function<void(HWND)>> steps;
    std::vector<int> commands;
  } cases[] = {
      {"click OK", {[](HWND d) { click(d, IDOK); }}, {IDOK}},
      {"click Cancel", {[](HWND d) { click(d, IDCANCEL); }}, {IDCANCEL}},
      {"Enter presses the default button", {[](HWND d) { PostMessageA(d, WM_KEYDOWN, VK_RETURN, 0); }}, {IDOK}},
      {"Escape cancels", {[](HWND d) { PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0); }}, {IDCANCEL}},
      {"the window closed", {push_close}, {IDCANCEL}},
      {"a press let go off the button does nothing",
       {[](HWND d) {
          POINT ok = centre_of(d, IDOK);
          PostMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(ok.x, ok.y));
          PostMessageA(d, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(5, 5));
          PostMessageA(d, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        },
        [](HWND d) { click(d, IDCANCEL); }},
       {IDCANCEL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    g_commands.clear();
    g_steps = c.steps;
    g_step = 0;
    INT_PTR result = run();
    EXPECT_EQ(g_commands, c.commands);
    EXPECT_EQ(result, c.commands.back() + 100);
  }
}

TEST_F(DialogTest, ShowsItsTextsInPlaceAndDrawsThem) {
  std::string caption, title;
  RECT rect{};
  std::vector<uint32_t> picture;
  int width = 0, height = 0;
  static std::function<void(HWND)> look;
  look = [&](HWND d) {
    char text[64];
    GetWindowTextA(d, text, sizeof text);
    caption = text;
    GetDlgItemTextA(d, 10, text, sizeof text);
    title = text;
    pf_dialog_item_rect(d, 11, &rect);
    pf_dialog_picture(d, &picture, &width, &height);
    click(d, IDOK);
  };
  g_steps = {[](HWND d) { look(d); }};
  EXPECT_EQ(run(), IDOK + 100);
  EXPECT_EQ(caption, "Test dialog");
  EXPECT_EQ(title, "Filled in");
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 30);
  EXPECT_EQ(rect.right, 210);
  EXPECT_EQ(rect.bottom, 60);
  ASSERT_EQ(width, 240);
  ASSERT_EQ(height, 110);
  // Ink where each text stands, both lines of the wrapped one, the band's
  // grey and the default button's blue edge; nothing outside them.
  auto dark_in = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) n += (picture[size_t(y) * width + x] & 0xFF) < 0x80;
    return n;
  };
  EXPECT_GT(dark_in(10, 10, 210, 26), 20) << "title";
  EXPECT_GT(dark_in(10, 30, 210, 44), 20) << "first line";
  EXPECT_GT(dark_in(10, 44, 210, 60), 20) << "second line";
  EXPECT_EQ(dark_in(215, 0, 240, 70), 0);
  EXPECT_EQ(picture[size_t(100) * width + 5], 0xFFF0F0F0u);
  EXPECT_EQ(picture[size_t(78) * width + 100], 0xFF0078D7u);
}

// Input for the other windows is dropped while the dialog runs; their other
// messages are dispatched.
std::vector<UINT> g_other;
LRESULT CALLBACK_other(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN || message == WM_USER) g_other.push_back(message);
  return DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(DialogTest, OtherWindowsGetNoInputAndAQuitEndsTheDialog) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CALLBACK_other;
  wc.lpszClassName = "DialogOther";
  RegisterClassA(&wc);
  static HWND other;
  other = CreateWindowExA(0, "DialogOther", "other", WS_POPUP, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
  g_other.clear();
  g_steps = {[](HWND) {
               PostMessageA(other, WM_KEYDOWN, VK_SPACE, 0);
               PostMessageA(other, WM_USER, 0, 0);
             },
             [](HWND) { PostQuitMessage(7); }};
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(g_other, std::vector<UINT>{WM_USER});
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, WPARAM(7));
  DestroyWindow(other);
}

std::vector<std::string> g_boxes;
int answer_cancel(const char* text, const char* caption, unsigned) {
  g_boxes.push_back(std::string(caption) + ": " + text);
  return IDCANCEL;
}

TEST_F(DialogTest, WhileBoxesAreCapturedTheTextsGoToABox) {
  pf_dialog_set_watch(nullptr, nullptr);
  g_boxes.clear();
  pf_set_message_box_capture(answer_cancel);
  INT_PTR result = run();
  pf_set_message_box_capture(nullptr);
  EXPECT_EQ(g_boxes, std::vector<std::string>{
                         "Test dialog: Filled in\nA text long enough to be wrapped onto a second line"});
  EXPECT_EQ(g_commands, std::vector<int>{IDCANCEL});
  EXPECT_EQ(result, IDCANCEL + 100);
}

}  // namespace
