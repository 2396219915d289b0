// Bitmap operations of the gen_ library: alpha maps, colour arithmetic, the
// grey conversion, fitting one bitmap into another and the TGA writer.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/pk_img.h"
#include "render3d/gen_bit.h"
#include "render3d/tests/gen_info_fixture.h"

using namespace gentest;

namespace {

using Bytes = std::vector<uint8_t>;

struct Bmp {
  PK_BITMAP b{};
  Bmp(int w, int h, int bpp, const Bytes& pixels = {}) {
    EXPECT_EQ(gen_bit_alloc(&b, w, h, bpp), 1);
    if (!pixels.empty()) std::memcpy(b.pixels, pixels.data(), pixels.size());
  }
  ~Bmp() { gen_bit_free(&b); }
  Bytes bytes(size_t n) const { return Bytes(b.pixels, b.pixels + n); }
};

PK_PALETTE* palette(int type, const Bytes& entries) {
  const int stride = type == PK_PALETTE_RGBA ? 4 : 3;
  PK_PALETTE* p = pk_pal_alloc(nullptr, int(entries.size()) / stride, type);
  std::memcpy(p->entries, entries.data(), entries.size());
  return p;
}

// A grey 8-bit PNG of the given pixels.
std::string grey_png(int w, int h, const Bytes& pixels) {
  auto be32 = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; i--) s += char(v >> (8 * i));
  };
  auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    be32(out, uint32_t(data.size()));
    std::string body = type + data;
    out += body;
    be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  std::string ihdr;
  be32(ihdr, uint32_t(w));
  be32(ihdr, uint32_t(h));
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  std::string raw;
  for (int y = 0; y < h; y++) raw += '\0' + std::string(pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(size);
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

using GenBit = GenTest;

TEST_F(GenBit, ModifyAlphaKeepsTheLowByteOfTheProduct) {
  struct Row {
    float factor;
    uint8_t map, alpha;
  };
  for (const Row& r : std::vector<Row>{{0.5f, 255, 127}, {1, 77, 77}, {2, 200, 144}, {0, 255, 0}}) {
    Bmp picture(1, 1, 32, {10, 20, 30, 99});
    Bmp map(1, 1, 8, {r.map});
    gen_bit_modify_alpha(&picture.b, &map.b, r.factor);
    EXPECT_EQ(picture.bytes(4), (Bytes{10, 20, 30, r.alpha})) << r.factor;
  }
}

TEST_F(GenBit, ScaleColorsByDepth) {
  Bmp rgb(2, 1, 24, {100, 100, 100, 200, 10, 255});
  gen_bit_scale_colors(&rgb.b, 0.5f, 2, 1, 0);
  EXPECT_EQ(rgb.bytes(6), (Bytes{50, 200, 100, 100, 20, 255}));
  Bmp rgba(1, 1, 32, {100, 100, 100, 100});
  gen_bit_scale_colors(&rgba.b, 1, 0.25f, 3, 0.5f);
  EXPECT_EQ(rgba.bytes(4), (Bytes{100, 25, 44, 50}));  // 300 keeps its low byte
  // 8 bits: the palette's entries, alpha untouched, 3 or 4 bytes apart.
  Bmp indexed(1, 1, 8, {1});
  indexed.b.palette = palette(PK_PALETTE_RGBA, {10, 20, 30, 40, 50, 60, 70, 80});
  gen_bit_scale_colors(&indexed.b, 2, 0.5f, 1, 0);
  EXPECT_EQ(Bytes(indexed.b.palette->entries, indexed.b.palette->entries + 8),
            (Bytes{20, 10, 30, 40, 100, 30, 70, 80}));
  EXPECT_EQ(indexed.bytes(1), Bytes{1});
  pk_pal_free(indexed.b.palette);
  indexed.b.palette = palette(PK_PALETTE_RGB, {10, 20, 30});
  gen_bit_scale_colors(&indexed.b, 2, 2, 2, 2);
  EXPECT_EQ(Bytes(indexed.b.palette->entries, indexed.b.palette->entries + 3), (Bytes{20, 40, 60}));
}

TEST_F(GenBit, GreyScaleTakesTheMeanAndLeavesARamp) {
  for (int type : {PK_PALETTE_RGB, PK_PALETTE_RGBA}) {
    SCOPED_TRACE(type);
    Bmp b(3, 1, 8, {0, 1, 2});
    Bytes entries;
    for (int i = 0; i < 256; i++) {
      const uint8_t e[4] = {uint8_t(i), uint8_t(i == 1 ? 90 : i), uint8_t(i == 2 ? 255 : i), 7};
      entries.insert(entries.end(), e, e + (type == PK_PALETTE_RGB ? 3 : 4));
    }
    b.b.palette = palette(type, entries);
    gen_bit_convert_to_grey_scale(&b.b);
    EXPECT_EQ(b.bytes(3), (Bytes{0, 30, 86}));  // (1 + 90 + 1) / 3, (2 + 2 + 255) / 3
    const int stride = type == PK_PALETTE_RGB ? 3 : 4;
    for (int i : {0, 1, 2, 128, 255})
      EXPECT_EQ(Bytes(b.b.palette->entries + i * stride, b.b.palette->entries + i * stride + 3),
                (Bytes{uint8_t(i), uint8_t(i), uint8_t(i)}));
  }
  // A palette shorter than 256 entries: pixels past it are black, and the
  // ramp gets a palette of its own.
  Bmp b(2, 1, 8, {0, 5});
  b.b.palette = palette(PK_PALETTE_RGB, {30, 60, 90});
  gen_bit_convert_to_grey_scale(&b.b);
  EXPECT_EQ(b.bytes(2), (Bytes{60, 0}));
  ASSERT_EQ(b.b.palette->count, 256);
  EXPECT_EQ(b.b.palette->entries[3 * 200 + 1], 200);
}

TEST_F(GenBit, FitIntoBitmapPlacesTheSource) {
  Bmp dest(3, 2, 24);
  Bmp source(2, 1, 24, {1, 2, 3, 4, 5, 6});
  gen_bit_fit_into_bitmap(&dest.b, &source.b, 1, 1);
  EXPECT_EQ(dest.bytes(18), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  // 4 bits: nibbles at an odd column.
  Bmp dest4(4, 1, 4, {0xFF, 0xFF});
  Bmp source4(2, 1, 4, {0x12});
  gen_bit_fit_into_bitmap(&dest4.b, &source4.b, 1, 0);
  EXPECT_EQ(dest4.bytes(2), (Bytes{0xF1, 0x2F}));
}

TEST_F(GenBit, TgaSaveWritesTheAreaBottomRowFirstInBlueGreenRed) {
  Bmp b(2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  ASSERT_EQ(gen_bit_tga_save(&b.b, "whole.tga", nullptr), 1);
  const std::string header("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x18\0", 18);
  EXPECT_EQ(get("whole.tga"), header + std::string("\x09\x08\x07\x0c\x0b\x0a\x03\x02\x01\x06\x05\x04", 12));
  // An area is clipped to the bitmap; an empty or outside one writes nothing.
  PK_RECT area = {1, -1, 5, 2};
  ASSERT_EQ(gen_bit_tga_save(&b.b, "part.tga", &area), 1);
  EXPECT_EQ(get("part.tga"), std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x18\0\x06\x05\x04", 21));
  for (PK_RECT none : {PK_RECT{0, 0, 0, 2}, PK_RECT{3, 0, 1, 1}, PK_RECT{-2, 0, 2, 1}})
    EXPECT_EQ(gen_bit_tga_save(&b.b, "none.tga", &none), 0);
}

TEST_F(GenBit, TgaSaveNextTakesTheFirstFreeName) {
  Bmp b(1, 1, 24, {1, 2, 3});
  put("Snap0000.tga", "taken");
  ASSERT_EQ(gen_bit_tga_save_next(&b.b), 1);
  EXPECT_EQ(get("Snap0000.tga"), "taken");
  EXPECT_EQ(get("Snap0001.tga").size(), 18u + 3u);
}

TEST_F(GenBit, LoadWithAlphaTakesTheGreyMap) {
  Bmp source(2, 1, 24, {10, 20, 30, 40, 50, 60});
  ASSERT_EQ(gen_bit_tga_save(&source.b, "pic.tga", nullptr), 1);
  put("alpha.png", grey_png(2, 1, {0, 200}));
  PK_BITMAP b{};
  EXPECT_NE(gen_bit_load_with_alpha(&b, "pic.tga", "alpha.png"), 0);
  ASSERT_EQ(b.bpp, 32);
  EXPECT_EQ(Bytes(b.pixels, b.pixels + 8), (Bytes{10, 20, 30, 0, 40, 50, 60, 200}));
  gen_bit_free(&b);
  // Without a map the picture is loaded as it is.
  EXPECT_EQ(gen_bit_load_with_alpha(&b, "pic.tga", nullptr), 1);
  EXPECT_EQ(b.bpp, 24);
  gen_bit_free(&b);
}

TEST_F(GenBit, ResizeScalesToTheSize) {
  Bmp b(2, 2, 8, {1, 2, 3, 4});
  EXPECT_EQ(gen_bit_resize(&b.b, 4, 1), 1);
  EXPECT_EQ(b.b.width, 4);
  EXPECT_EQ(b.b.height, 1);
}

struct FatalRow {
  const char* name;
  std::function<void()> work;
  std::string text;
};

TEST_F(GenBit, MisuseEndsTheProgram) {
  Bmp b32(2, 2, 32), b24(2, 2, 24), b16(2, 2, 16), b8(2, 2, 8), small8(1, 1, 8), b8_no_palette(1, 1, 8);
  b8.b.palette = palette(PK_PALETTE_RGB, {1, 2, 3});
  b8.b.palette->type = 3;
  Bmp big(4, 4, 24);
  Bmp pic(2, 2, 24);
  gen_bit_tga_save(&pic.b, "pic.tga", nullptr);
  gen_bit_tga_save(&b24.b, "colour.tga", nullptr);
  put("small.png", grey_png(1, 1, {9}));
  Bmp indexed(2, 2, 8);
  indexed.b.palette = palette(PK_PALETTE_RGB, Bytes(768, 5));
  pk_bit_save(&indexed.b, "pal.pcx", nullptr, PK_SAVE_SOFTWARE);
  const std::vector<FatalRow> rows = {
      {"alpha on 24 bits", [&] { gen_bit_modify_alpha(&b24.b, &b8.b, 1); },
       "gen_bit_modify_alpha: source bitmap must be in 32 bits format"},
      {"map of 16 bits", [&] { gen_bit_modify_alpha(&b32.b, &b16.b, 1); },
       "gen_bit_modify_alpha: alpha bitmap must be in 8 bits format"},
      {"map of another size", [&] { gen_bit_modify_alpha(&b32.b, &small8.b, 1); },
       "gen_bit_modify_alpha: width and height of the alpha map should be the same that the texture"},
      {"scale 16 bits", [&] { gen_bit_scale_colors(&b16.b, 1, 1, 1, 1); },
       "gen_bit_scale_colors: only 8, 24 and 32 bits support for now"},
      {"scale bad palette", [&] { gen_bit_scale_colors(&b8.b, 1, 1, 1, 1); },
       "gen_bit_scale_colors: wrong palette type -> 3"},
      {"resize to nothing", [&] { gen_bit_resize(&b8.b, 5, 0); }, "gen_bit_resize: wrong height (0) or width (5)"},
      {"grey of 24 bits", [&] { gen_bit_convert_to_grey_scale(&b24.b); },
       "gen_bit_convert_to_grey_scale: only 256 color bitmaps suported"},
      {"grey without palette", [&] { gen_bit_convert_to_grey_scale(&b8_no_palette.b); },
       "gen_bit_convert_to_grey_scale: no palette"},
      {"fit other depth", [&] { gen_bit_fit_into_bitmap(&big.b, &b32.b, 0, 0); },
       "gen_bit_fit_into_bitmap: dest and source has to be the same bpp"},
      {"fit past the edge", [&] { gen_bit_fit_into_bitmap(&big.b, &b24.b, 3, 0); },
       "gen_bit_fit_into_bitmap: source bitmap cant fit on dest bitmap"},
      {"fit before the start", [&] { gen_bit_fit_into_bitmap(&big.b, &b24.b, 0, -1); },
       "gen_bit_fit_into_bitmap: source bitmap cant fit on dest bitmap"},
      {"tga of 32 bits", [&] { gen_bit_tga_save(&b32.b, "x.tga", nullptr); },
       "gen_bit_tga_save: bitmap has to be 24 bits"},
      {"snapshot", [] { gen_bit_snapshot(); }, "gen_bit_snapshot: only ps2 version avaliable"},
      {"missing file", [] {
         PK_BITMAP b{};
         gen_bit_load_file(&b, "gone.tga");
       },
       "gen_bit_load_file: error while loading gone.tga (maybe not found)"},
      {"long name", [] {
         PK_BITMAP b{};
         gen_bit_load_file(&b, "longername.tga");
       },
       "Filename longername.tga is not 8.3 format -name 10 extension 3-"},
      {"map in colour", [] {
         PK_BITMAP b{};
         gen_bit_load_with_alpha(&b, "pic.tga", "colour.tga");
       },
       "gen_bit_load_with_alpha: the alpha map file should be 256 colors (8 bits) and GREY SCALE -> colour.tga.. bpp "
       "24"},
      {"map with a palette", [] {
         PK_BITMAP b{};
         gen_bit_load_with_alpha(&b, "pic.tga", "pal.pcx");
       },
       "gen_bit_load_with_alpha: the alpha map file should not have a palette, it should be GREY SCALE -> pal.pcx"},
      {"grey map of another size", [] {
         PK_BITMAP b{};
         gen_bit_load_with_alpha(&b, "pic.tga", "small.png");
       },
       "gen_bit_load_with_alpha: width and height of the alpha map should be the same that the texture pic.tga "
       "small.png"},
      {"negative list", [] { gen_bit_add_to_list(-1, nullptr, nullptr); }, "gen_bit_add_to_list: out of range -1"},
      {"quad outside a batch", [] { gen_draw_bitmap(nullptr, nullptr, nullptr, nullptr); },
       "gen_draw_bitmap: you have to use it between a call to gen_draw_bitmap_start and gen_draw_bitmap_end"},
      {"batch started twice", [] {
         gen_draw_bitmap_start();
         gen_draw_bitmap_start();
       },
       "gen_draw_bitmap_start: already started (and no end)"},
  };
  for (const FatalRow& r : rows) {
    SCOPED_TRACE(r.name);
    expect_fatal(r.work, r.text);
  }
  b8.b.palette->type = PK_PALETTE_RGB;  // so that it is freed
}

}  // namespace
