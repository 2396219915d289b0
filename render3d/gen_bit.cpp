// Bitmap operations: loading with alpha maps, colour arithmetic, the TGA
// writer.
#include "render3d/gen_bit.h"

#include "render3d/gen_info.h"

// NOT YET BUILT: the bodies below are placeholders until this module lands.
int gen_bit_load_file(PK_BITMAP*, const char*) { return 1; }
void gen_bit_free(PK_BITMAP*) {}
int gen_bit_alloc(PK_BITMAP*, int, int, int) { return 0; }
int gen_bit_load_with_alpha(PK_BITMAP*, const char*, const char*) { return 1; }
void gen_bit_modify_alpha(PK_BITMAP*, const PK_BITMAP*, float) {}
void gen_bit_scale_colors(PK_BITMAP*, float, float, float, float) {}
int gen_bit_resize(PK_BITMAP*, int, int) { return 0; }
void gen_bit_convert_to_grey_scale(PK_BITMAP*) {}
void gen_bit_fit_into_bitmap(PK_BITMAP*, const PK_BITMAP*, int, int) {}
int gen_bit_tga_save(const PK_BITMAP*, const char*, const PK_RECT*) { return 0; }
int gen_bit_tga_save_next(const PK_BITMAP*) { return 0; }
void gen_bit_snapshot() { gen_error("gen_bit_snapshot: only ps2 version avaliable"); }

void gen_bit_add_to_list(int, const GEN_FRECT*, const GEN_FRECT*) {}
void gen_bit_flush_lists() {}
void gen_bit_list_flush() {}
void gen_bit_list_draw(int) {}
void gen_bit_lists_reset() {}
void gen_bit_lists_init() {}
void gen_bit_lists_free() {}
void gen_bit_vertex_buffers_begin() {}
void gen_bit_vertex_buffers_draw() {}
void gen_bit_vertex_buffers_free() {}
const float* gen_bit_vertex_data() { return nullptr; }
const float* gen_bit_tex_coord_data() { return nullptr; }
int gen_bit_vertex_end() { return 0; }
int gen_bit_vertex_start() { return 0; }

void gen_draw_bitmap_start() {}
void gen_draw_bitmap(const PK_BITMAP*, const PK_RECT*, const PK_RECT*, const GEN_DRAW_COLOR*) {}
void gen_draw_bitmap_end() {}
void gen_draw_bitmap_free() {}
void gen_draw_bitmap_idle() {}
const float* gen_draw_vertex_data() { return nullptr; }
const float* gen_draw_color_data() { return nullptr; }
const float* gen_draw_tex_coord_data() { return nullptr; }
int gen_draw_float_count() { return 0; }
