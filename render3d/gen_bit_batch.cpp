// The quad batch: rotated, coloured quads collected into flat float arrays.
#include <GL/gl.h>

#include <cmath>
#include <initializer_list>

#include "render3d/gen_bit.h"
#include "render3d/gen_info.h"
#include "render3d/gen_mem.h"

namespace {

constexpr size_t BUFFER_BYTES = GEN_DRAW_BUFFER_FLOATS * sizeof(float);
constexpr float DEGREES_TO_RADIANS = 0.01745278f;
constexpr float OFFSET_X = 1728, OFFSET_Y = 1824, DEPTH = 999999;

bool s_started;
float* s_vertices;
float* s_colors;
float* s_tex_coords;
int s_count;  // floats written into each buffer
const PK_BITMAP* s_last_bitmap;
float s_last_alpha;

}  // namespace

void gen_draw_bitmap_start() {
  if (s_started) gen_error("gen_draw_bitmap_start: already started (and no end)");
  s_started = true;
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (!s_vertices) {
    s_vertices = static_cast<float*>(gen_mem_malloc("gen_bit", __LINE__, BUFFER_BYTES, "gen_draw_bitmap_vertices"));
    s_colors = static_cast<float*>(gen_mem_malloc("gen_bit", __LINE__, BUFFER_BYTES, "gen_draw_bitmap_colors"));
    s_tex_coords =
        static_cast<float*>(gen_mem_malloc("gen_bit", __LINE__, BUFFER_BYTES, "gen_draw_bitmap_tex_coords"));
  }
  s_count = 0;
}

void gen_draw_bitmap(const PK_BITMAP* bitmap, const PK_RECT* screen, const PK_RECT* source,
                     const GEN_DRAW_COLOR* color) {
  if (!s_started)
    gen_error("gen_draw_bitmap: you have to use it between a call to gen_draw_bitmap_start and gen_draw_bitmap_end");
  // The buffers hold 1000 quads; more in one batch are left out.
  if (s_count + 24 > GEN_DRAW_BUFFER_FLOATS) return;
  const GEN_DRAW_COLOR white = {1, 1, 1, 1, {0, 0}, 0};
  if (!color) color = &white;
  s_last_bitmap = bitmap;
  s_last_alpha = color->alpha;

  const float x = screen->x, y = screen->y, w = screen->width, h = screen->height;
  float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};  // TL, TR, BR, BL
  if (color->angle != 0) {
    const float angle = color->angle * DEGREES_TO_RADIANS, c = std::cos(angle), s = std::sin(angle);
    const float cx = x + w / 2, cy = y + h / 2;
    for (auto& p : corners) {
      const float dx = p[0] - cx, dy = p[1] - cy;
      p[0] = cx + dx * c - dy * s;
      p[1] = cy + dx * s + dy * c;
    }
  }
  float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
  if (bitmap && source) {
    s0 = float(source->x) / float(bitmap->width);
    s1 = float(source->x + source->width) / float(bitmap->width);
    t0 = float(source->y) / float(bitmap->height);
    t1 = float(source->y + source->height) / float(bitmap->height);
  }
  const float tex[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  static const int ORDER[6] = {0, 1, 2, 0, 2, 3};
  for (int corner : ORDER) {
    float* v = s_vertices + s_count;
    float* k = s_colors + s_count;
    float* t = s_tex_coords + s_count;
    v[0] = corners[corner][0] + OFFSET_X, v[1] = corners[corner][1] + OFFSET_Y, v[2] = DEPTH, v[3] = 1;
    k[0] = color->red, k[1] = color->green, k[2] = color->blue, k[3] = 1;
    if (bitmap) t[0] = tex[corner][0], t[1] = tex[corner][1], t[2] = 1, t[3] = 0;
    else t[0] = t[1] = t[2] = t[3] = 0;
    s_count += 4;
  }
}

void gen_draw_bitmap_end() { s_started = false; }

void gen_draw_bitmap_free() {
  for (float** buffer : {&s_vertices, &s_colors, &s_tex_coords}) {
    if (*buffer) gen_mem_free("gen_bit", __LINE__, *buffer);
    *buffer = nullptr;
  }
  s_count = 0;
}

void gen_draw_bitmap_idle() {}

const float* gen_draw_vertex_data() { return s_vertices; }
const float* gen_draw_color_data() { return s_colors; }
const float* gen_draw_tex_coord_data() { return s_tex_coords; }
int gen_draw_float_count() { return s_count; }
