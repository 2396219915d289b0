// The world renderer: projection settings, the row table, where cells and
// sprites land on the screen with their light, and whole frames of a small
// world compared with reference pictures kept beside this test
// (PK_UPDATE_REFERENCES=1 writes them anew).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/pk_img.h"
#include "render3d/engine.h"
#include "render3d/tests/gen_wrap_fixture.h"
#include "render3d/tests/eng_reference.h"
#include "tools/lib/picture.h"

namespace {

using gltest::H;
using gltest::W;

TEST(EngViewport, ScalesAndCentreFromTheViewport) {
  ENGINE_SETTINGS saved = Engine_Settings;
  struct Case {
    int max_y, max_x, scale_x, scale_y, centre_x, centre_y;
  } cases[] = {{479, 639, 398, 396, 320, 240}, {199, 319, 198, 164, 160, 100}, {239, 319, 198, 197, 160, 120}};
  for (const Case& c : cases) {
    Set_Viewport(c.max_y, c.max_x);
    EXPECT_EQ(Engine_Settings.Scale_X, c.scale_x);
    EXPECT_EQ(Engine_Settings.Scale_Y, c.scale_y);
    EXPECT_EQ(Engine_Settings.Screen_Centre_X, c.centre_x);
    EXPECT_EQ(Engine_Settings.Screen_Centre_Y, c.centre_y);
    EXPECT_EQ(Engine_Settings.Screen_Max_X, c.max_x);
    EXPECT_EQ(Engine_Settings.Screen_Max_Y, c.max_y);
  }
  Engine_Settings = saved;
}

TEST(EngViewport, RowTableCountsColumnsInsideTheScreenPlusTwo) {
  ENGINE_SETTINGS saved = Engine_Settings;
  Engine_Settings = Engine_Settings_Initial;  // 319 wide, Scale_X 200, cells of 12
  uint8_t table[ROW_LENGHT_TABLE_SIZE];
  Fill_Row_Lenght_Table(table);
  // Row 0 (depth 10): no column fits, so 2; row 1 (depth 22): 2400/22 = 109
  // fits once; row 10 (depth 130): 8 x 2400/130 = 147 fits, 9 does not.
  EXPECT_EQ(table[0], 2);
  EXPECT_EQ(table[1], 3);
  EXPECT_EQ(table[10], 10);
  EXPECT_EQ(table[50], 2 + 40);  // depth 610: 40 x 2400 / 610 = 157
  Engine_Settings = saved;
}

TEST(EngViewport, InitSetsLevelDefaultsAndDeinitFreesItsBlocks) {
  ENGINE_SETTINGS saved = Engine_Settings;
  Engine_Settings = Engine_Settings_Initial;
  Cell_Lighting = Object_Lighting = 1;
  Fade_Distance = 50;
  Fade_Rate = 3;
  Horizon_Percent = -20;
  Init_3D_Engine();
  Init_3D_Engine();  // a second start keeps one pair of blocks
  EXPECT_EQ(Cell_Lighting, 0);
  EXPECT_EQ(Object_Lighting, 0);
  EXPECT_EQ(Fade_Distance, 8);
  EXPECT_EQ(Fade_Rate, 1.0);
  EXPECT_EQ(Horizon_Percent, 0);
  ASSERT_NE(cua, nullptr);
  ASSERT_NE(row_lenght_table, nullptr);
  EXPECT_EQ(row_lenght_table[10], 10);
  EXPECT_EQ(Sprite_Font_Table[uint8_t('A')], 200);
  Deinit_3D_Engine();
  EXPECT_EQ(cua, nullptr);
  EXPECT_EQ(row_lenght_table, nullptr);
  Deinit_3D_Engine();
  Engine_Settings = saved;
}

// A world of the test's own: tables, textures and objects set by hand.
class EngRenderTest : public gltest::GlTest {
 protected:
  static constexpr int SIZE = 12;  // cells per side

