// Objects in the cell lists, the three animations over elapsed time, the
// altitude queries, the sprite font and the PCX reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render3d/engine.h"
#include "render3d/tests/eng_model_fixture.h"
#include "render3d/tests/eng_object_fixture.h"

namespace {

using engtest::fatal_box;

template <typename T>
T* table(int count, const char* label) {
  return static_cast<T*>(Engine_Malloc(size_t(count) * sizeof(T), label));
}

// A 10 x 10 world of cell size 12 with its tables, sprites 1 (width 30) and
// 2 (width 6) defined.
class EngineObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Engine_Settings;
    Engine_Settings.World_Width = 10;
    Engine_Settings.World_Depth = 10;
    Engine_Settings.Cell_Size = 12;
    tiles = table<Tile_Record>(MAX_TILES, "tiles");
    sprites = table<Sprite_Record>(MAX_SPRITES, "sprites");
    objects = table<Object_Record>(MAX_OBJECTS, "objects");
    Object_EStuff = table<Object_EStuff_Record>(MAX_OBJECTS, "estuff");
    bitmap_index = table<Bitmap_Record>(MAX_BITMAPS, "bitmaps");
    sprite_bitmap_index = table<Sprite_Bitmap_Record>(MAX_SPRITE_BITMAPS, "sprite bitmaps");
    animated_bitmap_index = table<Animated_Bitmap_Record>(MAX_ANIMATIONS, "animations");
    mov_cell_index = table<Moving_Cell_Record>(MAX_MOVING_CELLS, "moving cells");
    Ani_Objects_Index = table<Animated_Object_Record>(MAX_ANIMATED_OBJECTS, "animated objects");
    world = table<Cell_Record>(100, "world");
    tiles_obj = table<Tiles_Obj_Record>(100, "tiles obj");
    for (int i = 0; i < 100; i++) Clear_Cell(&world[i]);
    for (int i = 0; i < MAX_OBJECTS; i++) Object_EStuff[i].own_sprite_bitmap = -1;
    define_sprite(1, 30);
    define_sprite(2, 6);
    Last_Object = 0;
    Bitmap_Count = Sprite_Bitmap_Count = Animation_Count = Moving_Cell_Count = Animated_Object_Count = 0;
  }
  void TearDown() override {
    for (void* p : {(void*)tiles, (void*)sprites, (void*)objects, (void*)Object_EStuff, (void*)bitmap_index,
                    (void*)sprite_bitmap_index, (void*)animated_bitmap_index, (void*)mov_cell_index,
                    (void*)Ani_Objects_Index, (void*)world, (void*)tiles_obj})
      Engine_Free(p);
    tiles = nullptr;
    sprites = nullptr;
    objects = nullptr;
    Object_EStuff = nullptr;
    bitmap_index = nullptr;
    sprite_bitmap_index = nullptr;
    animated_bitmap_index = nullptr;
    mov_cell_index = nullptr;
    Ani_Objects_Index = nullptr;
    world = nullptr;
    tiles_obj = nullptr;
    Last_Object = 0;
    Engine_Settings = saved_;
  }
  static void define_sprite(int s, int width) {
    sprites[s].defined = 1;
    sprites[s].sprite_bitmap = int16_t(s + 10);
    sprites[s].width = int16_t(width);
    sprites[s].height = 20;
    sprites[s].alpha_steps = 1;
    for (int i = 0; i < 8; i++) sprites[s].user[i] = int16_t(s * 100 + i);
  }
  static const Tiles_Obj_Record& list(int cx, int cz) { return tiles_obj[cz * 10 + cx]; }
  // The columns of row cz whose list holds object n.
  static std::vector<int> columns_of(int n, int cz) {
    std::vector<int> out;
    for (int cx = 0; cx < 10; cx++)
      for (int i = 0; i < list(cx, cz).count; i++)
        if (list(cx, cz).object[i] == n) out.push_back(cx);
    return out;
  }
  static int listed_total() {
    int total = 0;
    for (int i = 0; i < 100; i++) total += tiles_obj[i].count;
    return total;
  }

  ENGINE_SETTINGS saved_;
};

