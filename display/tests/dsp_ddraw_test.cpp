// The DirectDraw side: colour masks, the surface driver's copies, the mode
// list, start-up failures and the per-frame present.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/pk_mem.h"
#include "display/dsp_surface.h"
#include "core/tests/box_capture.h"

namespace {

// Drives the DirectDraw layer through the global pk_dsp_state, which the fixture rebuilds before a
// test and clears after it. The copy tests lay a DDSURFACEDESC over a plain byte vector, so the
// bytes a surface driver writes can be compared directly. The mode-list test calls the enumeration
// callback by hand, and the start-up test makes one named step fail at a time and reads the
// captured message box.
std::vector<captured_box>& g_boxes = box_capture::boxes();

class DspDdrawTest : public ::testing::Test {
 protected:
  // The value -1 marks "no mode" and "no full-screen state saved"; 0 could not, since it is a
  // valid list index. The 5-6-5 masks settle what the 16-bit pixels in the copy tests mean.
  void SetUp() override {
    PK_DSP_STATE& st = pk_dsp_state;
    st = PK_DSP_STATE{};
    st.saved_fullscreen = -1;
    st.current_mode = st.desktop_mode = st.windowed_mode = st.fullscreen_mode = -1;
    st.screen_depth = 8;
    st.bytes_per_pixel = 1;
    init_ = PK_DSP_INIT{};
    init_.title = "Vermora";
    st.init = &init_;
    pk_bit_screen_format_set(0xF800, 0x07E0, 0x001F);
  }
  // The mode list is freed before the state is overwritten, which would lose its pointer, so a
  // test may leave only pk_mem memory in modes. The 3D interface is taken away because its table
  // is a local of the test that set it.
  void TearDown() override {
    if (pk_dsp_state.modes) pk_mem_free(pk_dsp_state.modes);
    pk_dsp_state = PK_DSP_STATE{};
    pk_dsp_3d_interface_set(nullptr);
  }
  box_capture boxes_;
  PK_DSP_INIT init_{};
};

// The shift is the position just above the mask's top bit, minus 8: 0xF800 ends at bit 15, giving
// 16 - 8 = 8, and 0x001F ends at bit 4, giving 5 - 8 = -3.
TEST_F(DspDdrawTest, MaskShiftsAndWidths) {
  struct Row {
    uint32_t mask;
    int shift, width;
  } rows[] = {
      {0xF800, 8, 5}, {0x07E0, 3, 6}, {0x001F, -3, 5},  // 5-6-5
      {0x7C00, 7, 5}, {0x03E0, 2, 5},                   // 5-5-5
      {0x00FF0000, 0, 0},                               // only the low 16 bits count
  };
  for (const Row& r : rows) {
    int shift = 99, width = 99;
    pk_dsp_mask_shift(r.mask, &shift, &width);
    EXPECT_EQ(shift, r.shift) << std::hex << r.mask;
    EXPECT_EQ(width, r.width) << std::hex << r.mask;
    EXPECT_EQ(pk_dsp_mask_bits(r.mask), r.width);
  }
}

// A 4 x 2 virtual screen copied into a surface whose rows are padded.
struct CopyCase {
  int virtual_depth, surface_depth;
  std::vector<uint8_t> pixels;    // the virtual screen's 8 pixels
  std::vector<uint8_t> expected;  // row 0 then row 1, without padding
};

TEST_F(DspDdrawTest, CopySlotWritesEachDepthPairExactly) {
  uint16_t* l16 = pk_pal_lookup16();
  uint32_t* l32 = pk_pal_lookup32();
  // Entries differ in their lowest byte, so a swapped or skipped pixel shows. Entry 1 is 0x1235
  // and 0x00102031, expected low byte first as 35 12 and 31 20 10 00.
  for (int i = 0; i < 8; i++) {
    l16[i] = uint16_t(0x1234 + i);
    l32[i] = 0x00102030u + uint32_t(i);
  }
  const uint8_t K = 0xAA;  // what the surface held: the 32-bit pixels' fourth byte keeps it
  const std::vector<uint8_t> idx = {0, 1, 2, 3, 4, 5, 6, 7};
  // Read low byte first, the second row is 0000, 0821, F800, 001F. In 0x0821 green holds 1 in a
  // six-bit field, which vanishes when five bits are kept, so the 24-bit result is 08 00 08.
  const std::vector<uint8_t> p16 = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF,
                                    0x00, 0x00, 0x21, 0x08, 0x00, 0xF8, 0x1F, 0x00};
  CopyCase cases[] = {
      {8, 8, idx, idx},
      {8, 16, idx, {0x34, 0x12, 0x35, 0x12, 0x36, 0x12, 0x37, 0x12,
                    0x38, 0x12, 0x39, 0x12, 0x3A, 0x12, 0x3B, 0x12}},
      {8, 24, idx, {0x30, 0x20, 0x10, 0x31, 0x20, 0x10, 0x32, 0x20, 0x10, 0x33, 0x20, 0x10,
                    0x34, 0x20, 0x10, 0x35, 0x20, 0x10, 0x36, 0x20, 0x10, 0x37, 0x20, 0x10}},
      {8, 32, idx, {0x30, 0x20, 0x10, 0, 0x31, 0x20, 0x10, 0, 0x32, 0x20, 0x10, 0, 0x33, 0x20, 0x10, 0,
                    0x34, 0x20, 0x10, 0, 0x35, 0x20, 0x10, 0, 0x36, 0x20, 0x10, 0, 0x37, 0x20, 0x10, 0}},
      {16, 16, p16, p16},
      // Red, green, blue, white; black, one step of each, red, blue: blue,
      // green, red bytes with only the top five bits of each channel.
      {16, 24, p16, {0, 0, 0xF8, 0, 0xF8, 0, 0xF8, 0, 0, 0xF8, 0xF8, 0xF8,
                     0, 0, 0, 0x08, 0, 0x08, 0, 0, 0xF8, 0xF8, 0, 0}},
      {16, 32, p16, {0, 0, 0xF8, K, 0, 0xF8, 0, K, 0xF8, 0, 0, K, 0xF8, 0xF8, 0xF8, K,
                     0, 0, 0, K, 0x08, 0, 0x08, K, 0, 0, 0xF8, K, 0xF8, 0, 0, K}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.virtual_depth) + " -> " + std::to_string(c.surface_depth));
    PK_DSP_SURFACE_DRIVER driver{};
    ASSERT_TRUE(pk_dsp_surface_driver_pick(c.virtual_depth, c.surface_depth, &driver));
    int bytes = c.surface_depth / 8;
    // The padding makes the pitch differ from the row's length, so a copy that stepped by width
    // would misplace row 1: at 24 bits it starts at byte 17, not 12.
    int pitch = 4 * bytes + 5;
    std::vector<uint8_t> surface(size_t(pitch) * 2, K);
    DDSURFACEDESC desc{};
    desc.dwWidth = 4;
    desc.dwHeight = 2;
    desc.lPitch = pitch;
    desc.lpSurface = surface.data();
    desc.ddpfPixelFormat.dwRGBBitCount = DWORD(c.surface_depth);
    std::vector<uint8_t> pixels = c.pixels;
    PK_BITMAP b{};
    b.width = 4;
    b.height = 2;
    b.bpp = int16_t(c.virtual_depth);
    b.pixels = pixels.data();
    driver.copy_virtual(&desc, &b);
    for (int y = 0; y < 2; y++) {
      std::vector<uint8_t> row(surface.begin() + y * pitch, surface.begin() + y * pitch + 4 * bytes);
      std::vector<uint8_t> want(c.expected.begin() + y * 4 * bytes, c.expected.begin() + (y + 1) * 4 * bytes);
      EXPECT_EQ(row, want) << "row " << y;
      for (int i = 4 * bytes; i < pitch; i++) EXPECT_EQ(surface[size_t(y * pitch + i)], K) << "padding";
    }
  }
  PK_DSP_SURFACE_DRIVER none{};
  EXPECT_FALSE(pk_dsp_surface_driver_pick(16, 8, &none));
  EXPECT_FALSE(pk_dsp_surface_driver_pick(24, 32, &none));
}

