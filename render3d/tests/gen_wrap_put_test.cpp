// Bitmaps put through the 3D route and read back from the frame.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "render3d/tests/gen_wrap_fixture.h"

namespace {

using gltest::H;
using gltest::W;
using gltest::rgb;

// The source colour of pixel (x, y) of a test picture.
uint32_t pattern(int x, int y) { return rgb(x * 7 + y * 3 + 20, y * 11 + 5, 200 - x * 2); }

// A 32-bit picture of the pattern; 8-bit ones use indices (x + y) % 4 over a
// palette whose entry 0 (the key) is magenta.
void make_picture(PK_BITMAP* b, int w, int h, int bpp) {
  PK_RECT size = {0, 0, uint16_t(w), uint16_t(h)};
  // A failed assertion leaves only this helper, not the test that called it, so the caller goes on
  // with an unfinished bitmap.
  ASSERT_TRUE(pk_bit_alloc(b, &size, bpp));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      if (bpp == 32) {
        uint32_t c = pattern(x, y);
        uint8_t* p = b->pixels + (size_t(y) * w + x) * 4;
        // Bytes go in as R, G, B, A, the order read_frame gets them back in; alpha 255 makes the
        // pixel opaque.
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = 255;
      } else {
        b->pixels[size_t(y) * w + x] = uint8_t((x + y) % 4);
      }
    }
  if (bpp == 8) {
    b->palette = pk_pal_alloc(nullptr, 4, PK_PALETTE_RGB);
    ASSERT_NE(b->palette, nullptr);
    // Three bytes for each entry, in the order palette_colour repeats them; the two tables have to
    // be changed together. Magenta is expected nowhere in the frame, so a key pixel that gets
    // drawn is noticed.
    const uint8_t entries[12] = {255, 0, 255, 250, 10, 10, 10, 250, 10, 10, 10, 250};
    memcpy(b->palette->entries, entries, sizeof(entries));
    b->key_index = 0;
  }
}

// Index 0 is the key, for which expected_at returns the backdrop before it would ask here, so its
// entry is only a filler.
uint32_t palette_colour(int index) {
  static const uint32_t c[4] = {0, rgb(250, 10, 10), rgb(10, 250, 10), rgb(10, 10, 250)};
  return c[index];
}

// One put and the state it runs under. Without PK_COPY_SCALE the destination has the size of the
// picture; its position counts from the top left of the frame.
struct PutCase {
  const char* name;
  int w, h, bpp;
  int flags;
  PK_RECT dest;
  int level;      // transparency level
  int size_max;   // largest texture side
  bool keyed;     // through pk_bit_copy_transp
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }

// What the frame must hold: the source area mapped onto the destination,
// mirrored and scaled as the flags say, over the white backdrop.
uint32_t expected_at(const PutCase& c, int x, int y, uint32_t backdrop) {
  const PK_RECT& d = c.dest;
  // The right and bottom edges are exclusive: a width of 16 at x 10 covers 10 to 25.
  if (x < d.x || y < d.y || x >= d.x + d.width || y >= d.y + d.height) return backdrop;
  int ix = x - d.x, iy = y - d.y;
  // Mirroring turns the offset within the destination before it is scaled back to the source, so
  // at width 16 offset 0 reads from 15.
  if (c.flags & PK_COPY_MIRROR_X) ix = d.width - 1 - ix;
  if (c.flags & PK_COPY_MIRROR_Y) iy = d.height - 1 - iy;
  // Multiplying first matters in whole numbers: in the "scaled" case offset 5 gives 5 * 16 / 64 =
  // 1, while 5 / 64 alone would be 0.
  int sx = ix * c.w / d.width, sy = iy * c.h / d.height;
  uint32_t src;
  if (c.bpp == 8) {
    int index = (sx + sy) % 4;
    if (index == 0) return backdrop;
    src = palette_colour(index);
  } else {
    src = pattern(sx, sy);
  }
  if (!(c.flags & PK_COPY_TRANSLUCENT) || c.level == 0) return src;
  // The level is the percentage of backdrop that shows through. At level 40 the source counts 0.6,
  // so a red of 20 over white becomes 12 + 102 = 114.
  float a = float(100 - c.level) / 100.0f;
  auto mix = [&](int shift) {
    return int(float((src >> shift) & 255) * a + float((backdrop >> shift) & 255) * (1 - a) + 0.5f);
  };
  return rgb(mix(0), mix(8), mix(16));
}

