// The PCX and TGA writer (read back, and opened by ImageMagick) and the
// screen snapshots.
#include <cstring>

#include "display/pk_dsp.h"
#include "display/tests/img_test_util.h"

using namespace imgtest;

namespace {

// A bitmap of the given depth whose pixels are a known pattern; 4- and 8-bit
// ones get a palette of count entries (0 for none).
void make_bitmap(PK_BITMAP* b, int width, int height, int bpp, int palette_count) {
  PK_RECT r = {0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  ASSERT_EQ(pk_bit_alloc(b, &r, bpp), 1);
  const Picture p = test_picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = &p.rgba[(static_cast<size_t>(y) * width + x) * 4];
      const size_t i = static_cast<size_t>(y) * width + x;
      switch (bpp) {
        case 4: b->pixels[y * ((width + 1) / 2) + x / 2] |= static_cast<uint8_t>((s[2] & 15) << ((x & 1) ? 0 : 4)); break;
        case 8: b->pixels[i] = s[2]; break;
        case 16: b->pixels[2 * i] = s[0], b->pixels[2 * i + 1] = s[1]; break;
        default: std::memcpy(b->pixels + i * (bpp / 8), s, bpp / 8);
      }
    }
  if (palette_count) {
    b->palette = pk_pal_alloc(nullptr, palette_count, PK_PALETTE_RGB);
    for (int i = 0; i < 3 * palette_count; ++i) b->palette->entries[i] = static_cast<uint8_t>(i * 7 + 3);
  }
}

struct RoundTrip {
  const char* name;
  int bpp, width, height, palette;
};
std::ostream& operator<<(std::ostream& os, const RoundTrip& r) { return os << r.name; }

class Writer : public ImgTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(Writer, ReadsBackIdenticallyAndOpensInImageMagick) {
  const RoundTrip& t = GetParam();
  Loaded src;
  make_bitmap(&src.b, t.width, t.height, t.bpp, t.palette);
  const std::string file = path(t.name);
  ASSERT_EQ(pk_bit_save(&src.b, file.c_str(), nullptr, 0), 1);
  Loaded back;
  ASSERT_EQ(pk_bit_load(&back.b, file.c_str(), PK_LOAD_PALETTE), 1);
  ASSERT_EQ(back.b.width, t.width);
  ASSERT_EQ(back.b.height, t.height);
  const size_t row = t.bpp == 4 ? (t.width + 1) / 2 : static_cast<size_t>(t.width) * ((t.bpp + 7) / 8);
  if (t.bpp == 16) {
    // The screen format (5-6-5) goes out as 5-5-5.
    EXPECT_EQ(back.b.bpp, 15);
    for (int i = 0; i < t.width * t.height; ++i) {
      const int p = src.b.pixels[2 * i] | src.b.pixels[2 * i + 1] << 8;
      const int q = back.b.pixels[2 * i] | back.b.pixels[2 * i + 1] << 8;
      ASSERT_EQ(q, (p >> 11) << 10 | ((p >> 6) & 31) << 5 | (p & 31)) << i;
    }
  } else {
    EXPECT_EQ(back.b.bpp, t.bpp);
    EXPECT_EQ(0, std::memcmp(back.b.pixels, src.b.pixels, row * t.height));
  }
  if (t.palette) {
    ASSERT_NE(back.b.palette, nullptr);
    EXPECT_EQ(0, std::memcmp(back.b.palette->entries, src.b.palette->entries, 3 * t.palette));
  }
  if (tool_present(CONVERT) && t.bpp != 16) {
    const Bytes expected = to_rgb(src.b, t.bpp == 32);
    EXPECT_EQ(max_diff(im_decode(file, t.bpp == 32 ? "rgba" : "rgb", dir), expected), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, Writer,
                         ::testing::Values(RoundTrip{"p8.pcx", 8, 37, 23, 256}, RoundTrip{"p8_1x1.pcx", 8, 1, 1, 256},
                                           RoundTrip{"p4.pcx", 4, 24, 9, 16}, RoundTrip{"t16.tga", 16, 13, 5, 0},
                                           RoundTrip{"t24.tga", 24, 37, 23, 0}, RoundTrip{"t32.tga", 32, 37, 23, 0},
                                           RoundTrip{"t24_1x1.tga", 24, 1, 1, 0}));

// Run-length coding: runs stop at 63 and at the line's end; a single byte
// with both top bits set is written with a count of 1.
TEST_F(ImgTest, PcxRunLengthCoding) {
  Loaded b;
  PK_RECT r = {0, 0, 66, 2};
  ASSERT_EQ(pk_bit_alloc(&b.b, &r, 8), 1);
  std::memset(b.b.pixels, 0x41, 64);
  b.b.pixels[64] = 0xC5;
  b.b.pixels[65] = 0x41;  // not joined with the next row's first byte
  b.b.pixels[66] = 0x41;
  b.b.palette = pk_pal_alloc(nullptr, 16, PK_PALETTE_RGB);  // short palette: the rest black
  ASSERT_EQ(pk_bit_save(&b.b, path("r.pcx").c_str(), nullptr, 0), 1);
  const Bytes f = read_bytes(path("r.pcx"));
  const Bytes rows = {0xFF, 0x41, 0x41, 0xC1, 0xC5, 0x41, 0x41, 0xC0 | 63, 0x00, 0xC2, 0x00};
  ASSERT_GE(f.size(), 128 + rows.size() + 769);
  EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 128 + rows.size()), rows);
  EXPECT_EQ(f.size(), 128 + rows.size() + 769);
  EXPECT_EQ(f[128 + rows.size()], 12);
}

// An 8-bit bitmap without a palette is written with the screen palette.
TEST_F(ImgTest, PcxWithoutPaletteCarriesTheScreenPalette) {
  ASSERT_EQ(pk_pal_screen_init(), 1);
  PK_PALETTE* screen = pk_pal_screen_get();
  for (int i = 0; i < 768; ++i) screen->entries[i] = static_cast<uint8_t>(255 - i % 256);
  Loaded b;
  make_bitmap(&b.b, 8, 3, 8, 0);
  ASSERT_EQ(pk_bit_save(&b.b, path("s.pcx").c_str(), nullptr, 0), 1);
  Loaded back;
  ASSERT_EQ(pk_bit_load(&back.b, path("s.pcx").c_str(), PK_LOAD_PALETTE), 1);
  EXPECT_EQ(0, std::memcmp(back.b.palette->entries, screen->entries, 768));
  pk_pal_screen_free();
}

// Areas: clipped to the bitmap; empty or outside ones refused; bpp codes
// without a file format refused.
TEST_F(ImgTest, SaveAreas) {
  Loaded b;
  make_bitmap(&b.b, 10, 10, 24, 0);
  const struct {
    PK_RECT area;
    int result, width, height;
  } cases[] = {{{-5, -5, 10, 10}, 1, 5, 5}, {{8, 8, 10, 10}, 1, 2, 2}, {{3, 4, 2, 1}, 1, 2, 1},
               {{10, 0, 5, 5}, 0, 0, 0}, {{11, 0, 5, 5}, 0, 0, 0}, {{-5, 0, 5, 5}, 0, 0, 0},
               {{0, 0, 0, 5}, 0, 0, 0}};
  for (const auto& c : cases) {
    const std::string file = path("a.tga");
    std::filesystem::remove(file);
    EXPECT_EQ(pk_bit_save(&b.b, file.c_str(), &c.area, 0), c.result) << c.area.x << "," << c.area.y;
    if (!c.result) continue;
    Loaded back;
    ASSERT_EQ(pk_bit_load(&back.b, file.c_str(), 0), 1);
    ASSERT_EQ(back.b.width, c.width);
    ASSERT_EQ(back.b.height, c.height);
    const int x0 = std::max<int>(c.area.x, 0), y0 = std::max<int>(c.area.y, 0);
    for (int y = 0; y < c.height; ++y)
      EXPECT_EQ(0, std::memcmp(back.b.pixels + y * c.width * 3, b.b.pixels + ((y0 + y) * 10 + x0) * 3, c.width * 3));
  }
  // Refused: a depth without a format, and pixels that are not here to read
  // (none, or gone into the bitmap's texture pieces).
  PK_RECT r = {0, 0, 4, 4};
  for (uint8_t* pixels : {static_cast<uint8_t*>(nullptr), PK_BIT_PIXELS_ELSEWHERE}) {
    Loaded elsewhere;
    ASSERT_EQ(pk_bit_alloc(&elsewhere.b, &r, 24), 1);
    uint8_t* own = elsewhere.b.pixels;
    elsewhere.b.pixels = pixels;
    EXPECT_EQ(pk_bit_save(&elsewhere.b, path("e.tga").c_str(), nullptr, PK_SAVE_SOFTWARE), 0);
    elsewhere.b.pixels = own;
  }
  Loaded fifteen;
  ASSERT_EQ(pk_bit_alloc(&fifteen.b, &r, 15), 1);
  EXPECT_EQ(pk_bit_save(&fifteen.b, path("f.tga").c_str(), nullptr, 0), 0);
}

// Snapshots: the first free name, its extension by the screen's depth, the
// 3D hand-over and the refusal under SGI's renderer.
std::string g_saved_name;
PK_RECT g_saved_area;
const char* g_vendor = "Mesa";
const char* g_renderer = "llvmpipe";
int fake_3d_save(const char* name, PK_RECT* area) {
  g_saved_name = name;
  g_saved_area = *area;
  return 1;
}
int fake_3d_init(HWND, PK_RECT*, const char** renderer, const char** vendor) {
  *renderer = g_renderer;
  *vendor = g_vendor;
  return 0;
}
int fake_3d_deinit() { return 1; }

// Puts the display into 3D mode through a 3D table of fakes.
void enter_3d(const char* vendor, const char* renderer) {
  g_vendor = vendor;
  g_renderer = renderer;
  PK_DSP_3D_INTERFACE table = {};
  table.init = fake_3d_init;
  table.deinit = fake_3d_deinit;
  table.bit_save = fake_3d_save;
  pk_dsp_3d_interface_set(&table);
  pk_dsp_3d_enter();
}
void leave_3d() {
  pk_dsp_3d_leave();
  pk_dsp_3d_interface_set(nullptr);
  pk_bit_copy_hooks_set(0, nullptr, nullptr);
}

TEST_F(ImgTest, Snapshots) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  PK_DSP_STATE& st = pk_dsp_state;
  make_bitmap(&st.screen, 16, 8, 8, 256);
  st.screen_depth = 8;
  for (int i = 0; i < 5; ++i) write_bytes("Snap000" + std::to_string(i) + ".pcx", {1});
  EXPECT_EQ(pk_dsp_snapshot(), 1);
  EXPECT_TRUE(std::filesystem::exists("Snap0005.pcx"));
  {
    Loaded back;
    EXPECT_EQ(pk_bit_load(&back.b, "Snap0005.pcx", 0), 1);
    EXPECT_EQ(0, std::memcmp(back.b.pixels, st.screen.pixels, 16 * 8));
  }
  pk_bit_free(&st.screen);

