// Screen sprites: sprite-font text lands where its x and advance put it,
// blanks advance without drawing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "render3d/engine.h"
#include "render3d/tests/gen_wrap_fixture.h"

namespace {

using gltest::H;
using gltest::W;

class EngSpriteText : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_ = Engine_Settings;
    saved_light_ = White_Light;
    Engine_Settings = Engine_Settings_Initial;
    Set_Viewport(H - 1, W - 1);
    Set_White_Light();
    objects = static_cast<Object_Record*>(std::calloc(MAX_OBJECTS, sizeof(Object_Record)));
    sprites = static_cast<Sprite_Record*>(std::calloc(MAX_SPRITES, sizeof(Sprite_Record)));
    sprite_bitmap_index =
        static_cast<Sprite_Bitmap_Record*>(std::calloc(MAX_SPRITE_BITMAPS, sizeof(Sprite_Bitmap_Record)));
    Init_Sprite_Font();
    // 'A', 'B' and the blank's sprite, all untextured white.
    for (int s : {200, 201, 236}) {
      sprites[s].defined = 1;
      sprites[s].sprite_bitmap = 1;
    }
  }
  void TearDown() override {
    for (void* p : {(void*)objects, (void*)sprites, (void*)sprite_bitmap_index}) std::free(p);
    objects = nullptr, sprites = nullptr, sprite_bitmap_index = nullptr;
    Engine_Settings = saved_;
    White_Light = saved_light_;
    GlTest::TearDown();
  }
  // Whether each screen column holds a lit pixel.
  static std::vector<bool> lit_columns() {
    std::vector<uint32_t> f = gltest::read_frame();
    std::vector<bool> lit(W, false);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if ((f[size_t(y) * W + x] & 0xFFFFFF) != 0) lit[x] = true;
    return lit;
  }
  ENGINE_SETTINGS saved_;
  LIGHT_CODE saved_light_;
};

TEST_F(EngSpriteText, CharactersAdvanceAndBlanksDrawNothing) {
  gen_wrap_screen_clear();
  // With Scale_X 198: 'A' over x 10..20 of the sprite space, 'B' over 70..80,
  // each about twice that in pixels, shifted by the truncated centre offset
  // (80 for 80.8): 'A' on pixels 23..42, 'B' on 142..161.
  Draw_Sprite_Text("a b", 10, 20, 0, 15, 0, 10, 10, 0, 0, 30);
  std::vector<bool> lit = lit_columns();
  auto any = [&](int from, int to) {
    for (int x = from; x <= to; x++)
      if (lit[x]) return true;
    return false;
  };
  auto all = [&](int from, int to) {
    for (int x = from; x <= to; x++)
      if (!lit[x]) return false;
    return true;
  };
  EXPECT_FALSE(any(0, 20));
  EXPECT_TRUE(all(25, 40));
  EXPECT_FALSE(any(45, 139));  // the blank's place stays dark
  EXPECT_TRUE(all(144, 159));
  EXPECT_FALSE(any(164, W - 1));
  // The text's height and width size every character alike.
  EXPECT_EQ(objects[OBJECT_SCRATCH].height, 10);
  EXPECT_EQ(objects[OBJECT_SCRATCH].sprite, 201);
}

}  // namespace
