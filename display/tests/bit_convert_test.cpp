// Depth conversions: every pair on small bitmaps of known pixels.
#include <random>

#include "display/tests/bit_support.h"

namespace {

using bittest::BitTest;
using bittest::Bmp;
using bittest::messages;
using bittest::rgb565;
using Bytes = std::vector<uint8_t>;

// Entries: 0 a colour, 1 magenta (a key by colour), 2 and 3 colours.
const Bytes PALETTE = {10, 20, 30, 255, 0, 255, 200, 100, 50, 1, 2, 3};

// Joins the parts in order, so an expected 32-bit row can be spelled as a colour, its alpha byte,
// the next colour and so on.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// C0 to C3 repeat the entries of PALETTE one by one, so a change to one has to be made in the
// other. BLACK is the result expected for index 5, which lies past the four entries.
const Bytes C0 = {10, 20, 30}, C1 = {255, 0, 255}, C2 = {200, 100, 50}, C3 = {1, 2, 3}, BLACK = {0, 0, 0};
// GREY_KEY is the whole pixel expected where an 8-bit key pixel goes to keyed 32 bits: the colour
// is replaced too. From the other depths a key pixel keeps its colour and gets alpha 0.
const Bytes A0 = {0}, A255 = {255}, GREY_KEY = {127, 127, 127, 0};

uint16_t w(const Bytes& c) { return rgb565(c[0], c[1], c[2]); }

// One row: the bitmap to build, the target to ask for and the state to find afterwards. Rows with
// result 0 repeat bpp in bpp_after and leave after empty, since a refused conversion must not
// alter the bitmap.
struct ConvCase {
  const char* name;
  int bpp, width, height;
  Bytes pixels;
  bool palette;
  // The wanted depth, plus 0x40 to ask for key handling: 0x60 is 0x40 + 32, 0x50 is 0x40 + 16 and
  // 0x58 is 0x40 + 24.
  int target;
  int result;
  int bpp_after;
  Bytes after;  // empty: the pixels stay as they were
  // Whether PK_BIT_KEYED is set afterwards, which is not the same as asking for a key: plain 8 to
  // 24 sets it, while 16 to 16 with 0x50 does not.
  bool keyed;
  const char* message;  // null: no message
};

// 8 bits: indexes 0 (the key index), 1 (magenta), 2, 3 and 5 (past the
// palette: black). 4 bits: two rows of three, (width + 1) / 2 bytes apart.
const Bytes IDX8 = {0, 1, 2, 3, 2, 5};
// The high nibble is the left pixel: 0x12 0x30 reads 1, 2, 3 and a padding nibble, 0x01 0x20 reads
// 0, 1, 2 and padding.
const Bytes IDX4 = {0x12, 0x30, 0x01, 0x20};
// Magenta, nearly magenta, green and black in 5-5-5. The key widens to 255, 0, 255, but 0x7C1E
// becomes 248, 0, 240 because other colours get zeros in their low bits. Going to 5-6-5, green
// 0x03E0 moves up one bit to 0x07C0.
const Bytes W15 = bittest::words({0x7C1F, 0x7C1E, 0x03E0, 0x0000});
const Bytes W16 = bittest::words({0xF81F, 0x07E0, 0xFFFF, 0x0001});
const Bytes RGB24 = {255, 0, 255, 248, 252, 248};
// The alpha bytes 9 and 0 are there to be dropped: 32 to 24 bits must give the two colours
// whatever their alpha.
const Bytes RGB32 = {255, 0, 255, 9, 1, 2, 3, 0};
const char* const INVALID = "Invalid BPP conversion parameter in function pk_bit_convert.";

// Asking for the depth a bitmap already has succeeds and changes nothing at 8, 16, 24 and 32 bits,
// but fails at 15.
const ConvCase CASES[] = {
    {"8to24", 8, 3, 2, IDX8, true, 24, 1, 24, cat({C0, C1, C2, C3, C2, BLACK}), true, nullptr},
    {"8to32", 8, 3, 2, IDX8, true, 0x20, 1, 32,
     cat({C0, A255, C1, A255, C2, A255, C3, A255, C2, A255, BLACK, A255}), false, nullptr},
    {"8to32keyed", 8, 3, 2, IDX8, true, 0x60, 1, 32,
     cat({GREY_KEY, GREY_KEY, C2, A255, C3, A255, C2, A255, BLACK, A255}), true, nullptr},
    {"8to16", 8, 3, 2, IDX8, true, 16, 1, 16, bittest::words({w(C0), w(C1), w(C2), w(C3), w(C2), 0}), true,
     nullptr},
    {"8to16keyed", 8, 3, 2, IDX8, true, 0x50, 1, 16,
     bittest::words({0xF81F, 0xF81F, w(C2), w(C3), w(C2), 0}), true, nullptr},
    {"8to8", 8, 3, 2, IDX8, true, 8, 1, 8, {}, false, nullptr},
    {"8noPalette", 8, 3, 2, IDX8, false, 24, 0, 8, {}, false, "Can't convert from 8 bpp without a palette"},
    {"8badTarget", 8, 3, 2, IDX8, true, 7, 0, 8, {}, false, INVALID},
    {"4to8", 4, 3, 2, IDX4, true, 8, 1, 8, {1, 2, 3, 0, 1, 2}, true, nullptr},
    {"4to24", 4, 3, 2, IDX4, true, 24, 1, 24, cat({C1, C2, C3, C0, C1, C2}), true, nullptr},
    {"4to32keyed", 4, 3, 2, IDX4, true, 0x60, 1, 32,
     cat({C1, A0, C2, A255, C3, A255, C0, A0, C1, A0, C2, A255}), true, nullptr},
    {"4to32", 4, 3, 2, IDX4, true, 0x20, 1, 32,
     cat({C1, A255, C2, A255, C3, A255, C0, A255, C1, A255, C2, A255}), false, nullptr},
    {"4to16", 4, 3, 2, IDX4, true, 16, 0, 4, {}, false,
     "4->16 BPP conversion parameter in function pk_bit_convert isn't supported yet."},
    {"4noPalette", 4, 3, 2, IDX4, false, 8, 0, 4, {}, false, "Can't convert from 4 bpp without a palette"},
    {"15to24", 15, 2, 2, W15, false, 24, 1, 24, cat({C1, {248, 0, 240}, {0, 248, 0}, BLACK}), true, nullptr},
    {"15to32keyed", 15, 2, 2, W15, false, 0x60, 1, 32,
     cat({C1, A0, {248, 0, 240}, A255, {0, 248, 0}, A255, BLACK, A255}), true, nullptr},
    {"15to32", 15, 2, 2, W15, false, 0x20, 1, 32,
     cat({C1, A255, {248, 0, 240}, A255, {0, 248, 0}, A255, BLACK, A255}), false, nullptr},
    {"15to16", 15, 2, 2, W15, false, 16, 1, 16, bittest::words({0xF81F, 0xF81E, 0x07C0, 0}), false, nullptr},
    {"15to15", 15, 2, 2, W15, false, 15, 0, 15, {}, false,
     "15->8 BPP conversion parameter in function pk_bit_convert isn't supported yet."},
    // 16-bit pixels are read in the screen's format (RGB565 here).
    {"16to24", 16, 2, 2, W16, false, 24, 1, 24, cat({C1, {0, 252, 0}, {248, 252, 248}, {0, 0, 8}}), true,
     nullptr},
    {"16to32keyed", 16, 2, 2, W16, false, 0x60, 1, 32,
     cat({C1, A0, {0, 252, 0}, A255, {248, 252, 248}, A255, {0, 0, 8}, A255}), true, nullptr},
    {"16to16", 16, 2, 2, W16, false, 0x50, 1, 16, {}, false, nullptr},
    {"24to16", 24, 2, 1, RGB24, false, 16, 1, 16, bittest::words({0xF81F, 0xFFFF}), false, nullptr},
    {"24to32keyed", 24, 2, 1, RGB24, false, 0x60, 1, 32, cat({C1, A0, {248, 252, 248}, A255}), true, nullptr},
    {"24to32", 24, 2, 1, RGB24, false, 0x20, 1, 32, cat({C1, A255, {248, 252, 248}, A255}), false, nullptr},
    {"24to24", 24, 2, 1, RGB24, false, 0x58, 1, 24, {}, false, nullptr},
    {"24to8", 24, 2, 1, RGB24, false, 8, 0, 24, {}, false,
     "24->8 BPP conversion parameter in function pk_bit_convert isn't supported yet."},
    {"32to24", 32, 2, 1, RGB32, false, 24, 1, 24, cat({C1, C3}), true, nullptr},
    {"32to16", 32, 2, 1, RGB32, false, 16, 1, 16, bittest::words({0xF81F, 0}), false, nullptr},
    {"32to32", 32, 2, 1, RGB32, false, 0x60, 1, 32, {}, false, nullptr},
    {"32to8", 32, 2, 1, RGB32, false, 8, 0, 32, {}, false,
     "32 -> 8 BPP conversion parameter in function pk_bit_convert isn't supported yet."},
    {"1to8", 1, 2, 1, {}, false, 8, 0, 1, {}, false,
     "1->4, 8, 16, 24, 32 BPP conversion parameter in function pk_bit_convert isn't supported yet."},
    {"1to2", 1, 2, 1, {}, false, 2, 0, 1, {}, false, INVALID},
};

TEST_F(BitTest, ConversionTable) {
  for (const ConvCase& c : CASES) {
    SCOPED_TRACE(c.name);
    Bmp a(c.width, c.height, c.bpp, c.pixels);
    if (c.palette) a.b.palette = bittest::rgb_palette(PALETTE);
    // Taken before the call, because a conversion may replace the pixels and rows with an empty
    // after are compared with this copy.
    Bytes before = a.bytes();
    messages().clear();
    EXPECT_EQ(c.result, pk_bit_convert(&a.b, c.target));
    EXPECT_EQ(c.bpp_after, a.b.bpp);
    EXPECT_EQ(c.after.empty() ? before : c.after, a.bytes());
    EXPECT_EQ(c.keyed, (a.b.flags & PK_BIT_KEYED) != 0);
    if (c.message) {
      // An ASSERT, since the next line indexes the list; when it fails, the rest of the table is
      // not run.
      ASSERT_EQ(1u, messages().size());
      EXPECT_EQ(c.message, messages()[0]);
    } else {
      EXPECT_TRUE(messages().empty());
    }
    // Indexed sources give up their palette, except 4 to 8 bits, which
    // gets a 256-entry RGBA copy of it.
    bool converted_from_indexed = c.result && c.palette && c.bpp_after != c.bpp;
    if (converted_from_indexed && c.bpp_after == 8) {
      ASSERT_NE(nullptr, a.b.palette);
      EXPECT_EQ(256, a.b.palette->count);
      EXPECT_EQ(PK_PALETTE_RGBA, a.b.palette->type);
      // Bytes 4 to 7 are entry 1, magenta with alpha 255. Bytes 16 to 19 are entry 4, the first
      // one past the four source entries, which must be zero in alpha as well.
      EXPECT_EQ((Bytes{255, 0, 255, 255}), Bytes(a.b.palette->entries + 4, a.b.palette->entries + 8));
      EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(a.b.palette->entries + 16, a.b.palette->entries + 20));
    } else if (converted_from_indexed) {
      EXPECT_EQ(nullptr, a.b.palette);
    }
  }
}