TEST_F(EngineObjects, CreateObjectTakesTheSpriteAndLinksTheCoveredCells) {
  int n = Create_Object(1, 50, 3, 30);
  ASSERT_EQ(n, 1);
  const Object_Record& o = objects[n];
  EXPECT_EQ(o.sprite_bitmap, 11);
  EXPECT_EQ(o.width, 30);
  EXPECT_EQ(o.height, 20);
  EXPECT_EQ(o.alpha_steps, 1);
  EXPECT_EQ(o.user[7], 107);
  EXPECT_EQ(o.tint, 0);
  EXPECT_EQ(o.brightness, 15);
  EXPECT_EQ(o.mirror_x + o.mirror_y, 0);
  // trunc((50 - 15) / 12) = 2, then 30 / 12 + 2 cells.
  EXPECT_EQ(o.cell_x, 2);
  EXPECT_EQ(o.cell_z, 2);
  EXPECT_EQ(columns_of(n, 2), (std::vector<int>{2, 3, 4, 5}));

  // Moving unlinks the old cells with the old width, links the new ones with the new.
  objects[n].width = 6;
  Move_Object(n, 5, 0, 118);
  EXPECT_TRUE(columns_of(n, 2).empty());
  EXPECT_EQ(columns_of(n, 9), (std::vector<int>{0, 1}));
  EXPECT_EQ(objects[n].placed_width, 6);
  EXPECT_EQ(listed_total(), 2);

  // Near the edge only the cells inside the world are touched; off the world none.
  Move_Object(n, 118, 0, 0);
  EXPECT_EQ(columns_of(n, 0), (std::vector<int>{9}));
  Move_Object(n, 5000, 0, -5000);
  EXPECT_EQ(listed_total(), 0);
  Move_Object(n, 20, 0, 20);
  EXPECT_EQ(listed_total(), 2);
}

