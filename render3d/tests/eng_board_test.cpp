// The game's board level as the data generator writes it: it loads with no
// message at all, draws the frame kept beside this test, and loads again
// after an unload without growing memory.
#include <GL/gl.h>
#include <gtest/gtest.h>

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
  EXPECT_EQ(Engine_Settings.Floor_Texture_Size, 64);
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
  // Shots of weapons 0 and 1 take kind and sideways speed from their sprites.
  for (int s : {20, 21}) {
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
