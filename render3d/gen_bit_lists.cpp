// Numbered draw lists of textured quads, drawn from flat vertex arrays, and
// the three vertex buffers they are written into.
#include <GL/gl.h>

#include <cstdint>

#include "render3d/gen_bit.h"
#include "render3d/gen_info.h"
#include "render3d/gen_mem.h"
#include "render3d/gen_tex.h"

namespace {

struct DrawList {
  int16_t first;  // first group, -1 for an empty list
  int16_t last;
};

struct Group {
  int16_t next;  // the list's next group, -1 at the end
  GEN_FRECT texture;
  GEN_FRECT screen;
  float depth;
};

constexpr int LIST_MARGIN = 50;
constexpr int GROUP_STEP = 100;
// Group indexes are 16-bit; list numbers are texture slots.
constexpr int MAX_GROUPS = INT16_MAX;
constexpr int MAX_LIST = INT16_MAX;
constexpr float RESET_DEPTH = -0.001f;
constexpr int BUFFER_FLOATS = GEN_BIT_VERTEX_BUFFER_BYTES / int(sizeof(float));
constexpr int QUAD_FLOATS = 6 * GEN_BIT_VERTEX_FLOATS;

DrawList* s_lists;
int32_t s_list_count;
Group* s_groups;
int32_t s_group_size;  // records allocated
int32_t s_group_count;
float s_depth = RESET_DEPTH;
int s_current = -1;
bool s_swap_halves;

float* s_vertices;
float* s_colors;  // made with the others; nothing draws from it
float* s_tex_coords;
int s_half;   // float index where this frame's vertices began: 0 or the second half
int s_start;  // first float not yet drawn
int s_end;    // next float to write

}  // namespace

void gen_bit_lists_reset() {
  for (int i = 0; i < s_list_count; i++) s_lists[i].first = s_lists[i].last = -1;
  s_group_count = 0;
  s_depth = RESET_DEPTH;
  s_current = -1;
}

void gen_bit_lists_init() {
  s_lists = nullptr;
  s_list_count = 0;
  s_groups = nullptr;
  s_group_size = s_group_count = 0;
}

static void free_block(void* block) {
  if (block) gen_mem_free("gen_bit", __LINE__, block);
}

void gen_bit_lists_free() {
  free_block(s_lists);
  free_block(s_groups);
  gen_bit_lists_init();
  s_current = -1;
}

void gen_bit_add_to_list(int list, const GEN_FRECT* screen, const GEN_FRECT* texture) {
  if (list < 0 || list > MAX_LIST) gen_error("gen_bit_add_to_list: out of range %i", list);
  if (s_current != -1 && s_current != list) gen_bit_list_flush();
  s_current = list;
  if (list >= s_list_count) {
    int32_t old = s_list_count;
    s_lists = static_cast<DrawList*>(gen_mem_realloc("gen_bit", __LINE__, s_lists, &s_list_count,
                                                     list + LIST_MARGIN, sizeof(DrawList), "gen_bit_draw_list"));
    for (int i = old; i < s_list_count; i++) s_lists[i].first = s_lists[i].last = -1;
  }
  // A frame with more quads than the indexes can name draws what it has so
  // far and starts over.
  if (s_group_count >= MAX_GROUPS) {
    gen_bit_list_flush();
    gen_bit_lists_reset();
    s_current = list;
  }
  if (s_group_count >= s_group_size)
    s_groups = static_cast<Group*>(gen_mem_realloc("gen_bit", __LINE__, s_groups, &s_group_size,
                                                   s_group_size + GROUP_STEP, sizeof(Group),
                                                   "gen_bit_draw_list_group"));
  const int16_t index = static_cast<int16_t>(s_group_count++);
  Group& g = s_groups[index];
  g.next = -1;
  g.texture = *texture;
  g.screen = *screen;
  g.depth = s_depth;
  DrawList& l = s_lists[list];
  if (l.first < 0) l.first = index;
  else s_groups[l.last].next = index;
  l.last = index;
}

void gen_bit_flush_lists() {
  gen_bit_list_flush();
  s_swap_halves = true;
  gen_bit_lists_reset();
}