  void SetUp() override {
    GlTest::SetUp();
    saved_ = Engine_Settings;
    saved_light_ = White_Light;
    Engine_Settings = Engine_Settings_Initial;
    Engine_Settings.World_Width = Engine_Settings.World_Depth = SIZE;
    Set_Viewport(H - 1, W - 1);
    Set_White_Light();
    Cell_Lighting = Object_Lighting = 1;
    Fade_Distance = 50;
    Fade_Rate = 1.0;
    Horizon_Percent = 0;
    world = static_cast<Cell_Record*>(std::calloc(SIZE * SIZE, sizeof(Cell_Record)));
    tiles_obj = static_cast<Tiles_Obj_Record*>(std::calloc(SIZE * SIZE, sizeof(Tiles_Obj_Record)));
    tiles = static_cast<Tile_Record*>(std::calloc(MAX_TILES, sizeof(Tile_Record)));
    objects = static_cast<Object_Record*>(std::calloc(MAX_OBJECTS, sizeof(Object_Record)));
    bitmap_index = static_cast<Bitmap_Record*>(std::calloc(MAX_BITMAPS, sizeof(Bitmap_Record)));
    sprite_bitmap_index =
        static_cast<Sprite_Bitmap_Record*>(std::calloc(MAX_SPRITE_BITMAPS, sizeof(Sprite_Bitmap_Record)));
    cua = static_cast<int32_t*>(std::calloc(1, CUA_SIZE));
    row_lenght_table = static_cast<uint8_t*>(std::calloc(1, ROW_LENGHT_TABLE_SIZE));
    Fill_Row_Lenght_Table(row_lenght_table);
    for (int i = 0; i < SIZE * SIZE; i++) Clear_Cell(&world[i]);
  }
  void TearDown() override {
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    for (void* p : {(void*)world, (void*)tiles_obj, (void*)tiles, (void*)objects, (void*)bitmap_index,
                    (void*)sprite_bitmap_index, (void*)cua, (void*)row_lenght_table})
      std::free(p);
    world = nullptr, tiles_obj = nullptr, tiles = nullptr, objects = nullptr;
    bitmap_index = nullptr, sprite_bitmap_index = nullptr, cua = nullptr, row_lenght_table = nullptr;
    Engine_Settings = saved_;
    White_Light = saved_light_;
    Cell_Lighting = Object_Lighting = 0;
    Horizon_Percent = 0;
    GlTest::TearDown();
  }

  // A 32 x 32 texture: a checker of two colours, or a disc on a clear ground.
  uint32_t texture(uint32_t a, uint32_t b, bool disc = false) {
    std::vector<uint32_t> texels(32 * 32);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        uint32_t& t = texels[size_t(y) * 32 + x];
        if (disc) {
          float dx = x - 15.5f, dy = y - 15.5f;
          t = dx * dx + dy * dy < 15 * 15 ? (y < 16 ? a : b) : 0;
        } else {
          t = ((x / 8 + y / 8) % 2) ? a : b;
        }
      }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    textures_.push_back(name);
    return name;
  }
  // Tile t with bitmap numbers per position (-1 none).
  void tile(int t, int up, int down, int walls) {
    Tile_Record& r = tiles[t];
    r.defined = 1;
    r.bitmap[TILE_UP] = int16_t(up);
    r.bitmap[TILE_DOWN] = int16_t(down);
    for (int w : {TILE_FAR, TILE_NEAR, TILE_LEFT, TILE_RIGHT}) r.bitmap[w] = int16_t(walls);
  }
  Cell_Record& cell(int row, int col) { return world[row * SIZE + col]; }
  void block(int row, int col, int t, int up, int down, int tint = 0, int brightness = 15) {
    Cell_Record& c = cell(row, col);
    c.tile = int16_t(t);
    c.up0 = c.up1 = c.up2 = c.up3 = int16_t(up);
    c.down0 = c.down1 = c.down2 = c.down3 = int16_t(down);
    c.tint = int8_t(tint);
    c.brightness = int8_t(brightness);
  }
  // Object n over the cells its width covers, listed in each.
  void object(int n, int sprite_bitmap, double x, double y, double z, int width, int height) {
    Object_Record& o = objects[n];
    o.sprite_bitmap = int16_t(sprite_bitmap);
    o.x = x, o.y = y, o.z = z;
    o.width = o.placed_width = int16_t(width);
    o.height = int16_t(height);
    o.brightness = 15;
    int cs = Engine_Settings.Cell_Size;
    o.cell_z = int16_t(int(z) / cs);
    o.cell_x = int16_t(int(x - (width + 1) / 2) / cs);
    for (int c = o.cell_x; c <= o.cell_x + width / cs + 1 && c < SIZE; c++) {
      Tiles_Obj_Record& list = tiles_obj[o.cell_z * SIZE + c];
      list.object[list.count++] = int16_t(n);
    }
    if (n > Last_Object) Last_Object = int16_t(n);
  }
  std::vector<uint32_t> frame(double x, double y, double z) {
    gen_wrap_screen_clear();
    glClear(GL_DEPTH_BUFFER_BIT);
    Render_World(x, y, z, 0);
    return gltest::read_frame();
  }
  static uint32_t at(const std::vector<uint32_t>& f, int x, int y) { return f[size_t(y) * W + x]; }