TEST_F(EngineObjects, AFullCellListLeavesTheSixteenthObjectOutAndUnlinkKeepsOrder) {
  for (int i = 0; i < 16; i++) Create_Object(2, 18, 0, 18);
  EXPECT_EQ(list(1, 1).count, 15);
  EXPECT_EQ(columns_of(16, 1), std::vector<int>{});
  EXPECT_DOUBLE_EQ(objects[16].x, 18);
  // Moving the unlisted one away removes nothing from the full list.
  Move_Object(16, 90, 0, 90);
  EXPECT_EQ(list(1, 1).count, 15);
  // Removing one from the middle closes the gap in order.
  Move_Object(5, 90, 0, 90);
  ASSERT_EQ(list(1, 1).count, 14);
  std::vector<int> order(list(1, 1).object, list(1, 1).object + 14);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST_F(EngineObjects, PlaceObjectsRebuildsEveryList) {
  Create_Object(2, 18, 0, 18);
  Create_Object(2, 40, 0, 40);
  tiles_obj[77].count = 3;  // stale
  objects[1].x = 100;
  objects[2].width = 30;
  Place_Objects(1);
  EXPECT_EQ(columns_of(1, 1), (std::vector<int>{8, 9}));
  EXPECT_EQ(columns_of(2, 3), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(listed_total(), 6);
}

TEST_F(EngineObjects, ObjectLimitAndUndefinedSpriteAreFatal) {
  Last_Object = 996;
  EXPECT_EQ(Create_Object(1, 0, 0, 0), 997);
  EXPECT_EXIT(
      {
        engtest::child_setup();
        Create_Object(1, 0, 0, 0);
      },
      ::testing::ExitedWithCode(1), fatal_box("I cant create more objects"));
  for (int s : {3, -1, 300}) {
    objects[5].sprite = int16_t(s);
    std::string text = "Sprite " + std::to_string(s) + " is NOT defined! Add a line starting with &" +
                       std::to_string(s) + "= in the level's .def file";
    EXPECT_EXIT(
        {
          engtest::child_setup();
          Set_Object_Sprite(5);
        },
        ::testing::ExitedWithCode(1), fatal_box(text));
  }
}

// ---------------------------------------------------------------------------
// Animated bitmaps

struct animation_case {
  const char* what;
  int frames;
  bool ping_pong;
  int loops;
  std::vector<int> shown;  // frame after each update of elapsed 10 (delay 10)
  int owner_loops;         // -99: not checked
};

TEST_F(EngineObjects, AnimatedBitmapsStepThroughTheirFrames) {
  const animation_case cases[] = {
      {"ping-pong", 3, true, -1, {1, 2, 1, 0, 1, 2, 1}, -99},
      {"owned, one loop", 3, false, 1, {1, 2, 2, 2}, 0},
      {"owned, two loops", 3, false, 2, {1, 2, 0, 1, 2, 2}, 0},
      // Its loops spent, it shows frame 0 once more and runs forward again.
      {"ping-pong, one loop", 3, true, 1, {1, 2, 1, 0, 0, 1}, 0},
      {"single-frame ping-pong", 1, true, -1, {0, 0, 0}, -99},
      {"endless", 2, false, -1, {1, 0, 1, 0}, -99},
  };
  for (const animation_case& c : cases) {
    SCOPED_TRACE(c.what);
    Animation_Count = 1;
    Animated_Bitmap_Record& a = animated_bitmap_index[0];
    a = Animated_Bitmap_Record{};
    a.active = 1;
    a.kind = 0;
    a.loops = int16_t(c.loops);
    a.owner = c.owner_loops == -99 ? -1 : 7;
    a.ping_pong = c.ping_pong;
    a.frame_count = int8_t(c.frames);
    a.target = 50;
    for (int f = 0; f < c.frames; f++) {
      a.frames[f] = int16_t(f + 1);
      a.delays[f] = 10;
      bitmap_index[f + 1].texture = uint32_t(100 + f);
      bitmap_index[f + 1].offset = 1000 * f;
      bitmap_index[f + 1].percent = uint8_t(f);
    }
    a.timer = 5;
    Update_Animated_Bitmaps(4);  // still on frame 0
    EXPECT_EQ(a.frame, 0);
    EXPECT_DOUBLE_EQ(a.timer, 1);
    a.timer = 0;
    std::vector<int> shown;
    for (size_t i = 0; i < c.shown.size(); i++) {
      Update_Animated_Bitmaps(1);
      shown.push_back(a.frame);
      a.timer = 0;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(bitmap_index[50].texture, uint32_t(100 + a.frame));
    EXPECT_EQ(bitmap_index[50].offset, 1000 * a.frame);
    if (c.owner_loops != -99) {
      EXPECT_EQ(Object_EStuff[7].loops_left, c.owner_loops);
    }
  }
}

TEST_F(EngineObjects, AnimationOverrunIsAddedToTheNextFrame) {
  Animation_Count = 1;
  Animated_Bitmap_Record& a = animated_bitmap_index[0];
  a.active = 1;
  a.loops = -1;
  a.owner = -1;
  a.frame_count = 2;
  a.delays[0] = 3;
  a.delays[1] = 10;
  a.timer = 5;
  Update_Animated_Bitmaps(12);
  EXPECT_EQ(a.frame, 1);
  EXPECT_DOUBLE_EQ(a.timer, 17);
  a.active = 0;  // an inactive animation stands still
  Update_Animated_Bitmaps(100);
  EXPECT_EQ(a.frame, 1);
}

TEST_F(EngineObjects, AssignedAnimationRunsOnTheObjectsOwnSpriteBitmap) {
  Sprite_Bitmap_Count = 4;
  for (int i = 1; i <= 3; i++) {
    sprite_bitmap_index[i].texture = uint32_t(40 + i);
    sprite_bitmap_index[i].texture_width = int16_t(16 * i);
    sprite_bitmap_index[i].picture_width = int16_t(10 * i);
  }
  Animation_Count = 1;
  Animated_Bitmap_Record& source = animated_bitmap_index[0];
  source.kind = 1;
  source.frame_count = 3;
  source.target = 3;
  source.owner = -1;
  for (int f = 0; f < 3; f++) source.frames[f] = int16_t(f + 1), source.delays[f] = int16_t(5 + f);
  int n = Create_Object(2, 18, 0, 18);

  asign_animation_to_object(n, 0, 2, 1);
  const Object_EStuff_Record& e = Object_EStuff[n];
  ASSERT_EQ(e.own_sprite_bitmap, 4);
  ASSERT_EQ(e.own_animation, 1);
  EXPECT_EQ(Sprite_Bitmap_Count, 5);
  EXPECT_EQ(Animation_Count, 2);
  EXPECT_EQ(objects[n].sprite_bitmap, 4);
  EXPECT_EQ(e.loops_left, 2);
  const Animated_Bitmap_Record& own = animated_bitmap_index[1];
  EXPECT_EQ(own.frame, 1);
  EXPECT_EQ(own.target, 4);
  EXPECT_EQ(own.owner, n);
  EXPECT_DOUBLE_EQ(own.timer, 6);
  EXPECT_EQ(sprite_bitmap_index[4].texture, 42u);
  EXPECT_EQ(sprite_bitmap_index[4].picture_width, 20);
  EXPECT_EQ(sprite_bitmap_index[4].animation, 1);

  // The own copy runs out after its loops and tells the object; the source stays.
  for (int i = 0; i < 10; i++) Update_Animated_Bitmaps(10);
  EXPECT_EQ(own.frame, 2);
  EXPECT_EQ(e.loops_left, 0);
  EXPECT_EQ(sprite_bitmap_index[4].texture, 43u);
  EXPECT_EQ(source.frame, 0);

  // A second assignment reuses the slots.
  asign_animation_to_object(n, 0, -1, 0);
  EXPECT_EQ(Sprite_Bitmap_Count, 5);
  EXPECT_EQ(Animation_Count, 2);
  EXPECT_EQ(sprite_bitmap_index[4].texture, 41u);

  const std::pair<int, int> bad[] = {{5, 0}, {-1, 0}, {0, 3}};
  for (auto [animation, frame] : bad)
    EXPECT_EXIT(
        {
          engtest::child_setup();
          asign_animation_to_object(n, animation, 1, frame);
        },
        ::testing::ExitedWithCode(1), "asign_animation_to_object");
  Sprite_Bitmap_Count = MAX_SPRITE_BITMAPS - 1;
  EXPECT_EXIT(
      {
        engtest::child_setup();
        asign_animation_to_object(n + 1, 0, 1, 0);
      },
      ::testing::ExitedWithCode(1), fatal_box("Too many Sprite Bitmaps! ( asign_animation_to_object )"));
}

// ---------------------------------------------------------------------------
// Moving cells

TEST_F(EngineObjects, MovingCellRisesWaitsAndFallsBack) {
  Moving_Cell_Count = 1;
  Moving_Cell_Record& m = mov_cell_index[0];
  m.x = 3;
  m.z = 4;
  m.tile = 7;
  m.up = 0;
  m.down = -10;
  m.kind = 1;
  m.frame_count = 2;
  m.targets[0] = 24;
  m.speeds[0] = 10;
  m.delays[0] = 5;
  m.targets[1] = 0;
  m.speeds[1] = 20;
  m.delays[1] = 3;
  m.altitude = ENGINE_NOT_STARTED;
  m.timer = ENGINE_NOT_STARTED;
  Cell_Record& cell = world[4 * 10 + 3];
  cell.up2 = 99;
  cell.down1 = 99;

  Update_Moving_Cells(10);  // the start sets the corners only
  EXPECT_EQ(cell.up2, 0);
  EXPECT_EQ(cell.down1, -10);
  EXPECT_EQ(cell.tile, 0);
  // Up 10 units a step at speed 10, to the target 24.
  std::vector<int> ups;
  for (int i = 0; i < 3; i++) {
    Update_Moving_Cells(10);
    ups.push_back(cell.up0);
  }
  EXPECT_EQ(ups, (std::vector<int>{10, 20, 24}));
  EXPECT_EQ(cell.tile, 7);
  EXPECT_EQ(cell.up3, 24);
  EXPECT_EQ(cell.down0, -10);  // kind 1 keeps the down face
  EXPECT_DOUBLE_EQ(m.timer, 5);
  // Waits its delay, then takes the next frame and falls at speed 20.
  Update_Moving_Cells(4);
  EXPECT_EQ(m.frame, 0);
  Update_Moving_Cells(2);
  EXPECT_EQ(m.frame, 1);
  EXPECT_EQ(cell.up0, 24);
  Update_Moving_Cells(5);
  EXPECT_EQ(cell.up0, 14);
  Update_Moving_Cells(100);
  EXPECT_EQ(cell.up0, 0);
  EXPECT_DOUBLE_EQ(m.timer, 3);
  Update_Moving_Cells(4);
  EXPECT_EQ(m.frame, 0);  // wraps back to the first frame
}

TEST_F(EngineObjects, MovingCellKindsMoveTheirFaces) {
  struct kind_case {
    int kind;
    int up_after, down_after;
  };
  // Up 20 down 5 (h 15), one step of 10 toward 40: kind 2 starts from the down altitude.
  const kind_case cases[] = {{0, 30, 15}, {1, 30, 5}, {2, 20, 0}};
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.kind);
    Moving_Cell_Count = 1;
    Moving_Cell_Record& m = mov_cell_index[0];
    m = Moving_Cell_Record{};
    m.x = 1;
    m.z = 1;
    m.tile = 2;
    m.up = 20;
    m.down = 5;
    m.kind = uint8_t(c.kind);
    m.frame_count = 2;
    m.targets[0] = m.targets[1] = 40;
    m.speeds[0] = m.speeds[1] = 10;
    m.altitude = m.timer = ENGINE_NOT_STARTED;
    Update_Moving_Cells(10);
    Update_Moving_Cells(10);
    EXPECT_EQ(world[11].up0, c.up_after);
    EXPECT_EQ(world[11].down0, c.down_after);
  }
  // A face carried past the 16-bit range stops at its end.
  Moving_Cell_Record& m = mov_cell_index[0];
  m.kind = 0;
  m.up = 32000;
  m.down = -32000;
  m.targets[0] = -32000;
  m.speeds[0] = 1000;
  m.frame = 0;
  m.altitude = m.timer = ENGINE_NOT_STARTED;
  Update_Moving_Cells(10);
  Update_Moving_Cells(10);
  EXPECT_EQ(world[11].up0, 31000);
  EXPECT_EQ(world[11].down0, -32768);
}

TEST_F(EngineObjects, MovingCellOutsideTheWorldAndWrongHeight) {
  Moving_Cell_Count = 2;
  for (Moving_Cell_Record& m : {std::ref(mov_cell_index[0]), std::ref(mov_cell_index[1])}) {
    m.frame_count = 2;
    m.speeds[0] = 10;
    m.targets[0] = 50;
    m.altitude = m.timer = ENGINE_NOT_STARTED;
  }
  mov_cell_index[0].x = 10;  // one column past the world: never touched
  mov_cell_index[1].up = 0;
  mov_cell_index[1].down = 10;
  box_capture boxes;
  for (int i = 0; i < 4; i++) Update_Moving_Cells(1);
  EXPECT_EQ(world[0].up0, 3);
  EXPECT_EQ(world[0].down0, 13);
  for (int i = 1; i < 100; i++) EXPECT_EQ(world[i].up0, 0) << i;
  // The wrong height is told once, not on every step of the move.
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].text, "Error: The height of a moving cell is wrong!");
  engtest::drain_messages();
}

