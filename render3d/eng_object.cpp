// Objects: creation, sprites, the per-cell lists, and the altitude queries.
#include <cmath>

#include "render3d/engine.h"

namespace {

bool cell_inside(int cx, int cz) {
  return cx >= 0 && cz >= 0 && cx < Engine_Settings.World_Width && cz < Engine_Settings.World_Depth;
}

Tiles_Obj_Record* cell_list(int cx, int cz) {
  if (!tiles_obj || !cell_inside(cx, cz)) return nullptr;
  return &tiles_obj[cz * Engine_Settings.World_Width + cx];
}

void unlink_from(Tiles_Obj_Record* list, int n) {
  for (int i = 0; i < list->count; i++) {
    if (list->object[i] != n) continue;
    for (int j = i + 1; j < list->count; j++) list->object[j - 1] = list->object[j];
    list->count--;
    return;
  }
}

// The face's altitude under (x, z) from its corners a (near-left), b
// (far-left), c (near-right); the far-right corner is not used.
double face_altitude(double x, double z, int a, int b, int c) {
  int size = Engine_Settings.Cell_Size;
  if (a != b) return double(a - b) / size * (int(z) % size) + b;
  if (a == c) return a;
  return double(c - a) / size * (int(x) % size) + a;
}

const Cell_Record* cell_under(double x, double z) {
  if (!world || Engine_Settings.Cell_Size <= 0) return nullptr;
  int cx = int(x / Engine_Settings.Cell_Size);
  int cz = int(z / Engine_Settings.Cell_Size);
  // Points far outside would not fit an int; they are outside the world anyway.
  if (std::fabs(x) >= 1e9 || std::fabs(z) >= 1e9 || !cell_inside(cx, cz)) return nullptr;
  const Cell_Record* cell = &world[cz * Engine_Settings.World_Width + cx];
  return cell->tile == 0 ? nullptr : cell;
}

}  // namespace

int Create_Object(int sprite, double x, double y, double z) {
  if (Last_Object >= OBJECT_CREATE_LIMIT) Engine_Fatal("I cant create more objects\n\n");
  int n = ++Last_Object;
  Object_Record* o = &objects[n];
  o->sprite = int16_t(sprite);
  Set_Object_Sprite(n);
  o->cell_x = OBJECT_UNLINKED;
  o->mirror_x = 0;
  o->mirror_y = 0;
  o->tint = 0;
  o->brightness = 15;
  o->placed_width = o->width;
  Move_Object(n, x, y, z);
  return n;
}

void Set_Object_Sprite(int n) {
  Object_Record* o = &objects[n];
  int s = o->sprite;
  // A number outside the table is as undefined as an empty entry.
  if (s < 0 || s >= MAX_SPRITES || !sprites[s].defined)
    Engine_Fatal("Sprite %d is NOT defined! Add a line starting with &%d= in the level's .def file", s, s);
  const Sprite_Record& def = sprites[s];
  o->sprite_bitmap = def.sprite_bitmap;
  o->height = def.height;
  o->width = def.width;
  o->alpha_steps = def.alpha_steps;
  for (int i = 0; i < 8; i++) o->user[i] = def.user[i];
}

void Move_Object(int n, double x, double y, double z) {
  Object_Record* o = &objects[n];
  int size = Engine_Settings.Cell_Size;
  if (o->cell_x != OBJECT_UNLINKED) {
    int k = o->placed_width / size;
    for (int j = 0; j <= k + 1; j++)
      if (Tiles_Obj_Record* list = cell_list(o->cell_x + j, o->cell_z)) unlink_from(list, n);
  }
  o->placed_width = o->width;
  o->x = x;
  o->y = y;
  o->z = z;
  // Far positions (objects parked off the board) keep to the 16-bit fields.
  double cz = z / size, cx = (x - (o->width + 1) / 2) / size;
  o->cell_z = int16_t(std::fabs(cz) < 32767 ? int(cz) : (cz < 0 ? -32767 : 32767));
  o->cell_x = int16_t(std::fabs(cx) < 32767 ? int(cx) : (cx < 0 ? -32767 : 32767));
  int cells = o->width / size + 2;
  for (int j = 0; j < cells; j++) {
    Tiles_Obj_Record* list = cell_list(o->cell_x + j, o->cell_z);
    if (list && list->count < TILES_OBJ_MAX) list->object[list->count++] = int16_t(n);
  }
}

void Place_Objects(int first) {
  if (tiles_obj)
    for (int i = 0; i < Engine_Settings.World_Width * Engine_Settings.World_Depth; i++) tiles_obj[i].count = 0;
  for (int n = first; n <= Last_Object; n++) {
    Object_Record* o = &objects[n];
    o->cell_x = OBJECT_UNLINKED;
    o->placed_width = o->width;
    Move_Object(n, o->x, o->y, o->z);
  }
}

double Get_Up_Altitude(double x, double z) {
  const Cell_Record* c = cell_under(x, z);
  return c ? face_altitude(x, z, c->up0, c->up1, c->up2) : ENGINE_NOT_STARTED;
}

double Get_Down_Altitude(double x, double z) {
  const Cell_Record* c = cell_under(x, z);
  return c ? face_altitude(x, z, c->down0, c->down1, c->down2) : ENGINE_NOT_STARTED;
}