  std::vector<GLuint> textures_;
  ENGINE_SETTINGS saved_;
  LIGHT_CODE saved_light_;
};

constexpr uint32_t BLACK = 0xFF000000u;

// Camera over column 0's centre, 20 above the ground, row 10: the flat cell
// of row 5 spans depths 60 (far) to 48 (near), so with Scale 198 x 197 and
// centre (160, 120) its far edge is at y 185, x 141..179, and its near edge
// at y 202, x 136..184. Untextured (texture name 0), in plain white.
TEST_F(EngRenderTest, FlatCellLandsWhereTheProjectionPutsIt) {
  tile(1, 0, -1, -1);
  block(5, 0, 1, 0, 0);
  for (int horizon : {0, 10}) {
    SCOPED_TRACE(horizon);
    Horizon_Percent = horizon;
    int shift = 239 * horizon / 100;  // 23 pixels down
    auto f = frame(6, 20, 120);
    EXPECT_EQ(at(f, 160, 194 + shift), gltest::rgb(255, 255, 255));
    EXPECT_EQ(at(f, 145, 188 + shift), gltest::rgb(255, 255, 255));
    EXPECT_EQ(at(f, 139, 200 + shift), gltest::rgb(255, 255, 255));
    for (auto [x, y] : {std::pair{160, 183}, {160, 204}, {139, 188}, {134, 200}, {186, 200}})
      EXPECT_EQ(at(f, x, y + shift), BLACK) << x << "," << y;
    EXPECT_EQ(Engine_Settings.Screen_Centre_Y, 120) << "restored after the frame";
  }
}

// An up face is drawn only seen from above and a down face only from below,
// whether the face is level, sloped along Z (a quad) or sloped along X (the
// polygon path with its side test).
TEST_F(EngRenderTest, FacesShowOnlyTheSideTheCameraSees) {
  struct Shape {
    const char* name;
    int up[4];  // near-left, far-left, near-right, far-right
  } shapes[] = {{"level", {0, 0, 0, 0}}, {"along z", {0, 6, 0, 6}}, {"along x", {0, 0, 6, 6}}};
  for (const Shape& shape : shapes)
    for (int down_face = 0; down_face < 2; down_face++)
      for (double camera_y : {30.0, -30.0}) {
        SCOPED_TRACE(std::string(shape.name) + (down_face ? " down " : " up ") + std::to_string(camera_y));
        tile(1, down_face ? -1 : 0, down_face ? 0 : -1, -1);
        block(5, 0, 1, 0, 0);
        Cell_Record& c = cell(5, 0);
        int16_t* corners = down_face ? &c.down0 : &c.up0;
        for (int i = 0; i < 4; i++) corners[i] = int16_t(shape.up[i]);
        if (down_face) c.up0 = c.up1 = c.up2 = c.up3 = 12;
        auto f = frame(6, camera_y, 120);
        int lit = 0;
        for (uint32_t p : f) lit += p != BLACK;
        bool seen = down_face ? camera_y < 0 : camera_y > 0;
        if (seen)
          EXPECT_GT(lit, 0);
        else
          EXPECT_EQ(lit, 0);
      }
}

