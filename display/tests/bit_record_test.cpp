// Bitmap record, fills, boxes and palettes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include <gmock/gmock.h>

#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "display/tests/bit_support.h"

namespace {

using bittest::BitTest;
using bittest::Bmp;
using bittest::messages;
using ::testing::StartsWith;

TEST_F(BitTest, AllocSizesByCode) {
  struct Case {
    int w, h, code, bpp;
    size_t bytes;
    bool message;
  } cases[] = {
      {3, 2, 0, 8, 6, false},     {3, 2, 4, 4, 4, false},    {4, 2, 4, 4, 4, false},
      {3, 2, 15, 15, 12, false},  {3, 2, 16, 16, 12, false}, {3, 2, 24, 24, 18, false},
      {3, 2, 32, 32, 24, false},  {3, 2, 12, 12, 6, true},   {3, 2, 0x108, 8, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    messages().clear();
    PK_BITMAP b;
    PK_RECT r{5, -7, static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h)};
    ASSERT_EQ(1, pk_bit_alloc(&b, &r, c.code));
    EXPECT_EQ(c.bpp, b.bpp);
    EXPECT_EQ(5, b.x);
    EXPECT_EQ(-7, b.y);
    EXPECT_EQ(c.message ? std::vector<std::string>{"Invalid options in parameter of pk_bit_alloc ()"}
                        : std::vector<std::string>{},
              messages());
    // The whole block is there and zeroed (ASan checks the extent).
    for (size_t i = 0; i < c.bytes; i++) EXPECT_EQ(0, b.pixels[i]);
    pk_bit_free(&b);
    EXPECT_EQ(nullptr, b.pixels);
  }
}

TEST_F(BitTest, AllocRefusesWhatTheRecordCannotHold) {
  PK_BITMAP b;
  PK_RECT cases[] = {{0, 0, 0, 5}, {0, 0, 5, 0}, {0, 0, 32768, 1}, {0, 0, 1, 40000}};
  for (const PK_RECT& r : cases) {
    EXPECT_EQ(0, pk_bit_alloc(&b, &r, 8));
    EXPECT_EQ(nullptr, b.pixels);
  }
  EXPECT_EQ(0, pk_bit_alloc(&b, nullptr, 8));
  EXPECT_EQ(0, pk_bit_alloc(nullptr, &cases[0], 8));
}

TEST_F(BitTest, FreeDropsTextureAndPaletteButKeepsTheRest) {
  static int freed;
  freed = 0;
  pk_bit_3d_ops_set(nullptr, [](PK_BITMAP*) { return freed++, 1; });
  Bmp a(4, 4, 8);
  a.b.palette = pk_pal_alloc(nullptr, 16, 5);
  a.b.handle_3d = 7;
  a.b.flags = PK_BIT_KEYED;
  pk_bit_free(&a.b);
  EXPECT_EQ(1, freed);
  EXPECT_EQ(0u, a.b.handle_3d);
  EXPECT_EQ(nullptr, a.b.palette);
  EXPECT_EQ(nullptr, a.b.pixels);
  EXPECT_EQ(4, a.b.width);
  EXPECT_EQ(PK_BIT_KEYED, a.b.flags);
  pk_bit_free(&a.b);  // twice is harmless
  pk_bit_free(nullptr);
}

TEST_F(BitTest, FillClipsItsRectangle) {
  struct Case {
    PK_RECT r;
    int x0, y0, x1, y1;  // filled square, exclusive end; x1 == x0: nothing
  } cases[] = {
      {{-5, -5, 10, 10}, 0, 0, 5, 5}, {{10, 0, 5, 5}, 0, 0, 0, 0}, {{11, 0, 5, 5}, 0, 0, 0, 0},
      {{8, 8, 5, 5}, 8, 8, 10, 10},   {{-20, 3, 40, 1}, 0, 3, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.x);
    Bmp a(10, 10, 8);
    pk_bit_fill(&a.b, &c.r, 9);
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) {
        bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        EXPECT_EQ(in ? 9 : 0, a.b.pixels[y * 10 + x]) << x << "," << y;
      }
  }
}

