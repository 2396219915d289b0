// The world renderer: the cells of up to 16 rows in front of the camera, far
// to near, with their walls, faces and objects, projected by the engine itself
// and handed to OpenGL as homogeneous vertices whose w carries the depth, so
// textures are interpolated with perspective and the depth buffer receives
// d / 2560 - 1.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render3d/engine.h"
#include "render3d/gen_tex.h"

// The bitmap that the next wall, floor or polygon is textured with. Draw_cell sets it just before
// each such call, as the quad functions take no bitmap argument; a value outside the table draws
// untextured.
int16_t Bound_Bitmap = -1;

namespace {

// Nothing nearer than this depth is drawn.
constexpr double NEAR_DEPTH = 5.0;
// A clip value that clips nothing.
constexpr double NO_CLIP = 999;

// Keeps the divisions by screen and texture sizes defined while a setting is still zero.
float max_or_one(int v) { return v ? float(v) : 1.0f; }

// A screen point at a depth whose w and z the caller's encoding gave.
void vertex(float sx, float sy, float w, float z) {
  // Maps 0..Screen_Max to -1..1, with y turned over because screen rows count downwards. The
  // multiplication by w below cancels OpenGL's division, so the point lands on the same pixel at
  // any depth.
  float nx = 2 * sx / max_or_one(Engine_Settings.Screen_Max_X) - 1;
  float ny = 1 - 2 * sy / max_or_one(Engine_Settings.Screen_Max_Y);
  glVertex4f(w * nx, w * ny, w * z, w);
}

// Faces and polygons: depth values trunc(d x 256).
void vertex_fine(float sx, float sy, int value) {
  // Undoes the factor of 256: depth 1280 arrives as 327680 and gives w 32.768 and z -0.5, the same
  // as vertex_coarse gives for 1280. The two scales must stay matched or faces and walls would
  // sort wrongly against each other.
  vertex(sx, sy, float(value) * 0.0001f, float(value) * 0.0000015258789f - 1);
}

// Walls (trunc(d)) and sprites (d).
void vertex_coarse(float sx, float sy, double value) {
  vertex(sx, sy, float(value * 0.0256), float(value * 0.000390625 - 1));
}

void bind_texture(uint32_t name) {
  glBindTexture(GL_TEXTURE_2D, name);
  // Bound behind the texture manager's back: its cache must not trust itself.
  gen_tex_bind_reset();
}

// The texture of the bound bitmap; 0 (untextured) without one.
void bind_bound_bitmap() {
  uint32_t name = 0;
  if (bitmap_index && Bound_Bitmap >= 0 && Bound_Bitmap < MAX_BITMAPS)
    name = bitmap_index[Bound_Bitmap].texture;
  bind_texture(name);
}

// Expects Bound_Bitmap to be set already, and leaves texturing and blending enabled when it
// returns.
void begin_textured(LIGHT_CODE light, float alpha) {
  glEnable(GL_TEXTURE_2D);
  bind_bound_bitmap();
  Set_Light_Color(light, alpha);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
}

int clamp15(int v) { return v < 0 ? 0 : v > 15 ? 15 : v; }

// The light of a cell or object rows_ahead rows in front of the camera row.
LIGHT_CODE faded_light(int tint, int brightness, int rows_ahead) {
  // With Fade_Distance 6 and Fade_Rate 1.5, a cell 10 rows ahead loses int(4 * 1.5) = 6 steps. The
  // clamp comes after the fade, so distant cells stop at 0 instead of going negative.
  if (rows_ahead > Fade_Distance) brightness -= int((rows_ahead - Fade_Distance) * Fade_Rate);
  return Make_Light_Code(clamp15(tint), clamp15(brightness));
}

// The tile drawn for a cell: 0 for a number outside the table or a tile
// that was never defined.
int drawn_tile(int tile) {
  if (!tiles || tile <= 0 || tile >= MAX_TILES || !tiles[tile].defined) return 0;
  return tile;
}

const Cell_Record* cell_at(int row, int col) {
  const ENGINE_SETTINGS& s = Engine_Settings;
  if (!world || row < 0 || col < 0 || row >= s.World_Depth || col >= s.World_Width) return nullptr;
  // The world is stored row by row, World_Width cells to a row; the bounds test above keeps a
  // column past the edge from wrapping into the next row.
  return &world[size_t(row) * size_t(s.World_Width) + size_t(col)];
}

// A neighbour whose up face is drawn, or null.
const Cell_Record* solid_neighbour(int row, int col) {
  const Cell_Record* n = cell_at(row, col);
  if (!n) return nullptr;
  int t = drawn_tile(n->tile);
  return t && tiles[t].bitmap[TILE_UP] >= 0 ? n : nullptr;
}

// The altitude at the object's z of a face sloping only front to back.
double altitude_at(int near_alt, int far_alt, double z) {
  int cs = Engine_Settings.Cell_Size;
  // z modulo the cell size is the distance from the far edge, since z grows towards the camera.
  // With cells of 100, near 40 and far 20, z 250 gives 20 + 0.2 * 50 = 30.
  return std::trunc(double(near_alt - far_alt) / cs * double(int64_t(std::trunc(z)) % cs) + far_alt);
}

int screen_x(double dx, double d) {
  // Truncates towards zero, so equal offsets left and right of the centre stay symmetric. The
  // caller must rule out a zero d.
  return Engine_Settings.Screen_Centre_X + int(std::trunc(dx * Engine_Settings.Scale_X / d));
}
int screen_y(double dy, double d) {
  return Engine_Settings.Screen_Centre_Y - int(std::trunc(dy * Engine_Settings.Scale_Y / d));
}

// One frame's drawing state.
struct Frame {
  double x, y, z;  // camera
  int camera_row, camera_col;
  uint8_t mode;
  LIGHT_CODE cell_light = LIGHT_NONE;    // kept from cell to cell without lighting
  LIGHT_CODE object_light = LIGHT_NONE;  // likewise for objects
};

void editor_number(int value, int x, int y, bool end_at_x) {
  char text[16];
  int length = std::snprintf(text, sizeof text, "%d", value);
  // Right-aligns by counting 6 pixels per character, so "-12" starts 18 pixels left of x.
  Draw_Editor_Text(text, end_at_x ? x - 6 * length : x, y, 0, 0);
}

// The editor's report of the marked object: its outline and position.
void editor_object(const Frame& f, const Object_Record& o) {
  double d = f.z - o.z;
  if (d < NEAR_DEPTH) return;
  int sx = screen_x(o.x - f.x, d);
  int bottom = screen_y(o.y - f.y, d);
  int top = screen_y(o.y + o.height - f.y, d);
  Draw_Editor_VLine(sx);
  int half = int(std::trunc(o.width * Engine_Settings.Scale_X / d)) / 2;
  Draw_Editor_HLine(top, sx - half, sx + half);
  Draw_Editor_HLine(bottom, sx - half, sx + half);
  char text[80];
  std::snprintf(text, sizeof text, "(%d,%d,%d)", int(o.x), int(o.y), int(o.z));
  Draw_Editor_Text(text, sx, 20, 0, 0);
  std::snprintf(text, sizeof text, "%d", o.sprite);
  Draw_Editor_Text(text, sx, 32, 0, 0);
}

// Sorts the cell's objects by depth, works out where the block cuts them, and draws them. Left and
// right are the cell's sides relative to the camera, so a sprite wider than the cell is cut there.
// With tile 0 the cell's heights are not used.
void draw_objects(Frame& f, Tiles_Obj_Record& list, const Cell_Record* cell, int tile, double left,
                  double right) {
  int count = list.count > TILES_OBJ_MAX ? TILES_OBJ_MAX : list.count;
  // Nearest last; the order stays in the list for the next frame.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < count; i++) {
      int a = list.object[i], b = list.object[i + 1];
      // The index test comes before objects is read. A pair with a bad entry is left as it is, so
      // objects do not move past such an entry.
      if (a < 0 || b < 0 || a >= MAX_OBJECTS || b >= MAX_OBJECTS) continue;
      // A smaller z is farther away. The strict comparison leaves equal depths alone; swapping
      // them would keep the loop running forever.
      if (objects[a].z > objects[b].z) {
        list.object[i] = int16_t(b);
        list.object[i + 1] = int16_t(a);
        swapped = true;
      }
    }
  }
  const ENGINE_SETTINGS& s = Engine_Settings;
  for (int i = 0; i < count; i++) {
    int n = list.object[i];
    if (n <= 0 || n >= MAX_OBJECTS) continue;
    const Object_Record& o = objects[n];
    double top = NO_CLIP, bottom = -NO_CLIP;
    if (tile && tiles[tile].bitmap[TILE_RIGHT] >= 0) {
      const Cell_Record& c = *cell;
      int lowest_up = std::min(std::min(c.up0, c.up1), std::min(c.up2, c.up3));
      // An object whose top is below the block's lowest upper corner counts as under it and gets a
      // top limit. Any other object gets a bottom limit at the upper side, which hides the part
      // sunk into the block.
      if (o.y + o.height < lowest_up) {
        // Under the block: cut at its underside.
        top = c.down0 == c.down2 && c.down1 != c.down0
                  ? altitude_at(c.down0, c.down1, o.z)
                  : std::max(std::max(c.down0, c.down1), std::max(c.down2, c.down3));
        // Clip heights are passed relative to the camera, like left and right.
        top -= f.y;
      } else {
        // Corners 0 and 2 are the near pair. When they agree but differ from corner 1, the surface
        // slopes front to back and its height at the object's own z is used; otherwise the lowest
        // corner serves.
        bottom = c.up0 == c.up2 && c.up1 != c.up0 ? altitude_at(c.up0, c.up1, o.z) : lowest_up;
        bottom -= f.y;
      }
    }
    // Fades by the row the object's z falls in, counted from the camera row.
    if (Object_Lighting)
      f.object_light =
          faded_light(o.tint, o.brightness, f.camera_row - int(std::trunc(o.z / s.Cell_Size)));
    if (o.cell_z == OBJECT_EDITOR_MARK) editor_object(f, o);
    Draw_Object_Sprite(n, f.x, f.y, f.z, left, right, top, bottom, f.object_light);
  }
}