TEST_F(BitTest, UnknownSourceShowsTheCallersTextFirst) {
  Bmp a(2, 1, 12);
  Bmp b(2, 1, 8), c(2, 1, 8);
  // The copy itself does not matter here: it leaves behind the file and line that the next failing
  // conversion reports ahead of its own message. The list is then cleared so that just the
  // conversion's messages count.
  pk_bit_copy_debug("font.cpp", 42, &b.b, &c.b, nullptr, nullptr, 0);
  messages().clear();
  EXPECT_EQ(0, pk_bit_convert(&a.b, 0x60));
  ASSERT_EQ(2u, messages().size());
  EXPECT_EQ("pk_bit_copy (), file font.cpp, line 42", messages()[0]);
  EXPECT_EQ("Invalid conversion from 12 to 32 BPP in function pk_bit_convert.", messages()[1]);
}

TEST_F(BitTest, RoundTrips) {
  std::mt19937 rng(7);
  Bytes rgb(16 * 3);
  for (auto& v : rgb) v = static_cast<uint8_t>(rng());
  {
    Bmp a(4, 4, 24, rgb);
    ASSERT_EQ(1, pk_bit_convert(&a.b, 32));
    ASSERT_EQ(1, pk_bit_convert(&a.b, 24));
    EXPECT_EQ(rgb, a.bytes());
  }
  {
    // Colours that 5-6-5 holds exactly, magenta among them, survive 16 bits.
    Bytes exact = rgb;
    // Keeps the bits that 5-6-5 can hold: a byte 0xAF becomes 0xAC in green and 0xA8 in red or
    // blue.
    for (size_t i = 0; i < exact.size(); i++) exact[i] &= (i % 3 == 1) ? 0xFC : 0xF8;
    // Magenta is put in after the masking, as 255 would be cut to 248. It still comes back as 255
    // because the 16-bit key is widened to full magenta.
    exact[0] = 255, exact[1] = 0, exact[2] = 255;
    Bmp a(4, 4, 24, exact);
    ASSERT_EQ(1, pk_bit_convert(&a.b, 16));
    ASSERT_EQ(1, pk_bit_convert(&a.b, 24));
    EXPECT_EQ(exact, a.bytes());
    EXPECT_TRUE(a.b.flags & PK_BIT_KEYED);
  }
  {
    // 4 bits by way of 8 (whose palette is then RGBA) gives what 4 to 24 gives.
    Bmp direct(3, 2, 4, IDX4), stepped(3, 2, 4, IDX4);
    direct.b.palette = bittest::rgb_palette(PALETTE);
    stepped.b.palette = bittest::rgb_palette(PALETTE);
    ASSERT_EQ(1, pk_bit_convert(&direct.b, 24));
    ASSERT_EQ(1, pk_bit_convert(&stepped.b, 8));
    ASSERT_EQ(1, pk_bit_convert(&stepped.b, 24));
    EXPECT_EQ(direct.bytes(), stepped.bytes());
    // Indexes 1, 2, 3, 0, 1, 2 must give the key for both 0, the key index, and 1, magenta by
    // colour, even when the colours come from the RGBA palette.
    Bmp back(3, 2, 4, IDX4);
    back.b.palette = bittest::rgb_palette(PALETTE);
    ASSERT_EQ(1, pk_bit_convert(&back.b, 8));
    ASSERT_EQ(1, pk_bit_convert(&back.b, 0x50));
    EXPECT_EQ(bittest::words({0xF81F, w(C2), w(C3), 0xF81F, 0xF81F, w(C2)}), back.bytes());
  }
}

