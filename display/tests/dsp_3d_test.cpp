// The 3D interface table: defaults, installation, entering and leaving 3D
// mode, the card codes and the resize lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/pk_dsp.h"
#include "platform/win_msgbox.h"

namespace {

struct Box {
  std::string text;
  bool has_caption;
  std::string caption;
  unsigned style;
};
std::vector<Box> g_boxes;
int capture(const char* text, const char* caption, unsigned style) {
  g_boxes.push_back({text ? text : "", caption != nullptr, caption ? caption : "", style});
  return IDOK;
}

// A fake implementation that counts its calls.
struct Calls {
  int init = 0, deinit = 0, display_update = 0;
  int init_result = 0;
  const char* renderer = nullptr;
  PK_RECT init_rect{};
} g_calls;

int fake_init(HWND, PK_RECT* rect, const char** renderer, const char** vendor) {
  g_calls.init++;
  g_calls.init_rect = *rect;
  *renderer = g_calls.renderer;
  *vendor = "Vendor";
  return g_calls.init_result;
}
int fake_deinit(void) { return ++g_calls.deinit; }
int fake_display_update(void) { return ++g_calls.display_update; }

class Dsp3dTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_calls = Calls{};
    pf_set_message_box_capture(capture);
    pk_dsp_state = PK_DSP_STATE{};
    pk_dsp_state.current_mode = pk_dsp_state.desktop_mode = -1;
    pk_dsp_state.screen_depth = 8;
    pk_dsp_3d_interface_set(nullptr);
  }
  void TearDown() override {
    pk_dsp_3d_interface_set(nullptr);
    pk_dsp_rect_list_free();
    pk_dsp_point_float_list_free();
    pk_dsp_state = PK_DSP_STATE{};
    pf_set_message_box_capture(nullptr);
  }

  // A full-screen mode of 640 x 480 with an application record.
  void fullscreen_setup(int virtual_w, int virtual_h) {
    mode_ = PK_VIDEO_MODE{640, 480, 16, 0, 0, {0, 0, 77}};
    pk_dsp_state.modes = &mode_;
    pk_dsp_state.mode_count = 1;
    pk_dsp_state.current_mode = 0;
    pk_dsp_state.fullscreen = 1;
    pk_dsp_state.screen.width = int16_t(virtual_w);
    pk_dsp_state.screen.height = int16_t(virtual_h);
    open_ = PK_DSP_OPEN{};
    open_.video_mode_out = &out_;
    out_ = PK_VIDEO_MODE{};
    out_.card[2] = 77;
    pk_dsp_state.open = &open_;
  }

  PK_VIDEO_MODE mode_{}, out_{};
  PK_DSP_OPEN open_{};
};

TEST_F(Dsp3dTest, EveryDefaultReportsItsNameWithoutCaptionAndGivesZero) {
  const PK_DSP_3D_INTERFACE* t = pk_dsp_3d_get();
  PK_BITMAP b{};
  PK_RECT r{};
  const char* renderer = nullptr;
  const char* vendor = nullptr;
  PK_VIDEO_MODE m{};
  int results[] = {
      t->init(nullptr, &r, &renderer, &vendor),
      t->deinit(),
      t->video_mode_set(&m, 1),
      t->resize(&r),
      t->flush(),
      t->bit_put(&b, &r, &r, 0),
      t->bit_save("x.pcx", &r),
      t->bit_free(&b),
      t->screen_clear(),
      t->display_update(),
      t->draw_pixel(&b, 1, 2, 0xFFFFFF),
      t->draw_line(&b, 1, 2, 3, 4, 0),
      t->draw_rectangle(&b, &r, 0),
      t->draw_circle(&b, 1, 2, 3, 0),
      int(t->get_pixel(&b, 1, 2)),
  };
  const char* names[] = {
      "pk_dsp_3d_init_default",          "pk_dsp_3d_deinit_default",
      "pk_dsp_3d_video_mode_set_default", "pk_dsp_3d_resize_default",
      "pk_dsp_3d_flush_default",         "pk_bit_3d_put",
      "pk_bit_3d_save",                  "pk_bit_3d_free_default",
      "pk_dsp_3d_screen_clear_default",  "pk_dsp_3d_display_update_default",
      "pk_bit_3d_draw_pixel_default",    "pk_bit_3d__draw_line_default",
      "pk_bit_3d__draw_rectangle_default", "pk_bit_3d__draw_circle_default",
      "pk_bit_3d_get_pixel_default",
  };
  ASSERT_EQ(g_boxes.size(), 15u);
  for (int i = 0; i < 15; i++) {
    EXPECT_EQ(g_boxes[i].text, std::string(names[i]) + " called before calling pk_dsp_3d_interface_set ()");
    EXPECT_FALSE(g_boxes[i].has_caption) << names[i];
    EXPECT_EQ(g_boxes[i].style & 0xFFu, 0u);  // OK button, no icon
    // The capture answers IDOK (1): operations without a result give the
    // box's answer, the others 0.
    bool box_result = i == 1 || i == 4 || i == 8 || i == 9 || (i >= 10 && i <= 13);
    EXPECT_EQ(results[i], box_result ? IDOK : 0) << names[i];
  }
  // The public drawing entries go through the same table.
  g_boxes.clear();
  pk_bit_draw_line(&b, 0, 0, 1, 1, 0);
  EXPECT_EQ(pk_bit_get_pixel(&b, 0, 0), 0u);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text.rfind("pk_bit_3d__draw_line_default", 0), 0u);
}