// Draws one cell back to front: far wall, up and down faces, objects, then left, right and near
// walls, so that later parts cover earlier ones. Corners are numbered 0 near left, 1 far left, 2
// near right, 3 far right. far_d and near_d are the depths of the cell's edges; far_d must be at
// least NEAR_DEPTH, while near_d may be smaller or negative.
void draw_cell(Frame& f, int row, int col, double far_d, double near_d) {
  const ENGINE_SETTINGS& s = Engine_Settings;
  const Cell_Record* cell = cell_at(row, col);
  int tile = cell ? drawn_tile(cell->tile) : 0;
  // The object lists run parallel to world, so the cell's offset there picks its list.
  Tiles_Obj_Record* list = cell && tiles_obj ? &tiles_obj[cell - world] : nullptr;
  bool has_objects = list && list->count > 0 && objects;
  if (!tile && !has_objects) return;

  // The cell is not null here: a tile or an object list both require one.
  if (Cell_Lighting)
    f.cell_light = faded_light(cell->tint, cell->brightness, f.camera_row - row);

  double left = double(col) * s.Cell_Size - f.x, right = double(col + 1) * s.Cell_Size - f.x;
  if (!tile) {
    draw_objects(f, *list, cell, 0, left, right);
    return;
  }
  const Cell_Record& c = *cell;
  const Tile_Record& t = tiles[tile];

  // Corner altitudes relative to the camera: up 0..3, then down 0..3.
  double a[8] = {double(c.up0),   double(c.up1),   double(c.up2),   double(c.up3),
                 double(c.down0), double(c.down1), double(c.down2), double(c.down3)};
  for (double& v : a) v -= f.y;
  double face_extent = s.Floor_Texture_Size - 1.15, wall_extent = s.Wall_Texture_Width - 1.15;
  bool near_moved = false;
  if (near_d < NEAR_DEPTH) {
    // Moves the near edge out to NEAR_DEPTH, which avoids dividing by a tiny or negative depth.
    // With far 105 and near -95, k is 100 / 200 = 0.5: the near corners move to halfway along
    // their edges, and the texture extents are halved to match.
    double k = (far_d - NEAR_DEPTH) / (far_d - near_d);
    for (int far_corner : {1, 3, 5, 7}) {
      double& near_value = a[far_corner - 1];
      near_value = a[far_corner] + k * (near_value - a[far_corner]);
    }
    face_extent *= k;
    wall_extent *= k;
    near_d = NEAR_DEPTH;
    // The near wall now lies in front of NEAR_DEPTH, and this flag stops it from being drawn at
    // the moved edge.
    near_moved = true;
  }
  int x_far_l = screen_x(left, far_d), x_far_r = screen_x(right, far_d);
  int x_near_l = screen_x(left, near_d), x_near_r = screen_x(right, near_d);
  int y[8];
  // Odd corners are far and even ones near, in both the upper and the lower group.
  for (int i = 0; i < 8; i++) y[i] = screen_y(a[i], i % 2 ? far_d : near_d);
  enum { U0, U1, U2, U3, D0, D1, D2, D3 };
  // Two depth encodings: the fine one is for vertex_fine through floors and polygons, the coarse
  // one for vertex_coarse through walls. Passing one to the other's function would put the depth
  // out by a factor of 256.
  int fine_far = int(far_d * 256), fine_near = int(near_d * 256);
  int coarse_far = int(far_d), coarse_near = int(near_d);
  // Wall and floor texture positions are passed as texels times 65536.
  int wall_u = int(wall_extent * 65536);

  // Far wall first: the rest of the cell covers it.
  if (s.Draw_Walls && t.bitmap[TILE_FAR] >= 0) {
    Bound_Bitmap = t.bitmap[TILE_FAR];
    Draw_Wall_Quad(y[U1], y[U3], y[D1], y[D3], x_far_l, x_far_r, coarse_far, coarse_far, 0,
                   int((s.Wall_Texture_Width - 1.05) * 65536), f.cell_light);
  }

  if (s.Draw_Faces) {
    for (int down = 0; down < 2; down++) {
      int bitmap = t.bitmap[down ? TILE_DOWN : TILE_UP];
      if (bitmap < 0) continue;
      int nl = down ? D0 : U0;  // near-left; +1 far-left, +2 near-right, +3 far-right
      // The near corners. If they are level, the face is drawn as a floor quad, whose two heights
      // come from the left corners; otherwise it goes through Draw_Polygon with four separate
      // heights.
      int16_t level_l = down ? c.down0 : c.up0, level_r = down ? c.down2 : c.up2;
      Bound_Bitmap = int16_t(bitmap);
      if (level_l == level_r) {
        // Seen from above (up face) or from below (down face).
        bool seen = down ? y[nl] < y[nl + 1] : y[nl] > y[nl + 1];
        if (seen)
          Draw_Floor_Quad(x_near_l, x_far_l, x_far_r, x_near_r, y[nl], y[nl + 1], fine_near,
                          fine_far, int(face_extent * 65536), 0, f.cell_light);
        continue;
      }
      // Sloped: which side the screen sees, from the far-left to near-right line.
      double x1 = x_far_l, y1 = y[nl + 1], x2 = x_near_r, y2 = y[nl + 2];
      double line;
      // A vertical line has no height at x_near_l, so a value far off the screen decides the
      // comparison instead.
      if (x1 == x2) {
        line = y2 <= y1 ? 9999 : -9999;
      } else {
        // The line's height at the near-left corner's x. From (60, 100) to (160, 200), x 40 gives
        // 80; a near-left corner at y 150 is below that, so the up face is seen.
        line = y1 + (y2 - y1) * (x_near_l - x1) / (x2 - x1);
        if (x2 < x1) line = -line;
      }
      bool seen = down ? y[nl] < line : y[nl] > line;
      // Without the cua buffer sloped faces are skipped, while level ones are still drawn.
      if (!seen || !cua) continue;
      // Polygon texture positions are texels times 256, here inset by a quarter texel. With a
      // texture size of 64, u runs from 64 to 16320, which Draw_Polygon's divisor of 16384 turns
      // into about 0.004 to 0.996.
      int u_right = s.Floor_Texture_Size * 256 - 64, v_near = int(face_extent * 256) - 64;
      // Each row is x, y, depth, u, v, in the layout Draw_Polygon reads; the corners go round the
      // outline, so far right comes before near right.
      const int32_t corners[4][5] = {
          {x_near_l, y[nl], fine_near, 64, v_near},
          {x_far_l, y[nl + 1], fine_far, 64, 64},
          {x_far_r, y[nl + 3], fine_far, u_right, 64},
          {x_near_r, y[nl + 2], fine_near, u_right, v_near},
      };
      cua[0] = 4;
      std::memcpy(cua + CUA_VERTEX_START, corners, sizeof corners);
      Draw_Polygon(cua, f.cell_light);
    }
  }

  // Objects stand on the faces just drawn, but the side and near walls still to come may cover
  // them.
  if (has_objects) draw_objects(f, *list, cell, tile, left, right);

  if (!s.Draw_Walls) return;
  bool both_faces = t.bitmap[TILE_UP] >= 0 && t.bitmap[TILE_DOWN] >= 0;
  if (t.bitmap[TILE_LEFT] >= 0) {
    // The wall shows its inner side when its far edge is not left of its near edge. A block with
    // both faces hides that side, so it is skipped; an open one is drawn with its texture
    // direction reversed.
    bool inside = !(x_far_l < x_near_l);
    const Cell_Record* n = col >= 1 ? solid_neighbour(row, col - 1) : nullptr;
    // The neighbour's corners 2 and 3 touch this cell's 0 and 1. The wall is hidden if the
    // neighbour reaches at least as high and as low at both: a neighbour from 0 to 100 hides a
    // wall from 0 to 80, but not one from 0 to 120.
    bool covered = n && n->up2 >= c.up0 && n->up3 >= c.up1 && c.down0 >= n->down2 &&
                   c.down1 >= n->down3;
    if (!(inside && both_faces) && !covered) {
      Bound_Bitmap = t.bitmap[TILE_LEFT];
      Draw_Wall_Quad(y[U1], y[U0], y[D1], y[D0], x_far_l, x_near_l, coarse_far, coarse_near,
                     inside ? wall_u : 0, inside ? 0 : wall_u, f.cell_light);
    }
  }
  if (t.bitmap[TILE_RIGHT] >= 0) {
    // The mirror image of the left wall: the neighbour's corners 0 and 1 now touch this cell's 2
    // and 3.
    bool inside = !(x_near_r < x_far_r);
    const Cell_Record* n = col < s.World_Width - 1 ? solid_neighbour(row, col + 1) : nullptr;
    bool covered = n && n->up0 >= c.up2 && n->up1 >= c.up3 && c.down2 >= n->down0 &&
                   c.down3 >= n->down1;
    if (!(inside && both_faces) && !covered) {
      Bound_Bitmap = t.bitmap[TILE_RIGHT];
      Draw_Wall_Quad(y[U2], y[U3], y[D2], y[D3], x_near_r, x_far_r, coarse_near, coarse_far,
                     inside ? 0 : wall_u, inside ? wall_u : 0, f.cell_light);
    }
  }
  if (t.bitmap[TILE_NEAR] >= 0 && !near_moved) {
    // Row + 1 is nearer the camera, so its far corners 1 and 3 meet this cell's near corners 0 and
    // 2.
    const Cell_Record* n = row < s.World_Depth - 1 ? solid_neighbour(row + 1, col) : nullptr;
    bool covered = n && n->up1 >= c.up0 && n->up3 >= c.up2 && c.down0 >= n->down1 &&
                   c.down2 >= n->down3;
    if (!covered) {
      Bound_Bitmap = t.bitmap[TILE_NEAR];
      Draw_Wall_Quad(y[U0], y[U2], y[D0], y[D2], x_near_l, x_near_r, coarse_near, coarse_near, 0,
                     wall_u, f.cell_light);
    }
  }
}