TEST_F(BitTest, FillColourPerDepthComesFromTheScreenPalette) {
  ASSERT_EQ(1, pk_pal_screen_init());
  pk_bit_screen_set(nullptr, 16);
  pk_pal_entry_set(3, 10, 20, 30);
  uint16_t w = bittest::rgb565(10, 20, 30);
  struct Case {
    int bpp;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {8, {3}},
      {15, {uint8_t(w), uint8_t(w >> 8)}},
      {16, {uint8_t(w), uint8_t(w >> 8)}},
      {24, {30, 20, 10}},     // blue first
      {32, {30, 20, 10, 0}},  // 0x00RRGGBB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    Bmp a(2, 1, c.bpp);
    pk_bit_fill(&a.b, nullptr, 3);
    std::vector<uint8_t> want = c.pixel;
    want.insert(want.end(), c.pixel.begin(), c.pixel.end());
    EXPECT_EQ(want, a.bytes());
  }
  Bmp four(2, 1, 4);
  pk_bit_fill(&four.b, nullptr, 3);
  EXPECT_EQ(std::vector<uint8_t>{0}, four.bytes());
}

TEST_F(BitTest, BoxesFindTheVisiblePixels) {
  Bmp a(10, 8, 8);
  a.b.pixels[2 * 10 + 3] = 1;
  a.b.pixels[5 * 10 + 7] = 1;
  PK_RECT box;
  ASSERT_EQ(1, pk_bit_box_get(&a.b, &box, nullptr));
  EXPECT_EQ((std::vector<int>{3, 2, 5, 4}), (std::vector<int>{box.x, box.y, box.width, box.height}));

  PK_RECT area{4, 0, 20, 3};  // sees neither pixel: the whole bitmap
  ASSERT_EQ(1, pk_bit_box_get(&a.b, &box, &area));
  EXPECT_EQ((std::vector<int>{0, 0, 10, 8}), (std::vector<int>{box.x, box.y, box.width, box.height}));

  PK_RECT outside{11, 0, 5, 5};
  EXPECT_EQ(0, pk_bit_box_get(&a.b, &box, &outside));
  EXPECT_EQ(0, box.width);

  PK_RECT cell{5, 4, 5, 4};
  ASSERT_EQ(1, pk_bit_box_set(&a.b, &cell));
  EXPECT_EQ((std::vector<int>{7, 5, 1, 1}),
            (std::vector<int>{a.b.box.x, a.b.box.y, a.b.box.width, a.b.box.height}));
  // Across: the box's columns, the area's rows; down: the area's columns.
  EXPECT_EQ((std::vector<int>{7, 4, 1, 4}), (std::vector<int>{a.b.box_across.x, a.b.box_across.y,
                                                               a.b.box_across.width, a.b.box_across.height}));
  EXPECT_EQ((std::vector<int>{5, 5, 5, 1}), (std::vector<int>{a.b.box_down.x, a.b.box_down.y,
                                                               a.b.box_down.width, a.b.box_down.height}));
}

TEST_F(BitTest, BoxesTreatEachDepthsKeyAsEmpty) {
  uint16_t k = pk_bit_key16_get();
  struct Case {
    int bpp;
    std::vector<uint8_t> key, other;
  } cases[] = {
      {15, {0x1F, 0x7C}, {0x1E, 0x7C}},
      {16, {uint8_t(k), uint8_t(k >> 8)}, {0x1F, 0x7C}},
      {24, {255, 0, 255}, {255, 0, 254}},
      {32, {255, 0, 255, 255}, {255, 0, 254, 255}},
      {32, {1, 2, 3, 0}, {1, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    std::vector<uint8_t> px;
    for (int i = 0; i < 3; i++) px.insert(px.end(), c.key.begin(), c.key.end());
    px.insert(px.end(), c.other.begin(), c.other.end());
    Bmp a(2, 2, c.bpp, px);
    PK_RECT box;
    ASSERT_EQ(1, pk_bit_box_get(&a.b, &box, nullptr));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), (std::vector<int>{box.x, box.y, box.width, box.height}));
  }
}

