// The help screen: its file (lines read in order, counts held, a missing
// file), its picture and font, its timeouts (also across the tick count's
// wrap), the shell's F1 and continue keys, and the shipped help pages of
// every language fitting their frame.
#include <cstring>
#include <string>
#include <vector>

#include "display/pk_img.h"
#include "game/tests/game_harness.h"

namespace {

using harness::GameTest;

constexpr int PAGE_W = 640, PAGE_H = 480;

// The clock the help screen and the shell read.
DWORD g_now = 0;

// A help file's text with the generator's picture and font.
std::string help_file(int timeout, const std::string& count, const std::vector<std::string>& lines,
                      int text_x = 48, int text_y = 36) {
  std::string t = "[Help]\r\nBackground=gfx\\helppage.png\r\nFont=font\\helpfont.fnt\r\n";
  t += "Text_X=" + std::to_string(text_x) + "\r\nText_Y=" + std::to_string(text_y) + "\r\n";
  t += "Timeout=" + std::to_string(timeout) + "\r\n[Text]\r\nNumberOfLines=" + count + "\r\n";
  for (const std::string& line : lines) t += "Text=" + line + "\r\n";
  return t;
}

class Help : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    g_now = 5000;
    Layers.GetTickCount = [] { return g_now; };
    std::memset(&Help_Screen, 0, sizeof Help_Screen);
    Help_Screen.target = {0, 0, PAGE_W, PAGE_H};
  }
  void TearDown() override {
    Help_Screen_Close(&Help_Screen);
    std::memset(&Help_Screen, 0, sizeof Help_Screen);
    GameTest::TearDown();
  }
  // Opens the help file put into data\ under this name.
  int open(const std::string& text) {
    put_data("help_test.txt", text);
    return Help_Screen_Open(&Help_Screen, "data\\help_test.txt");
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < Help_Screen.line_count; i++) out.push_back(Help_Screen.lines[i] ? Help_Screen.lines[i] : "(null)");
    return out;
  }
};

TEST_F(Help, LoadsPictureFontPlaceAndLinesInFileOrder) {
  ASSERT_EQ(open(help_file(4000, "3", {"first", "", "third %s %n"}, 40, 30)), 1);
  EXPECT_EQ(Help_Screen.open, HELP_LOADED);
  EXPECT_EQ(lines(), (std::vector<std::string>{"first", "", "third %s %n"}));
  EXPECT_EQ(Help_Screen.text_x, 40);
  EXPECT_EQ(Help_Screen.text_y, 30);
  EXPECT_EQ(Help_Screen.timeout, 4000);
  EXPECT_EQ(Help_Screen.next_allowed, 9000u);
  EXPECT_EQ(Help_Screen.background.width, PAGE_W);
  EXPECT_EQ(Help_Screen.background.height, PAGE_H);
  EXPECT_EQ(Help_Screen.font.cell_height, 22);
  // The file is closed again: the next open reads it from its top.
  Help_Screen_Close(&Help_Screen);
  g_now += 2000;
  ASSERT_EQ(open(help_file(4000, "2", {"again", "then"})), 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"again", "then"}));
}

TEST_F(Help, PictureIsScaledToTheTargetAndTheTargetKept) {
  Help_Screen.target = {0, 0, 320, 240};
  ASSERT_EQ(open(help_file(0, "0", {})), 1);
  EXPECT_EQ(Help_Screen.background.width, 320);
  EXPECT_EQ(Help_Screen.background.height, 240);
  EXPECT_EQ(Help_Screen.target.width, 320);
  EXPECT_EQ(Help_Screen.target.height, 240);
}

// The count is the file's word: held to what can be, and never beyond the
// lines there are.
TEST_F(Help, LineCountsFromTheFileAreHeld) {
  const struct {
    std::string count;
    std::vector<std::string> lines;
    size_t loaded;
  } cases[] = {
      {"0", {"unread"}, 0},
      {"-5", {"unread"}, 0},
      {"2147483647", {"a", "b"}, HELP_LINES_MAX},  // the kept-open reads wrap round
      {"99999999999999999999", {"a"}, HELP_LINES_MAX},
      {"3", {}, 0},  // no "Text" key at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ASSERT_EQ(open(help_file(0, c.count, c.lines)), 1);
    EXPECT_EQ(size_t(Help_Screen.line_count), c.loaded);
    for (int i = 0; i < Help_Screen.line_count; i++) EXPECT_NE(Help_Screen.lines[i], nullptr);
    Help_Screen_Close(&Help_Screen);
  }
}

