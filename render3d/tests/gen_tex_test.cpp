// Texture slots, the bind cache and the cut of tiled textures.
#include <cstring>
#include <string>
#include <vector>

#include "render3d/tests/gen_wrap_fixture.h"

namespace {

using TexTest = gltest::GlTest;

// The 101st texture is the one that needs slot 100. That is past the first hundred, so the table
// must then hold at least 200 slots.
TEST_F(TexTest, SlotsGrowByAHundredAndCountReferences) {
  // Slots outlive a single test, so all are given back first; only then is slot 0 sure to be the
  // first one handed out.
  gen_tex_release_all();
  std::vector<int> taken;
  for (int i = 0; i < 101; i++) taken.push_back(gen_tex_alloc());
  EXPECT_EQ(taken.front(), 0);
  EXPECT_EQ(taken.back(), 100);
  EXPECT_EQ(gen_tex_slot_count() % 100, 0);
  EXPECT_GE(gen_tex_slot_count(), 200);

  // A slot taken twice keeps its texture until the second release.
  gen_tex_slot* slot = const_cast<gen_tex_slot*>(gen_tex_slot_get(5));
  // The name is kept apart from the slot, because it is still asked about after the slot has been
  // freed.
  GLuint name = slot->name;
  gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, 5);  // a name is a texture once bound
  // Raising the count by hand stands for a second user of the slot, so the first release below
  // must leave the texture alive.
  slot->references++;
  gen_tex_release(5);
  EXPECT_TRUE(glIsTexture(name));
  EXPECT_FALSE(gen_tex_slot_free(5));
  gen_tex_release(5);
  EXPECT_TRUE(gen_tex_slot_free(5));
  EXPECT_FALSE(glIsTexture(name));
  // A release too many, or of a slot out of range, changes nothing.
  gen_tex_release(5);
  gen_tex_release(-1);
  gen_tex_release(100000);
  // Slots 0 to 4 and 6 to 100 are still held, so 5 is the lowest free one. Getting it also shows
  // that the surplus release did not spoil its count.
  EXPECT_EQ(gen_tex_alloc(), 5) << "the first free slot is taken again";
  gen_tex_release_all();
  for (int i = 0; i < 101; i++) EXPECT_TRUE(gen_tex_slot_free(i));
}

TEST_F(TexTest, BindIsRedoneAfterAnotherModuleBoundItsOwnTexture) {
  int a = gen_tex_alloc(), b = gen_tex_alloc();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  GLint bound = 0;
  gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);  // a direct call the cache never saw
  // The same slot as in the last gen_tex_bind. A cache that went by its own record alone would
  // skip this call and leave the other texture bound.
  gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, a);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), gen_tex_slot_get(a)->name);
  gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, b);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), gen_tex_slot_get(b)->name);
  glDeleteTextures(1, &other);
  gen_tex_release(a);
  gen_tex_release(b);
}

TEST(TiledCut, PieceLengthsArePowersOfTwoCoveringTheSide) {
  struct Case {
    int length;
    std::vector<int16_t> pieces;
  };
  // The remainder is covered from the largest piece down, and a last rest that is no power of two
  // is rounded up to 8. So 300 takes 256, leaving 44, then 32, leaving 12, then 8, leaving 4,
  // which needs another 8: 304 in all. Lengths of 1 and 4 are powers of two already and stay.
  const Case cases[] = {
      {640, {256, 256, 128}}, {480, {256, 128, 64, 32}}, {300, {256, 32, 8, 8}}, {257, {256, 8}},
      {200, {128, 64, 8}},    {129, {128, 8}},           {8, {8}},              {7, {8}},
      {5, {8}},               {1, {1}},                  {4, {4}},
  };
  for (const Case& c : cases) {
    int16_t out[16];
    int n = gen_tiled_lengths(c.length, out, 16);
    EXPECT_EQ(std::vector<int16_t>(out, out + n), c.pieces) << c.length;
  }
}

// Shapes of the tiled texture the first put of a size makes.
TEST_F(TexTest, TiledShapeFollowsTheMarginRule) {
  struct Case {
    int w, h;
    int count;             // pieces
    int piece_w, piece_h;  // of the first piece
  };
  // The margin is measured against the padded side: 250 in 256 leaves 6 blank columns, about 2
  // percent, while 200 in 256 leaves 56, about 22 percent. 640 x 480 gives 3 pieces across (256,
  // 256, 128) and 4 down (256, 128, 64, 32), hence 12.
  const Case cases[] = {
      {250, 250, 1, 256, 256},  // a margin under a tenth: one padded piece
      {200, 128, 3, 128, 128},  // 56 blank columns of 256: cut
      {5, 5, 1, 8, 8},          // cut into one piece of 8
      {640, 480, 12, 256, 256},
  };
  for (const Case& c : cases) {
    PK_BITMAP b;
    PK_RECT size = {0, 0, uint16_t(c.w), uint16_t(c.h)};
    ASSERT_TRUE(pk_bit_alloc(&b, &size, 32));
    // Has to be written before the put: once a bitmap is tiled, its pixels pointer no longer leads
    // to the picture.
    b.pixels[(size_t(c.h - 1) * c.w + c.w - 1) * 4] = 77;  // last pixel's red
    pk_bit_copy(&gen_wrap_screen_bitmap, &b, &size, nullptr, 0);
    ASSERT_TRUE(b.flags & PK_BIT_TILED) << c.w << "x" << c.h;
    // The handle is the address of a gen_tiled_texture only while PK_BIT_TILED is set, so the
    // assertion above must come first.
    auto* t = reinterpret_cast<gen_tiled_texture*>(b.handle_3d);
    EXPECT_EQ(t->count, c.count) << c.w << "x" << c.h;
    EXPECT_EQ(t->pieces[0].bitmap.width, c.piece_w);
    EXPECT_EQ(t->pieces[0].bitmap.height, c.piece_h);
    EXPECT_EQ(gen_wrap_get_pixel(&b, c.w - 1, c.h - 1) & 0xFF, 77u) << c.w << "x" << c.h;
    pk_bit_free(&b);
  }
}