TEST_F(BitTest, ScreenFormatsPackAndKey) {
  struct Case {
    uint32_t r, g, b;
    uint16_t key, white, green;
  } cases[] = {
      {0xF800, 0x07E0, 0x001F, 0xF81F, 0xFFFF, 0x07E0},
      {0x7C00, 0x03E0, 0x001F, 0x7C1F, 0x7FFF, 0x03E0},
      {0, 0, 0, 0, 0, 0},  // no format known: every pixel 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    pk_bit_screen_format_set(c.r, c.g, c.b);
    EXPECT_EQ(c.key, pk_bit_key16_get());
    EXPECT_EQ(c.white, pk_dsp_rgb_to_pixel16(255, 255, 255));
    EXPECT_EQ(c.green, pk_dsp_rgb_to_pixel16(0, 255, 0));
    Bmp a(1, 1, 24, {255, 0, 255});
    ASSERT_EQ(1, pk_bit_convert(&a.b, 16));
    EXPECT_EQ(bittest::words({c.key}), a.bytes());
  }
  pk_bit_screen_format_set(0xF800, 0x07E0, 0x001F);
  const PK_PIXEL16_FORMAT* f = pk_bit_screen_format_get();
  // A shift moves the top bits of an 8-bit component into its field. Red's top five start at bit 3
  // and belong at bit 11, so 8 left; green goes from bit 2 to 5, so 3 left; blue from bit 3 to 0,
  // so -3, to the right.
  EXPECT_EQ((std::vector<int>{5, 6, 5, 8, 3, -3}), (std::vector<int>{f->red_width, f->green_width, f->blue_width,
                                                                       f->red_shift, f->green_shift, f->blue_shift}));
  // A 5-5-5 screen takes 15-bit pixels as they are.
  pk_bit_screen_format_set(0x7C00, 0x03E0, 0x001F);
  // The bytes stay the same and just the depth changes, unlike on the 5-6-5 screen of the table,
  // where 0x7C1F becomes 0xF81F.
  Bmp a(2, 2, 15, W15);
  ASSERT_EQ(1, pk_bit_convert(&a.b, 16));
  EXPECT_EQ(16, a.b.bpp);
  EXPECT_EQ(W15, a.bytes());
}