TEST_F(BitTest, TransparencyIsClamped) {
  int cases[][2] = {{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {250, 100}};
  for (auto& c : cases) {
    pk_bit_transparency_set(c[0]);
    EXPECT_EQ(c[1], pk_bit_transparency_get());
  }
}

std::vector<uint8_t> entry(const PK_PALETTE* p, int i) {
  int stride = p->type == PK_PALETTE_RGBA ? 4 : 3;
  return std::vector<uint8_t>(p->entries + i * stride, p->entries + (i + 1) * stride);
}

TEST_F(BitTest, GreyRamps) {
  struct Case {
    int count, options;
    std::vector<std::vector<uint8_t>> first_entries;
  } cases[] = {
      {16, 5, {{0, 0, 0}, {17, 17, 17}, {34, 34, 34}}},
      {256, 4, {{0, 0, 0, 255}, {1, 1, 1, 255}, {2, 2, 2, 255}}},
      {2, 5, {{0, 0, 0}, {255, 255, 255}}},  // no wrap to 0
      {3, 5, {{0, 0, 0}, {127, 127, 127}, {255, 255, 255}}},
      {1, 5, {{0, 0, 0}}},  // a single black entry, no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    PK_PALETTE* p = pk_pal_alloc(nullptr, c.count, c.options);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(c.count, p->count);
    EXPECT_EQ(1, p->references);
    for (size_t i = 0; i < c.first_entries.size(); i++) EXPECT_EQ(c.first_entries[i], entry(p, int(i)));
    std::vector<uint8_t> last = entry(p, c.count - 1);
    EXPECT_EQ(c.count > 1 ? 255 : 0, last[0]);
    EXPECT_EQ(0, pk_pal_free(p));
  }
}

TEST_F(BitTest, PaletteCopiesBetweenTypes) {
  PK_PALETTE* rgb = bittest::rgb_palette({1, 2, 3, 4, 5, 6});
  PK_PALETTE* rgba = pk_pal_alloc(rgb, 4, PK_PALETTE_RGBA);
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 255}), entry(rgba, 1));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), entry(rgba, 2));
  rgba->entries[3] = 77;
  // An RGBA source is read at its own stride, alpha kept.
  PK_PALETTE* again = pk_pal_alloc(rgba, 2, PK_PALETTE_RGBA);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 77}), entry(again, 0));
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 255}), entry(again, 1));
  PK_PALETTE* back = pk_pal_alloc(rgba, 2, PK_PALETTE_RGB);
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6}), entry(back, 1));

  // pk_pal_copy: the range's colour past the source; without a range, black
  // with the transparency alpha.
  PK_PAL_RANGE range{1, 3, 9, 8, 7, 6};
  pk_pal_copy(again, nullptr, nullptr);
  pk_pal_copy(rgba, rgb, &range);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 77}), entry(rgba, 0));  // outside the range
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 6}), entry(rgba, 1));
  EXPECT_EQ((std::vector<uint8_t>{9, 8, 7, 6}), entry(rgba, 3));
  pk_bit_transparency_set(40);
  pk_pal_copy(again, rgb, nullptr);
  EXPECT_EQ((std::vector<uint8_t>{4, 5, 6, 102}), entry(again, 1));
  for (PK_PALETTE* p : {rgb, rgba, again, back}) pk_pal_free(p);
}

