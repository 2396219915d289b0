// The About box behind the menu command: its seven texts in each language,
// the memory in use, centred on the main window and never off the screen's
// top-left, drawn as its reference shows, closed by a click on OK; its
// texts' formats filled in without printf.
#include <cstring>
#include <string>
#include <vector>

#include "game/tests/game_harness.h"
#include "platform/pf_dialog.h"
#include "platform/pf_input_inject.h"
#include "platform/pf_window.h"
#include "render3d/tests/eng_reference.h"

namespace {

using harness::GameTest;

constexpr int ITEMS = ABOUT_MEMORY - ABOUT_TITLE + 1;

// What the running dialog showed.
struct Seen {
  std::string caption;
  std::string items[ITEMS];
  RECT rect{};
  RECT memory_rect{};
  std::vector<uint32_t> picture;
  int width = 0, height = 0;
  int32_t used = 0;
  int passes = 0;
};
Seen g_seen;

// Looks at the dialog, then clicks OK.
void look_and_click_ok(HWND dialog, void*) {
  if (g_seen.passes++) return;
  char text[128];
  GetWindowTextA(dialog, text, sizeof text);
  g_seen.caption = text;
  for (int i = 0; i < ITEMS; i++) {
    GetDlgItemTextA(dialog, ABOUT_TITLE + i, text, sizeof text);
    g_seen.items[i] = text;
  }
  GetWindowRect(dialog, &g_seen.rect);
  pf_dialog_item_rect(dialog, ABOUT_MEMORY, &g_seen.memory_rect);
  pf_dialog_picture(dialog, &g_seen.picture, &g_seen.width, &g_seen.height);
  g_seen.used = pk_mem_get_used();
  RECT ok{};
  ASSERT_TRUE(pf_dialog_item_rect(dialog, IDOK, &ok));
  ASSERT_TRUE(pf_inject_click(dialog, (ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2));
}

LRESULT CALLBACK_main(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

class About : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    if (pf_video_init() != 1) GTEST_SKIP() << "needs a display";
    Game_Resources_Register();
    Dsp_Init.languages = pk_dsp_language_load("data\\languages.txt");
    ASSERT_NE(Dsp_Init.languages, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = CALLBACK_main;
    wc.lpszClassName = "AboutTestMain";
    RegisterClassA(&wc);
    pf_dialog_set_watch(look_and_click_ok, nullptr);
  }
  void TearDown() override {
    pf_dialog_set_watch(nullptr, nullptr);
    if (Dsp_Init.main_window) DestroyWindow(Dsp_Init.main_window);
    Dsp_Init.main_window = nullptr;
    if (Dsp_Init.languages) pk_dsp_language_free(Dsp_Init.languages);
    Dsp_Init.languages = nullptr;
    GameTest::TearDown();
  }
  // The box opened by the menu command over a main window of that place,
  // in the language of that number; the dialog's result.
  INT_PTR open(int language, int x, int y, int width, int height) {
    if (Dsp_Init.main_window) DestroyWindow(Dsp_Init.main_window);
    Dsp_Init.main_window = CreateWindowExA(0, "AboutTestMain", "main", WS_POPUP, x, y, width, height, nullptr,
                                           nullptr, nullptr, nullptr);
    EXPECT_TRUE(pk_dsp_language_select(Dsp_Init.languages, language));
    g_seen = Seen{};
    Layers.DialogBoxParamA = [](HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
      INT_PTR result = DialogBoxParamA(instance, name, parent, proc, param);
      current_result() = result;
      return result;
    };
    current_result() = -2;
    Game_Window_Hook(Dsp_Init.main_window, WM_COMMAND, CMD_ABOUT, 0);
    return current_result();
  }
  static INT_PTR& current_result() {
    static INT_PTR result;
    return result;
  }
};

TEST_F(About, ShowsItsTextsInEveryLanguageAndClosesOnOk) {
  PK_MEM_INIT quiet = {0, 0};
  ASSERT_EQ(pk_mem_init(&quiet), 1);
  void* block = pk_mem_malloc(12345);
  for (int language = 1; language <= 6; language++) {
    SCOPED_TRACE(language);
    ASSERT_EQ(open(language, 100, 60, 640, 480), 1);
    ASSERT_EQ(g_seen.passes, 1) << "one look, then OK closed it";
    EXPECT_EQ(g_seen.items[0], "Vermora");
    EXPECT_EQ(g_seen.items[1], "Version 1.0");
    EXPECT_NE(g_seen.caption.find("Vermora"), std::string::npos) << g_seen.caption;
    EXPECT_EQ(g_seen.caption.find('%'), std::string::npos) << g_seen.caption;
    for (int i = 2; i < ITEMS; i++) EXPECT_FALSE(g_seen.items[i].empty()) << ABOUT_TITLE + i;
    const std::string& memory = g_seen.items[ABOUT_MEMORY - ABOUT_TITLE];
    EXPECT_GE(g_seen.used, 12345);
    EXPECT_NE(memory.find(std::to_string(g_seen.used)), std::string::npos) << memory;
    EXPECT_EQ(memory.find('%'), std::string::npos) << memory;
    // 440 x 276, centred on the main window.
    EXPECT_EQ(g_seen.rect.left, 100 + 320 - 220);
    EXPECT_EQ(g_seen.rect.top, 60 + 240 - 138);
    EXPECT_EQ(g_seen.rect.right - g_seen.rect.left, 440);
  }
  EXPECT_EQ(open(1, 0, 0, 640, 480), 1);
  EXPECT_EQ(g_seen.caption, "About Vermora");
  EXPECT_EQ(g_seen.items[ABOUT_MEMORY - ABOUT_TITLE], "Memory in use: " + std::to_string(g_seen.used) + " bytes");
  pk_mem_free(block);
  pk_mem_deinit();
}

TEST_F(About, NearTheScreensCornerItStaysOnTheScreen) {
  ASSERT_EQ(open(1, 10, 10, 200, 100), 1);
  EXPECT_EQ(g_seen.rect.left, 0);
  EXPECT_EQ(g_seen.rect.top, 0);
}

// The memory figure changes from run to run: its line is left out.
TEST_F(About, LooksAsItsReferenceShows) {
  ASSERT_EQ(open(1, 0, 0, 640, 480), 1);
  ASSERT_EQ(g_seen.width, 440);
  ASSERT_EQ(g_seen.height, 276);
  std::vector<uint32_t> frame(g_seen.picture.size());
  for (int y = 0; y < g_seen.height; y++)
    for (int x = 0; x < g_seen.width; x++) {
      const RECT& m = g_seen.memory_rect;
      uint32_t p = g_seen.picture[size_t(y) * g_seen.width + x];
      if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) p = 0xFFFFFFFFu;
      frame[size_t(y) * g_seen.width + x] = 0xFF000000u | (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
    }
  engtest::expect_reference_picture(frame, g_seen.width, g_seen.height,
                                    std::string(PK_SOURCE_DIR) + "/game/tests/game_ref/about_en.png");
}

// Without a watching test the captured box answers for the dialog.
TEST_F(About, WhileBoxesAreCapturedItsTextsGoToABox) {
  pf_dialog_set_watch(nullptr, nullptr);
  ASSERT_EQ(open(4, 0, 0, 640, 480), 1);
  std::vector<std::string> shown = take_boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Vermora\nVersion 1.0\n", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find(std::to_string(pk_mem_get_used())), std::string::npos) << shown[0];
}

TEST(AboutFormat, FillsOnlyTheOneConversion) {
  const struct {
    const char* format;
    char conversion;
    const char* value;
    size_t size;
    const char* out;
  } cases[] = {
      {"About %s", 's', "Vermora", 80, "About Vermora"},
      {"%s and %s", 's', "one", 80, "one and %s"},
      {"100%% %s", 's', "sure", 80, "100% sure"},
      {"%n%x %d bytes %s", 'd', "42", 80, "%n%x 42 bytes %s"},
      {"no conversion", 'd', "42", 80, "no conversion"},
      {"ends in %", 's', "x", 80, "ends in %"},
      {"About %s", 's', "Vermora", 8, "About V"},
      {"", 's', "x", 80, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    char out[80];
    std::memset(out, '#', sizeof out);
    About_Format(out, c.size, c.format, c.conversion, c.value);
    EXPECT_STREQ(out, c.out);
  }
}

}  // namespace
