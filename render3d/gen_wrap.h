// The OpenGL implementation of the display layer's 3D interface.
#pragma once

#include <cstdint>

#include "display/pk_dsp.h"
#include "platform/wgl.h"

// The OpenGL operation table.
PK_DSP_3D_INTERFACE* gen_wrap_get_interface(void);

// The table's operations.
int gen_wrap_init(HWND window, PK_RECT* rect, const char** renderer, const char** vendor);
int gen_wrap_deinit(void);
int gen_wrap_video_mode_set(PK_VIDEO_MODE* mode, int fullscreen);
int gen_wrap_resize(PK_RECT* rect);
int gen_wrap_flush(void);
int gen_wrap_bit_put(PK_BITMAP* bitmap, PK_RECT* dest_rect, PK_RECT* source_rect, int16_t flags);
int gen_wrap_bit_save(const char* file_name, PK_RECT* rect);
int gen_wrap_bit_free(PK_BITMAP* bitmap);
int gen_wrap_screen_clear(void);
int gen_wrap_display_update(void);
int gen_wrap_swap(void);
int gen_wrap_draw_pixel(PK_BITMAP* bitmap, int x, int y, uint32_t color);
int gen_wrap_draw_line(PK_BITMAP* bitmap, int x1, int y1, int x2, int y2, uint32_t color);
int gen_wrap_draw_rectangle(PK_BITMAP* bitmap, PK_RECT* rect, uint32_t color);
int gen_wrap_draw_circle(PK_BITMAP* bitmap, int x, int y, int radius, uint32_t color);
uint32_t gen_wrap_get_pixel(PK_BITMAP* bitmap, int x, int y);

// Operations of the module that the display layer does not call: init
// without the history line; a present that clears to opaque black (colour
// only); entering OpenGL on the window without the display layer (result as
// init's); the chosen pixel format's colour depth; forgetting the texture
// bind cache; wire drawings in 3D; a perspective projection.
int gen_wrap_init_quiet(HWND window, PK_RECT* rect, const char** renderer, const char** vendor);
int gen_wrap_display_update_opaque(void);
int gen_wrap_enter(HWND window);
int gen_wrap_color_bits(void);
void gen_wrap_reset_bind_cache(void);
void gen_wrap_draw_sphere(float x, float y, float z, float radius);
void gen_wrap_draw_cylinder(float x, float y, float z, float radius, float height);
void gen_wrap_draw_axes(float x, float y, float z);
void gen_wrap_draw_box(float x0, float y0, float z0, float x1, float y1, float z1);
void gen_wrap_perspective(double fovy, double aspect, double z_near, double z_far);

// Context and pixel format.
void gen_wrap_create_context(HWND window);
int gen_wrap_set_pixel_format(HDC dc);
int gen_wrap_context_ready(void);
int gen_wrap_swap_buffers(void);
void gen_wrap_log_gl_info(void);
int gen_wrap_grab_screen(void);

// Extension entry points: fatal when missing.
void gen_gl_init_extension(void** out, const char* name);
void gen_gl_init_vertex_array(void);
typedef void (*gen_gl_vertex_pointer_fn)(int size, unsigned type, int stride, int count, const void* p);
typedef void (*gen_gl_normal_pointer_fn)(unsigned type, int stride, int count, const void* p);
typedef void (*gen_gl_color_pointer_fn)(int size, unsigned type, int stride, int count, const void* p);
typedef void (*gen_gl_tex_coord_pointer_fn)(int size, unsigned type, int stride, int count,
                                            const void* p);
typedef void (*gen_gl_draw_arrays_fn)(unsigned mode, int first, int count);
extern gen_gl_vertex_pointer_fn gen_glVertexPointerEXT;
extern gen_gl_normal_pointer_fn gen_glNormalPointerEXT;
extern gen_gl_color_pointer_fn gen_glColorPointerEXT;
extern gen_gl_tex_coord_pointer_fn gen_glTexCoordPointerEXT;
extern gen_gl_draw_arrays_fn gen_glDrawArraysEXT;

// The viewport-sized destination of tiled draws (pixels: the sentinel).
extern PK_BITMAP gen_wrap_screen_bitmap;

// Bytes of single textures uploaded and not freed, and the most there were.
uint32_t gen_wrap_texture_bytes_current(void);
uint32_t gen_wrap_texture_bytes_max(void);
// Frees the gen_ library's draw-list buffers and text buffer.
void gen_deinit(void);