TEST_F(BitTest, PaletteFillRange) {
  struct Case {
    int16_t first, last;
    int changed_from, changed_to;  // inclusive; from > to: none
  } cases[] = {{250, 300, 250, 255}, {256, 300, 1, 0}, {-1, 5, 1, 0}, {5, 4, 1, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    PK_PALETTE* p = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
    PK_PAL_RANGE r{c.first, c.last, 1, 2, 3, 4};
    pk_pal_fill(p, &r);
    for (int i = 0; i < 256; i++) {
      bool in = i >= c.changed_from && i <= c.changed_to;
      EXPECT_EQ(in ? (std::vector<uint8_t>{1, 2, 3}) : (std::vector<uint8_t>{0, 0, 0}), entry(p, i)) << i;
    }
    pk_pal_free(p);
  }
}

TEST_F(BitTest, FadesStepTowardTheTarget) {
  PK_PALETTE* p = pk_pal_alloc(nullptr, 2, PK_PALETTE_RGBA);
  p->entries[3] = 99;
  const uint8_t target[3] = {10, 200, 3};
  std::vector<std::vector<uint8_t>> steps = {{8, 8, 3, 99}, {10, 16, 3, 99}};
  for (const auto& want : steps) {
    EXPECT_EQ(1, pk_pal_fade_to_color(p, 0, 1, target, 8));
    EXPECT_EQ(want, entry(p, 0));
  }
  int n = 2;
  while (pk_pal_fade_to_color(p, 0, 1, target, 8)) n++;
  EXPECT_EQ(25, n);  // 200 / 8 steps of green
  EXPECT_EQ((std::vector<uint8_t>{10, 200, 3, 99}), entry(p, 0));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), entry(p, 1));  // outside the entries asked
  EXPECT_EQ(0, pk_pal_fade_to_color(p, 1, 50, target, 0));
  EXPECT_EQ(0, pk_pal_fade_to_color(p, 2, 50, target, 8));  // past the count

  PK_PALETTE* goal = bittest::rgb_palette({0, 0, 0, 255, 255, 255, 1, 1, 1});
  EXPECT_EQ(2, pk_pal_fade_to_palette(p, 0, 3, goal, 100));
  EXPECT_EQ((std::vector<uint8_t>{0, 100, 0, 99}), entry(p, 0));
  EXPECT_EQ((std::vector<uint8_t>{100, 100, 100, 0}), entry(p, 1));
  EXPECT_EQ(0, pk_pal_fade_to_palette(p, 0, 3, goal, -5));
  pk_pal_free(p);
  pk_pal_free(goal);
}

TEST_F(BitTest, PaletteReferencesAcrossSharedUse) {
  PK_PALETTE* p = pk_pal_alloc(nullptr, 16, 5);
  Bmp a(2, 2, 8), b(2, 2, 8);
  a.b.palette = p;
  b.b.palette = p;
  p->references++;
  EXPECT_EQ(2, p->references);
  pk_bit_free(&a.b);
  EXPECT_EQ(1, p->references);
  EXPECT_EQ(p, b.b.palette);
  pk_bit_free(&b.b);  // the last holder frees it (ASan checks)

  // An unknown type: the message, and only the record is freed.
  PK_PALETTE* odd = pk_pal_alloc(nullptr, 4, PK_PALETTE_RGB);
  uint8_t* entries = odd->entries;
  odd->type = 9;
  EXPECT_EQ(0, pk_pal_free(odd));
  ASSERT_EQ(1u, messages().size());
  EXPECT_EQ("Wrong palette type", messages()[0]);
  pk_mem_free(entries);
  EXPECT_EQ(0, pk_pal_free(nullptr));
}

TEST_F(BitTest, GreyCacheSharesAndOutlivesNoHolder) {
  PK_PALETTE* a = pk_pal_grayscale_get(256);
  PK_PALETTE* b = pk_pal_grayscale_get(256);
  PK_PALETTE* c = pk_pal_grayscale_get(16);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(3, a->references);
  EXPECT_EQ(PK_PALETTE_RGB, a->type);
  EXPECT_EQ((std::vector<uint8_t>{17, 17, 17}), entry(c, 1));

  Bmp holder(2, 2, 8);
  holder.b.palette = a;
  pk_pal_free(b);
  pk_pal_free(c);
  // Emptying the cache leaves the bitmap's palette alive and valid.
  pk_pal_grayscale_free();
  EXPECT_EQ(1, a->references);
  EXPECT_EQ(255, a->entries[255 * 3]);
  // A new cache makes a new palette.
  PK_PALETTE* d = pk_pal_grayscale_get(256);
  EXPECT_EQ(2, d->references);
  pk_pal_free(d);
}