TEST_F(BitTest, ConversionDropsTheTextureUnlessAlreadyThere) {
  // Static, so that the lambda below can count in it without a capture.
  static int freed;
  freed = 0;
  pk_bit_3d_ops_set(nullptr, [](PK_BITMAP*) { return freed++, 1; });
  struct Case {
    // A bitmap already at the wanted depth keeps its texture. The rows 24 to 8 and 15 to 15 lose
    // it although the conversion then fails.
    int bpp, target, result, freed;
  } cases[] = {{24, 24, 1, 0}, {24, 32, 1, 1}, {24, 8, 0, 1}, {15, 15, 0, 1}, {32, 0x60, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    freed = 0;
    Bmp a(2, 2, c.bpp);
    a.b.handle_3d = 5;
    EXPECT_EQ(c.result, pk_bit_convert(&a.b, c.target));
    EXPECT_EQ(c.freed, freed);
    EXPECT_EQ(c.freed ? 0u : 5u, a.b.handle_3d);
    // The 5 is a made-up handle that stands for no texture, so it is cleared before the bitmap
    // goes out of scope.
    a.b.handle_3d = 0;
  }
}

TEST_F(BitTest, ScreenBitmapConvertsWithTheScreenPalette) {
  ASSERT_EQ(1, pk_pal_screen_init());
  pk_pal_entry_set(1, 40, 50, 60);
  // This bitmap gets no palette of its own, which makes an ordinary 8-bit conversion fail; being
  // the screen bitmap, it takes its colours from the screen palette.
  Bmp screen(2, 1, 8, {1, 0});
  screen.b.key_index = 7;
  pk_bit_screen_set(&screen.b, 8);
  ASSERT_EQ(1, pk_bit_convert(&screen.b, 24));
  EXPECT_EQ((Bytes{40, 50, 60, 0, 0, 0}), screen.bytes());
  EXPECT_NE(nullptr, pk_pal_screen_get());  // borrowed, not released
  // Unsets the screen bitmap while it still exists, so no pointer to this local outlives the test.
  pk_bit_screen_set(nullptr, 8);
}

}  // namespace