// ---------------------------------------------------------------------------
// Objects on a path

TEST_F(EngineObjects, AnimatedObjectFollowsItsPathOverElapsedTime) {
  int n = Create_Object(2, 0, 0, 0);
  Animated_Object_Count = 1;
  Animated_Object_Record& a = Ani_Objects_Index[0];
  a.sprite = int16_t(n);
  a.point_count = 2;
  a.px[1] = 30;
  a.py[1] = 40;
  a.speeds[0] = a.speeds[1] = 5;
  a.delays[0] = 0;
  a.delays[1] = 4;
  // (0,0,0) -> (30,40,0) at speed 5: 10 time units of (3, 4) each.
  a.steps[0] = a.steps[1] = 10;
  a.dx[0] = 3, a.dy[0] = 4;
  a.dx[1] = -3, a.dy[1] = -4;
  a.timer = ENGINE_NOT_STARTED;
  a.steps_left = 10;

  Update_Animated_Objects(2.5);
  EXPECT_DOUBLE_EQ(objects[n].x, 7.5);
  EXPECT_DOUBLE_EQ(objects[n].y, 10);
  EXPECT_EQ(objects[n].cell_x, 0);
  for (int i = 0; i < 3; i++) Update_Animated_Objects(2.5);
  EXPECT_DOUBLE_EQ(objects[n].x, 30);  // the end of the segment snaps onto the point
  EXPECT_DOUBLE_EQ(objects[n].y, 40);
  EXPECT_EQ(a.point, 1);
  EXPECT_EQ(columns_of(n, 0), (std::vector<int>{2, 3}));
  // Point 0 has no delay: on at once along the way back.
  Update_Animated_Objects(5);
  EXPECT_DOUBLE_EQ(objects[n].x, 15);
  Update_Animated_Objects(5);
  EXPECT_DOUBLE_EQ(objects[n].x, 0);
  EXPECT_EQ(a.point, 0);
  // Point 1's delay of 4 holds it still, then it moves again.
  Update_Animated_Objects(3);
  Update_Animated_Objects(3);
  EXPECT_DOUBLE_EQ(objects[n].x, 0);
  EXPECT_DOUBLE_EQ(a.timer, 0);
  Update_Animated_Objects(1);
  EXPECT_DOUBLE_EQ(objects[n].x, 3);

  // A sprite number that is no object index moves nothing.
  a.sprite = 500;
  Update_Animated_Objects(1);
  EXPECT_DOUBLE_EQ(objects[n].x, 3);
}

