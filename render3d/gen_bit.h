// The gen_ library's bitmap module: pictures with alpha maps, colour and
// alpha arithmetic on PK_BITMAP records, a TGA writer, numbered draw lists of
// textured quads (flushed by the OpenGL layer's buffer swap every frame) and
// a batch of rotated quads. Every misuse ends the program through gen_error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/pk_bit.h"

// ---- bitmaps ----
int gen_bit_load_file(PK_BITMAP* bitmap, const char* path);  // 1, or fatal
void gen_bit_free(PK_BITMAP* bitmap);
int gen_bit_alloc(PK_BITMAP* bitmap, int width, int height, int bpp);
// Loads the picture and, when alpha_path is given, takes its alpha channel
// from that grey picture of the same size. Non-zero, or fatal.
int gen_bit_load_with_alpha(PK_BITMAP* bitmap, const char* path, const char* alpha_path);
// Alpha of each pixel of a 32-bit bitmap = alpha map byte x factor (low 8 bits).
void gen_bit_modify_alpha(PK_BITMAP* bitmap, const PK_BITMAP* alpha, float factor);
void gen_bit_scale_colors(PK_BITMAP* bitmap, float red, float green, float blue, float alpha);
int gen_bit_resize(PK_BITMAP* bitmap, int width, int height);
void gen_bit_convert_to_grey_scale(PK_BITMAP* bitmap);
// Copies source into dest with its top left at (x, y).
void gen_bit_fit_into_bitmap(PK_BITMAP* dest, const PK_BITMAP* source, int x, int y);
// 24-bit bitmap (or its area) to a TGA file: 1, or 0 when nothing is written.
int gen_bit_tga_save(PK_BITMAP* bitmap, const char* name, const PK_RECT* area);
// Saves under the first free name "Snap%04d.tga"; 0 when all are taken.
int gen_bit_tga_save_next(PK_BITMAP* bitmap);
[[noreturn]] void gen_bit_snapshot();

// ---- draw lists ----
// A rectangle in floats: screen (x, y, width, height) or texture (s, t,
// width, height).
struct GEN_FRECT {
  float x;
  float y;
  float width;
  float height;
};

// The list number is the texture-manager slot its quads are drawn with.
void gen_bit_add_to_list(int list, const GEN_FRECT* screen, const GEN_FRECT* texture);
void gen_bit_flush_lists();  // once a frame, from the buffer swap
void gen_bit_list_flush();
void gen_bit_list_draw(int list);
void gen_bit_lists_reset();
void gen_bit_lists_init();
void gen_bit_lists_free();
void gen_bit_vertex_buffers_begin();
void gen_bit_vertex_buffers_draw();
void gen_bit_vertex_buffers_free();

// Floats per vertex in the buffers, and the float index of the second half.
constexpr int GEN_BIT_VERTEX_FLOATS = 4;
constexpr int GEN_BIT_VERTEX_BUFFER_BYTES = 230400;
constexpr int GEN_BIT_SECOND_HALF = 7200;

// For tests: the vertex and texture-coordinate buffers (null before their
// first use), the current write index and the start index, in floats.
const float* gen_bit_vertex_data();
const float* gen_bit_tex_coord_data();
int gen_bit_vertex_end();
int gen_bit_vertex_start();

// ---- quad batch ----
// Colour of a quad in the batch; angle in degrees about the quad's centre.
struct GEN_DRAW_COLOR {
  float red;
  float green;
  float blue;
  float alpha;
  float spare[2];
  float angle;
};

constexpr int GEN_DRAW_MAX_QUADS = 1000;
constexpr int GEN_DRAW_BUFFER_FLOATS = GEN_DRAW_MAX_QUADS * 6 * 4;

void gen_draw_bitmap_start();
void gen_draw_bitmap(const PK_BITMAP* bitmap, const PK_RECT* screen, const PK_RECT* source,
                     const GEN_DRAW_COLOR* color);
void gen_draw_bitmap_end();
void gen_draw_bitmap_free();
void gen_draw_bitmap_idle();  // no effect

// For tests: the batch's buffers and its float count.
const float* gen_draw_vertex_data();
const float* gen_draw_color_data();
const float* gen_draw_tex_coord_data();
int gen_draw_float_count();
