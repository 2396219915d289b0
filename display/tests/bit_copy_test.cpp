// Copies: every flag against pixels worked out by hand, at every depth;
// clipping of areas outside either bitmap; operands, routing, the 3D hooks and
// pk_bit_resize.
#include <functional>
#include <optional>
#include <random>

#include "display/tests/bit_support.h"

namespace {

using bittest::BitTest;
using bittest::Bmp;
using bittest::messages;
using Bytes = std::vector<uint8_t>;

// The copy tests speak in small values (1 to 199 pixels, 0 the key, 200 the
// destination's background) and encode them at each depth.
constexpr int BG = 200;
// The random test picks an index from 0 to 3 here, so a depth added to the list needs that range
// widened.
const int DEPTHS[] = {8, 16, 24, 32};

// Turns a small value into the bytes of one pixel, low byte first at 16 bits: 7 becomes 07 01,
// that is 0x107. The fixed 1 in the middle of the 24- and 32-bit forms keeps values apart from
// magenta. Value 0 gives the key of the depth, which at 16 bits depends on the screen format in
// force.
Bytes encode(int bpp, int v) {
  switch (bpp) {
    case 8: return {uint8_t(v)};
    case 16: {
      uint16_t w = v ? uint16_t(0x100 + v) : pk_bit_key16_get();
      return {uint8_t(w), uint8_t(w >> 8)};
    }
    case 24: return v ? Bytes{uint8_t(v), 1, uint8_t(v)} : Bytes{255, 0, 255};
    default: return v ? Bytes{uint8_t(v), 1, uint8_t(v), 255} : Bytes{0, 0, 0, 0};
  }
}

// The reverse of encode, with -1 for bytes that encode would not have made, so a pixel pieced
// together from two others shows up as an error. At 8 bits each byte is a valid value and -1
// cannot occur. At 32 bits alpha 0 alone makes a key, whatever the colour.
int decode(int bpp, const uint8_t* p) {
  switch (bpp) {
    case 8: return p[0];
    case 16: {
      int w = p[0] | (p[1] << 8);
      return w == pk_bit_key16_get() ? 0 : (w >= 0x100 && w < 0x200 ? w - 0x100 : -1);
    }
    case 24: return (p[0] == 255 && p[1] == 0 && p[2] == 255) ? 0 : (p[1] == 1 && p[0] == p[2] ? p[0] : -1);
    default: return p[3] == 0 ? 0 : (p[1] == 1 && p[0] == p[2] && p[3] == 255 ? p[0] : -1);
  }
}

using Grid = std::function<int(int x, int y)>;

// Needs a depth of whole bytes and rows without padding. The size of a pixel comes from the
// bitmap, so encode must return exactly bpp / 8 bytes or neighbours would be overwritten.
void paint(PK_BITMAP* b, const Grid& value) {
  int size = b->bpp / 8;
  for (int y = 0; y < b->height; y++)
    for (int x = 0; x < b->width; x++) {
      Bytes px = encode(b->bpp, value(x, y));
      std::memcpy(b->pixels + (static_cast<size_t>(y) * b->width + x) * size, px.data(), px.size());
    }
}

int pixel(const PK_BITMAP* b, int x, int y) {
  int size = b->bpp / 8;
  return decode(b->bpp, b->pixels + (static_cast<size_t>(y) * b->width + x) * size);
}

// Gives 1 to 199, so a source pixel can be taken neither for the key, 0, nor for the background,
// 200. With w 4, pixel (1, 2) is 1 + 9 = 10. Values repeat after 199 pixels.
int source_value(int x, int y, int w) { return 1 + (x + y * w) % 199; }

struct CopyCase {
  const char* name;
  int sw, sh, dw, dh;
  // The destination and source areas; an empty one is passed to the copy as a null pointer.
  std::optional<PK_RECT> d, s;
  int flags;
  bool keyed;
  std::vector<std::pair<int, int>> keys;  // key pixels of the source
  // The source pixel (x, y) each destination pixel shows, or nothing.
  std::function<std::optional<std::pair<int, int>>(int x, int y)> shows;
};

using Where = std::optional<std::pair<int, int>>;
// Returns Where and not a bare pair, so both arms of the conditionals in the table have the same
// type.
Where at(int x, int y) { return std::make_pair(x, y); }

// Scaling takes source column x * source width / destination width, so 3 to 5 gives 0, 0, 1, 1, 2.
// ScaleClippedLeft loses four of eight columns, so its first visible one is column 4 and shows 4 *
// 4 / 8 = 2. DoubleOddCut cuts through a doubled pixel: column 0 is shown once, the next ones
// twice. KeepAspectInside widens the 2 by 4 source area to 4 by 4 to suit a square destination; in
// KeepAspectPastBitmap the widened area, columns 2 to 5, runs off the bitmap and the right half
// stays background.
const CopyCase CASES[] = {
    {"Scale4to8", 4, 4, 8, 8, {}, {}, PK_COPY_SCALE, false, {}, [](int x, int y) { return at(x / 2, y / 2); }},
    {"Scale8to4", 8, 8, 4, 4, {}, {}, PK_COPY_SCALE, false, {}, [](int x, int y) { return at(2 * x, 2 * y); }},
    {"Scale3to5", 3, 1, 5, 1, {}, {}, PK_COPY_SCALE, false, {},
     [](int x, int) { return at(std::vector<int>{0, 0, 1, 1, 2}[x], 0); }},
    {"ScaleClippedLeft", 4, 4, 16, 16, PK_RECT{-4, 0, 8, 8}, {}, PK_COPY_SCALE, false, {},
     [](int x, int y) { return x < 4 && y < 8 ? at(2 + x / 2, y / 2) : Where{}; }},
    {"ScaleScanlines", 4, 4, 8, 8, {}, {}, PK_COPY_SCALE | PK_COPY_SCANLINES, false, {},
     [](int x, int y) { return y % 2 ? Where{} : at(x / 2, y / 2); }},
    {"PlainOffset", 10, 10, 10, 10, PK_RECT{-3, -2, 10, 10}, {}, 0, false, {},
     [](int x, int y) { return x < 7 && y < 8 ? at(x + 3, y + 2) : Where{}; }},
    {"CenterSmall", 10, 10, 20, 20, {}, {}, PK_COPY_CENTER, false, {},
     [](int x, int y) { return x >= 5 && x < 15 && y >= 5 && y < 15 ? at(x - 5, y - 5) : Where{}; }},
    {"CenterLarge", 30, 30, 20, 20, {}, {}, PK_COPY_CENTER, false, {},
     [](int x, int y) { return at(x + 5, y + 5); }},
    {"Double", 3, 2, 6, 4, {}, {}, PK_COPY_DOUBLE, false, {}, [](int x, int y) { return at(x / 2, y / 2); }},
    {"DoubleScanlines", 3, 2, 6, 4, {}, {}, PK_COPY_DOUBLE | PK_COPY_SCANLINES, false, {},
     [](int x, int y) { return y % 2 ? Where{} : at(x / 2, y / 2); }},
    {"DoubleOddCut", 3, 2, 6, 4, PK_RECT{-1, -1, 6, 4}, {}, PK_COPY_DOUBLE, false, {},
     [](int x, int y) { return x < 5 && y < 3 ? at((x + 1) / 2, (y + 1) / 2) : Where{}; }},
    {"DoubleCentered", 2, 2, 10, 8, {}, {}, PK_COPY_DOUBLE | PK_COPY_CENTER, false, {},
     [](int x, int y) { return x >= 3 && x < 7 && y >= 2 && y < 6 ? at((x - 3) / 2, (y - 2) / 2) : Where{}; }},
    {"ScaleWins", 4, 4, 8, 8, {}, {}, PK_COPY_SCALE | PK_COPY_DOUBLE | PK_COPY_TRANSLUCENT | PK_COPY_MIRROR_X,
     false, {}, [](int x, int y) { return at(x / 2, y / 2); }},
    // Source areas that run outside the source bitmap copy only what exists.
    {"SourceBeforeBitmap", 4, 4, 10, 10, {}, PK_RECT{-2, -2, 6, 6}, 0, false, {},
     [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 6 ? at(x - 2, y - 2) : Where{}; }},
    {"SourcePastBitmap", 4, 4, 10, 10, {}, PK_RECT{2, 2, 10, 10}, 0, false, {},
     [](int x, int y) { return x < 2 && y < 2 ? at(x + 2, y + 2) : Where{}; }},
    {"SourceFarOutside", 4, 4, 10, 10, {}, PK_RECT{300, -300, 10, 10}, PK_COPY_DOUBLE, false, {},
     [](int, int) { return Where{}; }},
    {"ScaledSourcePastBitmap", 4, 4, 8, 8, {}, PK_RECT{2, 0, 4, 4}, PK_COPY_SCALE, false, {},
     [](int x, int y) { return x < 4 ? at(2 + x / 2, y / 2) : Where{}; }},
    {"KeepAspectInside", 4, 4, 8, 8, {}, PK_RECT{0, 0, 2, 4}, PK_COPY_SCALE | PK_COPY_KEEP_ASPECT, false, {},
     [](int x, int y) { return at(x / 2, y / 2); }},
    {"KeepAspectPastBitmap", 4, 4, 8, 8, {}, PK_RECT{2, 0, 2, 4}, PK_COPY_SCALE | PK_COPY_KEEP_ASPECT, false, {},
     [](int x, int y) { return x < 4 ? at(2 + x / 2, y / 2) : Where{}; }},
    {"DestFarOutside", 4, 4, 10, 10, PK_RECT{10, 0, 4, 4}, {}, 0, false, {}, [](int, int) { return Where{}; }},
    // Keyed copies leave the destination where the source holds its key.
    {"KeyedPlain", 4, 4, 4, 4, {}, {}, 0, true, {{1, 1}, {2, 3}}, [](int x, int y) { return at(x, y); }},
    {"KeyedScale", 4, 4, 8, 8, {}, {}, PK_COPY_SCALE, true, {{1, 1}, {2, 3}},
     [](int x, int y) { return at(x / 2, y / 2); }},
    {"KeyedScaleDown", 4, 4, 3, 2, {}, {}, PK_COPY_SCALE, true, {{0, 0}, {2, 2}},
     [](int x, int y) { return at(x * 4 / 3, y * 2); }},
    {"KeyedDoubleScanlines", 3, 2, 6, 4, {}, {}, PK_COPY_DOUBLE | PK_COPY_SCANLINES, true, {{1, 0}},
     [](int x, int y) { return y % 2 ? Where{} : at(x / 2, y / 2); }},
    {"KeyedDoubleClipped", 3, 2, 6, 4, PK_RECT{-1, 0, 6, 4}, {}, PK_COPY_DOUBLE, true, {{1, 0}},
     [](int x, int y) { return x < 5 ? at((x + 1) / 2, y / 2) : Where{}; }},
};

TEST_F(BitTest, CopyFlagsAtEveryDepth) {
  for (int bpp : DEPTHS) {
    for (const CopyCase& c : CASES) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bpp));
      Bmp src(c.sw, c.sh, bpp), dst(c.dw, c.dh, bpp);
      auto is_key = [&](int x, int y) {
        for (auto& k : c.keys)
          if (k.first == x && k.second == y) return true;
        return false;
      };
      // Key pixels are written as 0, which encode turns into the key of the current depth, so one
      // table serves all the depths.
      paint(&src.b, [&](int x, int y) { return is_key(x, y) ? 0 : source_value(x, y, c.sw); });
      paint(&dst.b, [](int, int) { return BG; });
      const PK_RECT* d = c.d ? &*c.d : nullptr;
      const PK_RECT* s = c.s ? &*c.s : nullptr;
      if (c.keyed) pk_bit_copy_transp(&dst.b, &src.b, d, s, c.flags);
      else pk_bit_copy(&dst.b, &src.b, d, s, c.flags);
      // Both operands have the same depth, so the copy has no reason to convert the source in
      // place.
      EXPECT_EQ(bpp, src.b.bpp);
      for (int y = 0; y < c.dh; y++)
        for (int x = 0; x < c.dw; x++) {
          Where w = c.shows(x, y);
          int want = BG;
          // A key pixel must leave the background in a keyed copy, but would be copied like any
          // other pixel in a plain one.
          if (w) want = is_key(w->first, w->second) ? (c.keyed ? BG : 0) : source_value(w->first, w->second, c.sw);
          ASSERT_EQ(want, pixel(&dst.b, x, y)) << "at " << x << "," << y;
        }
      EXPECT_TRUE(messages().empty());
    }
  }
}

