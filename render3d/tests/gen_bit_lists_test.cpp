// Draw lists and the quad batch: the vertices they write. No OpenGL context
// is current here, so the GL calls do nothing.
#include <cmath>
#include <vector>

#include "render3d/gen_bit.h"
#include "render3d/tests/gen_info_fixture.h"

using namespace gentest;

namespace {

// Floats [from, from + count) of a buffer.
std::vector<float> floats(const float* data, int from, int count) {
  return std::vector<float>(data + from, data + from + count);
}

class GenBitLists : public ::testing::Test {
 protected:
  void SetUp() override {
    gen_bit_lists_free();
    gen_bit_vertex_buffers_free();
    gen_bit_lists_reset();
  }
  void TearDown() override {
    gen_bit_lists_free();
    gen_bit_vertex_buffers_free();
    gen_draw_bitmap_end();
    gen_draw_bitmap_free();
  }
};

TEST_F(GenBitLists, QuadsAreTwoTrianglesAtTheResetDepth) {
  const GEN_FRECT screen = {10, 20, 4, 2}, texture = {0.25f, 0.5f, 0.25f, 0.125f};
  gen_bit_add_to_list(1, &screen, &texture);
  gen_bit_flush_lists();
  ASSERT_NE(gen_bit_vertex_data(), nullptr);
  EXPECT_EQ(gen_bit_vertex_end(), 24);
  const float z = -0.001f;
  EXPECT_EQ(floats(gen_bit_vertex_data(), 0, 24),
            (std::vector<float>{10, 18, z, 1, 14, 18, z, 1, 14, 20, z, 1, 14, 20, z, 1, 10, 20, z, 1, 10, 18, z, 1}));
  EXPECT_EQ(floats(gen_bit_tex_coord_data(), 0, 24),
            (std::vector<float>{0.25f, 0.625f, 1, 0, 0.5f, 0.625f, 1, 0, 0.5f, 0.5f, 1, 0,
                                0.5f, 0.5f, 1, 0, 0.25f, 0.5f, 1, 0, 0.25f, 0.625f, 1, 0}));
}

TEST_F(GenBitLists, AnotherListFlushesTheCurrentOneAndFramesAlternateHalves) {
  const GEN_FRECT a = {0, 0, 1, 1}, b = {5, 5, 1, 1}, t = {0, 0, 1, 1};
  gen_bit_add_to_list(3, &a, &t);
  gen_bit_add_to_list(3, &b, &t);
  EXPECT_EQ(gen_bit_vertex_data(), nullptr);  // nothing drawn yet
  gen_bit_add_to_list(5, &b, &t);
  // List 3 was drawn when list 5 began: two quads of six vertices.
  EXPECT_EQ(gen_bit_vertex_start(), 48);
  EXPECT_EQ(gen_bit_vertex_data()[0], 0.0f);
  EXPECT_EQ(gen_bit_vertex_data()[24], 5.0f);
  gen_bit_flush_lists();
  EXPECT_EQ(gen_bit_vertex_end(), 72);
  EXPECT_EQ(gen_bit_vertex_data()[48], 5.0f);

  // The next frame writes into the second half, the one after into the first.
  gen_bit_add_to_list(3, &a, &t);
  gen_bit_flush_lists();
  EXPECT_EQ(gen_bit_vertex_end(), GEN_BIT_SECOND_HALF + 24);
  gen_bit_add_to_list(3, &b, &t);
  gen_bit_flush_lists();
  EXPECT_EQ(gen_bit_vertex_end(), 24);
  EXPECT_EQ(gen_bit_vertex_data()[0], 5.0f);
}

TEST_F(GenBitLists, AFlushedListDrawsItsQuadsAgainWhenAddedTo) {
  const GEN_FRECT a = {1, 1, 1, 1}, b = {2, 2, 1, 1}, t = {0, 0, 1, 1};
  gen_bit_add_to_list(0, &a, &t);
  gen_bit_add_to_list(2, &b, &t);
  gen_bit_add_to_list(0, &b, &t);
  gen_bit_flush_lists();
  // List 0 (a), list 2 (b), then list 0 again: a and b.
  EXPECT_EQ(gen_bit_vertex_end(), 4 * 24);
  EXPECT_EQ(gen_bit_vertex_data()[48], 1.0f);
  EXPECT_EQ(gen_bit_vertex_data()[72], 2.0f);
}

TEST_F(GenBitLists, AFrameLargerThanTheBuffersWrapsInsteadOfWritingPastThem) {
  const GEN_FRECT a = {1, 1, 1, 1}, t = {0, 0, 1, 1};
  const int quads = GEN_BIT_VERTEX_BUFFER_BYTES / int(sizeof(float)) / 24 + 10;
  for (int frame = 0; frame < 2; frame++) {
    for (int i = 0; i < quads; i++) gen_bit_add_to_list(7, &a, &t);
    gen_bit_flush_lists();
    EXPECT_LE(gen_bit_vertex_end(), GEN_BIT_VERTEX_BUFFER_BYTES / int(sizeof(float)));
  }
}

TEST_F(GenBitLists, BatchQuadsAreOffsetRotatedAndTextured) {
  PK_BITMAP bitmap{};
  bitmap.width = 8;
  bitmap.height = 4;
  const PK_RECT screen = {10, 20, 4, 2}, source = {2, 1, 4, 2};
  gen_draw_bitmap_start();
  gen_draw_bitmap(&bitmap, &screen, &source, nullptr);
  ASSERT_EQ(gen_draw_float_count(), 24);
  const float X = 1728, Y = 1824, Z = 999999;
  // Top left, top right, bottom right, top left, bottom right, bottom left.
  EXPECT_EQ(floats(gen_draw_vertex_data(), 0, 24),
            (std::vector<float>{10 + X, 20 + Y, Z, 1, 14 + X, 20 + Y, Z, 1, 14 + X, 22 + Y, Z, 1,
                                10 + X, 20 + Y, Z, 1, 14 + X, 22 + Y, Z, 1, 10 + X, 22 + Y, Z, 1}));
  EXPECT_EQ(floats(gen_draw_tex_coord_data(), 0, 8), (std::vector<float>{0.25f, 0.25f, 1, 0, 0.75f, 0.25f, 1, 0}));
  EXPECT_EQ(floats(gen_draw_color_data(), 0, 4), (std::vector<float>{1, 1, 1, 1}));

  // A quarter turn about the centre (12, 21): the top left corner goes to
  // (13, 19). The colour's alpha is not stored.
  const GEN_DRAW_COLOR turn = {0.5f, 0.25f, 1, 0.5f, {0, 0}, 90};
  gen_draw_bitmap(nullptr, &screen, nullptr, &turn);
  const float* v = gen_draw_vertex_data() + 24;
  EXPECT_NEAR(v[0], 13 + X, 1e-3);
  EXPECT_NEAR(v[1], 19 + Y, 1e-3);
  EXPECT_EQ(floats(gen_draw_color_data(), 24, 4), (std::vector<float>{0.5f, 0.25f, 1, 1}));
  gen_draw_bitmap_end();

  // A new batch starts over; more than 1000 quads are left out.
  gen_draw_bitmap_start();
  for (int i = 0; i < GEN_DRAW_MAX_QUADS + 5; i++) gen_draw_bitmap(nullptr, &screen, nullptr, nullptr);
  EXPECT_EQ(gen_draw_float_count(), GEN_DRAW_BUFFER_FLOATS);
}

}  // namespace