TEST_F(Dsp3dTest, NullEntriesGetTheirDefaultAndTheTableIsCopied) {
  PK_DSP_3D_INTERFACE table{};
  table.init = fake_init;
  table.deinit = fake_deinit;
  table.display_update = fake_display_update;
  pk_dsp_3d_interface_set(&table);
  table.display_update = nullptr;  // later changes of the caller's table do nothing

  const PK_DSP_3D_INTERFACE* t = pk_dsp_3d_get();
  t->display_update();
  EXPECT_EQ(g_calls.display_update, 1);
  EXPECT_TRUE(g_boxes.empty());
  t->flush();
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "pk_dsp_3d_flush_default called before calling pk_dsp_3d_interface_set ()");

  pk_dsp_3d_interface_set(nullptr);
  g_boxes.clear();
  t->display_update();
  EXPECT_EQ(g_calls.display_update, 1);
  EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(Dsp3dTest, EnterCallsInitOnceWithTheCentredRectangleAndLeaveDeinitsOnce) {
  PK_DSP_3D_INTERFACE table{};
  table.init = fake_init;
  table.deinit = fake_deinit;
  pk_dsp_3d_interface_set(&table);
  // Wider than the mode by one: the division goes toward zero, so x is 0.
  fullscreen_setup(641, 301);
  pk_dsp_3d_enter();
  pk_dsp_3d_enter();
  EXPECT_EQ(g_calls.init, 1);
  EXPECT_EQ(g_calls.init_rect.x, 0);
  EXPECT_EQ(g_calls.init_rect.y, 89);
  EXPECT_EQ(g_calls.init_rect.width, 641);
  EXPECT_EQ(g_calls.init_rect.height, 301);
  EXPECT_EQ(pk_dsp_state.mode_3d, 1);
  EXPECT_STREQ(pk_dsp_3d_vendor(), "Vendor");

  pk_dsp_3d_leave();
  pk_dsp_3d_leave();
  EXPECT_EQ(g_calls.deinit, 1);
  EXPECT_EQ(pk_dsp_state.mode_3d, 0);
}

TEST_F(Dsp3dTest, WindowedEnterUsesTheOrigin) {
  PK_DSP_3D_INTERFACE table{};
  table.init = fake_init;
  pk_dsp_3d_interface_set(&table);
  fullscreen_setup(320, 200);
  pk_dsp_state.fullscreen = 0;
  pk_dsp_3d_enter();
  EXPECT_EQ(g_calls.init_rect.x, 0);
  EXPECT_EQ(g_calls.init_rect.y, 0);
}

TEST_F(Dsp3dTest, CardCodesFromTheRendererText) {
  struct Row {
    const char* renderer;
    int result;
    int32_t code[3];
    int exclusive;
  } rows[] = {
      {"RIVA TNT2/AGP", 8, {32, 16, 32}, 1},
      {"3Dfx Voodoo3 (tm)", 8, {4, 8, 16}, 1},
      {"NVIDIA GeForce 256", 8, {33, 16, 32}, 1},  // the first match in table order
      {"Rage 128 GL", 8, {61, 16, 32}, 1},
      {"llvmpipe (LLVM 15.0.7)", 8, {0, 0, 77}, 1},  // nothing matches: code 3 stays
      {"GDI Generic", 0, {99, 99, 77}, 0},         // not exclusive: nothing written
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.renderer);
    PK_DSP_3D_INTERFACE table{};
    table.init = fake_init;
    pk_dsp_3d_interface_set(&table);
    pk_dsp_state.mode_3d = 0;
    fullscreen_setup(320, 200);
    out_.card[0] = out_.card[1] = 99;
    g_calls.renderer = row.renderer;
    g_calls.init_result = row.result;
    pk_dsp_3d_enter();
    EXPECT_EQ(pk_dsp_state.exclusive_3d, row.exclusive);
    EXPECT_EQ(out_.card[0], row.code[0]);
    EXPECT_EQ(out_.card[1], row.code[1]);
    EXPECT_EQ(out_.card[2], row.code[2]);
    EXPECT_EQ((out_.flags & PK_VIDEO_MODE_EXCLUSIVE) != 0, row.exclusive == 1);
  }
}

// ---- Resize lists ---------------------------------------------------------------------