// Random areas and flags: every destination pixel is its old value or a
// source pixel, and nothing outside either block is touched (ASan).
TEST_F(BitTest, CopiesNeverLeaveTheirBitmaps) {
  // The seed is fixed, so a failing round, whose number the assertion prints, comes up again on
  // the next run.
  std::mt19937 rng(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The mirror and translucent flags are not drawn here.
  const int flag_bits[] = {PK_COPY_CENTER, PK_COPY_SCALE, PK_COPY_SCANLINES, PK_COPY_DOUBLE,
                           PK_COPY_KEEP_ASPECT};
  for (int i = 0; i < 3000; i++) {
    int bpp = DEPTHS[pick(0, 3)];
    Bmp src(pick(1, 9), pick(1, 9), bpp), dst(pick(1, 9), pick(1, 9), bpp);
    // The row length is 9, the largest width drawn, whatever the real width: up to 81 pixels then
    // have distinct values. Every fifth diagonal holds the key.
    paint(&src.b, [&](int x, int y) { return (x + y) % 5 == 0 ? 0 : source_value(x, y, 9); });
    paint(&dst.b, [](int, int) { return BG; });
    // With bitmaps of 1 to 9 pixels a side, these ranges give areas before, across and past each
    // edge, larger than the bitmap, and empty ones of width or height 0.
    PK_RECT d{int16_t(pick(-12, 12)), int16_t(pick(-12, 12)), uint16_t(pick(0, 24)), uint16_t(pick(0, 24))};
    PK_RECT s{int16_t(pick(-12, 12)), int16_t(pick(-12, 12)), uint16_t(pick(0, 24)), uint16_t(pick(0, 24))};
    int flags = 0;
    for (int f : flag_bits)
      if (pick(0, 2) == 0) flags |= f;
    bool keyed = pick(0, 1);
    // About one call in five passes null, which stands for no area given.
    const PK_RECT* dp = pick(0, 4) ? &d : nullptr;
    const PK_RECT* sp = pick(0, 4) ? &s : nullptr;
    if (keyed) pk_bit_copy_transp(&dst.b, &src.b, dp, sp, flags);
    else pk_bit_copy(&dst.b, &src.b, dp, sp, flags);
    for (int y = 0; y < dst.b.height; y++)
      for (int x = 0; x < dst.b.width; x++) {
        int v = pixel(&dst.b, x, y);
        // Accepts the background and the values 0 to 199. A -1 means a damaged pixel, and a 0
        // after a keyed copy means that a key pixel was written.
        ASSERT_TRUE(v == BG || (v >= 0 && v < BG && (v != 0 || !keyed))) << i << ": " << v;
      }
  }
}

TEST_F(BitTest, WideScaledAreasUse64BitSteps) {
  // 40000 columns of area on a 32767-wide bitmap: the step overflows 32 bits.
  Bmp src(32767, 1, 8), dst(4, 1, 8);
  // Four destination columns over 40000 step by 10000 and read columns 0, 10000, 20000 and 30000,
  // which hold 1, 2, 3 and 4. The last is still inside the bitmap, so no column is clipped away.
  for (int x = 0; x < 32767; x++) src.b.pixels[x] = static_cast<uint8_t>(x / 10000 + 1);
  PK_RECT s{0, 0, 40000, 1};
  pk_bit_copy(&dst.b, &src.b, nullptr, &s, PK_COPY_SCALE);
  EXPECT_EQ((Bytes{1, 2, 3, 4}), dst.bytes());
}

TEST_F(BitTest, KeyedLineBufferGrows) {
  // Starts the buffer at 3000, while a destination row takes 1000 pixels of 4 bytes, 4000 in all.
  ASSERT_EQ(1, pk_bit_line_buffer_init(3000));
  Bmp src(500, 2, 32), dst(1000, 4, 32);
  paint(&src.b, [](int x, int y) { return x % 7 == 0 ? 0 : source_value(x, y, 500); });
  paint(&dst.b, [](int, int) { return BG; });
  pk_bit_copy_transp(&dst.b, &src.b, nullptr, nullptr, PK_COPY_SCALE);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 1000; x++)
      ASSERT_EQ((x / 2) % 7 == 0 ? BG : source_value(x / 2, y / 2, 500), pixel(&dst.b, x, y));
}

