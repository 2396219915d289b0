// The three animations the game advances each tick by the elapsed time:
// animated bitmaps, moving cells and objects that follow a path.
#include <cstring>

#include "render3d/engine.h"

namespace {

// Moving cells whose wrong height has been reported since they started.
bool height_reported[MAX_MOVING_CELLS];

// Lowers a positive loop count and tells the owner; whether loops remain.
bool end_of_loop(Animated_Bitmap_Record* a) {
  if (a->loops > 0) a->loops--;
  if (a->owner != -1 && Object_EStuff && a->owner >= 0 && a->owner < MAX_OBJECTS)
    Object_EStuff[a->owner].loops_left = a->loops;
  return a->loops != 0;
}

// The target shows frame n's picture.
void show_frame(const Animated_Bitmap_Record* a, int n) {
  int from = a->frames[n], to = a->target;
  if (a->kind == 0) {
    if (from < 0 || from >= MAX_BITMAPS || to < 0 || to >= MAX_BITMAPS) return;
    Bitmap_Record& t = bitmap_index[to];
    const Bitmap_Record& f = bitmap_index[from];
    t.texture = f.texture;
    t.offset = f.offset;
    t.percent = f.percent;
    t.hash_flag = f.hash_flag;
  } else {
    if (from < 0 || from >= MAX_SPRITE_BITMAPS || to < 0 || to >= MAX_SPRITE_BITMAPS) return;
    Sprite_Bitmap_Record& t = sprite_bitmap_index[to];
    const Sprite_Bitmap_Record& f = sprite_bitmap_index[from];
    t.texture = f.texture;
    t.texture_height = f.texture_height;
    t.texture_width = f.texture_width;
    t.percent = f.percent;
  }
}

// An altitude as the 16-bit corner it is stored in, truncated, held to the
// corner's range.
int16_t corner(double altitude) {
  if (altitude <= -32768) return -32768;
  if (altitude >= 32767) return 32767;
  return int16_t(altitude);
}

bool moving_cell_inside(const Moving_Cell_Record& m) {
  return world && m.x >= 0 && m.z >= 0 && m.x < Engine_Settings.World_Width && m.z < Engine_Settings.World_Depth;
}

}  // namespace

void Update_Animated_Bitmaps(double elapsed) {
  if (!animated_bitmap_index) return;
  for (int i = 0; i < Animation_Count && i < MAX_ANIMATIONS; i++) {
    Animated_Bitmap_Record* a = &animated_bitmap_index[i];
    if (!a->active || a->frame_count < 1) continue;
    double t = a->timer - elapsed;
    if (t >= 0) {
      a->timer = t;
      continue;
    }
    int n = a->backward ? a->frame - 1 : a->frame + 1;
    if (n >= a->frame_count) {
      if (a->ping_pong) {
        a->backward = 1;
        n = a->frame_count - 2;
        if (n < 0) n = 0;
      } else {
        n = end_of_loop(a) ? 0 : a->frame_count - 1;
      }
    }
    if (n < 0) {
      a->backward = 0;
      n = end_of_loop(a) ? 1 : 0;
      // A single frame has no second one to run forward to.
      if (n >= a->frame_count) n = a->frame_count - 1;
    }
    a->frame = int8_t(n);
    show_frame(a, n);
    a->timer = a->delays[n] - t;
  }
}

void Update_Moving_Cells(double elapsed) {
  if (!mov_cell_index) return;
  for (int i = 0; i < Moving_Cell_Count && i < MAX_MOVING_CELLS; i++) {
    Moving_Cell_Record* m = &mov_cell_index[i];
    if (!moving_cell_inside(*m) || m->frame_count < 1) continue;
    Cell_Record* cell = &world[m->z * Engine_Settings.World_Width + m->x];
    if (m->timer != ENGINE_NOT_STARTED) {
      double t = m->timer - elapsed;
      if (t < 0) {
        m->frame = uint8_t((m->frame + 1) % m->frame_count);
        m->timer = ENGINE_NOT_STARTED;
      } else {
        m->timer = t;
      }
    } else if (m->altitude == ENGINE_NOT_STARTED) {
      m->altitude = m->kind == 2 ? m->down : m->up;
      cell->up0 = cell->up1 = cell->up2 = cell->up3 = m->up;
      cell->down0 = cell->down1 = cell->down2 = cell->down3 = m->down;
      height_reported[i] = false;
    } else {
      double target = m->targets[m->frame];
      double step = elapsed * m->speeds[m->frame] / 10;
      if (m->altitude < target) {
        m->altitude += step;
        if (m->altitude >= target) m->altitude = target, m->timer = m->delays[m->frame];
      } else {
        m->altitude -= step;
        if (m->altitude <= target) m->altitude = target, m->timer = m->delays[m->frame];
      }
      cell->tile = m->tile;
      if (m->kind == 0 || m->kind == 1) {
        int16_t up = corner(m->altitude);
        cell->up0 = cell->up1 = cell->up2 = cell->up3 = up;
      }
      if (m->kind == 0 || m->kind == 2) {
        int h = m->up - m->down;
        // Once per start, not on every tick of the move.
        if (h < 0 && !height_reported[i]) {
          height_reported[i] = true;
          Engine_Error("The height of a moving cell is wrong!");
        }
        int16_t down = corner(m->altitude - h);
        cell->down0 = cell->down1 = cell->down2 = cell->down3 = down;
      }
    }
  }
}