class DspResizeListTest : public Dsp3dTest {
 protected:
  void SetUp() override {
    Dsp3dTest::SetUp();
    init_ = PK_DSP_INIT{};
    init_.base_width = 320;
    init_.base_height = 200;
    pk_dsp_state.init = &init_;
    open_ = PK_DSP_OPEN{};
    pk_dsp_state.open = &open_;
    ASSERT_EQ(pk_dsp_resize_lists_create(), 1);
  }
  void virtual_size(int w, int h) {
    pk_dsp_state.screen.width = int16_t(w);
    pk_dsp_state.screen.height = int16_t(h);
  }
  PK_DSP_INIT init_{};
};

TEST_F(DspResizeListTest, RectanglesFollowTheVirtualSize) {
  virtual_size(640, 400);
  PK_RECT r = {10, 21, 33, 45};
  ASSERT_EQ(pk_dsp_rect_add(&r), 1);
  EXPECT_EQ(r.x, 20);  // doubled at once
  EXPECT_EQ(r.y, 42);
  EXPECT_EQ(r.width, 66);
  EXPECT_EQ(r.height, 90);

  // Given at the base size (flag 1): rescaled from the new base.
  r = PK_RECT{5, 7, 9, 11};
  ASSERT_EQ(pk_dsp_rect_modify(&r, PK_DSP_MODIFY_BASE), 1);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.width, 18);
  // Given at the current size: kept, and the base becomes their half.
  r = PK_RECT{31, 41, 51, 61};
  ASSERT_EQ(pk_dsp_rect_modify(&r, 0), 1);
  EXPECT_EQ(r.x, 31);
  virtual_size(480, 300);  // 1.5 times the base: products truncated
  pk_dsp_rect_rescale_all();
  EXPECT_EQ(r.x, 22);  // base 15
  EXPECT_EQ(r.y, 30);  // base 20
  EXPECT_EQ(r.width, 37);  // base 25
  EXPECT_EQ(r.height, 45);  // base 30

  PK_RECT other = {1, 1, 1, 1};
  EXPECT_EQ(pk_dsp_rect_modify(&other, 0), 0);
  EXPECT_EQ(pk_dsp_rect_remove(&other), 0);
  EXPECT_EQ(pk_dsp_rect_remove(&r), 1);
  EXPECT_EQ(pk_dsp_rect_remove(&r), 0);
}

TEST_F(DspResizeListTest, AnUnknownVirtualSizeLeavesTheRecordAsGiven) {
  virtual_size(0, 0);
  PK_RECT r = {10, 20, 30, 40};
  ASSERT_EQ(pk_dsp_rect_add(&r), 1);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.width, 30);
  ASSERT_EQ(pk_dsp_rect_modify(&r, 0), 1);  // no division by a zero scale
  virtual_size(640, 400);
  pk_dsp_rect_rescale_all();
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.height, 80);
}

TEST_F(DspResizeListTest, FloatPointsScaleWithoutTruncation) {
  virtual_size(480, 300);
  PK_POINT_FLOAT p = {3.0f, 5.0f};
  ASSERT_EQ(pk_dsp_point_float_add(&p), 1);
  EXPECT_FLOAT_EQ(p.x, 4.5f);
  EXPECT_FLOAT_EQ(p.y, 7.5f);
  p = PK_POINT_FLOAT{3.0f, 3.0f};
  ASSERT_EQ(pk_dsp_point_float_modify(&p, 0), 1);
  virtual_size(320, 200);
  pk_dsp_point_float_rescale_all();
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  EXPECT_FLOAT_EQ(p.y, 2.0f);
  EXPECT_EQ(pk_dsp_point_float_remove(&p), 1);
}

TEST_F(DspResizeListTest, DebugVariantsWarnWithFileAndLine) {
  virtual_size(320, 200);
  open_.debug = 1;
  PK_RECT r = {1, 2, 3, 4};
  EXPECT_EQ(pk_dsp_rect_add_debug("game.cpp", 12, &r), 1);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_EQ(pk_dsp_rect_add_debug("game.cpp", 13, &r), 0);
  PK_POINT_FLOAT p = {1, 2};
  EXPECT_EQ(pk_dsp_point_float_modify_debug("menu.cpp", 7, &p, 0), 0);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text, "Warning: Rectangle already added to the resize list. file game.cpp, line 13");
  EXPECT_EQ(g_boxes[0].caption, "in pk_dsp_rect_add ()");
  EXPECT_EQ(g_boxes[1].text, "Warning: Point_float not in the resize list. file menu.cpp, line 7");
  EXPECT_EQ(g_boxes[1].caption, "in pk_dsp_point_float_modify ()");
  EXPECT_EQ(pk_dsp_rect_remove_debug("game.cpp", 14, &r), 1);
  // A file name longer than the shared text buffer is cut, not overrun.
  std::string long_name(2000, 'f');
  EXPECT_EQ(pk_dsp_rect_modify_debug(long_name.c_str(), 1, &r, 0), 0);
  EXPECT_LT(g_boxes.back().text.size(), 512u);
}

}  // namespace