// A block with only a near wall, from a camera on a row boundary: in the
// row before the camera its near edge is moved to depth 5 and its near wall
// is not drawn; a row further on it is.
TEST_F(EngRenderTest, TheNearWallOfANearClippedRowIsNotDrawn) {
  tile(1, -1, -1, -1);
  tiles[1].bitmap[TILE_NEAR] = 5;  // drawn untextured
  bitmap_index[5].texture = 0;
  for (int row : {9, 8}) {
    SCOPED_TRACE(row);
    for (int r = 0; r < SIZE; r++) Clear_Cell(&cell(r, 0));
    block(row, 0, 1, 12, 0);
    auto f = frame(6, 6, 120);
    int lit = 0;
    for (uint32_t p : f) lit += p != BLACK;
    if (row == 9)
      EXPECT_EQ(lit, 0);
    else
      EXPECT_GT(lit, 1000);
  }
}

// Light of a flat untextured floor 12 rows ahead (row 2 from camera row 14)
// with a fade from 8 rows: brightness 15 drops to 11.
TEST_F(EngRenderTest, CellLightTintsAndFadesTheFace) {
  tile(1, 0, -1, -1);
  struct Case {
    int tint, brightness, fade_distance;
    uint32_t colour;
  } cases[] = {
      {0, 15, 50, gltest::rgb(255, 255, 255)},  // White_Light: exact white
      {3, 15, 50, gltest::rgb(0, 0, 239)},      // blue at 0.937
      {8, 15, 50, gltest::rgb(239, 120, 120)},
      {0, 15, 8, gltest::rgb(175, 175, 175)},   // 11/16 after the fade
      {14, 15, 50, gltest::rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tint * 100 + c.fade_distance);
    for (int col = 0; col < 3; col++) block(2, col, 1, 0, 0, c.tint, c.brightness);
    Fade_Distance = c.fade_distance;
    auto f = frame(18, 60, 168);
    uint32_t got = at(f, 160, 205);
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(int(got >> (8 * k) & 255), int(c.colour >> (8 * k) & 255), 2) << std::hex << got;
  }
}

// Sprites over a flat ground of altitude 0 from the camera (18, 6, 60):
// object 0 never drawn, a half-opaque one, one three cells wide drawn as
// three pieces that join into the whole, one half sunk into a solid block.
TEST_F(EngRenderTest, ObjectsDrawClippedPiecesWithTheirOpacity) {
  sprite_bitmap_index[1].texture = 0;  // untextured: plain light colour
  // The three-cell object: width 30 at x 18 covers columns 0..2 of row 3.
  object(1, 1, 18, 0, 40, 30, 6);
  object(0, 1, 18, 6, 40, 30, 6);
  auto f = frame(18, 3, 60);
  // d = 20: width 30 x 198 / 20 = 297, height 6 x 197 / 20 = 59, from x 12.
  int lit = 0, columns_lit = 0;
  for (int x = 0; x < W; x++) {
    bool any = false;
    for (int y = 0; y < H; y++)
      if (at(f, x, y) != BLACK) lit++, any = true;
    columns_lit += any;
  }
  EXPECT_NEAR(columns_lit, 297, 3) << "pieces join without gaps";
  EXPECT_NEAR(lit, 297 * 59, 297 * 3) << "object 0 adds nothing";

  // Half opacity with alpha steps 2, in exact white.
  objects[1].alpha_steps = 2;
  f = frame(18, 3, 60);
  EXPECT_NEAR(int(at(f, 160, 140) & 255), 128, 2);
  objects[1].alpha_steps = 0;

  // Sunk: a block (right-wall bitmap defined) of altitude 0 cuts the part of
  // an object from y -3 to 3 below its surface.
  tile(2, -1, -1, -1);
  tiles[2].bitmap[TILE_RIGHT] = 5;  // a wall bitmap number, drawn untextured
  bitmap_index[5].texture = 0;
  Engine_Settings.Draw_Walls = 0;  // only the object's cut matters here
  for (int col = 0; col < 3; col++) block(3, col, 2, 0, -12);
  objects[1].y = -3;
  f = frame(18, 3, 60);
  int top = H, bottom = -1;
  for (int y = 0; y < H; y++)
    if (at(f, 160, y) != BLACK) top = std::min(top, y), bottom = std::max(bottom, y);
  // Object from y 179 up to 120; the surface at 120 + trunc(3 x 197 / 20) = 149.
  EXPECT_NEAR(top, 120, 2);
  EXPECT_NEAR(bottom, 149, 2);
}