// The editor cursor on the cell four rows ahead in the camera's column.
void editor_cursor(const Frame& f) {
  const ENGINE_SETTINGS& s = Engine_Settings;
  int row = f.camera_row - 4, col = f.camera_col;
  const Cell_Record* c = cell_at(row, col);
  if (!c) return;
  // The depth of the cell's far edge, which is why the lines and numbers below use corners 1 and
  // 3.
  double d = f.z - double(row) * s.Cell_Size;
  if (d < NEAR_DEPTH) return;
  int xl = screen_x(double(col) * s.Cell_Size - f.x, d);
  int xr = screen_x(double(col + 1) * s.Cell_Size - f.x, d);
  Draw_Editor_VLine(xl);
  Draw_Editor_VLine(xr);
  if (!drawn_tile(c->tile)) return;
  // One pixel above the upper edge, and below one pixel under the lower edge, so the lines frame
  // the far side without covering it.
  Draw_Editor_HLine(screen_y(c->up1 - f.y, d) - 1, xl, xr);
  Draw_Editor_HLine(screen_y(c->down1 - f.y, d) + 1, xl, xr);
  // Other modes get the outline without the altitudes.
  if (f.mode != 1) return;
  editor_number(c->up1, xl - 2, 2, true);
  editor_number(c->up3, xr + 2, 2, false);
  editor_number(c->down1, xl - 2, s.Screen_Max_Y - 9, true);
  editor_number(c->down3, xr + 2, s.Screen_Max_Y - 9, false);
}

}  // namespace

