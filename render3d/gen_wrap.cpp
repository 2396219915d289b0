// The OpenGL implementation of the display layer's 3D interface.
//
// NOT YET BUILT: the OpenGL operations come with the OpenGL work; until then
// every operation succeeds and draws nothing.
#include "render3d/gen_wrap.h"

static int init(HWND, PK_RECT*, const char** renderer, const char** vendor) {
  if (renderer) *renderer = nullptr;
  if (vendor) *vendor = nullptr;
  return 0;
}
static int done(void) { return 1; }
static int video_mode_set(PK_VIDEO_MODE*, int) { return 1; }
static int resize(PK_RECT*) { return 1; }
static int bit_put(PK_BITMAP*, PK_RECT*, PK_RECT*, int16_t) { return 1; }
static int bit_save(const char*, PK_RECT*) { return 0; }
static int bit_free(PK_BITMAP*) { return 1; }
static int draw_pixel(PK_BITMAP*, int, int, uint32_t) { return 1; }
static int draw_line(PK_BITMAP*, int, int, int, int, uint32_t) { return 1; }
static int draw_rectangle(PK_BITMAP*, PK_RECT*, uint32_t) { return 1; }
static int draw_circle(PK_BITMAP*, int, int, int, uint32_t) { return 1; }
static uint32_t get_pixel(PK_BITMAP*, int, int) { return 0; }

static PK_DSP_3D_INTERFACE gen_wrap_interface = {
    init,    done,     video_mode_set, resize,    done,           bit_put,        bit_save, bit_free,
    done,    done,     draw_pixel,     draw_line, draw_rectangle, draw_circle,    get_pixel,
};

PK_DSP_3D_INTERFACE* gen_wrap_get_interface(void) { return &gen_wrap_interface; }