// The engine binds its textures itself; a bitmap put afterwards must still
// draw its own texture, not the one the engine left bound.
TEST_F(EngRenderTest, BitmapPutAfterAFrameDrawsItsOwnTexture) {
  bitmap_index[1].texture = texture(0xFF00FF00, 0xFF00FF00);
  tile(1, 1, -1, -1);
  block(5, 0, 1, 0, 0);
  PK_BITMAP red = {};
  PK_RECT size = {0, 0, 32, 32};
  ASSERT_EQ(pk_bit_alloc(&red, &size, 32), 1);
  for (int i = 0; i < 32 * 32; i++) reinterpret_cast<uint32_t*>(red.pixels)[i] = 0xFF0000FFu;
  PK_RECT dest = {0, 0, 32, 32};
  gen_wrap_bit_put(&red, &dest, &size, 0);
  frame(6, 20, 120);
  gen_wrap_bit_put(&red, &dest, &size, 0);
  EXPECT_EQ(at(gltest::read_frame(), 16, 16), gltest::rgb(255, 0, 0));
  pk_bit_free(&red);
}

// A small world: flat ground, raised blocks with walls, a face sloping along
// Z and one along X, a block hanging above the ground (down face seen from
// below), lit and tinted cells and sprites in several cells, drawn from three
// cameras (one exactly on a row boundary, so its near row is clipped).
TEST_F(EngRenderTest, SmallWorldMatchesReferencePictures) {
  bitmap_index[1].texture = texture(0xFF30A040, 0xFF208030);   // grass
  bitmap_index[2].texture = texture(0xFF707880, 0xFF909498);   // stone
  bitmap_index[3].texture = texture(0xFF2050A0, 0xFF4070C0);   // wall
  bitmap_index[4].texture = texture(0xFF20C0E0, 0xFF1090B0);   // under side
  sprite_bitmap_index[1].texture = texture(0xFF2020E0, 0xFF80FFFF, true);
  sprite_bitmap_index[2].texture = texture(0xFFE02080, 0xFFFFFFFF, true);
  tile(1, 1, -1, -1);  // ground
  tile(2, 2, -1, 3);   // block with walls
  tile(3, 2, 4, 3);    // hanging block
  for (int r = 0; r < SIZE; r++)
    for (int c = 0; c < SIZE; c++) block(r, c, 1, 0, 0, (r + c) % 3 == 0 ? 9 : 0, 15 - (r + c) % 4);
  block(4, 3, 2, 12, 0);
  block(4, 4, 2, 24, 0, 1, 15);
  block(6, 8, 2, 6, 0, 3, 13);
  block(2, 6, 3, 30, 18, 11, 15);
  Cell_Record& z_slope = cell(7, 5);  // far side raised
  z_slope.up1 = z_slope.up3 = 12;
  Cell_Record& x_slope = cell(8, 2);  // right side raised
  x_slope.tile = 2;
  x_slope.up2 = x_slope.up3 = 10;
  object(1, 1, 30, 0, 90, 10, 14);
  object(2, 2, 66, 0, 70, 16, 10);
  object(3, 1, 54, 0, 110, 8, 8);
  objects[3].mirror_x = 1;
  objects[3].tint = 2;
  object(4, 2, 78, 6, 60, 30, 12);
  objects[4].alpha_steps = 1;

  struct View {
    const char* name;
    double x, y, z;
  } views[] = {{"centre", 66, 30, 160}, {"left_high", 30, 60, 140}, {"row_boundary", 60, 16, 120}};
  const std::string folder = std::string(PK_SOURCE_DIR) + "/render3d/tests/eng_render_ref/";
  for (const View& v : views) {
    SCOPED_TRACE(v.name);
    engtest::expect_reference_frame(frame(v.x, v.y, v.z), folder + v.name + ".png");
  }
}

}  // namespace