// ---------------------------------------------------------------------------

void Set_Viewport(int max_y, int max_x) {
  ENGINE_SETTINGS& s = Engine_Settings;
  // The arguments are the last pixel numbers, not counts, and the divisions are whole: max_x 319
  // gives 159 * 200 / 160 = 198, max_y 199 gives 99 * 166 / 100 = 164. The centre becomes 160,
  // 100.
  s.Scale_X = (max_x / 2) * 200 / 160;
  s.Scale_Y = (max_y / 2) * 166 / 100;
  s.Screen_Centre_X = (max_x + 1) / 2;
  s.Screen_Centre_Y = (max_y + 1) / 2;
  s.Screen_Max_X = max_x;
  s.Screen_Max_Y = max_y;
  // The background takes height before width, as pixel counts scaled by percentages.
  Resize_Background((max_y + 1) * s.Background_Scale_V / 100, (max_x + 1) * s.Background_Scale_H / 100);
}

// For each row distance, finds the greatest number of cells sideways that still projects inside
// the right screen edge, then adds two as margin. The entries depend on Scale_X, Screen_Max_X and
// Cell_Size, so they go stale when one of these changes.
void Fill_Row_Lenght_Table(uint8_t* table) {
  const ENGINE_SETTINGS& s = Engine_Settings;
  for (int i = 0; i < ROW_LENGHT_TABLE_SIZE; i++) {
    int d = i * s.Cell_Size + 10;
    int entry = 2;
    for (int n = 100; n >= 1 && d > 0; n--) {
      // With Screen_Max_X 320, Scale_X 200 and cells of 100, row 4 has d 410: n 4 gives 160 + 195,
      // too far, and n 3 gives 160 + 146, so the entry is 5. The 64-bit product keeps large scales
      // from overflowing.
      if (s.Screen_Max_X / 2 + int64_t(s.Scale_X) * n * s.Cell_Size / d < s.Screen_Max_X) {
        entry = n + 2;
        break;
      }
    }
    table[i] = uint8_t(entry);
  }
}

