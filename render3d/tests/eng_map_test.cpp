// Level map files: both forms, the rescale, size changes, Save_Map, and the
// fatal checks of a malformed file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "render3d/engine.h"
#include "render3d/tests/eng_model_fixture.h"

namespace {

using engtest::fatal_box;

// Little-endian bytes of a map file.
struct map_bytes {
  std::string s;
  map_bytes& i16(int v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
    return *this;
  }
  map_bytes& i32(int v) { return i16(v & 0xFFFF).i16((v >> 16) & 0xFFFF); }
  map_bytes& object(const Object_Record& o) {
    uint8_t b[OBJECT_RECORD_BYTES];
    Object_Record_Write(&o, b);
    s.append(reinterpret_cast<char*>(b), sizeof b);
    return *this;
  }
  map_bytes& cell(const Cell_Record& c) {
    uint8_t b[CELL_RECORD_BYTES];
    Cell_Record_Write(&c, b);
    s.append(reinterpret_cast<char*>(b), sizeof b);
    return *this;
  }
};

Object_Record make_object(int sprite, double x, double y, double z) {
  Object_Record o{};
  o.sprite = int16_t(sprite);
  o.x = x;
  o.y = y;
  o.z = z;
  o.cell_x = OBJECT_UNLINKED;
  o.mirror_x = 1;
  o.tint = 4;
  o.brightness = 9;
  return o;
}

// The cell a test file holds at row r, column c.
Cell_Record file_cell(int r, int c) {
  Cell_Record cell;
  Clear_Cell(&cell);
  cell.tile = int16_t(1 + (r + c) % 5);
  cell.up0 = int16_t(r * 100 + c);
  cell.down3 = int16_t(-r);
  cell.tint = int8_t(c % 16);
  return cell;
}

std::string cell_text(const Cell_Record& c) {
  uint8_t b[CELL_RECORD_BYTES];
  Cell_Record_Write(&c, b);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

class EngineMap : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Engine_Settings;
    Engine_Settings.World_Width = 10;
    Engine_Settings.World_Depth = 10;
    Engine_Settings.Cell_Size = 12;
    tiles = static_cast<Tile_Record*>(Engine_Malloc(MAX_TILES * sizeof(Tile_Record), "tiles"));
    objects = static_cast<Object_Record*>(Engine_Malloc(MAX_OBJECTS * sizeof(Object_Record), "objects"));
    world = static_cast<Cell_Record*>(Engine_Malloc(100 * sizeof(Cell_Record), "world"));
    for (int t = 1; t <= 5; t++) tiles[t].defined = 1;
    clear_world();
    Last_Object = 0;
    dir_ = (std::filesystem::temp_directory_path() /
            ("pkmap-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    Engine_Free(world);
    Engine_Free(objects);
    Engine_Free(tiles);
    world = nullptr;
    objects = nullptr;
    tiles = nullptr;
    Engine_Settings = saved_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void clear_world() {
    for (int i = 0; i < 100; i++) Clear_Cell(&world[i]);
  }
  std::string path(const std::string& name = "level.map") const { return dir_ + "/" + name; }
  std::string put(const map_bytes& bytes) const {
    std::ofstream(path(), std::ios::binary) << bytes.s;
    return path();
  }
  // Reads the map; what it printed on standard output.
  std::string read(const std::string& name) {
    ::testing::internal::CaptureStdout();
    Read_Map(name.c_str(), "level.def");
    return ::testing::internal::GetCapturedStdout();
  }
  // A current-form map of the objects and depth x width cells from file_cell.
  static map_bytes current(int cell_size, const std::vector<Object_Record>& objs, int depth, int width) {
    map_bytes m;
    m.i16(-1100).i32(cell_size).i16(int(objs.size()) - 1);
    for (const Object_Record& o : objs) m.object(o);
    m.i16(depth).i16(width);
    for (int r = 0; r < depth; r++)
      for (int c = 0; c < width; c++) m.cell(file_cell(r, c));
    return m;
  }

  ENGINE_SETTINGS saved_;
  std::string dir_;
};

TEST_F(EngineMap, SaveThenReadGivesTheSameCellsAndObjects) {
  for (int r = 0; r < 10; r++)
    for (int c = 0; c < 10; c++) world[r * 10 + c] = file_cell(r, c);
  world[5].reserved = 0x3333;  // not part of the file
  std::vector<Object_Record> objs = {Object_Record{}, make_object(1, 50.5, -3, 100), make_object(7, 1e-9, 2, 0.25)};
  objs[2].mirror_y = 1;
  objs[2].user[3] = -5;
  for (size_t n = 0; n < objs.size(); n++) objects[n] = objs[n];
  Save_Map(path().c_str(), world, 10, 10, objects, 2);

  std::ifstream in(path(), std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(8 + 3 * OBJECT_RECORD_BYTES + 4 + 100 * CELL_RECORD_BYTES, file.size());
  EXPECT_EQ(std::string("\xB4\xFB\x0C\0\0\0\x02\0", 8), file.substr(0, 8));

  std::string cells_before;
  for (int i = 0; i < 100; i++) cells_before += cell_text(world[i]);
  clear_world();
  std::memset(objects, 0, 3 * sizeof(Object_Record));
  EXPECT_EQ("", read(path()));
  EXPECT_EQ(2, Last_Object);
  std::string cells_after;
  for (int i = 0; i < 100; i++) cells_after += cell_text(world[i]);
  EXPECT_EQ(cells_before, cells_after);
  for (int n = 0; n < 3; n++) {
    uint8_t a[OBJECT_RECORD_BYTES], b[OBJECT_RECORD_BYTES];
    Object_Record_Write(&objs[n], a);
    Object_Record_Write(&objects[n], b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << n;
  }
}

TEST_F(EngineMap, OldAndCurrentFormsAndTheRescale) {
  const Object_Record o = make_object(3, 48, -7.5, 96);
  struct row {
    const char* name;
    map_bytes file;
    double x, z;
    std::string notice;
  };
  map_bytes old;
  old.i16(1).object(Object_Record{}).object(o).i16(10).i16(10);
  for (int i = 0; i < 100; i++) old.cell(file_cell(i / 10, i % 10));
  std::vector<row> table = {
      {"saved at 24", current(24, {Object_Record{}, o}, 10, 10), 24, 48, ""},
      {"saved at 12", current(12, {Object_Record{}, o}, 10, 10), 48, 96, ""},
      {"saved at 5", current(5, {Object_Record{}, o}, 10, 10), 48 * 12 / 5.0, 96 * 12 / 5.0, ""},
      {"old form", old, 48, 96, "Reading a map saved in the OLD format...\n"},
  };
  for (const row& t : table) {
    SCOPED_TRACE(t.name);
    clear_world();
    EXPECT_EQ(t.notice, read(put(t.file)));
    ASSERT_EQ(1, Last_Object);
    EXPECT_DOUBLE_EQ(t.x, objects[1].x);
    EXPECT_EQ(-7.5, objects[1].y);
    EXPECT_DOUBLE_EQ(t.z, objects[1].z);
    EXPECT_EQ(3, objects[1].sprite);
    EXPECT_EQ(cell_text(file_cell(9, 9)), cell_text(world[99]));
  }
}

TEST_F(EngineMap, OtherWorldSizes) {
  const std::string warning = "WARNING!. Height or Size of the world\nhas changed.\n";
  struct row {
    int depth, width;
  } table[] = {{12, 8}, {3, 12}, {0, 0}, {-4, 10}};
  for (const row& t : table) {
    SCOPED_TRACE(std::to_string(t.depth) + "x" + std::to_string(t.width));
    clear_world();
    EXPECT_EQ(warning, read(put(current(12, {Object_Record{}}, t.depth, t.width))));
    for (int r = 0; r < 10; r++)
      for (int c = 0; c < 10; c++) {
        Cell_Record expect;
        Clear_Cell(&expect);
        if (r < t.depth && c < t.width) expect = file_cell(r, c);
        ASSERT_EQ(cell_text(expect), cell_text(world[r * 10 + c])) << r << "," << c;
      }
  }
}

TEST_F(EngineMap, EmptyCellsNeedNoTilesAndNoFileNeedsNoMap) {
  box_capture boxes;
  for (int t = 0; t < MAX_TILES; t++) tiles[t].defined = 0;
  map_bytes m;
  m.i16(-1100).i32(12).i16(0).object(Object_Record{}).i16(10).i16(10);
  Cell_Record empty{};
  for (int i = 0; i < 100; i++) m.cell(empty);
  Last_Object = 9;
  EXPECT_EQ("", read(put(m)));
  EXPECT_EQ(0, Last_Object);
  EXPECT_EQ(0, world[0].brightness);

  clear_world();
  Last_Object = 9;
  EXPECT_EQ("", read(path("missing.map")));
  EXPECT_EQ(0, Last_Object);
  EXPECT_EQ(15, world[55].brightness);
  EXPECT_EQ(0u, boxes.count());
}

TEST_F(EngineMap, MalformedFilesEndWithTheEnginesMessage) {
  const double inf = std::numeric_limits<double>::infinity();
  auto with_cell = [](int tile) {
    map_bytes m;
    m.i16(-1100).i32(12).i16(0).object(Object_Record{}).i16(1).i16(1);
    Cell_Record c;
    Clear_Cell(&c);
    c.tile = int16_t(tile);
    return m.cell(c);
  };
  auto with_objects = [](int cell_size, int last) {
    map_bytes m;
    return m.i16(-1100).i32(cell_size).i16(last);
  };
  map_bytes short_objects = with_objects(12, 2);
  short_objects.object(Object_Record{}).object(Object_Record{});
  map_bytes short_cells = current(12, {Object_Record{}}, 10, 10);
  short_cells.s.resize(short_cells.s.size() - 1);
  map_bytes old_many;
  old_many.i16(30000);
  const std::string m = path();
  struct row {
    const char* name;
    map_bytes file;
    std::string message;
  };
  std::vector<row> table = {
      {"undefined tile", with_cell(6), "Tile number 6 used in the map file " + m + " is not defined in the def file level.def!"},
      {"tile past the table", with_cell(300), "Tile number 300 used in the map file " + m + " is not defined in the def file level.def!"},
      {"negative tile", with_cell(-2), "Tile number -2 used in the map file " + m + " is not defined in the def file level.def!"},
      {"no objects at all", with_objects(12, -1), "Wrong number of objects (-1) in the map file " + m + "!"},
      {"objects past the table", with_objects(12, 998), "Wrong number of objects (998) in the map file " + m + "!"},
      {"old form, huge count", old_many, "Wrong number of objects (30000) in the map file " + m + "!"},
      {"cell size 0", with_objects(0, 0), "Wrong cell size 0 in the map file " + m + "!"},
      {"cell size negative", with_objects(-12, 0), "Wrong cell size -12 in the map file " + m + "!"},
      {"short objects", short_objects, "The map file " + m + " is too short!"},
      {"short cells", short_cells, "The map file " + m + " is too short!"},
      {"empty file", map_bytes{}, "The map file " + m + " is too short!"},
      {"position not a number", current(12, {Object_Record{}, make_object(1, NAN, 0, 0)}, 1, 1),
       "Wrong position of object 1 in the map file " + m + "!"},
      {"rescaled past the range", current(1, {Object_Record{}, make_object(1, 0, 0, 1e308)}, 1, 1),
       "Wrong position of object 1 in the map file " + m + "!"},
      {"infinite height", current(12, {make_object(1, 0, -inf, 0)}, 1, 1),
       "Wrong position of object 0 in the map file " + m + "!"},
  };
  for (const row& t : table) {
    SCOPED_TRACE(t.name);
    put(t.file);
    EXPECT_EXIT(
        {
          engtest::child_setup();
          ::testing::internal::CaptureStdout();
          Read_Map(m.c_str(), "level.def");
        },
        ::testing::ExitedWithCode(1), fatal_box(t.message));
  }
}

TEST_F(EngineMap, SaveFailureIsFatal) {
  const std::string name = path("no-such-folder/level.map");
  EXPECT_EXIT(
      {
        engtest::child_setup();
        Save_Map(name.c_str(), world, 10, 10, objects, 0);
      },
      ::testing::ExitedWithCode(1), fatal_box("Cant create map file!"));
}

}  // namespace