// ---------------------------------------------------------------------------
// Altitudes

TEST_F(EngineObjects, AltitudeUnderAPoint) {
  auto set = [](int cx, int cz, int tile, std::vector<int> up, std::vector<int> down) {
    Cell_Record& c = world[cz * 10 + cx];
    c.tile = int16_t(tile);
    c.up0 = int16_t(up[0]), c.up1 = int16_t(up[1]), c.up2 = int16_t(up[2]), c.up3 = int16_t(up[3]);
    c.down0 = int16_t(down[0]), c.down1 = int16_t(down[1]), c.down2 = int16_t(down[2]);
    c.down3 = int16_t(down[3]);
  };
  set(0, 0, 1, {7, 7, 7, 7}, {-3, -3, -3, -3});
  set(2, 1, 1, {10, 0, 10, 0}, {0, 0, -12, -12});  // up slopes along Z, down along X
  set(3, 3, 0, {50, 50, 50, 50}, {0, 0, 0, 0});
  struct altitude_case {
    double x, z, up, down;
  };
  const altitude_case cases[] = {
      {5, 5, 7, -3},
      {-6, 5, 7, -3},  // truncation toward zero puts x in (-12, 0) in column 0
      {24, 18, 5, 0},  // six units into the cell
      {30, 12, 0, -6},
      {35.9, 23.9, 10 * 11 / 12.0, -11},
      {40, 40, ENGINE_NOT_STARTED, ENGINE_NOT_STARTED},  // empty cell
      {120, 5, ENGINE_NOT_STARTED, ENGINE_NOT_STARTED},
      {5, -13, ENGINE_NOT_STARTED, ENGINE_NOT_STARTED},
      {1e300, 5, ENGINE_NOT_STARTED, ENGINE_NOT_STARTED},
  };
  for (const altitude_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
    EXPECT_DOUBLE_EQ(Get_Up_Altitude(c.x, c.z), c.up);
    EXPECT_DOUBLE_EQ(Get_Down_Altitude(c.x, c.z), c.down);
  }
}

