// Video modes: the mode search, the virtual screen's resizing, the switch
// and its fall-backs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "platform/win_msgbox.h"

namespace {

struct Box {
  std::string text, caption;
};
std::vector<Box> g_boxes;
int capture(const char* text, const char* caption, unsigned) {
  g_boxes.push_back({text ? text : "", caption ? caption : ""});
  return IDOK;
}

int g_resized = 0;
void on_resize(void) { g_resized++; }

// The 3D implementation of these tests: mode sets answer from a script.
std::vector<int> g_mode_set_results;
int g_3d_resizes = 0;
PK_RECT g_3d_rect{};
int fake_mode_set(PK_VIDEO_MODE*, int) {
  if (g_mode_set_results.empty()) return 1;
  int r = g_mode_set_results.front();
  g_mode_set_results.erase(g_mode_set_results.begin());
  return r;
}
int fake_resize(PK_RECT* rect) {
  g_3d_rect = *rect;
  return ++g_3d_resizes;
}
int fake_init(HWND, PK_RECT*, const char**, const char**) { return 0; }
int fake_quiet(void) { return 0; }

class DspModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_resized = 0;
    g_3d_resizes = 0;
    g_mode_set_results.clear();
    pf_set_message_box_capture(capture);
    PK_DSP_STATE& st = pk_dsp_state;
    st = PK_DSP_STATE{};
    st.saved_fullscreen = -1;
    st.current_mode = st.desktop_mode = st.windowed_mode = st.fullscreen_mode = -1;
    st.screen_depth = 16;
    st.bytes_per_pixel = 2;
    init_ = PK_DSP_INIT{};
    init_.base_width = 320;
    init_.base_height = 200;
    init_.min_width = 160;
    init_.min_height = 100;
    init_.full_margin_x = 16;
    init_.full_margin_y = 8;
    st.init = &init_;
    open_ = PK_DSP_OPEN{};
    open_.resize_callback = on_resize;
    open_.screen_out = &screen_out_;
    open_.video_mode_out = &mode_out_;
    open_.bpp = 16;
    st.open = &open_;
    st.display_open = 1;
    st.resize_callback = on_resize;
    modes_ = {
        {640, 480, 16, 60, PK_VIDEO_MODE_VGA, {}}, {640, 480, 32, 60, 0, {}}, {640, 480, 16, 60, 0, {}},
        {800, 600, 32, 60, 0, {}},                 {800, 600, 16, 60, 0, {}}, {1024, 768, 8, 60, 0, {}},
        {320, 200, 16, 60, 0, {}},
    };
    st.modes = modes_.data();
    st.mode_count = int16_t(modes_.size());
    st.desktop_mode = 3;
    st.current_mode = 2;
    st.fullscreen = 1;
    screen_size(320, 200);
    PK_DSP_3D_INTERFACE table{};
    table.init = fake_init;
    table.video_mode_set = fake_mode_set;
    table.resize = fake_resize;
    table.flush = fake_quiet;
    table.deinit = fake_quiet;
    table.display_update = fake_quiet;
    pk_dsp_3d_interface_set(&table);
    ASSERT_EQ(pk_dsp_resize_lists_create(), 1);
  }
  void TearDown() override {
    pk_dsp_rect_list_free();
    pk_dsp_point_float_list_free();
    if (pk_dsp_state.screen.pixels) pk_mem_free(pk_dsp_state.screen.pixels);
    pk_dsp_state = PK_DSP_STATE{};
    pk_dsp_3d_interface_set(nullptr);
    pk_bit_copy_hooks_set(0, nullptr, nullptr);
    pf_set_message_box_capture(nullptr);
  }
  void screen_size(int w, int h) {
    PK_BITMAP& s = pk_dsp_state.screen;
    if (s.pixels) pk_mem_free(s.pixels);
    s = PK_BITMAP{};
    s.width = int16_t(w);
    s.height = int16_t(h);
    s.bpp = 16;
    s.pixels = static_cast<uint8_t*>(pk_mem_calloc(size_t(w) * size_t(h), 2));
  }

  PK_DSP_INIT init_{};
  PK_DSP_OPEN open_{};
  PK_BITMAP screen_out_{};
  PK_VIDEO_MODE mode_out_{};
  std::vector<PK_VIDEO_MODE> modes_;
};

