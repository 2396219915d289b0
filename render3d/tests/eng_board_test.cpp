// The game's board level as the data generator writes it: it loads with no
// message at all, draws the frame kept beside this test, and loads again
// after an unload without growing memory.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pk_mem.h"
#include "render3d/engine.h"
#include "render3d/tests/eng_model_fixture.h"
#include "render3d/tests/eng_object_fixture.h"
#include "render3d/tests/eng_reference.h"
#include "render3d/tests/gen_wrap_fixture.h"

namespace {

using gltest::H;
using gltest::W;

using engtest::close_was_posted;

class EngBoardTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_ = Engine_Settings;
    Engine_Settings = Engine_Settings_Initial;
    // The level's file names are relative to the folder the game runs from.
    namespace fs = std::filesystem;
    for (const char* sub : {"gfx", "level"}) fs::create_directory_symlink(fs::path(PK_RUN_DIR) / sub, sub);
    Init_3D_Engine();
    Set_Viewport(H - 1, W - 1);
    Set_White_Light();
  }
  void TearDown() override {
    if (tiles) Unload_Level();
    Unload_Background();
    Deinit_3D_Engine();
    engtest::drain_messages();
    Engine_Settings = saved_;
    GlTest::TearDown();
  }
  // Loads the board level; the text of every box it showed.
  std::vector<std::string> load() {
    box_capture boxes;
    EXPECT_EQ(Load_Level("level\\bug.def", "level\\bug.map", 1), 0);
    std::vector<std::string> out;
    for (size_t i = 0; i < boxes.count(); i++) out.push_back(boxes[i].caption + ": " + boxes[i].text);
    return out;
  }
  ENGINE_SETTINGS saved_;
};

TEST_F(EngBoardTest, LoadsSilentlyWithWhatTheGameNeeds) {
  EXPECT_EQ(load(), std::vector<std::string>{});
  EXPECT_FALSE(close_was_posted());
  EXPECT_EQ(Engine_Settings.Cell_Size, 12);
  EXPECT_EQ(Engine_Settings.Floor_Texture_Size, 128);
  EXPECT_EQ(Engine_Settings.World_Width, 20);
  EXPECT_EQ(Engine_Settings.World_Depth, 20);
  EXPECT_EQ(Last_Object, 0);
  // Every tile the floor may lay (letters A..Z of floor values 1..10), and
  // every sprite the game's code or overlay names.
  for (int v = 1; v <= 10; v++)
    for (int k = 1; k <= 26; k++) EXPECT_TRUE(tiles[30 * (v - 1) + k].defined) << v << " " << k;
  const int used[][2] = {{1, 12},    {20, 35},   {40, 67},   {70, 72},   {75, 78},  {80, 81},
                         {100, 100}, {110, 120}, {125, 139}, {200, 265}, {294, 298}};
  for (const auto& r : used)
    for (int s = r[0]; s <= r[1]; s++) EXPECT_TRUE(sprites[s].defined) << "sprite " << s;
  // Shots of weapons 0 and 1 take kind and sideways speed from their sprites;
  // the others set both themselves.
  for (int s = 20; s <= 24; s++) {
    EXPECT_EQ(sprites[s].user[0], 0);
    EXPECT_EQ(sprites[s].user[6], 0);
  }
  // The board's inner square: letter tiles at the floor's altitude.
  const Cell_Record& inner = world[5 * 20 + 5];
  EXPECT_EQ(inner.tile, 1);
  EXPECT_EQ(inner.up0, -20);
  EXPECT_EQ(inner.down3, -25);
  EXPECT_EQ(world[5 * 20 + 16].tile, 0);
}

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

TEST_F(EngBoardTest, EveryNamedSpriteAndTileHasAPictureShownUndistorted) {
  ASSERT_EQ(load(), std::vector<std::string>{});
  // Sprites by the size at which the game shows them: on the board (world
  // units, a cell is 12), as an effect (square, its height the effect's
  // size), or on the 160 x 120 screen layout (the cursor, the HUD).
  struct Group {
    int first, last;
    int min_size, max_size;
    bool square;
  };
  const Group groups[] = {
      {1, 12, 6, 12, true},     // the shooter and its jump
      {20, 24, 1, 4, false},    // shots
      {25, 29, 4, 8, true},     // weapon icons and pick-ups
      {30, 35, 6, 8, true},     // bug segments (half a cell apart)
      {40, 67, 6, 8, true},     // mushrooms (on a grid of half cells)
      {70, 72, 4, 14, false},   // spiders
      {75, 78, 5, 9, true},     // scorpions
      {80, 81, 4, 10, false},   // ladybug, ant
      {100, 100, 14, 14, true}, // the menu cursor
      {110, 119, 6, 8, true},   // ant mushrooms
      {120, 120, 17, 17, true}, // the explosion: the game asks for size 17
      {125, 129, 3, 3, true},   // flame trail: size 3
      {130, 139, 6, 14, true},  // creatures' explosions
      {200, 265, 8, 8, true},   // the sprite font
      {294, 298, 7, 40, false}, // the HUD
  };
  for (const Group& g : groups)
    for (int n = g.first; n <= g.last; n++) {
      const Sprite_Record& s = sprites[n];
      ASSERT_TRUE(s.defined) << "sprite " << n;
      const Sprite_Bitmap_Record& b = sprite_bitmap_index[s.sprite_bitmap];
      EXPECT_NE(b.texture, 0u) << "sprite " << n;
      EXPECT_TRUE(power_of_two(b.picture_width) && power_of_two(b.picture_height)) << "sprite " << n;
      // Shown undistorted: the picture has the shape of the sprite.
      EXPECT_EQ(int(s.height) * b.picture_width, int(s.width) * b.picture_height) << "sprite " << n;
      EXPECT_GE(std::min(s.height, s.width), g.min_size) << "sprite " << n;
      EXPECT_LE(std::max(s.height, s.width), g.max_size) << "sprite " << n;
      if (g.square) {
        EXPECT_EQ(s.height, s.width) << "sprite " << n;
      }
      EXPECT_EQ(s.alpha_steps, 0) << "sprite " << n;
    }
  // The letters 'A'..'H' of every world, each face with a picture.
  for (int v = 1; v <= 10; v++)
    for (int k = 1; k <= 8; k++) {
      const Tile_Record& t = tiles[30 * (v - 1) + k];
      ASSERT_TRUE(t.defined) << v << " " << k;
      ASSERT_GE(t.bitmap[0], 0) << v << " " << k;
      EXPECT_NE(bitmap_index[t.bitmap[0]].texture, 0u) << v << " " << k;
    }
}