const Bytes PAL = {10, 20, 30, 40, 50, 60};

TEST_F(BitTest, MembersBringOperandsToTheirDepth) {
  {
    // Keyed 32-bit copy of an 8-bit source: the source stays 32-bit, its key
    // pixels grey with alpha 0, and none of them is written.
    Bmp src(2, 1, 8, {0, 1}), dst(2, 1, 32, {9, 9, 9, 9, 9, 9, 9, 9});
    src.b.palette = bittest::rgb_palette(PAL);
    // Called directly rather than through pk_bit_copy_transp, so the member has to bring the
    // source to its depth by itself. The conversion is done in place and stays after the copy.
    pk_bit_copy_transp_soft_32(&dst.b, &src.b, nullptr, nullptr, 0);
    EXPECT_EQ(32, src.b.bpp);
    EXPECT_EQ((Bytes{127, 127, 127, 0, 40, 50, 60, 255}), src.bytes());
    EXPECT_EQ((Bytes{9, 9, 9, 9, 40, 50, 60, 255}), dst.bytes());
  }
  {
    // 16-bit member: a 24-bit source and an 8-bit destination both become 16.
    Bmp src(1, 1, 24, {248, 252, 248}), dst(1, 1, 8);
    // The destination needs a palette as well, because it is converted from 8 bits before it
    // receives the pixel.
    dst.b.palette = bittest::rgb_palette(PAL);
    pk_bit_copy_soft_16(&dst.b, &src.b, nullptr, nullptr, 0);
    EXPECT_EQ(16, src.b.bpp);
    EXPECT_EQ(16, dst.b.bpp);
    EXPECT_EQ(bittest::words({0xFFFF}), dst.bytes());
  }
  {
    // Both 8-bit: the 16- and 32-bit members copy at 8 bits.
    Bmp src(2, 1, 8, {3, 4}), d16(2, 1, 8), d32(2, 1, 8);
    // Neither bitmap has a palette, so a conversion would fail; the copy works because both depths
    // already match.
    pk_bit_copy_soft_16(&d16.b, &src.b, nullptr, nullptr, 0);
    pk_bit_copy_soft_32(&d32.b, &src.b, nullptr, nullptr, 0);
    EXPECT_EQ((Bytes{3, 4}), d16.bytes());
    EXPECT_EQ((Bytes{3, 4}), d32.bytes());
    EXPECT_EQ(8, src.b.bpp);
  }
  // Operands of another depth are never copied as the member's own size.
  struct Mismatch {
    void (*member)(PK_BITMAP*, PK_BITMAP*, const PK_RECT*, const PK_RECT*, int);
    // Copying by the member's own size would overrun here: 4 by 4 pixels of 3 bytes are 48 bytes,
    // while an 8-bit destination holds 16.
    int dest_bpp, source_bpp;
  } cases[] = {{pk_bit_copy_soft_24, 8, 24},      {pk_bit_copy_soft_24, 24, 8},
               {pk_bit_copy_transp_soft_24, 8, 24}, {pk_bit_copy_soft_8, 8, 24},
               {pk_bit_copy_transp_soft_8, 32, 8},  {pk_bit_copy_soft_32, 32, 8}};
  for (const Mismatch& m : cases) {
    // Puts both depths in one number: 824 is an 8-bit destination with a 24-bit source.
    SCOPED_TRACE(m.dest_bpp * 100 + m.source_bpp);
    Bmp src(4, 4, m.source_bpp), dst(4, 4, m.dest_bpp);  // no palette: cannot convert
    std::memset(src.b.pixels, 0x55, src.size());
    Bytes before = dst.bytes();
    messages().clear();
    m.member(&dst.b, &src.b, nullptr, nullptr, PK_COPY_SCALE);
    EXPECT_EQ(before, dst.bytes());
  }
  // Without a known 16-bit format the 16-bit member converts nothing.
  pk_bit_screen_format_set(0, 0, 0);
  Bmp src(2, 2, 24), dst(2, 2, 16);
  pk_bit_copy_soft_16(&dst.b, &src.b, nullptr, nullptr, 0);
  EXPECT_EQ(24, src.b.bpp);
}