// ---------------------------------------------------------------------------
// Sprite font and PCX

TEST(EngineSpriteFont, CharactersMapToSprites200To265) {
  Init_Sprite_Font();
  const std::pair<int, int> cases[] = {
      {'A', 200}, {'a', 200}, {'Z', 225}, {'z', 225}, {'0', 226}, {'9', 235}, {' ', 236}, {'~', 236},
      {0, 236},   {'-', 237}, {255, 238}, {'!', 239}, {'#', 240}, {')', 246}, {'@', 247}, {'\\', 249},
      {'"', 256}, {'/', 258}, {199, 259}, {193, 265}, {128, 236},
  };
  for (auto [ch, sprite] : cases) EXPECT_EQ(Sprite_Font_Table[ch], sprite) << ch;
}

class EnginePcx : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (std::filesystem::temp_directory_path() / ("pkpcx-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A PCX header for the box and line length, then the body.
  std::string put(int x0, int y0, int x1, int y1, int line, const std::string& body) {
    std::string h(128, '\0');
    auto at = [&](int o, int v) {
      h[o] = char(v & 0xFF);
      h[o + 1] = char((v >> 8) & 0xFF);
    };
    at(4, x0), at(6, y0), at(8, x1), at(10, y1), at(66, line);
    std::string name = dir_ + "/p.pcx";
    std::ofstream(name, std::ios::binary) << h << body;
    return name;
  }
  std::string dir_;
};

TEST_F(EnginePcx, RunLengthLinesWithTheColourShift) {
  // 3 x 2 in lines of 4 bytes: a run of 3, a literal, a zero run, and a run
  // cut at the line's end.
  std::string body = {char(0xC3), 5, 9, char(0xC0), 77, char(0xC9), 1};
  PCX_RECORD pcx{};
  Load_Pcx_File(put(10, 20, 12, 21, 4, body).c_str(), 256, 1, 3, &pcx);
  ASSERT_EQ(pcx.width, 3);
  ASSERT_EQ(pcx.height, 2);
  std::vector<int> pixels(pcx.pixels, pcx.pixels + 6);
  EXPECT_EQ(pixels, (std::vector<int>{7, 7, 7, 3, 3, 3}));
  Engine_Free(pcx.pixels);

  for (auto [x1, line] : {std::pair{9, 4}, std::pair{20, 4}}) {
    std::string name = put(10, 20, x1, 21, line, body);
    EXPECT_EXIT(
        {
          engtest::child_setup();
          Load_Pcx_File(name.c_str(), 256, 0, 0, &pcx);
        },
        ::testing::ExitedWithCode(1), "Wrong header");
  }
  EXPECT_EXIT(
      {
        engtest::child_setup();
        Load_Pcx_File((dir_ + "/none.pcx").c_str(), 256, 0, 0, &pcx);
      },
      ::testing::ExitedWithCode(1), "Cant open the file");
}

TEST(EngineTileBuffer, CopyIsBoundedByLimitsAndBuffer) {
  std::vector<uint8_t> buffer(256 * 3, 0xEE), source(4 * 5);
  for (size_t i = 0; i < source.size(); i++) source[i] = uint8_t(i + 1);
  EXPECT_EQ(Copy_To_Tile_Buffer(5, 4, source.data(), buffer.data(), buffer.size(), 10, 3, 9), 0);
  EXPECT_EQ(buffer[10], 1);
  EXPECT_EQ(buffer[12], 3);
  EXPECT_EQ(buffer[13], 0xEE);  // width limit 3
  EXPECT_EQ(buffer[256 + 10], 5);
  EXPECT_EQ(buffer[512 + 12], 11);  // three rows fit, the rest would run past the buffer
  source[0] = 0;
  EXPECT_EQ(Copy_To_Tile_Buffer(1, 4, source.data(), buffer.data(), buffer.size(), 0, 4, 1), 1);
}

}  // namespace
