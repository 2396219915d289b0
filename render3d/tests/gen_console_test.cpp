// The console prints its text with the console font, fitted into its area,
// through the 3D interface's put, then presents the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/pk_font.h"
#include "render3d/tests/gen_wrap_fixture.h"
#include "tools/lib/picture.h"

namespace {

struct Put {
  PK_RECT dest, source;
};
std::vector<Put> g_puts;
const PK_BITMAP* g_glyphs = nullptr;

// The puts of the glyph picture (the texture pieces it is cut into come
// through the put too).
int recording_put(PK_BITMAP* bitmap, PK_RECT* dest, PK_RECT* source, int16_t flags) {
  if (bitmap == g_glyphs) g_puts.push_back({*dest, *source});
  return gen_wrap_bit_put(bitmap, dest, source, flags);
}

class GenConsole : public gltest::GlTest {};

TEST_F(GenConsole, PrintsWithTheConsoleFontFittedToItsArea) {
  // A font of two 8 x 10 characters on one line.
  picture::Canvas glyphs(16, 10, picture::Color{0, 0, 0, 0});
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 15; ++x) glyphs.blend(x, y, picture::rgb(250, 200, 40), 1.0f);
  put("con.png", picture::png_encode(glyphs, true));
  put("con.fnt", "[Font Properties]\r\nName=Console\r\nWidth=8\r\nHeight=10\r\nNumFiles=1\r\n"
                 "[File001]\r\nName=con.png\r\nType=1\r\nNumLines=1\r\nLine001=AB\r\n");
  static PK_ERROR_INIT font_init{0};
  const bool started = pk_font_init(&font_init) == 1;
  PK_FONT font;
  ASSERT_EQ(pk_font_load(&font, "con.fnt", 0), 1);
  // In 3D mode the console's bitmap only bounds the drawing.
  PK_BITMAP screen;
  const PK_RECT size{0, 0, 1100, gltest::H};
  ASSERT_EQ(pk_bit_alloc(&screen, &size, 8), 1);
  gen_console_init(&screen, &font);

  g_glyphs = pk_font_char_frame_get(&font, 'A', 0, nullptr, nullptr, nullptr);
  g_puts.clear();
  pk_bit_3d_ops_set(recording_put, gen_wrap_bit_free);
  gen_console_print("%c%c", 'A', 'B');
  pk_bit_3d_ops_set(gen_wrap_bit_put, gen_wrap_bit_free);
  // Area (10, 10, 1000, 100), fitted: two characters of 500 pixels, each
  // giving one back for the spacing.
  ASSERT_EQ(g_puts.size(), 2u);
  EXPECT_EQ(g_puts[0].source.x, 0);
  EXPECT_EQ(g_puts[1].source.x, 8);
  EXPECT_EQ(g_puts[0].dest.x, 10);
  EXPECT_EQ(g_puts[1].dest.x, 510);
  EXPECT_EQ(g_puts[1].dest.width, 499);
  EXPECT_EQ(g_puts[0].dest.y, 10);
  EXPECT_EQ(g_puts[0].dest.height, 100);
  EXPECT_NE(g_glyphs->handle_3d, 0u);  // the glyph picture became a texture

  pk_font_free(&font);
  pk_bit_free(&screen);
  if (started) pk_font_deinit();
}

}  // namespace