TEST_F(DspDdrawTest, CopyToAPlaceOffTheSurfaceIsClipped) {
  PK_DSP_SURFACE_DRIVER driver{};
  ASSERT_TRUE(pk_dsp_surface_driver_pick(8, 8, &driver));
  std::vector<uint8_t> surface(4 * 2, 0xEE);
  DDSURFACEDESC desc{};
  desc.dwWidth = 4;
  desc.dwHeight = 2;
  desc.lPitch = 4;
  desc.lpSurface = surface.data();
  desc.ddpfPixelFormat.dwRGBBitCount = 8;
  std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  PK_BITMAP b{};
  b.width = 4;
  b.height = 3;
  // At (-2, 1) the first two columns fall left of the surface, so source row 0 leaves just 3 and
  // 4, in columns 0 and 1 of the surface's row 1. Source rows 1 and 2 would land on rows 2 and 3,
  // below the surface.
  b.x = -2;
  b.y = 1;
  b.pixels = pixels.data();
  driver.copy_virtual(&desc, &b);
  EXPECT_EQ(surface, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE}));
}

TEST_F(DspDdrawTest, ModeListGrowsByAHundredAndKeepsEveryMode) {
  PK_DSP_STATE& st = pk_dsp_state;
  // 150 modes force the list past its first hundred, so the width check afterwards proves that
  // growing keeps the old entries. Widths run from 320 to 469, which makes a lost or repeated mode
  // visible; odd entries are 16-bit, hence 16 for entry 149.
  for (int i = 0; i < 150; i++) {
    DDSURFACEDESC d{};
    d.dwWidth = DWORD(320 + i);
    d.dwHeight = 240;
    d.dwRefreshRate = 60;
    d.ddpfPixelFormat.dwRGBBitCount = i % 2 ? 16 : 32;
    if (i % 2) d.ddpfPixelFormat.dwRBitMask = 0xF800, d.ddpfPixelFormat.dwGBitMask = 0x07E0,
               d.ddpfPixelFormat.dwBBitMask = 0x001F;
    d.ddsCaps.dwCaps = i == 3 ? DDSCAPS_STANDARDVGAMODE : i == 5 ? DDSCAPS_MODEX : 0;
    ASSERT_EQ(pk_dsp_enum_modes(&d, nullptr), DDENUMRET_OK);
  }
  ASSERT_EQ(st.mode_count, 150);
  EXPECT_EQ(st.mode_capacity, 200);
  for (int i = 0; i < 150; i++) ASSERT_EQ(st.modes[i].width, 320 + i);
  EXPECT_EQ(st.modes[149].bpp, 16);
  EXPECT_EQ(st.modes[3].flags, PK_VIDEO_MODE_VGA);
  EXPECT_EQ(st.modes[5].flags, PK_VIDEO_MODE_X);
  EXPECT_EQ(st.modes[199].width, 0);  // the new entries are zeroed
}

