// The tile engine's tables, counters, light codes and the file form of the
// cell and object records.
#include <cstring>
#include <initializer_list>

#include "render3d/engine.h"

Cell_Record* world = nullptr;
Tiles_Obj_Record* tiles_obj = nullptr;
Tile_Record* tiles = nullptr;
Sprite_Record* sprites = nullptr;
Object_Record* objects = nullptr;
Object_EStuff_Record* Object_EStuff = nullptr;
Bitmap_Record* bitmap_index = nullptr;
Sprite_Bitmap_Record* sprite_bitmap_index = nullptr;
Animated_Bitmap_Record* animated_bitmap_index = nullptr;
Moving_Cell_Record* mov_cell_index = nullptr;
Animated_Object_Record* Ani_Objects_Index = nullptr;
uint8_t* tile_buffer = nullptr;
int32_t* cua = nullptr;
uint8_t* row_lenght_table = nullptr;

int32_t Bitmap_Count = 0;
int32_t Sprite_Bitmap_Count = 0;
int32_t Animation_Count = 0;
int32_t Moving_Cell_Count = 0;
int32_t Animated_Object_Count = 0;
int16_t Last_Object = 0;

int16_t Sprite_Font_Table[256];
Editor_Font_Record Editor_Font;
uint8_t* Transparency_Tables[TRANSPARENCY_TABLE_MAX];
int32_t Transparency_Table_Count = 0;
PK_BITMAP Background_Bitmap;
uint8_t Background_Loaded = 0;

LIGHT_CODE White_Light = LIGHT_WHITE_UNSET;

// ---------------------------------------------------------------------------
// Light codes

LIGHT_CODE Make_Light_Code(int tint, int brightness) {
  int64_t code = int64_t(LIGHT_BASE) + int64_t(tint) * 4096 + int64_t(brightness) * 256;
  if (code < LIGHT_BASE || code >= int64_t(LIGHT_BASE) + LIGHT_RANGE) return LIGHT_NONE;
  return LIGHT_CODE(code);
}

void Set_White_Light(void) { White_Light = LIGHT_BASE + 15 * 256; }

int Light_Code_Color(LIGHT_CODE code, float rgb[3]) {
  if (code == White_Light) {
    rgb[0] = rgb[1] = rgb[2] = 1.0f;
    return 1;
  }
  if (code < LIGHT_BASE || code >= LIGHT_BASE + LIGHT_RANGE) return 0;
  uint32_t offset = code - LIGHT_BASE;
  float i = float(offset % 4096) * 0.0002441f;
  float h = i / 2;
  // Red, green and blue as multiples of half the intensity, per tint.
  static const uint8_t halves[16][3] = {
      {2, 2, 2}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2},
      {2, 1, 1}, {1, 2, 1}, {1, 1, 2}, {2, 2, 1}, {2, 1, 2}, {1, 2, 2}, {0, 0, 0}, {0, 0, 0},
  };
  const uint8_t* t = halves[offset / 4096];
  for (int c = 0; c < 3; c++) rgb[c] = t[c] == 2 ? i : t[c] == 1 ? h : 0.0f;
  return 1;
}

// ---------------------------------------------------------------------------
// Records

void Clear_Cell(Cell_Record* cell) {
  std::memset(cell, 0, sizeof *cell);
  cell->brightness = 15;
}

namespace {

void put16(uint8_t*& p, int16_t v) {
  uint16_t u = uint16_t(v);
  *p++ = uint8_t(u);
  *p++ = uint8_t(u >> 8);
}

int16_t get16(const uint8_t*& p) {
  uint16_t u = uint16_t(p[0] | (p[1] << 8));
  p += 2;
  return int16_t(u);
}

void put_double(uint8_t*& p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  for (int i = 0; i < 8; i++) *p++ = uint8_t(u >> (8 * i));
}

double get_double(const uint8_t*& p) {
  uint64_t u = 0;
  for (int i = 0; i < 8; i++) u |= uint64_t(p[i]) << (8 * i);
  p += 8;
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

}  // namespace

void Cell_Record_Write(const Cell_Record* cell, uint8_t out[CELL_RECORD_BYTES]) {
  uint8_t* p = out;
  put16(p, cell->tile);
  put16(p, 0);
  for (int16_t v : {cell->up0, cell->up1, cell->up2, cell->up3, cell->down0, cell->down1, cell->down2,
                    cell->down3})
    put16(p, v);
  *p++ = uint8_t(cell->tint);
  *p++ = uint8_t(cell->brightness);
}

void Cell_Record_Read(const uint8_t in[CELL_RECORD_BYTES], Cell_Record* cell) {
  const uint8_t* p = in;
  cell->tile = get16(p);
  cell->reserved = get16(p);
  for (int16_t* v : {&cell->up0, &cell->up1, &cell->up2, &cell->up3, &cell->down0, &cell->down1,
                     &cell->down2, &cell->down3})
    *v = get16(p);
  cell->tint = int8_t(*p++);
  cell->brightness = int8_t(*p++);
}

void Object_Record_Write(const Object_Record* o, uint8_t out[OBJECT_RECORD_BYTES]) {
  uint8_t* p = out;
  for (int16_t v : {o->sprite, o->sprite_bitmap, o->height, o->width, o->placed_width}) put16(p, v);
  *p++ = o->alpha_steps;
  *p++ = o->mirror_x;
  *p++ = o->mirror_y;
  for (int16_t v : o->user) put16(p, v);
  put_double(p, o->x);
  put_double(p, o->y);
  put_double(p, o->z);
  put16(p, o->cell_x);
  put16(p, o->cell_z);
  *p++ = uint8_t(o->tint);
  *p++ = uint8_t(o->brightness);
}

void Object_Record_Read(const uint8_t in[OBJECT_RECORD_BYTES], Object_Record* o) {
  const uint8_t* p = in;
  for (int16_t* v : {&o->sprite, &o->sprite_bitmap, &o->height, &o->width, &o->placed_width}) *v = get16(p);
  o->alpha_steps = *p++;
  o->mirror_x = *p++;
  o->mirror_y = *p++;
  for (int16_t& v : o->user) v = get16(p);
  o->x = get_double(p);
  o->y = get_double(p);
  o->z = get_double(p);
  o->cell_x = get16(p);
  o->cell_z = get16(p);
  o->tint = int8_t(*p++);
  o->brightness = int8_t(*p++);
}