TEST_F(DspModeTest, FindTakesAnExactDepthFirstThenTheFirstDeeperOne) {
  struct Row {
    int w, h, bpp, index;
  } rows[] = {
      {640, 480, 16, 2},   // the Standard VGA entry is skipped
      {640, 480, 24, 1},   // only deeper: the first one
      {800, 600, 32, 3},   {800, 600, 8, 3},  // first deeper in list order, not the closest
      {1024, 768, 16, -1}, // only shallower
      {512, 384, 8, -1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(pk_dsp_video_mode_find(r.w, r.h, r.bpp), r.index) << r.w << "x" << r.h << "x" << r.bpp;
}

TEST_F(DspModeTest, VirtualScreenResizeKeepsItsLimitsAndStaysCentred) {
  struct Row {
    const char* what;
    int w, h, dw, dh;
    int keep_aspect, flags, fullscreen;
    int ew, eh, ex, ey;
    bool resized;
  } rows[] = {
      {"wider by 12", 320, 200, 12, 0, 0, 0, 1, 332, 200, 146, 136, true},
      {"taller by 12", 320, 200, 0, 12, 0, 0, 1, 320, 212, 152, 130, true},
      {"below the minimum", 160, 100, -12, -12, 0, 0, 1, 160, 100, 232, 186, false},
      {"beyond the mode less the margins", 620, 470, 12, 12, 0, 0, 1, 620, 470, 2, 1, false},
      {"exactly the mode less the margins", 616, 464, 8, 8, 0, 0, 1, 624, 472, 0, 0, true},
      {"keep aspect: the width follows", 320, 200, 0, 12, 1, 0, 1, 339, 212, 142, 130, true},
      {"keep aspect: the height follows", 320, 200, 24, 0, 1, 0, 1, 344, 215, 140, 128, true},
      {"fixed size: back to the base", 400, 300, 12, 0, 0, PK_DSP_OPEN_FIXED_SIZE, 1, 320, 200, 152, 136, true},
      {"windowed: at the origin", 320, 200, 12, 12, 0, 0, 0, 332, 212, 0, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    screen_size(r.w, r.h);
    open_.keep_aspect = r.keep_aspect;
    open_.flags = r.flags;
    pk_dsp_state.fullscreen = r.fullscreen;
    g_resized = 0;
    uint8_t* before = pk_dsp_state.screen.pixels;
    RECT full = {-1, -1, -1, -1};
    pk_dsp_virtual_buffer_resize(&pk_dsp_state.screen, r.dw, r.dh, &full);
    const PK_BITMAP& s = pk_dsp_state.screen;
    EXPECT_EQ(s.width, r.ew);
    EXPECT_EQ(s.height, r.eh);
    EXPECT_EQ(s.x, r.ex);
    EXPECT_EQ(s.y, r.ey);
    EXPECT_EQ(g_resized, r.resized ? 1 : 0);
    if (r.resized) {
      EXPECT_EQ(screen_out_.width, r.ew);
      EXPECT_EQ(screen_out_.pixels, s.pixels);
      // The new block is the new size, zeroed.
      s.pixels[size_t(s.width) * size_t(s.height) * 2 - 1] = 1;
    } else {
      EXPECT_EQ(s.pixels, before);
    }
    if (r.fullscreen) {
      EXPECT_EQ(full.left, s.x);
      EXPECT_EQ(full.right, s.x + s.width);
      EXPECT_EQ(full.bottom, s.y + s.height);
    }
  }
}

TEST_F(DspModeTest, ResizeRescalesTheListsAndTellsThe3dInterface) {
  PK_RECT r = {10, 10, 100, 50};
  ASSERT_EQ(pk_dsp_rect_add(&r), 1);
  pk_dsp_state.mode_3d = 1;
  pk_dsp_state.fullscreen = 0;
  modes_[2].width = 1280;
  modes_[2].height = 960;
  pk_dsp_virtual_buffer_resize(&pk_dsp_state.screen, 320, 200, nullptr);
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.width, 200);
  EXPECT_EQ(r.height, 100);
  EXPECT_EQ(g_3d_resizes, 1);
  EXPECT_EQ(g_3d_rect.width, 640);
  EXPECT_EQ(g_3d_rect.height, 400);

  // With an exclusive renderer the virtual screen never changes.
  pk_dsp_state.exclusive_3d = 1;
  pk_dsp_virtual_buffer_resize(&pk_dsp_state.screen, -12, 0, nullptr);
  EXPECT_EQ(pk_dsp_state.screen.width, 640);
  EXPECT_EQ(g_3d_resizes, 1);
  pk_dsp_rect_remove(&r);
}

TEST_F(DspModeTest, SwitchRefusesModesBelowTheMinimums) {
  init_.min_width = 640;
  init_.min_height = 480;
  EXPECT_EQ(pk_dsp_video_mode_switch(6), 0);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, "New video mode resolution must be at least equal to 640x480x16.");
  EXPECT_EQ(g_boxes[1].text, "Requested video mode resolution was: 320x200x16.");
  EXPECT_EQ(g_boxes[0].caption, "");
  // Shallower than the screen.
  g_boxes.clear();
  EXPECT_EQ(pk_dsp_video_mode_switch(5), 0);
  EXPECT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(pk_dsp_state.current_mode, 2);
  // Indexes outside the list (a stale menu id) do nothing.
  g_boxes.clear();
  EXPECT_EQ(pk_dsp_video_mode_switch(-1), 0);
  EXPECT_EQ(pk_dsp_video_mode_switch(7), 0);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(DspModeTest, FailedSwitchFallsBackToTheDesktopMode) {
  struct Row {
    const char* what;
    std::vector<int> results;
    int flags;
    std::vector<std::string> boxes;
    int mode_set;
  } rows[] = {
      {"set", {1}, PK_DSP_OPEN_3D, {}, 1},
      {"desktop mode instead",
       {0, 1},
       PK_DSP_OPEN_3D,
       {"An error occured while switching video mode. Using default video mode.",
        "Requested video mode resolution was: 800x600x16."},
       1},
      {"nothing works", {0, 0}, PK_DSP_OPEN_3D, {"Error switching mode, Quitting!"}, 0},
      {"full screen and fixed: quiet", {0, 0},
       PK_DSP_OPEN_3D | PK_DSP_OPEN_FULLSCREEN_ONLY | PK_DSP_OPEN_FIXED_SIZE, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    g_boxes.clear();
    g_mode_set_results = r.results;
    open_.flags = r.flags;
    pk_dsp_state.fullscreen = 0;
    pk_dsp_state.current_mode = 2;
    EXPECT_EQ(pk_dsp_video_mode_switch(4), 1);
    ASSERT_EQ(g_boxes.size(), r.boxes.size());
    for (size_t i = 0; i < r.boxes.size(); i++) EXPECT_EQ(g_boxes[i].text, r.boxes[i]);
    if (r.boxes.size() == 1) {
      EXPECT_EQ(g_boxes[0].caption, "Fatal Error");
    }
    EXPECT_EQ(pk_dsp_state.mode_set, r.mode_set);
    EXPECT_EQ(pk_dsp_state.current_mode, r.results.size() == 1 ? 4 : 3);
    if (r.mode_set) {
      EXPECT_EQ(mode_out_.width, modes_[pk_dsp_state.current_mode].width);
      EXPECT_EQ(screen_out_.pixels, pk_dsp_state.screen.pixels);
      EXPECT_EQ(pk_dsp_state.mode_3d, 1);
    }
  }
}

}  // namespace