void Set_Light_Color(LIGHT_CODE light, float alpha) {
  float rgb[3];
  // If the code yields no colour, the current OpenGL colour stays, and the alpha passed here is
  // not applied either.
  if (Light_Code_Color(light, rgb)) glColor4f(rgb[0], rgb[1], rgb[2], alpha);
}

float Screen_To_Ndc_X(float x) { return 2 * x / max_or_one(Engine_Settings.Screen_Max_X) - 1; }
float Screen_To_Ndc_Y(float y) { return -(2 * y / max_or_one(Engine_Settings.Screen_Max_Y) - 1); }

void Project_Point(double x, double y, double z, double camera_x, double camera_y, double camera_z,
                   float* result_x, float* result_y) {
  // No NEAR_DEPTH test is made: a point behind the camera has a negative d and comes out mirrored
  // about the screen centre.
  double d = camera_z - z;
  if (d == 0) d = 1e-9;
  *result_x = Screen_To_Ndc_X(float(screen_x(x - camera_x, d)));
  *result_y = Screen_To_Ndc_Y(float(screen_y(y - camera_y, d)));
}

void Draw_Floor_Quad(int x_near_left, int x_far_left, int x_far_right, int x_near_right, int y_near,
                     int y_far, int depth_near, int depth_far, int v_near, int v_far, LIGHT_CODE light) {
  float size = max_or_one(Engine_Settings.Floor_Texture_Size);
  // Turns texels times 65536 into a fraction of the texture: with size 64, 32 * 65536 gives 0.5.
  float t_near = float(v_near) / 65536.0f / size, t_far = float(v_far) / 65536.0f / size;
  begin_textured(light, 1.0f);
  glBegin(GL_POLYGON);
  glTexCoord2f(0, t_near);
  vertex_fine(float(x_near_left), float(y_near), depth_near);
  glTexCoord2f(0, t_far);
  vertex_fine(float(x_far_left), float(y_far), depth_far);
  glTexCoord2f(1, t_far);
  vertex_fine(float(x_far_right), float(y_far), depth_far);
  glTexCoord2f(1, t_near);
  vertex_fine(float(x_near_right), float(y_near), depth_near);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

// Edge a and edge b are vertical, each with its own x, depth and texture position, so a wall
// running away from the viewer is drawn as a trapezium. The texture's full height is stretched
// between top and bottom.
void Draw_Wall_Quad(int top_a, int top_b, int bottom_a, int bottom_b, int x_a, int x_b, int depth_a,
                    int depth_b, int u_a, int u_b, LIGHT_CODE light) {
  float width = max_or_one(Engine_Settings.Wall_Texture_Width);
  float s_a = float(u_a) / 65536.0f / width, s_b = float(u_b) / 65536.0f / width;
  begin_textured(light, 1.0f);
  glBegin(GL_POLYGON);
  glTexCoord2f(s_a, 0);
  vertex_coarse(float(x_a), float(top_a), depth_a);
  glTexCoord2f(s_b, 0);
  vertex_coarse(float(x_b), float(top_b), depth_b);
  glTexCoord2f(s_b, 1);
  vertex_coarse(float(x_b), float(bottom_b), depth_b);
  glTexCoord2f(s_a, 1);
  vertex_coarse(float(x_a), float(bottom_a), depth_a);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

void Draw_Polygon(const int32_t* buffer, LIGHT_CODE light) {
  // CUA_SIZE is in bytes, hence the division by 4 to get words. The count is limited to this so
  // that a bad first word cannot read past the buffer.
  constexpr int max_vertices = (CUA_SIZE / 4 - CUA_VERTEX_START) / CUA_VERTEX_WORDS;
  int count = buffer[0] < 0 ? 0 : buffer[0] > max_vertices ? max_vertices : buffer[0];
  const int32_t* v = buffer + CUA_VERTEX_START;
  // Rejects a polygon lying wholly above or wholly below the screen. One that crosses an edge is
  // drawn whole and left to OpenGL to clip.
  bool all_above = true, all_below = true;
  for (int i = 0; i < count; i++) {
    int sy = v[i * CUA_VERTEX_WORDS + 1];
    all_above = all_above && sy < 0;
    all_below = all_below && sy > Engine_Settings.Screen_Max_Y;
  }
  if (!count || all_above || all_below) return;
  begin_textured(light, 1.0f);
  glBegin(GL_POLYGON);
  for (int i = 0; i < count; i++, v += CUA_VERTEX_WORDS) {
    glTexCoord2f(float(v[3]) / 16384.0f, float(v[4]) / 16384.0f);
    vertex_fine(float(v[0]), float(v[1]), v[2]);
  }
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

// Draws object n upright, facing the screen, with o.x at its middle and o.y at its base. The four
// clip values are positions relative to the camera, projected at the object's depth. Object 0 is
// not drawn.
void Draw_Object_Sprite(int n, double camera_x, double camera_y, double camera_z, double clip_left,
                        double clip_right, double clip_top, double clip_bottom, LIGHT_CODE light) {
  if (n <= 0 || n >= MAX_OBJECTS || !objects) return;
  const Object_Record& o = objects[n];
  // An object whose picture is not in the table has nothing to draw.
  if (!sprite_bitmap_index || o.sprite_bitmap < 0 || o.sprite_bitmap >= MAX_SPRITE_BITMAPS) return;
  double d = camera_z - o.z;
  if (d < NEAR_DEPTH) return;
  const ENGINE_SETTINGS& s = Engine_Settings;

  // At depth 200 with Scale_X 200, a width of 50 becomes 50 pixels. Right and bottom are built
  // from the truncated size, so the sprite does not change size by a pixel as it moves.
  int h = int(std::trunc(o.height * s.Scale_Y / d)), w = int(std::trunc(o.width * s.Scale_X / d));
  int left = screen_x(o.x - camera_x, d) - w / 2;
  int top = screen_y(o.y - camera_y, d) - h;
  int right = left + w, bottom = top + h;

  // Combines the caller's limits with the screen edges, so the tighter one applies on each side.
  int clip_l = std::max(0, screen_x(clip_left, d));
  int clip_r = std::min(s.Screen_Max_X, screen_x(clip_right, d));
  int clip_t = std::max(0, screen_y(clip_top, d));
  int clip_b = std::min(s.Screen_Max_Y, screen_y(clip_bottom, d));
  if (left >= clip_r || right < clip_l || clip_b < top || bottom < clip_t) return;

  // Texture edges, then each edge the clip cuts moved onto the clip line.
  float s0 = o.mirror_x ? 0.99f : 0.0f, s1 = o.mirror_x ? 0.0f : 0.99f;
  float t0 = o.mirror_y ? 0.99f : 0.0f, t1 = o.mirror_y ? 0.0f : 0.99f;
  float x0 = float(left), x1 = float(right), y0 = float(top), y1 = float(bottom);
  auto cut = [](float& a, float& b, float& ta, float& tb, float lo, float hi) {
    float span = b - a, tspan = tb - ta;
    // A sprite too far away to fill a pixel has no span to divide by.
    if (span <= 0) return;
    float na = a, nb = b;
    if (a < lo) na = lo;
    if (b > hi) nb = hi;
    // Moves the texture edge by the same share as the screen edge: cutting 10..110 at 35 takes a
    // quarter off, so 0..0.99 starts at 0.2475. A mirrored sprite has a negative tspan and works
    // alike. Both results use the old a and ta, so these are overwritten last.
    float nta = ta + tspan * (na - a) / span, ntb = ta + tspan * (nb - a) / span;
    a = na, b = nb, ta = nta, tb = ntb;
  };
  cut(x0, x1, s0, s1, float(clip_l), float(clip_r));
  cut(y0, y1, t0, t1, float(clip_t), float(clip_b));

  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  bind_texture(sprite_bitmap_index[o.sprite_bitmap].texture);
  // Each alpha step removes a quarter of the opacity: 1 gives 0.75 and 4 makes the sprite
  // invisible.
  Set_Light_Color(light, o.alpha_steps ? 1.0f - 0.25f * o.alpha_steps : 1.0f);
  glBegin(GL_POLYGON);
  glTexCoord2f(s0, t0);
  vertex_coarse(x0, y0, d);
  glTexCoord2f(s1, t0);
  vertex_coarse(x1, y0, d);
  glTexCoord2f(s1, t1);
  vertex_coarse(x1, y1, d);
  glTexCoord2f(s0, t1);
  vertex_coarse(x0, y1, d);
  glEnd();
  // Back to opaque white, so this object's light does not tint what is drawn next with the current
  // colour.
  glColor4f(1, 1, 1, 1);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

void Render_World(double camera_x, double camera_y, double camera_z, uint8_t mode) {
  ENGINE_SETTINGS& s = Engine_Settings;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // The vertices are already in clip coordinates, so the projection must not change them. The
  // modelview matrix is used as the caller left it.
  glLoadIdentity();
  Bound_Bitmap = -1;
  int centre_y = s.Screen_Centre_Y;
  // Shifts the horizon for every projection in this frame: 10 percent of 200 moves it down 20
  // pixels. The old centre is put back at the end, otherwise the shift would add up from frame to
  // frame.
  s.Screen_Centre_Y += s.Screen_Max_Y * Horizon_Percent / 100;

  if (world && tiles && s.Cell_Size > 0) {
    Frame f;
    f.x = camera_x, f.y = camera_y, f.z = camera_z, f.mode = mode;
    f.camera_col = int(std::trunc(camera_x / s.Cell_Size));
    f.camera_row = int(std::trunc(camera_z / s.Cell_Size));
    // Smaller rows are farther away, so counting up draws far to near and ends with the camera's
    // own row.
    for (int row = f.camera_row - s.View_Depth; row <= f.camera_row; row++) {
      double far_d = camera_z - double(row) * s.Cell_Size;
      // The whole row is too near or behind the camera. Past this test draw_cell can rely on far_d
      // being at least NEAR_DEPTH.
      if (far_d < NEAR_DEPTH) continue;
      double near_d = camera_z - double(row + 1) * s.Cell_Size;
      int ahead = f.camera_row - row;
      // Without a table entry two columns are drawn on each side, the same as the table's smallest
      // value.
      int n = row_lenght_table && ahead < ROW_LENGHT_TABLE_SIZE ? row_lenght_table[ahead] : 2;
      // Outside in, the left side first, the camera's column last.
      for (int col = f.camera_col - n; col <= f.camera_col - 1; col++) draw_cell(f, row, col, far_d, near_d);
      for (int col = f.camera_col + n; col >= f.camera_col; col--) draw_cell(f, row, col, far_d, near_d);
    }
    // Drawn after the cells and before the centre is restored, so the cursor shares their horizon.
    if (mode) editor_cursor(f);
  }

  s.Screen_Centre_Y = centre_y;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}