void gen_bit_list_flush() {
  if (s_current < 0) return;
  const GLboolean lighting = glIsEnabled(GL_LIGHTING), alpha_test = glIsEnabled(GL_ALPHA_TEST),
                  blend = glIsEnabled(GL_BLEND), depth_test = glIsEnabled(GL_DEPTH_TEST),
                  texturing = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glColor4f(1, 1, 1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glAlphaFunc(GL_GREATER, 0.5f);
  glEnable(GL_ALPHA_TEST);
  if (s_swap_halves || !s_vertices) {
    gen_bit_vertex_buffers_begin();
    s_swap_halves = false;
  }
  gen_bit_list_draw(s_current);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  if (depth_test) glEnable(GL_DEPTH_TEST);
  if (lighting) glEnable(GL_LIGHTING);
  if (blend) glEnable(GL_BLEND);
  if (!alpha_test) glDisable(GL_ALPHA_TEST);
  // Later untextured drawing must not sample this texture.
  if (!texturing) glDisable(GL_TEXTURE_2D);
}

static void put4(float* p, float a, float b, float c, float d) {
  p[0] = a;
  p[1] = b;
  p[2] = c;
  p[3] = d;
}

void gen_bit_list_draw(int list) {
  if (list < 0 || list >= s_list_count) return;
  if (!s_vertices) gen_bit_vertex_buffers_begin();
  gen_tex_bind("gen_bit", __LINE__, GL_TEXTURE_2D, list);
  for (int i = s_lists[list].first; i >= 0; i = s_groups[i].next) {
    // The buffers end: draw what is written and go on from their start.
    if (s_end + QUAD_FLOATS > BUFFER_FLOATS) {
      gen_bit_vertex_buffers_draw();
      s_start = s_end = 0;
    }
    const Group& g = s_groups[i];
    const float x = g.screen.x, y = g.screen.y, w = g.screen.width, h = g.screen.height, z = g.depth;
    const float s = g.texture.x, t = g.texture.y, sw = g.texture.width, th = g.texture.height;
    const float corners[6][4] = {{x, y - h, s, t + th},     {x + w, y - h, s + sw, t + th},
                                 {x + w, y, s + sw, t},     {x + w, y, s + sw, t},
                                 {x, y, s, t},              {x, y - h, s, t + th}};
    for (const auto& c : corners) {
      put4(s_vertices + s_end, c[0], c[1], z, 1);
      put4(s_tex_coords + s_end, c[2], c[3], 1, 0);
      s_end += GEN_BIT_VERTEX_FLOATS;
    }
  }
  gen_bit_vertex_buffers_draw();
}

void gen_bit_vertex_buffers_begin() {
  if (!s_vertices) {
    s_vertices = static_cast<float*>(gen_mem_malloc("gen_bit", __LINE__, GEN_BIT_VERTEX_BUFFER_BYTES,
                                                    "gen_bit_vertex_buffer"));
    s_colors = static_cast<float*>(gen_mem_malloc("gen_bit", __LINE__, GEN_BIT_VERTEX_BUFFER_BYTES,
                                                  "gen_bit_color_buffer"));
    s_tex_coords = static_cast<float*>(gen_mem_malloc("gen_bit", __LINE__, GEN_BIT_VERTEX_BUFFER_BYTES,
                                                      "gen_bit_tex_coord_buffer"));
    s_half = 0;
  } else {
    s_half = s_half == 0 ? GEN_BIT_SECOND_HALF : 0;
  }
  s_start = s_end = s_half;
}

void gen_bit_vertex_buffers_draw() {
  if (!s_vertices || s_end <= s_start) return;
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, GEN_BIT_VERTEX_FLOATS * sizeof(float), s_vertices);
  if (glIsEnabled(GL_TEXTURE_2D)) {
    // Without the array switched on every vertex would take one texel.
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, GEN_BIT_VERTEX_FLOATS * sizeof(float), s_tex_coords);
  }
  glDrawArrays(GL_TRIANGLES, s_start / GEN_BIT_VERTEX_FLOATS, (s_end - s_start) / GEN_BIT_VERTEX_FLOATS);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  s_start = s_end;
}

void gen_bit_vertex_buffers_free() {
  free_block(s_vertices);
  free_block(s_colors);
  free_block(s_tex_coords);
  s_vertices = s_colors = s_tex_coords = nullptr;
  s_half = s_start = s_end = 0;
}

const float* gen_bit_vertex_data() { return s_vertices; }
const float* gen_bit_tex_coord_data() { return s_tex_coords; }
int gen_bit_vertex_end() { return s_end; }
int gen_bit_vertex_start() { return s_start; }
