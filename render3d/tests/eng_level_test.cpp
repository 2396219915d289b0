// Level definition files: every line kind, the loading sequence, and the
// messages of bad lines (fatal ones in a child process). Pictures are not
// present: their loads fail with their own box and the level loads on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/pk_mem.h"
#include "render3d/engine.h"
#include "render3d/tests/eng_model_fixture.h"
#include "render3d/tests/eng_object_fixture.h"

namespace {

using engtest::fatal_box;

// Texture sizes first, as every level needs them before its pictures.
const std::string SIZES = "@d 64\r\n@e 32\r\n@f 256\r\n; pictures\r\n";
const std::string PICTURES =
    "#GRASS=gfx\\grass.png%3#\r\n#rock=gfx\\rock.png\r\n$SIDE=gfx\\side.png\r\n^SHIP=gfx\\ship.png\r\n"
    "^FLAG=gfx\\flag.png\r\n";

class EngineLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Engine_Settings;
    dir_ = (std::filesystem::temp_directory_path() /
            ("pklevel-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (tiles) Unload_Level();
    Engine_Settings = saved_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string put(const std::string& text, const std::string& name = "level.def") {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Loads the text as a level; the boxes other than those of missing pictures.
  std::vector<std::string> load(const std::string& text, int make_objects = 1) {
    box_capture boxes;
    EXPECT_EQ(Load_Level(put(text).c_str(), nullptr, make_objects), 0);
    std::vector<std::string> out;
    for (size_t i = 0; i < boxes.count(); i++)
      if (boxes[i].caption == "Error") out.push_back(boxes[i].text);
    engtest::drain_messages();
    return out;
  }
  std::string def() const { return dir_ + "/level.def"; }

  ENGINE_SETTINGS saved_;
  std::string dir_;
};

TEST_F(EngineLevel, AWholeLevelFillsTheTables) {
  std::string text = "@a 20\r\n@b 30\r\n@c 10\r\n" + SIZES + PICTURES +
                     ">*WATER=GRASS,9,rock,4\r\n"
                     "<BLINK=ship,2,Flag,3\r\n"
                     "]FLAME=gfx\\flame,3,5\r\n"
                     "%1=GRASS,NULL,SIDE,SIDE!,null,WATER!\r\n"
                     "%299=rock NULL NULL NULL NULL NULL\r\n"
                     "&1=SHIP,20,30,1,1,2,3,4,5,6,7,-8\r\n"
                     "&298=FLAME 5 6 0 0 0 0 0 0 0 0 0\r\n"
                     "*5,6=1,-20,-25,0,-10,10,45,-20,10,45\r\n"
                     "+1=0,0,0,5,7,30,40,0,5,0\r\n"
                     "comment lines and @z are ignored\r\n@z 5\r\n";
  EXPECT_TRUE(load(text).empty());
  EXPECT_EQ(Engine_Settings.World_Width, 20);
  EXPECT_EQ(Engine_Settings.World_Depth, 30);
  EXPECT_EQ(Engine_Settings.Cell_Size, 10);

  // Bitmaps: GRASS, ROCK, SIDE, then the animation's target WATER.
  ASSERT_EQ(Bitmap_Count, 4);
  EXPECT_STREQ(bitmap_index[1].name, "ROCK");
  EXPECT_EQ(bitmap_index[0].percent, 3);
  EXPECT_EQ(bitmap_index[0].hash_flag, 1);
  EXPECT_EQ(bitmap_index[1].hash_flag, 0);
  EXPECT_EQ(bitmap_index[1].offset, 64);
  // The wall area starts after one floor strip of 64 rows.
  EXPECT_EQ(bitmap_index[2].offset, 64 * 256);
  EXPECT_EQ(Find_Bitmap("water"), 3);
  EXPECT_EQ(Find_Bitmap("Null"), -1);
  EXPECT_EQ(Find_Bitmap("LAVA"), -10);

  // Sprite bitmaps: SHIP, FLAG, BLINK, FLAME00..02, FLAME.
  ASSERT_EQ(Sprite_Bitmap_Count, 7);
  EXPECT_STREQ(sprite_bitmap_index[5].name, "FLAME02");
  // A plain sprite bitmap names no animation: index 0, as its zeroed record.
  EXPECT_EQ(Get_Sprite_Bitmap_Animation("ship"), 0);
  EXPECT_EQ(Get_Sprite_Bitmap_Animation("blink"), 1);
  EXPECT_EQ(Get_Sprite_Bitmap_Animation("FLAME"), 2);
  EXPECT_EQ(Get_Sprite_Bitmap_Animation("NULL"), -1);

  ASSERT_EQ(Animation_Count, 3);
  const Animated_Bitmap_Record& water = animated_bitmap_index[0];
  EXPECT_EQ(water.kind, 0);
  EXPECT_EQ(water.ping_pong, 1);
  EXPECT_EQ(water.frame_count, 2);
  EXPECT_EQ(water.frames[1], 1);
  EXPECT_EQ(water.delays[1], 4);
  EXPECT_EQ(water.target, 3);
  EXPECT_DOUBLE_EQ(water.timer, 9);
  EXPECT_EQ(water.active, 1);
  EXPECT_EQ(water.loops, -1);
  EXPECT_EQ(water.owner, -1);
  const Animated_Bitmap_Record& flame = animated_bitmap_index[2];
  EXPECT_EQ(flame.kind, 1);
  EXPECT_EQ(flame.ping_pong, 0);
  EXPECT_EQ(flame.frame_count, 3);
  EXPECT_EQ(flame.frames[2], 5);
  EXPECT_EQ(flame.delays[2], 5);
  EXPECT_EQ(flame.target, 6);

  // The tile line's order up, down, left, near, right, far in storage order.
  const Tile_Record& t = tiles[1];
  EXPECT_EQ(t.defined, 1);
  EXPECT_EQ(t.bitmap[TILE_UP], 0);
  EXPECT_EQ(t.bitmap[TILE_DOWN], -1);
  EXPECT_EQ(t.bitmap[TILE_LEFT], 2);
  EXPECT_EQ(t.bitmap[TILE_NEAR], 2);
  EXPECT_EQ(t.bitmap[TILE_RIGHT], -1);
  EXPECT_EQ(t.bitmap[TILE_FAR], 3);
  EXPECT_EQ(t.wall_flag[WALL_NEAR], 1);
  EXPECT_EQ(t.wall_flag[WALL_FAR], 1);
  EXPECT_EQ(t.wall_flag[WALL_LEFT] + t.wall_flag[WALL_RIGHT], 0);
  EXPECT_EQ(tiles[299].defined, 1);

  const Sprite_Record& s = sprites[1];
  EXPECT_EQ(s.sprite_bitmap, 0);
  EXPECT_EQ(s.height, 20);
  EXPECT_EQ(s.width, 30);
  EXPECT_EQ(s.alpha_steps, 1);
  EXPECT_EQ(s.user[0], 1);
  EXPECT_EQ(s.user[7], -8);
  EXPECT_EQ(sprites[298].sprite_bitmap, 6);

  ASSERT_EQ(Moving_Cell_Count, 1);
  const Moving_Cell_Record& m = mov_cell_index[0];
  EXPECT_EQ(m.z, 5);
  EXPECT_EQ(m.x, 6);
  EXPECT_EQ(m.up, -20);
  EXPECT_EQ(m.down, -25);
  EXPECT_EQ(m.frame_count, 2);
  EXPECT_EQ(m.targets[1], -20);
  EXPECT_EQ(m.delays[1], 45);
  EXPECT_EQ(m.altitude, ENGINE_NOT_STARTED);
  EXPECT_EQ(m.timer, ENGINE_NOT_STARTED);

  // The path (0,0,0) -> (30,40,0) at speed 5 takes 10 units of (3, 4), and back.
  ASSERT_EQ(Animated_Object_Count, 1);
  const Animated_Object_Record& a = Ani_Objects_Index[0];
  EXPECT_DOUBLE_EQ(a.steps[0], 10);
  EXPECT_DOUBLE_EQ(a.dx[0], 3);
  EXPECT_DOUBLE_EQ(a.dy[0], 4);
  EXPECT_DOUBLE_EQ(a.dx[1], -3);
  EXPECT_DOUBLE_EQ(a.steps_left, 10);
  EXPECT_EQ(a.timer, ENGINE_NOT_STARTED);
  // It became object 1 at its first point, linked into its cells.
  ASSERT_EQ(Last_Object, 1);
  EXPECT_EQ(a.sprite, 1);
  EXPECT_EQ(objects[1].sprite, 1);
  EXPECT_EQ(objects[1].width, 30);
  EXPECT_EQ(objects[1].brightness, 15);
  EXPECT_EQ(tiles_obj[0].count, 1);

  // The level runs: the path and the moving cell advance.
  Update_Animated_Objects(5);
  EXPECT_DOUBLE_EQ(objects[1].x, 15);
  Update_Moving_Cells(1);
  Update_Moving_Cells(1);
  EXPECT_EQ(world[5 * 20 + 6].tile, 1);
  EXPECT_EQ(world[5 * 20 + 6].up0, -19);

  Unload_Level();
  EXPECT_EQ(tiles, nullptr);
  EXPECT_EQ(world, nullptr);
  EXPECT_EQ(tile_buffer, nullptr);
  EXPECT_EQ(Bitmap_Count, 4);  // the counters stay
}

TEST_F(EngineLevel, BlanksAndCommasSeparateAlikeAndTheLastLineNeedsNoLineEnd) {
  std::string head = SIZES + PICTURES;
  load(head + "%1=GRASS,NULL,SIDE,SIDE,SIDE,SIDE\r\n&4=SHIP,-50,7,2,1,2,3,4,5,6,7,8\r\n*1,2=1,5,0,1,9,2,3,0,4,5");
  Sprite_Record commas = sprites[4];
  Moving_Cell_Record cell = mov_cell_index[0];
  Tile_Record tile = tiles[1];
  Unload_Level();
  load(head + "%1 GRASS NULL SIDE SIDE SIDE SIDE\r\n&4 = SHIP -50  7 2 1 2 3 4 5 6 7 8\r\n*1 2 1 5 0 1 9 2 3 0 4 5\r\n");
  EXPECT_EQ(std::memcmp(&commas, &sprites[4], sizeof commas), 0);
  EXPECT_EQ(std::memcmp(&cell, &mov_cell_index[0], sizeof cell), 0);
  EXPECT_EQ(std::memcmp(&tile, &tiles[1], sizeof tile), 0);
  EXPECT_EQ(tiles[1].defined, 1);
  EXPECT_EQ(mov_cell_index[0].delays[1], 5);
}

// At speed 0 a segment with a length is never left; one of no length ends at
// the first update, and the delay of its point applies.
TEST_F(EngineLevel, PathPointsAtSpeedZero) {
  struct Row {
    const char* points;
    double steps;
    int point_after;
    double timer_after, x_after;
  };
  const Row rows[] = {
      {"10,0,0,0,7,10,0,0,5,3", 0, 1, 7, 10},
      {"0,0,0,0,7,30,40,0,5,0", HUGE_VAL, 0, ENGINE_NOT_STARTED, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.points);
    EXPECT_TRUE(load(SIZES + PICTURES + "&1=SHIP,20,30,1,0,0,0,0,0,0,0,0\r\n+1=" + row.points + "\r\n").empty());
    ASSERT_EQ(Animated_Object_Count, 1);
    const Animated_Object_Record& a = Ani_Objects_Index[0];
    EXPECT_EQ(a.steps[0], row.steps);
    EXPECT_TRUE(std::isfinite(a.dx[0]) && std::isfinite(a.dy[0]) && std::isfinite(a.dz[0]));
    Update_Animated_Objects(1e6);
    EXPECT_EQ(a.point, row.point_after);
    EXPECT_EQ(a.timer, row.timer_after);
    EXPECT_EQ(objects[a.sprite].x, row.x_after);
    Unload_Level();
  }
}

TEST_F(EngineLevel, LimitsThatLoadWithoutAMessage) {
  std::string frames, cell_frames, points;
  for (int i = 0; i < 40; i++) frames += ",GRASS,1";
  for (int i = 0; i < 30; i++) cell_frames += "," + std::to_string(i) + ",1,1";
  for (int i = 0; i < 30; i++) points += "," + std::to_string(i) + ",0,0,1,0";
  std::string text = SIZES + PICTURES + ">MANY=" + frames.substr(1) + "\r\n%1=GRASS,NULL,NULL,NULL,NULL,NULL\r\n" +
                     "*0,0=1,0,0,0" + cell_frames + "\r\n&0=SHIP,1,1,0,0,0,0,0,0,0,0,0\r\n+0=" + points.substr(1) +
                     "\r\n]BIG=gfx\\big,12,2\r\n";
  EXPECT_TRUE(load(text).empty());
  EXPECT_EQ(animated_bitmap_index[0].frame_count, 40);
  EXPECT_EQ(mov_cell_index[0].frame_count, 30);
  EXPECT_EQ(Ani_Objects_Index[0].point_count, 30);
  EXPECT_EQ(Find_Sprite_Bitmap("BIG11"), 13);
  EXPECT_EQ(animated_bitmap_index[1].frame_count, 12);
}

TEST_F(EngineLevel, ReportsLetTheLoadGoOn) {
  std::string frames41, cell31, points31;
  for (int i = 0; i < 41; i++) frames41 += ",GRASS,1";
  for (int i = 0; i < 31; i++) cell31 += "," + std::to_string(i) + ",1,1";
  for (int i = 0; i < 31; i++) points31 += ",1,0,0,1,0";
  std::string d = def();
  struct report_case {
    std::string line;
    std::string message;
  };
  const report_case cases[] = {
      {">MANY=" + frames41.substr(1),
       "You cant have more than 40 frames in animated bitmap MANY in Load_Level(" + d + ", )"},
      {"*2,3=1,0,0,0" + cell31, "You can't have more than 30 frames per moving cell (z:2, x:3) in Load_Level(" + d + ", )"},
      {"*2,3=1,0,5,0,1,1,1,2,2,2",
       "The down face altitude cant be higher than the up face in moving cell (z:2, x:3) in Load_Level(" + d + ", )"},
      {"+0=" + points31.substr(1), "Animated object 0 can't have more than 30 points in Load_Level (" + d + ", )"},
      {"<SHIP=FLAG,1", "Sprite Bitmap name SHIP already exist in Load_Level(" + d + ", )"},
      {"@j gfx\\back.png,90,150", "*Scale 90 for background should be at least 100 in Load_Level(" + d + ", )"},
      {"@j gfx\\back.png 150 99", "Scale 99 for background should be at least 100 in Load_Level(" + d + ", )"},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    std::vector<std::string> boxes = load(SIZES + PICTURES + "%1=GRASS,NULL,NULL,NULL,NULL,NULL\r\n&0=SHIP,1,1,0,0,0,0,0,0,0,0,0\r\n" + c.line + "\r\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: " + c.message);
    Unload_Level();
  }
  EXPECT_EQ(Engine_Settings.Background_Scale_V, 99);  // kept as given
}

TEST_F(EngineLevel, FatalLinesEndTheProgramWithTheirMessage) {
  std::string d = def(), in = " in Load_Level(" + d + ", )", in_ = " in Load_Level (" + d + ", )";
  std::string name40(40, 'N');
  struct fatal_case {
    std::string lines;
    std::string message;
    bool whole_file = false;  // else after the sizes and the pictures
  };
  const std::string tile1 = "%1=GRASS,NULL,NULL,NULL,NULL,NULL\r\n";
  const std::string sprite0 = "&0=SHIP,1,1,0,0,0,0,0,0,0,0,0\r\n";
  const fatal_case cases[] = {
      {"@d 64\r\n@e 32\r\n#EARLY=x.png\r\n@f 256", "ERROR FATAL" + in, true},
      {"#GRASS=again.png", "Bitmap name GRASS already exist" + in},
      {"#Grass=again.png", "Bitmap name GRASS already exist" + in},
      {"^ship=again.png", "Sprite Bitmap name SHIP already exist" + in},
      {">ROCK=GRASS,1", "Bitmap name ROCK already exist  in Load_Level(" + d + ", )"},
      {">W=LAVA,1", "Bitmap LAVA doesn't exist" + in},
      {"<W=LAVA,1", "Sprite Bitmap LAVA doesn't exist" + in},
      {">W=GRASS,1,ROCK", "Delay Parameter missing in animated bitmap W" + in},
      {">W=", "Animated bitmap W should have at least 1 frame" + in},
      {"]F=gfx\\f,0,5", "Animated bitmap F should have at least 1 frame" + in},
      {"]F=gfx\\f,3", "Parameters missing in super animated bitmap" + in},
      {"%300=GRASS,NULL,NULL,NULL,NULL,NULL", "Wrong tile number 300" + in},
      {"%0=GRASS,NULL,NULL,NULL,NULL,NULL", "Wrong tile number 0" + in},
      {tile1 + "%1=GRASS,NULL,NULL,NULL,NULL,NULL", "Tile number 1 already defined" + in},
      {"%2=GRASS,NULL,NULL,NULL,NULL", "Very Few parameters in tile number 2" + in},
      {"%2=GRASS!,NULL,NULL,NULL,NULL,NULL", "ERROR: You can't use the property '!' for floors - Tile 2" + in},
      {"%2=GRASS,NULL!,NULL,NULL,NULL,NULL", "ERROR: You can't use the property '!' for floors - Tile 2" + in},
      {"%2=GRASS,NULL,LAVA,NULL,NULL,NULL", "Bitmap name LAVA doesn't exist" + in},
      {"&299=SHIP,1,1,0,0,0,0,0,0,0,0,0", "Wrong sprite number 299" + in},
      {"&-1=SHIP,1,1,0,0,0,0,0,0,0,0,0", "Wrong sprite number -1" + in},
      {sprite0 + sprite0, "Sprite number 0 already defined" + in},
      {"&3=SHIP,1,1,0,0,0,0,0,0,0,0", "Very Few parameters in sprite number 3" + in},
      {"&3=BOAT,1,1,0,0,0,0,0,0,0,0,0", "Sprite Bitmap name BOAT doesn't exist" + in},
      {"&3=NULL,1,1,0,0,0,0,0,0,0,0,0", "Sprite Bitmap name NULL doesn't exist" + in},
      {"*2,3=1,0,0", "Parameters missing in moving cell (z:2, x:3)" + in},
      {"*2,3=7,0,0,0,1,1,1,2,2,2", "Tile number 7 used by an animated cell (z:2, x:3) is NOT defined" + in},
      {tile1 + "*2,3=1,0,0,0,1,1,1,2", "Speed parameter missing in moving cell (z:2, x:3)" + in},
      {tile1 + "*2,3=1,0,0,0,1,1,1,2,2", "Delay parameter missing in moving cell (z:2, x:3)" + in},
      {tile1 + "*2,3=1,0,0,0,1,1,1", "Moving cell (z:2, x:3) should have at least 2 frames" + in},
      {tile1 + "*2,100=1,0,0,0,1,1,1,2,2,2", "Moving cell (z:2, x:100) is outside the world" + in},
      {tile1 + "*-1,3=1,0,0,0,1,1,1,2,2,2", "Moving cell (z:-1, x:3) is outside the world" + in},
      {"+5=0,0,0,1,1", "Sprite number 5 used by an animated object, is NOT defined" + in},
      {"+500=0,0,0,1,1", "Sprite number 500 used by an animated object, is NOT defined" + in},
      {sprite0 + "+0=0", "'Y' parameter missing in animated object 0" + in_},
      {sprite0 + "+0=0,0", "'Z' parameter missing in animated object 0" + in_},
      {sprite0 + "+0=0,0,0", "Speed parameter missing in animated object 0" + in_},
      {sprite0 + "+0=0,0,0,1", "Delay parameter missing in animated object 0" + in_},
      {sprite0 + "+0=", "Animated object 0 should have at least 1 frame" + in_},
      {"@j gfx\\back.png", "Parameter missing in Background (hor)" + in},
      {"@j gfx\\back.png,150", "Parameter missing in Background (ver)" + in},
      {"#" + name40 + "=x.png", "Name " + name40 + " is longer than 39 characters" + in},
      {"@d 0", "Wrong value 0 in @d, it should be 1 to 256" + in},
      {"@e 257", "Wrong value 257 in @e, it should be 1 to 256" + in},
      {"@c 0", "Wrong value 0 in @c, it should be 1 to 32767" + in},
      {"@a -4", "Wrong value -4 in @a, it should be 1 to 32767" + in},
      {std::string(10000, 'x'), "ERROR : Line is too long! ( maximun 9999 )"},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.lines.substr(0, 60));
    std::string name = put((c.whole_file ? "" : SIZES + PICTURES) + c.lines + "\r\n");
    EXPECT_EXIT(
        {
          engtest::child_setup();
          Load_Level(name.c_str(), nullptr, 1);
        },
        ::testing::ExitedWithCode(1), fatal_box(c.message));
  }
}

TEST_F(EngineLevel, AMissingDefinitionFileAllocatesNothing) {
  int32_t before = pk_mem_get_used();
  EXPECT_EQ(Load_Level((dir_ + "/none.def").c_str(), nullptr, 1), 1);
  EXPECT_EQ(tiles, nullptr);
  EXPECT_EQ(objects, nullptr);
  EXPECT_EQ(pk_mem_get_used(), before);
}

TEST_F(EngineLevel, UndefinedObjectSpriteFromTheMapIsFatalAndLevelObjectsAreLinked) {
  // A map with two objects: sprite 1 defined, then sprite 9 not.
  Object_Record table[3] = {};
  for (Object_Record& o : table) o.cell_x = OBJECT_UNLINKED;
  table[1].sprite = 1;
  table[1].x = 30;
  table[1].z = 18;
  table[2].sprite = 1;
  table[2].x = 6;
  table[2].z = 6;
  table[2].tint = 40;  // out of range: kept as stored for objects, only cells are mended
  std::vector<Cell_Record> cells(100 * 100);
  for (Cell_Record& c : cells) Clear_Cell(&c);
  cells[5].tint = 20;
  cells[5].brightness = -3;
  std::string map = dir_ + "/level.map";
  Save_Map(map.c_str(), cells.data(), 100, 100, table, 2);
  std::string text = SIZES + PICTURES + "&1=SHIP,10,12,0,0,0,0,0,0,0,0,0\r\n";
  {
    box_capture boxes;
    ASSERT_EQ(Load_Level(put(text).c_str(), map.c_str(), 1), 0);
  }
  EXPECT_EQ(Last_Object, 2);
  EXPECT_EQ(objects[1].width, 12);
  EXPECT_EQ(objects[1].cell_x, 2);
  EXPECT_EQ(tiles_obj[1 * 100 + 2].count, 1);
  EXPECT_EQ(world[5].tint, 0);
  EXPECT_EQ(world[5].brightness, 15);
  Unload_Level();

  table[2].sprite = 9;
  Save_Map(map.c_str(), cells.data(), 100, 100, table, 2);
  std::string def_name = put(text);
  EXPECT_EXIT(
      {
        engtest::child_setup();
        Load_Level(def_name.c_str(), map.c_str(), 1);
      },
      ::testing::ExitedWithCode(1),
      fatal_box("Sprite 9 is NOT defined! Add a line starting with &9= in the level's .def file"));
}

TEST_F(EngineLevel, ResetLevelRestartsTheAnimationsAndClearsTheWorld) {
  load(SIZES + PICTURES + ">W=GRASS,1,ROCK,2\r\n");
  animated_bitmap_index[0].active = 0;
  animated_bitmap_index[0].loops = 3;
  animated_bitmap_index[0].owner = 4;
  world[7].tile = 3;
  world[7].brightness = 2;
  tiles_obj[7].count = 2;
  Object_EStuff[4].own_sprite_bitmap = 9;
  Reset_Level();
  EXPECT_EQ(animated_bitmap_index[0].active, 1);
  EXPECT_EQ(animated_bitmap_index[0].loops, -1);
  EXPECT_EQ(animated_bitmap_index[0].owner, -1);
  EXPECT_EQ(world[7].tile, 0);
  EXPECT_EQ(world[7].brightness, 15);
  EXPECT_EQ(tiles_obj[7].count, 0);
  EXPECT_EQ(Object_EStuff[4].own_sprite_bitmap, -1);
}

}  // namespace