TEST_F(BitTest, DispatchersReportWhatTheyCannotCopy) {
  struct Case {
    int bpp;
    bool keyed;
    const char* message;
  } cases[] = {
      {4, false, "PK_BIT_BPP4 isn't implemented yet in pk_bit_copy ()"},
      {4, true, "PK_BIT_BPP4 isn't implemented yet in pk_bit_copy ()"},
      {12, false, "Unknown bitmap type in pk_bit_copy_soft_bitmap ()"},
      {12, true, "Unknown bitmap type in pk_bit_copy_transp_soft_bitmap ()"},
  };
  for (const Case& c : cases) {
    // The depth of the source decides which message appears; the destination is 8 bits in each
    // case.
    Bmp src(2, 2, c.bpp), dst(2, 2, 8);
    messages().clear();
    if (c.keyed) pk_bit_copy_transp(&dst.b, &src.b, nullptr, nullptr, 0);
    else pk_bit_copy(&dst.b, &src.b, nullptr, nullptr, 0);
    ASSERT_EQ(1u, messages().size());
    EXPECT_EQ(c.message, messages()[0]);
  }
}

// Kept outside the test because the hooks are plain functions with no argument for a context. It
// has to be cleared by the test that uses it.
std::vector<std::string> calls;
// Records the flags and copies nothing, so pixels that do arrive in the destination come from the
// software copy.
void plain_hook(PK_BITMAP*, PK_BITMAP*, const PK_RECT*, const PK_RECT*, int f) {
  calls.push_back("plain " + std::to_string(f));
}
void keyed_hook(PK_BITMAP*, PK_BITMAP*, const PK_RECT*, const PK_RECT*, int f) {
  calls.push_back("keyed " + std::to_string(f));
}