class PutTest : public gltest::GlTest, public ::testing::WithParamInterface<PutCase> {};

// Stretches a small white bitmap over the whole frame. At 16 x 16 it fits even the smallest
// texture limit of the cases. The caller frees it.
void draw_backdrop(PK_BITMAP* white) {
  PK_RECT size = {0, 0, 16, 16};
  ASSERT_TRUE(pk_bit_alloc(white, &size, 32));
  memset(white->pixels, 255, 16 * 16 * 4);
  PK_RECT whole = {0, 0, W, H};
  pk_bit_copy(&gen_wrap_screen_bitmap, white, &whole, nullptr, PK_COPY_SCALE);
}

// Compares red, green and blue one by one and leaves out alpha, which read_frame sets to 255
// anyway.
bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = int((a >> shift) & 255) - int((b >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

TEST_P(PutTest, FrameHoldsTheMappedPicture) {
  const PutCase& c = GetParam();
  // Must precede the first put of the picture, since that put decides whether and how it is cut
  // into pieces.
  gen_tex_size_max_set(c.size_max);
  PK_BITMAP white, picture;
  draw_backdrop(&white);
  make_picture(&picture, c.w, c.h, c.bpp);
  // The level is a setting shared by later puts, so it is raised for this one put and set back to
  // 0 right after it.
  pk_bit_transparency_set(c.level);
  PK_RECT dest = c.dest;
  (c.keyed ? pk_bit_copy_transp : pk_bit_copy)(&gen_wrap_screen_bitmap, &picture, &dest, nullptr, c.flags);
  pk_bit_transparency_set(0);
  std::vector<uint32_t> frame = gltest::read_frame();
  const uint32_t backdrop = rgb(255, 255, 255);
  // Blending may round differently from the float sum in expected_at, so it gets a little room; an
  // opaque put has to match exactly.
  int tolerance = (c.flags & PK_COPY_TRANSLUCENT) ? 3 : 0;
  int wrong = 0;
  std::string first;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t want = expected_at(c, x, y, backdrop), got = frame[size_t(y) * W + x];
      // The counter is reached only for a pixel that differs, so every wrong pixel is counted but
      // only the first one is described.
      if (!near(want, got, tolerance) && wrong++ == 0)
        first = "at " + std::to_string(x) + "," + std::to_string(y) + " want " + std::to_string(want) +
                " got " + std::to_string(got);
    }
  EXPECT_EQ(wrong, 0) << first;
  pk_bit_free(&picture);
  pk_bit_free(&white);
}

// A limit of 16 cuts the 40 x 24 pictures into six pieces. The mirrored ones then need the pieces
// in reverse order as well as each piece turned, and in the translucent one pieces that overlapped
// would be blended twice and show as a seam.
const PutCase kCases[] = {
    {"plain", 16, 16, 32, 0, {10, 20, 16, 16}, 0, 256, false},
    {"keyed_8bit", 16, 16, 8, 0, {30, 5, 16, 16}, 0, 256, true},
    {"translucent", 32, 16, 32, PK_COPY_TRANSLUCENT, {50, 50, 32, 16}, 40, 256, false},
    {"translucent_level_0", 16, 16, 32, PK_COPY_TRANSLUCENT, {50, 50, 16, 16}, 0, 256, false},
    {"scaled", 16, 8, 32, PK_COPY_SCALE, {7, 9, 64, 24}, 0, 256, false},
    {"mirror_x", 16, 16, 32, PK_COPY_MIRROR_X, {100, 30, 16, 16}, 0, 256, false},
    {"mirror_y", 16, 16, 32, PK_COPY_MIRROR_Y, {100, 30, 16, 16}, 0, 256, false},
    {"mirror_both", 16, 16, 32, PK_COPY_MIRROR_X | PK_COPY_MIRROR_Y, {100, 30, 16, 16}, 0, 256, false},
    {"tiled_300", 300, 40, 32, 0, {5, 100, 300, 40}, 0, 256, false},
    {"tiled_small_limit", 40, 24, 32, 0, {13, 17, 40, 24}, 0, 16, false},
    {"tiled_scaled_at_offset", 40, 24, 32, PK_COPY_SCALE, {21, 33, 80, 48}, 0, 16, false},
    {"tiled_keyed_8bit", 40, 24, 8, 0, {60, 70, 40, 24}, 0, 16, true},
    {"tiled_mirror_x", 40, 24, 32, PK_COPY_MIRROR_X, {13, 17, 40, 24}, 0, 16, false},
    {"tiled_mirror_y", 40, 24, 32, PK_COPY_MIRROR_Y, {13, 17, 40, 24}, 0, 16, false},
    {"tiled_translucent", 40, 24, 32, PK_COPY_TRANSLUCENT, {13, 17, 40, 24}, 50, 16, false},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PutTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using WrapTest = gltest::GlTest;

// The result comes from the single gen_wrap_init of the process, made by whichever SetUp first
// found no context; later ones leave it as it is.
TEST_F(WrapTest, SoftwareRendererStillCountsAsExclusive) {
  // Only the system's own "Generic" renderer is refused.
  EXPECT_EQ(init_result, PK_DSP_3D_EXCLUSIVE);
}

TEST_F(WrapTest, FirstPutConvertsAndCountsThenFreeGivesTheBytesBack) {
  // Textures of other tests may still be counted, so only the difference from here is checked: 16
  // * 16 * 4 = 1024 bytes.
  uint32_t before = gen_wrap_texture_bytes_current();
  PK_BITMAP b;
  make_picture(&b, 16, 16, 8);
  PK_RECT dest = {0, 0, 16, 16};
  pk_bit_copy_transp(&gen_wrap_screen_bitmap, &b, &dest, nullptr, 0);
  EXPECT_EQ(b.bpp, 32);
  EXPECT_TRUE(b.flags & PK_BIT_KEYED);
  EXPECT_NE(b.handle_3d, 0u);
  // Pixel (0, 0) has index 0, the key, and byte 3 is its alpha after the conversion to 32 bits.
  EXPECT_EQ(b.pixels[3], 0) << "key pixel is transparent";
  EXPECT_EQ(gen_wrap_texture_bytes_current(), before + 16 * 16 * 4);
  // Taken while the texture is still there: the free lowers the current count but must leave the
  // peak.
  uint32_t peak = gen_wrap_texture_bytes_max();
  pk_bit_free(&b);
  EXPECT_EQ(gen_wrap_texture_bytes_current(), before);
  EXPECT_EQ(gen_wrap_texture_bytes_max(), peak);
}

TEST_F(WrapTest, TiledBitmapKeepsItsPixelsReachable) {
  PK_BITMAP b;
  make_picture(&b, 200, 128, 32);
  PK_RECT dest = {0, 0, 200, 128};
  pk_bit_copy(&gen_wrap_screen_bitmap, &b, &dest, nullptr, 0);
  ASSERT_TRUE(b.flags & PK_BIT_TILED);
  EXPECT_EQ(b.pixels, GEN_PIXELS_ELSEWHERE);
  auto* t = reinterpret_cast<gen_tiled_texture*>(b.handle_3d);
  ASSERT_EQ(t->count, 3);  // 128 + 64 + 8 wide, 128 high
  EXPECT_EQ(t->pieces[2].bitmap.width, 8);
  // 128 + 64 + 8 is exactly 200, so the last piece has no padding and the area it covers is as
  // wide as its bitmap.
  EXPECT_EQ(t->pieces[2].rect.width, 8);
  // One point for each piece: x 0 lies in the first, 199 in the third and 130 in the second, which
  // starts at 128.
  for (auto [x, y] : {std::pair{0, 0}, {199, 127}, {130, 64}})
    EXPECT_EQ(gen_wrap_get_pixel(&b, x, y), pattern(x, y)) << x << "," << y;

  // A pixel written into a piece reaches the frame at the next put.
  ASSERT_EQ(gen_tiled_put_pixel(&b, 150, 10, rgb(1, 2, 3)), 1);
  // Column 150 falls into 128 to 191, the second piece. The mark is what makes the next put load
  // it again, and that put clears it.
  EXPECT_TRUE(t->pieces[1].bitmap.flags & PK_BIT_DIRTY);
  pk_bit_copy(&gen_wrap_screen_bitmap, &b, &dest, nullptr, 0);
  EXPECT_EQ(gltest::read_frame()[10 * W + 150], rgb(1, 2, 3));
  EXPECT_FALSE(t->pieces[1].bitmap.flags & PK_BIT_DIRTY);

  pk_bit_free(&b);
  EXPECT_EQ(b.handle_3d, 0u);
  EXPECT_EQ(b.pixels, nullptr);
}

TEST_F(WrapTest, TwoSaveRequestsInAFrameWriteOneFileOfTheScreen) {
  PK_BITMAP b;
  make_picture(&b, 64, 32, 32);
  // Placed at the bottom of the frame, because the rows compared below are the first in the file
  // and the last on the screen.
  PK_RECT dest = {0, H - 32, 64, 32};
  pk_bit_copy(&gen_wrap_screen_bitmap, &b, &dest, nullptr, 0);
  // Read before the display update, which clears the back buffer for the next frame.
  std::vector<uint32_t> frame = gltest::read_frame();
  PK_RECT whole = {0, 0, W, H};
  EXPECT_EQ(gen_wrap_bit_save("Snap0001.tga", &whole), 1);
  EXPECT_EQ(gen_wrap_bit_save("Snap0002.tga", &whole), 1);
  // The file is written here, not by the requests. Both of those return 1, yet only the first name
  // of a frame is used.
  gen_wrap_display_update();
  EXPECT_FALSE(std::ifstream(host("Snap0002.tga")).good());
  std::string tga = get("Snap0001.tga");
  // A header of 18 bytes and three bytes for each pixel: 18 + 320 * 240 * 3 = 230418.
  ASSERT_EQ(tga.size(), 18u + size_t(W) * H * 3);
  // Rows bottom to top, bytes B, G, R: the first row is the screen's last.
  for (int x = 0; x < 64; x++) {
    const auto* p = reinterpret_cast<const uint8_t*>(tga.data()) + 18 + x * 3;
    EXPECT_EQ(rgb(p[2], p[1], p[0]), frame[size_t(H - 1) * W + x]) << x;
  }
  pk_bit_free(&b);
}

TEST_F(WrapTest, LongSaveNameIsRefused) {
  PK_RECT whole = {0, 0, W, H};
  std::string name(400, 'a');
  // The result is 1 as for a request that is taken, so it does not tell the two apart. What shows
  // the refusal is that the next request in the same frame gets its file.
  EXPECT_EQ(gen_wrap_bit_save(name.c_str(), &whole), 1);
  EXPECT_EQ(gen_wrap_bit_save("Snap0003.tga", &whole), 1);
  gen_wrap_display_update();
  EXPECT_TRUE(std::ifstream(host("Snap0003.tga")).good());
}

TEST_F(WrapTest, VertexArrayEntriesLoad) {
  gen_gl_init_vertex_array();
  // The entries have different function types; the casts to void* let them share one list.
  for (void* entry : {reinterpret_cast<void*>(gen_glVertexPointerEXT), reinterpret_cast<void*>(gen_glNormalPointerEXT),
                      reinterpret_cast<void*>(gen_glColorPointerEXT), reinterpret_cast<void*>(gen_glTexCoordPointerEXT),
                      reinterpret_cast<void*>(gen_glDrawArraysEXT)})
    EXPECT_NE(entry, nullptr);
}

TEST_F(WrapTest, VideoModeChangeReportsAModeTheDisplayLacks) {
  const DEVMODEA desktop = {sizeof(DEVMODEA), 0, 32, 640, 480, 0, 60};
  const DEVMODEA modes[] = {desktop, {sizeof(DEVMODEA), 0, 16, 640, 480, 0, 60}};
  // From here on the display offers only 640 x 480, at 32 and 16 bits, whatever the machine
  // running the test has.
  pf_display_settings_override(&desktop, modes, 2);
  PK_VIDEO_MODE listed = {640, 480, 16, 60, 0, {}}, missing = {1024, 768, 16, 60, 0, {}};
  boxes.clear();
  EXPECT_EQ(gen_wrap_video_mode_set(&listed, 1), 1);
  EXPECT_EQ(boxes.count(), 0u);
  EXPECT_EQ(gen_wrap_video_mode_set(&missing, 1), 0);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].text, "The graphics mode is not supported.");
  EXPECT_EQ(boxes[0].caption, "ChangeDisplaySettings Failed");
  // A null mode returns the display to its default. It comes before the override is lifted, so it
  // still acts on the made-up list and later tests find the real one.
  ChangeDisplaySettingsA(nullptr, 0);
  pf_display_settings_override(nullptr, nullptr, 0);
}

}  // namespace