  make_bitmap(&st.screen, 16, 8, 24, 0);
  st.screen_depth = 24;
  EXPECT_EQ(pk_dsp_snapshot(), 1);
  EXPECT_TRUE(std::filesystem::exists("Snap0000.tga"));

  // 3D mode: the file exists at once, empty; the 3D save gets the whole area.
  st.screen_depth = 16;
  enter_3d("Mesa", "llvmpipe");
  EXPECT_EQ(pk_dsp_snapshot(), 1);
  EXPECT_EQ(g_saved_name, "Snap0001.tga");
  EXPECT_EQ(std::filesystem::file_size("Snap0001.tga"), 0u);
  EXPECT_EQ(g_saved_area.width, 16);
  EXPECT_EQ(g_saved_area.height, 8);
  EXPECT_TRUE(boxes().empty());
  // The 3D save's own write goes through with the software flag.
  EXPECT_EQ(pk_bit_save(&st.screen, "Snap0001.tga", nullptr, PK_SAVE_SOFTWARE), 1);
  EXPECT_GT(std::filesystem::file_size("Snap0001.tga"), 18u);
  leave_3d();

  enter_3d("SGI", "Generic OpenGL");
  EXPECT_EQ(pk_dsp_snapshot(), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].rfind("Sorry, it's not possible to take a snapshot under SGI's", 0), 0u);
  leave_3d();
  pk_bit_free(&st.screen);
  std::filesystem::current_path(cwd);
}

}  // namespace