TEST_F(BitTest, ScreenPaletteAndLookups) {
  ASSERT_EQ(1, pk_pal_screen_init());
  static std::vector<int> applied;
  applied.clear();
  pk_pal_driver_set([](const PK_PALETTE* p) { applied.push_back(p->entries[3]); },
                    [](int i, int r, int, int) { applied.push_back(1000 * i + r); });
  PK_PALETTE* pal = bittest::rgb_palette({1, 2, 3, 40, 50, 60});
  // 8-bit screen: the driver applies the palette and single entries.
  pk_pal_set(pal);
  pk_pal_entry_set(7, 9, 9, 9);
  pk_pal_entry_set(256, 9, 9, 9);
  EXPECT_EQ((std::vector<int>{40, 7009}), applied);
  EXPECT_EQ(1, pk_pal_set_flag_get());
  pk_pal_set_flag_clear();
  EXPECT_EQ((std::vector<uint8_t>{40, 50, 60}), entry(pk_pal_screen_get(), 1));
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}), entry(pk_pal_screen_get(), 2));
  // Deeper screens: the lookups.
  pk_bit_screen_set(nullptr, 32);
  pk_pal_set(pal);
  pk_pal_entry_set(2, 255, 0, 255);
  EXPECT_EQ(bittest::rgb565(40, 50, 60), pk_pal_lookup16()[1]);
  EXPECT_EQ(0x28323Cu, pk_pal_lookup32()[1]);
  EXPECT_EQ(pk_bit_key16_get(), pk_pal_lookup16()[2]);
  EXPECT_EQ(0xFF00FFu, pk_pal_lookup32()[2]);
  EXPECT_EQ(2u, applied.size());
  EXPECT_EQ(1, pk_pal_set_flag_get());
  pk_pal_free(pal);
}

class BitFileTest : public BitTest {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    BitTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("bit_pal_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    BitTest::TearDown();
  }
  std::string write(const char* name, const std::vector<uint8_t>& data) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    return path;
  }
};

TEST_F(BitFileTest, PaletteLoadReadsTheLast768Bytes) {
  std::vector<uint8_t> pcx(1000, 0xAA);
  for (int i = 0; i < 768; i++) pcx[1000 - 768 + i] = static_cast<uint8_t>(i);
  PK_PALETTE* p = pk_pal_load(write("a.pcx", pcx).c_str());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(256, p->count);
  EXPECT_EQ(PK_PALETTE_RGB, p->type);
  EXPECT_EQ(1, p->references);
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2}), entry(p, 0));
  EXPECT_EQ((std::vector<uint8_t>{253, 254, 255}), entry(p, 255));
  pk_pal_free(p);

  // A file shorter than a palette: what it holds, zeros after.
  p = pk_pal_load(write("short.pal", {7, 8, 9, 10}).c_str());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ((std::vector<uint8_t>{7, 8, 9}), entry(p, 0));
  EXPECT_EQ((std::vector<uint8_t>{10, 0, 0}), entry(p, 1));
  pk_pal_free(p);

  EXPECT_EQ(nullptr, pk_pal_load((dir / "missing.pal").string().c_str()));
}

}  // namespace