TEST_F(BitTest, RoutingFollowsTheMode) {
  calls.clear();
  Bmp src(2, 2, 24, Bytes(12, 7)), dst(2, 2, 24);
  // Mode 1 sends copies to the hooks. Below, mode 0 copies in software although the same hooks are
  // still given.
  pk_bit_copy_hooks_set(1, plain_hook, keyed_hook);
  pk_bit_copy(&dst.b, &src.b, nullptr, nullptr, 2);
  pk_bit_copy_transp(&dst.b, &src.b, nullptr, nullptr, 8);
  EXPECT_EQ((std::vector<std::string>{"plain 2", "keyed 8"}), calls);
  // PK_COPY_SOFTWARE always copies in software.
  pk_bit_copy(&dst.b, &src.b, nullptr, nullptr, PK_COPY_SOFTWARE);
  EXPECT_EQ(Bytes(12, 7), dst.bytes());
  EXPECT_EQ(2u, calls.size());
  // Nothing at all without pixels.
  Bmp empty;
  pk_bit_copy(&dst.b, &empty.b, nullptr, nullptr, 0);
  pk_bit_copy_transp(&empty.b, &src.b, nullptr, nullptr, 0);
  pk_bit_copy(nullptr, &src.b, nullptr, nullptr, 0);
  EXPECT_EQ(2u, calls.size());
  pk_bit_copy_hooks_set(0, plain_hook, keyed_hook);
  pk_bit_copy(&dst.b, &src.b, nullptr, nullptr, 0);
  EXPECT_EQ(2u, calls.size());
}