void Update_Animated_Objects(double elapsed) {
  if (!Ani_Objects_Index || !objects) return;
  for (int i = 0; i < Animated_Object_Count && i < MAX_ANIMATED_OBJECTS; i++) {
    Animated_Object_Record* a = &Ani_Objects_Index[i];
    int n = a->sprite;
    // Without the make-objects flag the field still holds a sprite number.
    if (n < 1 || n > Last_Object || a->point_count < 1) continue;
    if (a->timer != 0 && a->timer != ENGINE_NOT_STARTED) {
      a->timer -= elapsed;
      if (a->timer < 0) a->timer = 0;
      continue;
    }
    a->steps_left -= elapsed;
    Object_Record* o = &objects[n];
    int p = a->point;
    if (a->steps_left > 0) {
      Move_Object(n, o->x + elapsed * a->dx[p], o->y + elapsed * a->dy[p], o->z + elapsed * a->dz[p]);
    } else {
      a->timer = a->delays[p];
      p = (p + 1) % a->point_count;
      a->point = uint8_t(p);
      a->steps_left = a->steps[p];
      Move_Object(n, a->px[p], a->py[p], a->pz[p]);
    }
  }
}

void asign_animation_to_object(int n, int a, int loops, int start_frame) {
  if (a < 0 || a >= Animation_Count || a >= MAX_ANIMATIONS)
    Engine_Fatal("Animated Bitmap %d doesn't exist ( asign_animation_to_object )", a);
  const Animated_Bitmap_Record& source = animated_bitmap_index[a];
  if (start_frame < 0 || start_frame >= source.frame_count)
    Engine_Fatal("Frame %d doesn't exist in animated bitmap %d ( asign_animation_to_object )", start_frame, a);
  Object_EStuff_Record* e = &Object_EStuff[n];
  if (e->own_sprite_bitmap == -1) {
    if (Sprite_Bitmap_Count >= MAX_SPRITE_BITMAPS - 1)
      Engine_Fatal("Too many Sprite Bitmaps! ( asign_animation_to_object )");
    if (Animation_Count >= MAX_ANIMATIONS - 1) Engine_Fatal("Too many animated Bitmaps! ( asign_animation_to_object )");
    e->own_sprite_bitmap = int16_t(Sprite_Bitmap_Count++);
    e->own_animation = int16_t(Animation_Count++);
  }
  e->loops_left = int16_t(loops);
  Animated_Bitmap_Record* own = &animated_bitmap_index[e->own_animation];
  std::memmove(own, &source, sizeof *own);
  own->kind = 1;
  own->frame = int8_t(start_frame);
  own->target = e->own_sprite_bitmap;
  own->timer = own->delays[start_frame];
  own->active = 1;
  own->loops = int16_t(loops);
  own->owner = int16_t(n);
  own->backward = 0;

  Sprite_Bitmap_Record* sb = &sprite_bitmap_index[e->own_sprite_bitmap];
  int from = own->frames[start_frame];
  if (from >= 0 && from < MAX_SPRITE_BITMAPS) {
    const Sprite_Bitmap_Record& f = sprite_bitmap_index[from];
    sb->texture_height = f.texture_height;
    sb->texture_width = f.texture_width;
    sb->picture_height = f.picture_height;
    sb->picture_width = f.picture_width;
    sb->texture = f.texture;
    sb->percent = f.percent;
  }
  sb->animation = e->own_animation;
  sb->zero = 0;
  objects[n].sprite_bitmap = e->own_sprite_bitmap;
}