TEST_F(EngBoardTest, HudPartsLieApartOnTheScreenLayout) {
  ASSERT_EQ(load(), std::vector<std::string>{});
  struct Box {
    int x0, y0, x1, y1;
  };
  auto u = [](int n, int k) { return int(sprites[n].user[k - 1]); };
  // Score, jumps and lives words where their sprites put them, the weapon
  // icon with the slot's size, then each number's first digit cell.
  const Box words[] = {
      {u(298, 1), u(298, 2), u(298, 1) + sprites[298].width, u(298, 2) + sprites[298].height},
      {u(297, 1), u(297, 2), u(297, 1) + sprites[297].width, u(297, 2) + sprites[297].height},
      {u(296, 1), u(296, 2), u(296, 1) + sprites[296].width, u(296, 2) + sprites[296].height},
      {u(294, 1), u(294, 2), u(294, 1) + sprites[294].width, u(294, 2) + sprites[294].height},
  };
  const Box numbers[] = {
      {u(298, 3), u(298, 4), u(298, 3) + u(298, 5), u(298, 4) + u(298, 6)},
      {u(297, 3) - u(297, 7) / 2, u(297, 4), u(297, 3) - u(297, 7) / 2 + u(297, 5), u(297, 4) + u(297, 6)},
      {u(296, 3) + u(296, 7), u(296, 4), u(296, 3) + u(296, 7) + u(296, 5), u(296, 4) + u(296, 6)},
      {u(294, 3), u(294, 4), u(294, 3) + u(294, 5), u(294, 4) + u(294, 6)},
  };
  const Box life = {u(296, 3), u(296, 4), u(296, 3) + u(296, 5), u(296, 4) + u(296, 5)};
  auto inside = [](const Box& b) { return b.x0 >= 0 && b.y0 >= 0 && b.x1 <= 160 && b.y1 <= 120 && b.x0 < b.x1 && b.y0 < b.y1; };
  auto apart = [](const Box& a, const Box& b) { return a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0; };
  auto within = [](const Box& in, const Box& out) { return in.x0 >= out.x0 && in.y0 >= out.y0 && in.x1 <= out.x1 && in.y1 <= out.y1; };
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(inside(words[i])) << i;
    EXPECT_TRUE(inside(numbers[i])) << i;
    for (int j = i + 1; j < 4; j++) EXPECT_TRUE(apart(words[i], words[j])) << i << " " << j;
  }
  // Each number starts on its own word's panel (the weapon's right of its icon).
  for (int i = 0; i < 3; i++) EXPECT_TRUE(within(numbers[i], words[i])) << i;
  EXPECT_GE(numbers[3].x0, words[3].x1);
  EXPECT_TRUE(within(life, words[2]));
  EXPECT_TRUE(apart(life, numbers[2]));
  // The ammunition's advance is its height less one.
  EXPECT_GT(u(294, 6) - 1, 0);
}

TEST_F(EngBoardTest, FrameFromTheGamesCameraMatchesTheReference) {
  ASSERT_EQ(load(), std::vector<std::string>{});
  gen_wrap_screen_clear();
  Draw_Background();
  Render_World(9.5 * 12, 38, 17 * 12, 0);
  engtest::expect_reference_frame(gltest::read_frame(), std::string(PK_SOURCE_DIR) + "/render3d/tests/eng_render_ref/board.png");
}

TEST_F(EngBoardTest, ReloadAfterUnloadKeepsMemoryWhereItWas) {
  PK_MEM_INIT quiet = {0, 0};
  ASSERT_EQ(pk_mem_init(&quiet), 1);
  const int32_t before = pk_mem_get_used();
  ASSERT_EQ(load(), std::vector<std::string>{});
  const int32_t loaded = pk_mem_get_used();
  Unload_Level();
  const int32_t unloaded = pk_mem_get_used();
  EXPECT_LT(unloaded, loaded);
  ASSERT_EQ(load(), std::vector<std::string>{});  // the background stays as it was
  EXPECT_EQ(pk_mem_get_used(), loaded);
  Unload_Level();
  EXPECT_EQ(pk_mem_get_used(), unloaded);
  Unload_Background();
  EXPECT_EQ(pk_mem_get_used(), before);
  pk_mem_deinit();
}

}  // namespace