TEST_F(TexTest, CopyIntoATiledBitmapCrossesPiecesAndMarksThem) {
  // With sides of at most 16, the 40 x 24 bitmap is cut into 16, 16, 8 across and 16, 8 down, six
  // pieces. The fixture's TearDown puts the limit back to 256.
  gen_tex_size_max_set(16);
  PK_BITMAP tiled, plain, back;
  PK_RECT big = {0, 0, 40, 24}, small = {0, 0, 8, 8};
  ASSERT_TRUE(pk_bit_alloc(&tiled, &big, 32));
  pk_bit_copy(&gen_wrap_screen_bitmap, &tiled, &big, nullptr, 0);
  ASSERT_TRUE(tiled.flags & PK_BIT_TILED);
  ASSERT_TRUE(pk_bit_alloc(&plain, &small, 32));
  ASSERT_TRUE(pk_bit_alloc(&back, &small, 32));
  // Each pixel gets a value of its own, so one that lands in the wrong place shows up in the
  // comparison.
  for (int i = 0; i < 64; i++) reinterpret_cast<uint32_t*>(plain.pixels)[i] = 0x01020300u + uint32_t(i);

  PK_RECT at = {12, 12, 8, 8};  // across the pieces at x 16 and y 16
  ASSERT_EQ(gen_tiled_copy(&tiled, &plain, &at, nullptr), 1);
  auto* t = reinterpret_cast<gen_tiled_texture*>(tiled.handle_3d);
  // The square covers 12 to 19 both ways and so touches two columns and two rows of pieces. The
  // other two pieces must stay unmarked.
  int dirty = 0;
  for (int i = 0; i < t->count; i++) dirty += (t->pieces[i].bitmap.flags & PK_BIT_DIRTY) != 0;
  EXPECT_EQ(dirty, 4);
  // Here the rectangle names the source area; the null one stands for the whole destination.
  ASSERT_EQ(gen_tiled_copy(&back, &tiled, nullptr, &at), 1);
  EXPECT_EQ(memcmp(back.pixels, plain.pixels, 64 * 4), 0);
  EXPECT_EQ(gen_tiled_copy(&tiled, &tiled, nullptr, nullptr), 0) << "two tiled bitmaps";
  pk_bit_free(&tiled);
  pk_bit_free(&plain);
  pk_bit_free(&back);
}

TEST(PixelMembers, ReadAndWriteEveryDepth) {
  struct Case {
    int bpp;
    uint32_t colour, read;
  };
  // The read value is what the depth keeps of the colour: the low byte at 8 bits, the low 16 bits
  // at 15 and 16, and the top byte only at 32.
  const Case cases[] = {
      {8, 0x123456, 0x56}, {15, 0x123456, 0x3456}, {16, 0x123456, 0x3456},
      {24, 0x123456, 0x123456}, {32, 0x80123456, 0x80123456},
  };
  for (const Case& c : cases) {
    PK_BITMAP b;
    PK_RECT size = {0, 0, 4, 3};
    ASSERT_TRUE(pk_bit_alloc(&b, &size, c.bpp));
    EXPECT_EQ(gen_tiled_put_pixel(&b, 3, 2, c.colour), 1);
    EXPECT_EQ(gen_tiled_get_pixel(&b, 3, 2), c.read) << c.bpp;
    // The neighbour must still be 0, so a write touches no bytes but those of its own pixel.
    EXPECT_EQ(gen_tiled_get_pixel(&b, 2, 2), 0u) << c.bpp;
    EXPECT_EQ(gen_tiled_put_pixel(&b, 4, 2, c.colour), 0) << "outside";
    EXPECT_TRUE(b.flags & PK_BIT_DIRTY);
    pk_bit_free(&b);
  }
  if (::testing::Test::HasFailure()) return;
  // 24 bits are stored R, G, B.
  PK_BITMAP b;
  PK_RECT size = {0, 0, 1, 1};
  ASSERT_TRUE(pk_bit_alloc(&b, &size, 24));
  // The red part is the high byte of the colour here, the reverse of the fixture's rgb(), which
  // has red lowest.
  gen_tiled_put_pixel(&b, 0, 0, 0x112233);
  EXPECT_EQ(b.pixels[0], 0x11);
  EXPECT_EQ(b.pixels[2], 0x33);
  pk_bit_free(&b);
}

TEST(PixelMembers, FourBitPixelsAreNotDone) {
  // This test has no fixture, so it needs a capture of its own, in place before the call that
  // shows the box.
  box_capture boxes;
  PK_BITMAP b;
  PK_RECT size = {0, 0, 4, 4};
  ASSERT_TRUE(pk_bit_alloc(&b, &size, 4));
  EXPECT_EQ(gen_tiled_get_pixel(&b, 1, 1), 0u);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].text, "Function not created yet");
  EXPECT_EQ(boxes[0].caption, "gen_get_pixel_04");
  pk_bit_free(&b);
}

}  // namespace
