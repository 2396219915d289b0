// Draw lists drawn for real: the quads' texture coordinates reach OpenGL,
// and the flush gives back the state it found.
#include <GL/gl.h>

#include "render3d/gen_bit.h"
#include "render3d/tests/gen_wrap_fixture.h"

namespace {

using gltest::H;
using gltest::W;
using gltest::rgb;

class GenBitListsGl : public gltest::GlTest {
 protected:
  void TearDown() override {
    if (slot_ >= 0) gen_tex_release(slot_);
    gen_bit_lists_free();
    gltest::GlTest::TearDown();
  }
  int slot_ = -1;
};

TEST_F(GenBitListsGl, AQuadShowsItsTextureAndTheFlushRestoresTheState) {
  // An 8 x 8 texture: left half red, right half green, all opaque.
  PK_BITMAP picture{};
  PK_RECT size = {0, 0, 8, 8};
  ASSERT_TRUE(pk_bit_alloc(&picture, &size, 32));
  for (int i = 0; i < 64; i++) {
    uint8_t* p = picture.pixels + i * 4;
    p[0] = (i % 8) < 4 ? 255 : 0, p[1] = (i % 8) < 4 ? 0 : 255, p[2] = 0, p[3] = 255;
  }
  slot_ = gen_tex_alloc();
  ASSERT_GE(slot_, 0);
  ASSERT_EQ(gen_tex_upload(slot_, &picture, nullptr), 1);
  pk_bit_free(&picture);

  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  // The left half of the frame in the identity view: x -1 to 0, y -1 to 1.
  const GEN_FRECT screen = {-1, 1, 1, 2}, texture = {0, 0, 1, 1};
  gen_bit_add_to_list(slot_, &screen, &texture);
  gen_bit_flush_lists();

  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  const std::vector<uint32_t> frame = gltest::read_frame();
  EXPECT_EQ(frame[size_t(H / 2) * W + W / 8], rgb(255, 0, 0));
  EXPECT_EQ(frame[size_t(H / 2) * W + 3 * W / 8], rgb(0, 255, 0));
  EXPECT_EQ(frame[size_t(H / 2) * W + 3 * W / 4], rgb(0, 0, 0));
}

}  // namespace