TEST_F(DspDdrawTest, StartUpFailuresNameTheirStepAndLeaveNoStaleIndexes) {
  struct Row {
    const char* entry;
    const char* text;
  } rows[] = {
      {"create", "DirectDraw Init FAILED 01"},  {"query", "DirectDraw Init FAILED 02"},
      {"cooperative", "DirectDraw Init FAILED 03"}, {"caps", "DirectDraw Init FAILED 03A"},
      {"enum", "DirectDraw Init FAILED 03B"},   {"mode", "DirectDraw Init FAILED 03C"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry);
    g_boxes.clear();
    // Index 40 must not survive a failed start, because the list it pointed into may be gone or
    // shorter by the time it is used.
    pk_dsp_state.current_mode = pk_dsp_state.desktop_mode = 40;  // from an earlier list
    pf_ddraw_fail_next(r.entry, 1);
    EXPECT_EQ(pk_dsp_ddraw_init(), 0);
    pf_ddraw_fail_next(r.entry, 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, r.text);
    EXPECT_EQ(g_boxes[0].caption, "Vermora");
    EXPECT_EQ(pk_dsp_state.current_mode, -1);
    EXPECT_EQ(pk_dsp_state.desktop_mode, -1);
  }
  // The retry that works: the modes of the screen, the desktop among them.
  g_boxes.clear();
  // Runs on the state the six failures left behind, so it also shows that a failed start does not
  // block a later one.
  ASSERT_EQ(pk_dsp_ddraw_init(), 1);
  EXPECT_TRUE(g_boxes.empty());
  const PK_DSP_STATE& st = pk_dsp_state;
  ASSERT_GE(st.desktop_mode, 0);
  ASSERT_LT(st.desktop_mode, st.mode_count);
  EXPECT_EQ(st.current_mode, st.desktop_mode);  // no saved resolution
  EXPECT_EQ(st.windowed_mode, st.desktop_mode);
  // Every size is offered at 16 bits too.
  const PK_VIDEO_MODE& d = st.modes[st.desktop_mode];
  EXPECT_GE(pk_dsp_video_mode_find(d.width, d.height, 16), 0);
}

// A file-level counter, because display_update takes no argument that could carry one.
int g_updates = 0;
int count_update(void) { return ++g_updates; }

TEST_F(DspDdrawTest, In3dModeTheFrameGoesToThe3dDisplayUpdateOnly) {
  PK_DSP_3D_INTERFACE table{};
  table.display_update = count_update;
  pk_dsp_3d_interface_set(&table);
  pk_dsp_present_3d_install();
  pk_dsp_state.mode_3d = 1;
  std::vector<uint8_t> pixels(16, 5);
  pk_dsp_state.screen.width = 4;
  pk_dsp_state.screen.height = 4;
  pk_dsp_state.screen.pixels = pixels.data();
  g_updates = 0;
  pk_dsp_display_update();
  EXPECT_EQ(g_updates, 1);
  EXPECT_EQ(pk_dsp_state.screen.x, 0);  // not centred for a copy
  pk_dsp_state.screen.pixels = nullptr;
}

}  // namespace