TEST_F(Help, MissingFileOpensAnEmptyPageThatClosesAtOnce) {
  ASSERT_EQ(Help_Screen_Open(&Help_Screen, "data\\no_such_help.txt"), 1);
  EXPECT_EQ(Help_Screen.line_count, 0);
  EXPECT_FALSE(pk_bit_has_pixels(&Help_Screen.background));
  EXPECT_EQ(Help_Screen.font.cell_width, 0);
  PK_BITMAP screen{};
  PK_RECT size = {0, 0, 64, 48};
  ASSERT_EQ(pk_bit_alloc(&screen, &size, 32), 1);
  Help_Screen_Draw(&Help_Screen, &screen);
  EXPECT_EQ(Help_Screen.open, HELP_PAINTED);
  pk_bit_free(&screen);
  EXPECT_EQ(Help_Screen.next_allowed, g_now);
}

// The key the frame's input reports released.
int g_released = 0;

// Timeout 4000: a continue key does nothing 3 s after the opening and closes
// the page after 4 s; F1 within 2 s of the close does not open it again. The
// same when the tick count wraps round meanwhile.
TEST_F(Help, TimeoutsHoldTheCloseAndTheNextOpenAcrossTheClocksWrap) {
  start_game();
  Layers.pk_inp_released = [](int key) { return key == g_released ? 1 : 0; };
  Layers.Help_Screen_Draw = [](HELP_SCREEN*, PK_BITMAP*) {};
  put_data("help_test.txt", help_file(4000, "1", {"page"}));
  std::strcpy(Help_File, "data\\help_test.txt");
  for (DWORD start : {DWORD(5000), DWORD(0xFFFFFFFFu - 1000)}) {
    SCOPED_TRACE(start);
    g_now = start;
    Help_Screen.next_allowed = start;
    g_released = KEY_F1;
    run_frame(1);
    ASSERT_TRUE(Help_Screen.open & 1) << "F1 opens the page";
    EXPECT_EQ(Help_Screen.next_allowed, start + 4000);
    g_released = KEY_SPACE;
    g_now = start + 3000;
    run_frame(1);
    EXPECT_TRUE(Help_Screen.open & 1) << "closed 3 s after opening";
    g_now = start + 4000;
    run_frame(1);
    EXPECT_FALSE(Help_Screen.open & 1) << "still open after 4 s";
    g_released = KEY_F1;
    g_now = start + 4000 + 1999;
    run_frame(1);
    EXPECT_FALSE(Help_Screen.open & 1) << "opened again within 2 s of the close";
    g_now = start + 4000 + 2000;
    run_frame(1);
    EXPECT_TRUE(Help_Screen.open & 1) << "F1 2 s after the close";
    Help_Screen_Close(&Help_Screen);
  }
  g_released = 0;
  Help_File[0] = 0;
}

TEST_F(Help, ReloadShowsAnotherFileAtOnceAndOnlyWhenOpen) {
  put_data("help_two.txt", help_file(4000, "1", {"two"}));
  Help_Screen_Reload(&Help_Screen, "data\\help_two.txt");
  EXPECT_EQ(Help_Screen.open, 0);
  ASSERT_EQ(open(help_file(4000, "1", {"one"})), 1);
  g_now += 10;
  Help_Screen_Reload(&Help_Screen, "data\\help_two.txt");
  EXPECT_EQ(Help_Screen.open, HELP_LOADED);
  EXPECT_EQ(lines(), std::vector<std::string>{"two"});
  EXPECT_EQ(Help_Screen.next_allowed, g_now + 4000);
}

// Every language's page: its picture and font load, and each line fits
// inside the picture's frame (the frame's inner edge lies 24 pixels in).
TEST_F(Help, ShippedPagesFitTheirFrameInEveryLanguage) {
  for (const char* abbreviation : {"EN", "FR", "ES", "DE", "IT", "PT"}) {
    SCOPED_TRACE(abbreviation);
    char file[64];
    ASSERT_GT(pk_io_ini_get_string("Help", (std::string("Help_") + abbreviation).c_str(), file, sizeof file,
                                   "data\\texts.txt"),
              0);
    ASSERT_EQ(Help_Screen_Open(&Help_Screen, file), 1);
    ASSERT_TRUE(pk_bit_has_pixels(&Help_Screen.background));
    ASSERT_EQ(Help_Screen.font.cell_height, 22);
    ASSERT_GT(Help_Screen.line_count, 10);
    const int bottom = Help_Screen.text_y + Help_Screen.line_count * (Help_Screen.font.cell_height + 1);
    EXPECT_LE(bottom, PAGE_H - 40) << "lines below the frame";
    for (int i = 0; i < Help_Screen.line_count; i++) {
      const char* line = Help_Screen.lines[i];
      const int width = pk_font_extent(&Help_Screen.font, line, nullptr, PK_FONT_PROPORTIONAL);
      EXPECT_LE(Help_Screen.text_x + width, PAGE_W - 40) << line;
    }
    Help_Screen_Close(&Help_Screen);
    g_now += 100000;
  }
}

}  // namespace