// With the memory manager running: every block the module makes is tracked,
// named while the debug switch is set, and given back.
TEST_F(BitTest, TrackedBlocksAreNamedAndReturned) {
  pk_error_init(nullptr);
  pk_list_init(nullptr);
  PK_MEM_INIT init{0, 1 << 20};
  ASSERT_EQ(1, pk_mem_init(&init));
  PK_MEM_STATS before;
  pk_mem_get_stats(&before);
  pk_bit_debug_set(1, 1);
  {
    Bmp a(4, 2, 4);
    EXPECT_THAT(pk_mem_get_name(a.b.pixels), StartsWith("PK_DSP bit_alloc bitmap buffer"));
    a.b.palette = pk_pal_alloc(nullptr, 16, 5);
    EXPECT_THAT(pk_mem_get_name(a.b.palette), StartsWith("PK_DSP pal_alloc mypalette buffer"));
    EXPECT_THAT(pk_mem_get_name(a.b.palette->entries), StartsWith("PK_DSP pal_alloc mypalette->color buffer"));
    ASSERT_EQ(1, pk_bit_convert(&a.b, 8));
    EXPECT_THAT(pk_mem_get_name(a.b.pixels), StartsWith("Bitmap 4->8 BPP Conversion"));
    ASSERT_EQ(1, pk_bit_convert_debug("here.cpp", 9, &a.b, 0x60));
    EXPECT_THAT(pk_mem_get_name(a.b.pixels), StartsWith("pk_bit_convert () from here.cpp, line 9\n"));
    Bmp dst(40, 40, 32);
    pk_bit_copy_transp(&dst.b, &a.b, nullptr, nullptr, PK_COPY_SCALE);
    PK_RECT half{0, 0, 2, 1};
    ASSERT_EQ(1, pk_bit_resize(&a.b, &half, nullptr));
    PK_BITMAP named;
    PK_RECT r{0, 0, 3, 5};
    ASSERT_EQ(1, pk_bit_alloc_debug("x.cpp", 3, &named, &r, 16));
    EXPECT_THAT(pk_mem_get_name(named.pixels), StartsWith("3x5x16 (Allocated or Named in file: x.cpp, on line: 3)"));
    pk_bit_free(&named);
    PK_PALETTE* grey = pk_pal_grayscale_get(4);
    EXPECT_THAT(pk_mem_get_name(grey), StartsWith("pk_pal_grayscale_get"));
    pk_pal_free(grey);
  }
  pk_pal_grayscale_free();
  pk_bit_line_buffer_free();
  pk_bit_debug_set(0, 0);
  PK_MEM_STATS after;
  pk_mem_get_stats(&after);
  EXPECT_EQ(before.blocks, after.blocks);
  EXPECT_EQ(before.tracked_bytes, after.tracked_bytes);
  EXPECT_EQ(2, pk_mem_check());
  pk_mem_deinit();
}

// A bitmap whose pixels went into its 3D texture pieces: no software path
// reads or writes through its pixel pointer, and freeing it frees nothing.
TEST_F(BitTest, PixelsElsewhereAreNeverTouched) {
  PK_BITMAP far_away{};
  far_away.width = 8;
  far_away.height = 4;
  far_away.bpp = 32;
  far_away.pixels = PK_BIT_PIXELS_ELSEWHERE;
  EXPECT_FALSE(pk_bit_has_pixels(&far_away));

  PK_BITMAP here;
  PK_RECT size{0, 0, 8, 4};
  ASSERT_TRUE(pk_bit_alloc(&here, &size, 32));
  EXPECT_TRUE(pk_bit_has_pixels(&here));

  pk_bit_fill(&far_away, nullptr, 7);
  pk_bit_copy(&here, &far_away, nullptr, nullptr, PK_COPY_SOFTWARE);
  pk_bit_copy(&far_away, &here, nullptr, nullptr, PK_COPY_SOFTWARE);
  pk_bit_copy_transp(&here, &far_away, nullptr, nullptr, PK_COPY_SOFTWARE);
  PK_RECT box;
  EXPECT_EQ(pk_bit_box_get(&far_away, &box, nullptr), 0);
  EXPECT_EQ(pk_bit_convert(&far_away, 16), 0);
  pk_bit_free(&far_away);
  EXPECT_EQ(far_away.pixels, nullptr);
  pk_bit_free(&here);
}