// Holds copies of the areas, since the pointers given to the put need not be valid after it
// returns.
struct Put {
  PK_RECT d, s;
  int flags;
};
std::vector<Put> puts;
int record_put(PK_BITMAP*, PK_RECT* d, PK_RECT* s, int16_t flags) {
  // Going through uint16_t keeps a flag in the top bit positive: 0x8000 would otherwise widen to
  // -32768 and not match the flags expected.
  puts.push_back({*d, *s, static_cast<uint16_t>(flags)});
  return 1;
}

// A vector can be compared in one check, and a failure prints all four numbers.
std::vector<int> rect(const PK_RECT& r) { return {r.x, r.y, r.width, r.height}; }

TEST_F(BitTest, HooksOf3DModeClipAndPut) {
  pk_bit_3d_ops_set(record_put, nullptr);
  // Areas are clipped to the 100 by 100 screen. MirrorXRight shows just the left five columns of a
  // mirrored picture, and these come from the right half of the source, so its x is 5. Unmirrored,
  // PlainRight starts at 0. SourceOutside lacks two columns on the left and moves the destination
  // to 2; mirrored, the gap falls on the right and the destination stays at 0. DoubleCenter
  // offsets by (20 - 6) / 2 = 7 and (20 - 4) / 2 = 8 but passes on the undoubled source and the
  // area's full size.
  struct Case {
    const char* name;
    int sw, sh;
    std::optional<PK_RECT> d, s;
    int flags;
    bool keyed;
    // The transparency set before the copy. At 100 a translucent copy would show nothing and makes
    // no put; at 99 it still does.
    int level;
    std::vector<int> want_d, want_s;  // empty: no put
  } cases[] = {
      {"Plain", 10, 10, PK_RECT{-3, -2, 10, 10}, {}, 0, false, 0, {0, 0, 7, 8}, {3, 2, 7, 8}},
      {"PlainRight", 10, 10, PK_RECT{95, 0, 10, 10}, {}, 0, false, 0, {95, 0, 5, 10}, {0, 0, 5, 10}},
      {"Keyed", 10, 10, {}, {}, 0, true, 0, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {"Translucent100", 10, 10, {}, {}, PK_COPY_TRANSLUCENT, false, 100, {}, {}},
      {"Translucent99", 10, 10, {}, {}, PK_COPY_TRANSLUCENT, false, 99, {0, 0, 10, 10}, {0, 0, 10, 10}},
      {"Rejected", 10, 10, PK_RECT{100, 0, 10, 10}, {}, 0, false, 0, {}, {}},
      {"Scale", 4, 4, PK_RECT{-4, 0, 8, 8}, {}, PK_COPY_SCALE, false, 0, {0, 0, 4, 8}, {2, 0, 2, 4}},
      {"KeepAspect", 8, 4, PK_RECT{0, 0, 8, 8}, {}, PK_COPY_SCALE | PK_COPY_KEEP_ASPECT, false, 0,
       {0, 0, 8, 8}, {0, 0, 4, 4}},
      {"KeepAspectCut", 8, 8, PK_RECT{-2, 0, 8, 4}, PK_RECT{0, 0, 8, 4}, PK_COPY_SCALE | PK_COPY_KEEP_ASPECT,
       false, 0, {0, 0, 6, 4}, {2, 0, 2, 4}},
      {"MirrorXRight", 10, 10, PK_RECT{95, 0, 10, 10}, {}, PK_COPY_MIRROR_X, false, 0, {95, 0, 5, 10},
       {5, 0, 5, 10}},
      {"MirrorXLeft", 10, 10, PK_RECT{-3, 0, 10, 10}, {}, PK_COPY_MIRROR_X, false, 0, {0, 0, 7, 10},
       {0, 0, 7, 10}},
      {"MirrorYBottom", 10, 10, PK_RECT{95, 95, 10, 10}, {}, PK_COPY_MIRROR_Y, false, 0, {95, 95, 10, 5},
       {0, 5, 10, 5}},
      {"DoubleCenter", 3, 2, PK_RECT{0, 0, 20, 20}, {}, PK_COPY_DOUBLE | PK_COPY_CENTER, false, 0,
       {7, 8, 20, 20}, {0, 0, 3, 2}},
      {"SourceOutside", 4, 4, PK_RECT{0, 0, 6, 4}, PK_RECT{-2, 0, 6, 4}, 0, false, 0, {2, 0, 4, 4},
       {0, 0, 4, 4}},
      {"MirroredSourceOutside", 4, 4, PK_RECT{0, 0, 6, 4}, PK_RECT{-2, 0, 6, 4}, PK_COPY_MIRROR_X, false, 0,
       {0, 0, 4, 4}, {0, 0, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the count below refers to one copy.
    puts.clear();
    pk_bit_transparency_set(c.level);
    Bmp src(c.sw, c.sh, 8), screen(100, 100, 16);
    const PK_RECT* d = c.d ? &*c.d : nullptr;
    const PK_RECT* s = c.s ? &*c.s : nullptr;
    if (c.keyed) pk_bit_copy_transp_3d(&screen.b, &src.b, d, s, c.flags);
    else pk_bit_copy_3d(&screen.b, &src.b, d, s, c.flags);
    if (c.want_d.empty()) {
      EXPECT_TRUE(puts.empty());
      continue;
    }
    ASSERT_EQ(1u, puts.size());
    EXPECT_EQ(c.want_d, rect(puts[0].d));
    EXPECT_EQ(c.want_s, rect(puts[0].s));
    // The put receives the caller's flags unchanged, with PK_COPY_KEYED added by the keyed
    // function.
    EXPECT_EQ(c.flags | (c.keyed ? PK_COPY_KEYED : 0), puts[0].flags);
  }
}

TEST_F(BitTest, ThreeDModeRoutesThroughThePut) {
  pk_bit_3d_ops_set(record_put, nullptr);
  // Installs the 3D copies as hooks, so a call passes from pk_bit_copy through the hook to the
  // recorded put.
  pk_bit_copy_hooks_set(1, pk_bit_copy_3d, pk_bit_copy_transp_3d);
  puts.clear();
  Bmp src(4, 4, 24), screen(50, 50, 16), mem(4, 4, 24);
  pk_bit_transparency_set(100);
  // Fully transparent, so the hook is reached but makes no put.
  pk_bit_copy(&screen.b, &src.b, nullptr, nullptr, PK_COPY_TRANSLUCENT);
  EXPECT_TRUE(puts.empty());
  pk_bit_copy_transp(&screen.b, &src.b, nullptr, nullptr, 0);
  ASSERT_EQ(1u, puts.size());
  std::memset(src.b.pixels, 3, src.size());
  // The software flag goes round the hook: the 4 * 4 * 3 = 48 bytes arrive in memory and the
  // number of puts stays at 1.
  pk_bit_copy(&mem.b, &src.b, nullptr, nullptr, PK_COPY_SOFTWARE);
  EXPECT_EQ(Bytes(48, 3), mem.bytes());
  EXPECT_EQ(1u, puts.size());
}

TEST_F(BitTest, ResizeScalesAndCrops) {
  Bmp a(8, 8, 8);
  paint(&a.b, [](int x, int y) { return source_value(x, y, 8); });
  a.b.palette = pk_pal_alloc(nullptr, 16, 5);
  PK_PALETTE* pal = a.b.palette;
  a.b.flags = PK_BIT_KEYED;
  PK_RECT crop{2, 2, 4, 4};
  // Without a destination area the result takes the position and size of the source area.
  ASSERT_EQ(1, pk_bit_resize(&a.b, nullptr, &crop));
  EXPECT_EQ((std::vector<int>{2, 2, 4, 4}), (std::vector<int>{a.b.x, a.b.y, a.b.width, a.b.height}));
  EXPECT_EQ(0, a.b.flags);
  // The palette is handed over to the resized bitmap: the same pointer with one reference, neither
  // copied nor left with a second owner.
  EXPECT_EQ(pal, a.b.palette);
  EXPECT_EQ(1, pal->references);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(source_value(x + 2, y + 2, 8), pixel(&a.b, x, y));

  PK_RECT big{0, 0, 8, 8};
  ASSERT_EQ(1, pk_bit_resize(&a.b, &big, nullptr));
  // The bitmap is now the 4 by 4 crop, which began at (2, 2) of the first picture. Doubling it
  // shows original column x / 2 + 2: column 5 shows column 4.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(source_value(x / 2 + 2, y / 2 + 2, 8), pixel(&a.b, x, y));

  // A 4-bit bitmap cannot be copied: the message and a zeroed bitmap.
  Bmp four(4, 4, 4);
  std::memset(four.b.pixels, 0x11, four.size());
  // Succeeds although nothing could be copied. The new bitmap has 8 * 8 / 2 = 32 bytes, all zero.
  // The list is not cleared before this, so the single message also means that the two earlier
  // resizes gave none.
  ASSERT_EQ(1, pk_bit_resize(&four.b, &big, nullptr));
  EXPECT_EQ(Bytes(32, 0), four.bytes());
  ASSERT_EQ(1u, messages().size());
  EXPECT_EQ("PK_BIT_BPP4 isn't implemented yet in pk_bit_copy ()", messages()[0]);
}

TEST_F(BitTest, ResizeRefusesBadArguments) {
  Bmp a(4, 4, 8);
  // The area past starts at column 5 of a bitmap 4 wide, so nothing of it exists; it is reported
  // as a bad source size, like a width of 0.
  PK_RECT zero_w{0, 0, 0, 4}, past{5, 0, 2, 2}, ok{0, 0, 2, 2};
  struct Case {
    PK_BITMAP* b;
    const PK_RECT *d, *s;
    const char* message;
  } cases[] = {
      {nullptr, &ok, nullptr, "Invalid bitmap pointer in pk_bit_resize\n"},
      {&a.b, nullptr, nullptr, "Invalid rectangle pointers in pk_bit_resize\n"},
      {&a.b, &zero_w, nullptr, "Invalid rectangle destination size in pk_bit_resize\n"},
      {&a.b, &ok, &zero_w, "Invalid rectangle source size in pk_bit_resize\n"},
      {&a.b, nullptr, &past, "Invalid rectangle source size in pk_bit_resize\n"},
  };
  for (const Case& c : cases) {
    messages().clear();
    EXPECT_EQ(0, pk_bit_resize(c.b, c.d, c.s));
    ASSERT_EQ(1u, messages().size());
    EXPECT_EQ(c.message, messages()[0]);
  }
  // After all the refused calls the bitmap still has its first width.
  EXPECT_EQ(4, a.b.width);
}

}  // namespace
