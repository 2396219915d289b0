// The program's message box: when it is shown, when it only goes to
// Warning.txt, and what it does around the box.
#include <fstream>
#include <iterator>

#include "core/pk_mem.h"
#include "display/tests/dsp_init_fixture.h"
#include "platform/pf_file.h"

namespace {

struct Box {
  std::string text;
  std::string caption;  // "(null)" for none
  unsigned style;
  int active_during;
};
std::vector<Box> g_boxes;
PK_DSP_FLAG g_active_flag{0};

int record_box(const char* text, const char* caption, unsigned style) {
  g_boxes.push_back({text, caption ? caption : "(null)", style, pk_dsp_state.active});
  return IDRETRY;
}

class MessageBoxTest : public DspTest {
 protected:
  void SetUp() override {
    DspTest::SetUp();
    g_boxes.clear();
    pf_set_message_box_capture(&record_box);
    init_ = PK_DSP_INIT{};
    init_.title = "Vermora";
    init_.active = &g_active_flag;
    pk_dsp_state.init = &init_;
  }

  std::string warning_file() {
    char folder[MAX_PATH];
    pk_io_get_write_dir("Warning.txt", folder, sizeof folder);
    std::string name = std::string(folder) + "Warning.txt";
    char os[MAX_PATH];
    pf_path_to_os(name.c_str(), os, sizeof os);
    std::ifstream in(os, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  PK_DSP_INIT init_{};
  PK_DSP_OPEN open_{};
};

TEST_F(MessageBoxTest, SuppressedOrLoggedAsTheStateSays) {
  struct Case {
    const char* name;
    int fullscreen, mode_3d, exclusive, skip, open_debug;
    bool shown, logged;
  } cases[] = {
      {"full screen on a hardware renderer", 1, 1, 1, 0, 0, false, true},
      {"SkipMessageBox in a window", 0, 0, 0, 1, 0, false, true},
      {"debug switch on a software renderer", 1, 1, 0, 0, 1, true, true},
      {"windowed 3D on a hardware renderer", 0, 1, 1, 0, 0, true, false},
      {"before the display opens", 0, 0, 0, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_boxes.clear();
    std::string before = warning_file();
    pk_dsp_state.fullscreen = c.fullscreen;
    pk_dsp_state.mode_3d = c.mode_3d;
    pk_dsp_state.exclusive_3d = c.exclusive;
    pk_dsp_state.skip_message_boxes = c.skip;
    open_.debug = c.open_debug;
    pk_dsp_state.open = &open_;
    int result = pk_dsp_message_box("Something failed", "Sound", 0);
    EXPECT_EQ(g_boxes.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(result, c.shown ? IDRETRY : 1) << "a suppressed box answers as OK pressed";
    std::string added = warning_file().substr(before.size());
    EXPECT_EQ(added, c.logged ? "Sound: Something failed\r\n" : "");
  }
}

TEST_F(MessageBoxTest, NullCaptionIsLoggedAsErrorAndShownWithTheAddedStyles) {
  pk_dsp_state.skip_message_boxes = 1;
  pk_dsp_message_box("first", nullptr, 0);
  pk_dsp_message_box("second", "Input", 48);
  EXPECT_EQ(warning_file(), "Error: first\r\nInput: second\r\n");

  pk_dsp_state.skip_message_boxes = 0;
  pk_dsp_state.active = 1;
  g_active_flag = 1;
  pk_dsp_message_box("shown", nullptr, MB_ICONEXCLAMATION);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "(null)");
  EXPECT_EQ(g_boxes[0].style, MB_ICONEXCLAMATION | MB_TOPMOST | MB_SETFOREGROUND | MB_SYSTEMMODAL);
  EXPECT_EQ(g_boxes[0].active_during, 0) << "inactive while the box is up";
  EXPECT_EQ(pk_dsp_state.active, 1);
  EXPECT_EQ(g_active_flag.load(), 1);
}

// A message that ends the program always reaches Warning.txt and stderr, and
// a box where boxes are not suppressed.
TEST_F(MessageBoxTest, AnEndingMessageIsLoggedPrintedAndShownWhereBoxesMayShow) {
  for (int suppressed : {0, 1}) {
    SCOPED_TRACE(suppressed);
    g_boxes.clear();
    std::string before = warning_file();
    pk_dsp_state.skip_message_boxes = suppressed;
    ::testing::internal::CaptureStderr();
    pk_dsp_message_exit("The data is missing", "Vermora");
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning_file().substr(before.size()), "Vermora: The data is missing\r\n");
    ASSERT_EQ(g_boxes.size(), suppressed ? 0u : 1u);
    if (suppressed) {
      EXPECT_EQ(printed, "[Vermora] The data is missing\n");
    } else {
      EXPECT_EQ(g_boxes[0].text, "The data is missing");
      EXPECT_EQ(g_boxes[0].style & MB_ICONHAND, unsigned(MB_ICONHAND));
    }
  }
}

TEST_F(MessageBoxTest, DebugFormHasFileAndLineAndFatalErrorAsksTheWindowToClose) {
  PK_MEM_INIT mem{0, 1 << 20};
  ASSERT_TRUE(pk_mem_init(&mem));
  std::string long_name(400, 'f');
  pk_dsp_message_box_debug(long_name.c_str(), 1234567, "lost", "Cap", 0);
  pk_mem_free(pk_dsp_state.message_text);
  pk_dsp_state.message_text = nullptr;
  pk_mem_deinit();
  pk_dsp_message_box_debug("x.cpp", 5, "plain", "Cap", 0);  // no memory manager: plain text
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, "File " + long_name + ", line 1234567\nlost");
  EXPECT_EQ(g_boxes[1].text, "plain");

  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "FatalErrorTest";
  RegisterClassA(&wc);
  pk_dsp_state.main_window =
      CreateWindowExA(0, "FatalErrorTest", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(pk_dsp_fatal_error("Timer Init failed. You should restart Windows and try again"), 0);
  ASSERT_EQ(g_boxes.size(), 3u);
  EXPECT_EQ(g_boxes[2].caption, "Vermora");
  MSG msg;
  bool close_posted = false;
  while (PeekMessageA(&msg, pk_dsp_state.main_window, 0, 0, PM_REMOVE))
    close_posted |= msg.message == WM_CLOSE;
  EXPECT_TRUE(close_posted);
  DestroyWindow(pk_dsp_state.main_window);
}

}  // namespace
