// Level map files: the world's cells and the level's objects.
//
// Current form (little-endian): int16 -1100, int32 the cell size the object
// positions were saved at, int16 N the last object index, objects 0..N, int16
// depth, int16 width, then depth rows of width cells. The old form lacks the
// first two fields and its positions are never rescaled.
#include <cmath>
#include <cstdio>

#include "core/pk_io.h"
#include "platform/pf_file.h"
#include "render3d/engine.h"

namespace {

constexpr int16_t MAP_MAGIC = -1100;

// The open map and its names, for the fatal messages.
struct map_reader {
  PK_IO_FILE* file;
  const char* map_name;
  const char* def_name;

  [[noreturn]] void fail(const char* format, int value) {
    pk_io_fclose(file);
    Engine_Fatal(format, value, map_name);
  }
  void bytes(void* out, size_t count) {
    if (count && pk_io_fread(out, 1, count, file) != count) {
      pk_io_fclose(file);
      Engine_Fatal("The map file %s is too short!", map_name);
    }
  }
  int16_t i16() {
    uint8_t b[2];
    bytes(b, 2);
    return int16_t(uint16_t(b[0] | (b[1] << 8)));
  }
  int32_t i32() {
    uint8_t b[4];
    bytes(b, 4);
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
  }
};

bool tile_defined(int tile) { return tile >= 1 && tile < MAX_TILES && tiles[tile].defined; }

void write16(FILE* f, int v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

}  // namespace

void Read_Map(const char* map_name, const char* def_name) {
  PK_IO_FILE* file = map_name ? pk_io_fopen(map_name, "rb") : nullptr;
  if (!file) {
    Last_Object = 0;
    if (map_name) Engine_Signal(100, 100);
    return;
  }
  map_reader in{file, map_name, def_name ? def_name : ""};

  int32_t saved_cell_size = 0;
  int last = in.i16();
  if (last == MAP_MAGIC) {
    saved_cell_size = in.i32();
    if (saved_cell_size <= 0) in.fail("Wrong cell size %d in the map file %s!", saved_cell_size);
    last = in.i16();
  } else {
    std::fputs("Reading a map saved in the OLD format...\n", stdout);
    Engine_Signal(100, 100);
  }
  // Create_Object never goes past OBJECT_CREATE_LIMIT, so no saved map does.
  if (last < 0 || last > OBJECT_CREATE_LIMIT) in.fail("Wrong number of objects (%d) in the map file %s!", last);

  uint8_t record[OBJECT_RECORD_BYTES];
  for (int n = 0; n <= last; n++) {
    in.bytes(record, sizeof record);
    Object_Record_Read(record, &objects[n]);
  }
  Last_Object = int16_t(last);
  for (int n = 0; n <= last; n++) {
    Object_Record& o = objects[n];
    if (saved_cell_size) {
      o.x = o.x * Engine_Settings.Cell_Size / saved_cell_size;
      o.z = o.z * Engine_Settings.Cell_Size / saved_cell_size;
    }
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z))
      in.fail("Wrong position of object %d in the map file %s!", n);
  }

  int depth = in.i16();
  int width = in.i16();
  if (depth != Engine_Settings.World_Depth || width != Engine_Settings.World_Width) {
    std::fputs("WARNING!. Height or Size of the world\nhas changed.\n", stdout);
    Engine_Signal(1000, 150);
  }
  if (depth > Engine_Settings.World_Depth) depth = Engine_Settings.World_Depth;

  uint8_t bytes[CELL_RECORD_BYTES];
  for (int r = 0; r < depth; r++) {
    for (int c = 0; c < width; c++) {
      in.bytes(bytes, sizeof bytes);
      if (c >= Engine_Settings.World_Width) continue;
      Cell_Record cell;
      Cell_Record_Read(bytes, &cell);
      if (cell.tile != 0 && !tile_defined(cell.tile)) {
        pk_io_fclose(file);
        Engine_Fatal("Tile number %d used in the map file %s is not defined in the def file %s!", cell.tile,
                     map_name, in.def_name);
      }
      world[r * Engine_Settings.World_Width + c] = cell;
    }
  }
  pk_io_fclose(file);
}

void Save_Map(const char* file_name, const Cell_Record* cells, int depth, int width, const Object_Record* table,
              int last) {
  FILE* f = pf_fopen(file_name, "wb");
  if (!f) Engine_Fatal("Cant create map file!");
  write16(f, MAP_MAGIC);
  uint32_t size = uint32_t(Engine_Settings.Cell_Size);
  uint8_t s[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
  std::fwrite(s, 1, 4, f);
  write16(f, last);
  uint8_t record[OBJECT_RECORD_BYTES];
  for (int n = 0; n <= last; n++) {
    Object_Record_Write(&table[n], record);
    std::fwrite(record, 1, sizeof record, f);
  }
  write16(f, depth);
  write16(f, width);
  // The cells the header announces, so that the file reads back whole.
  uint8_t cell[CELL_RECORD_BYTES];
  for (long i = 0; depth > 0 && width > 0 && i < long(depth) * width; i++) {
    Cell_Record_Write(&cells[i], cell);
    std::fwrite(cell, 1, sizeof cell, f);
  }
  std::fclose(f);
}
