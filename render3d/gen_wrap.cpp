// The OpenGL implementation of the display layer's 3D interface: the context
// on the main window, display-mode changes, a 2D orthographic view of the
// virtual screen, bitmaps drawn as textured quads, deferred screen grabs and
// the frame's present.
#include "render3d/gen_wrap.h"

#include <cstdio>

#include <GL/gl.h>
#include <GL/glu.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "core/pk_io.h"
#include "display/pk_img.h"
#include "platform/win_msgbox.h"
#include "render3d/gen_bit.h"
#include "render3d/gen_info.h"
#include "render3d/gen_tex.h"

PK_BITMAP gen_wrap_screen_bitmap;

gen_gl_vertex_pointer_fn gen_glVertexPointerEXT;
gen_gl_normal_pointer_fn gen_glNormalPointerEXT;
gen_gl_color_pointer_fn gen_glColorPointerEXT;
gen_gl_tex_coord_pointer_fn gen_glTexCoordPointerEXT;
gen_gl_draw_arrays_fn gen_glDrawArraysEXT;

static HDC g_dc = nullptr;
static HWND g_dc_window = nullptr;
static HGLRC g_rc = nullptr;
static int g_ready = 0;
static PIXELFORMATDESCRIPTOR g_pfd;
static PK_RECT g_viewport;
// Scale of the pieces of a tiled texture drawn with PK_COPY_SCALE, about the
// caller's destination origin.
static float g_scale_x = 1.0f, g_scale_y = 1.0f;
static float g_scale_origin_x = 0.0f, g_scale_origin_y = 0.0f;
static uint32_t g_bytes_current = 0, g_bytes_max = 0;
static int g_save_pending = 0;
static std::string g_save_name;
static PK_RECT g_save_rect;
static PK_VIDEO_MODE* g_last_mode = nullptr;

static const char* gl_text(GLenum name) {
  const GLubyte* s = g_ready || wglGetCurrentContext() ? glGetString(name) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

static const char* glu_text(GLenum name) {
  const GLubyte* s = wglGetCurrentContext() ? gluGetString(name) : nullptr;
  return s ? reinterpret_cast<const char*>(s) : "";
}

// ---- Context -----------------------------------------------------------------------

int gen_wrap_set_pixel_format(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = 40;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DOUBLEBUFFER | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 32;
  pfd.cStencilBits = 1;
  pfd.iLayerType = PFD_MAIN_PLANE;
  g_pfd = pfd;
  int format = ChoosePixelFormat(dc, &g_pfd);
  if (!format) {
    MessageBoxA(nullptr, "ChoosePixelFormat failed", "Error", MB_OK);
    return 0;
  }
  if (!SetPixelFormat(dc, format, &g_pfd)) {
    MessageBoxA(nullptr, "SetPixelFormat failed", "Error", MB_OK);
    return 0;
  }
  DescribePixelFormat(dc, format, sizeof(g_pfd), &g_pfd);
  return 1;
}

void gen_wrap_create_context(HWND window) {
  // The window's device context is kept for the run; a start on another
  // window gives the old one back first.
  if (g_dc && g_dc_window != window) {
    ReleaseDC(g_dc_window, g_dc);
    g_dc = nullptr;
  }
  if (!g_dc) {
    g_dc = GetDC(window);
    g_dc_window = window;
  }
  // Without a format the program ends through its message loop.
  if (!gen_wrap_set_pixel_format(g_dc)) PostQuitMessage(0);
  // The context lives as long as the process: a second start takes it again.
  if (!g_rc) g_rc = wglCreateContext(g_dc);
  if (g_rc) wglMakeCurrent(g_dc, g_rc);
  g_ready = g_rc && wglGetCurrentContext() ? 1 : 0;
  if (g_ready) glClearDepth(1.0);
  gen_wrap_log_gl_info();
}

int gen_wrap_context_ready(void) { return g_ready; }

int gen_wrap_swap_buffers(void) { return SwapBuffers(g_dc); }

// The vendor and renderer seen while the context was current, for the
// settings written at deinit, when the window (and so the context) may be
// gone already.
static char g_seen_vendor[256];
static char g_seen_renderer[256];

static const char* gl_text_or_seen(GLenum name) {
  const char* now = gl_text(name);
  char* seen = name == GL_VENDOR ? g_seen_vendor : g_seen_renderer;
  if (*now) std::snprintf(seen, sizeof g_seen_vendor, "%s", now);
  return seen;
}

void gen_wrap_log_gl_info(void) {
  gl_text_or_seen(GL_VENDOR);
  gl_text_or_seen(GL_RENDERER);
  gen_history("gl info:\n");
  gen_history("vendor: %s\n", gl_text(GL_VENDOR));
  gen_history("renderer: %s\n", gl_text(GL_RENDERER));
  gen_history("version: %s\n", gl_text(GL_VERSION));
  gen_history("extensions: %s\n", gl_text(GL_EXTENSIONS));
  gen_history("glu info:\n");
  gen_history("version: %s\n", glu_text(GLU_VERSION));
  gen_history("extensions: %s\n", glu_text(GLU_EXTENSIONS));
}

// ---- Start and end -----------------------------------------------------------------

static int init(HWND window, PK_RECT* rect, const char** renderer, const char** vendor, bool logged) {
  gen_wrap_create_context(window);
  const GLubyte* r = g_ready ? glGetString(GL_RENDERER) : nullptr;
  const GLubyte* v = g_ready ? glGetString(GL_VENDOR) : nullptr;
  if (renderer) *renderer = reinterpret_cast<const char*>(r);
  if (vendor) *vendor = reinterpret_cast<const char*>(v);
  int result = r && strstr(reinterpret_cast<const char*>(r), "Generic") ? 0 : PK_DSP_3D_EXCLUSIVE;
  PK_RECT view = rect ? *rect : PK_RECT{0, 0, 0, 0};
  gen_wrap_screen_bitmap = PK_BITMAP{};
  gen_wrap_screen_bitmap.width = int16_t(view.width);
  gen_wrap_screen_bitmap.height = int16_t(view.height);
  gen_wrap_screen_bitmap.bpp = 32;
  gen_wrap_screen_bitmap.pixels = GEN_PIXELS_ELSEWHERE;
  if (g_ready) {
    glClearColor(0, 0, 0, 0);
    glClearDepth(500);
    glClearIndex(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  g_viewport = view;
  if (g_ready) {
    gen_wrap_screen_clear();
    gen_wrap_swap_buffers();
    gen_wrap_screen_clear();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gen_wrap_resize(&view);
    glViewport(view.x, view.y, view.width, view.height);
  }
  gen_tex_init();
  if (logged) gen_history("gen_wrap_init!!!");
  return result;
}

int gen_wrap_init(HWND window, PK_RECT* rect, const char** renderer, const char** vendor) {
  return init(window, rect, renderer, vendor, true);
}

int gen_wrap_init_quiet(HWND window, PK_RECT* rect, const char** renderer, const char** vendor) {
  return init(window, rect, renderer, vendor, false);
}

int gen_wrap_enter(HWND window) {
  PK_DSP_STATE& st = pk_dsp_state;
  gen_wrap_create_context(window);
  const char* renderer = gl_text(GL_RENDERER);
  st.mode_3d = 1;
  st.exclusive_3d = strstr(renderer, "Generic") ? 0 : 1;
  pk_dsp_3d_card_identify();
  gen_wrap_screen_clear();
  return st.exclusive_3d ? PK_DSP_3D_EXCLUSIVE : 0;
}

int gen_wrap_color_bits(void) { return g_pfd.cColorBits; }
void gen_wrap_reset_bind_cache(void) { gen_tex_bind_reset(); }

static int clamp_int(uint32_t n) { return n > uint32_t(INT_MAX) ? INT_MAX : int(n); }

int gen_wrap_deinit(void) {
  if (const char* path = pk_io_ini_get_path()) {
    pk_io_ini_set_string("System", "Vendor", gl_text_or_seen(GL_VENDOR), path);
    pk_io_ini_set_string("System", "Renderer", gl_text_or_seen(GL_RENDERER), path);
    pk_io_ini_set_int("System", "TextureRamMax", clamp_int(g_bytes_max), path);
    pk_io_ini_set_int("System", "TextureRamCurrent", clamp_int(g_bytes_current), path);
  }
  if (g_ready) glDisable(GL_SCISSOR_TEST);
  gen_tex_deinit();
  return 0;
}

int gen_wrap_video_mode_set(PK_VIDEO_MODE* mode, int fullscreen) {
  g_last_mode = mode;
  if (!mode) return 0;
  DEVMODEA dm = {};
  dm.dmSize = WORD(sizeof(dm));
  EnumDisplaySettingsA(nullptr, 0, &dm);
  dm.dmPelsWidth = DWORD(mode->width);
  dm.dmPelsHeight = DWORD(mode->height);
  dm.dmBitsPerPel = DWORD(mode->bpp);
  dm.dmDisplayFrequency = DWORD(mode->refresh);
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  LONG result = ChangeDisplaySettingsA(&dm, fullscreen ? CDS_FULLSCREEN : 0);
  const char* text;
  switch (result) {
    case DISP_CHANGE_SUCCESSFUL: return 1;
    case DISP_CHANGE_FAILED: return 0;
    case DISP_CHANGE_RESTART: text = "The computer must be restarted in order for the graphics mode to work."; break;
    case DISP_CHANGE_BADMODE:
    case DISP_CHANGE_BADPARAM: text = "The graphics mode is not supported."; break;
    case DISP_CHANGE_BADFLAGS: text = "An invalid set of flags was passed in."; break;
    case DISP_CHANGE_NOTUPDATED: text = "Unable to write settings to the registry."; break;
    default: text = "Unknown error:"; break;
  }
  pk_dsp_message_box(text, "ChangeDisplaySettings Failed", 0);
  return 0;
}

int gen_wrap_resize(PK_RECT* rect) {
  if (!rect) return 1;
  g_viewport = *rect;
  // Tiled draws clip against the screen bitmap: it follows the viewport.
  gen_wrap_screen_bitmap.width = int16_t(rect->width);
  gen_wrap_screen_bitmap.height = int16_t(rect->height);
  if (!g_ready) return 1;
  glViewport(rect->x, rect->y, rect->width, rect->height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(rect->x, rect->x + rect->width, rect->y + rect->height, rect->y, -1, 1);
  glTranslatef(rect->x, rect->y, 0);
  glMatrixMode(GL_MODELVIEW);
  // The scissor box would otherwise stay the window's size when its context
  // was made, and a window that grew since (full screen) would be cut to it.
  glScissor(rect->x, rect->y, rect->width, rect->height);
  glEnable(GL_SCISSOR_TEST);
  return 1;
}

int gen_wrap_flush(void) {
  if (g_ready) glFinish();
  return 0;
}

uint32_t gen_wrap_texture_bytes_current(void) { return g_bytes_current; }
uint32_t gen_wrap_texture_bytes_max(void) { return g_bytes_max; }

// ---- Bitmaps -----------------------------------------------------------------------

static uint32_t texture_bytes(const PK_BITMAP* b) {
  return uint32_t(b->height) * uint32_t(b->bpp) * uint32_t(b->width) / 8;
}

static void upload(PK_BITMAP* b, int slot) {
  gen_tex_upload(slot, b, nullptr);
  gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, slot);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

static int put_single(PK_BITMAP* b, const PK_RECT& d, const PK_RECT& s, int flags) {
  if (!b->handle_3d) {
    if (!b->pixels || b->pixels == GEN_PIXELS_ELSEWHERE) return 0;
    if (b->bpp != 32 && !pk_bit_convert(b, 32 | PK_BIT_KEYED_ALPHA)) return 0;
    int slot = gen_tex_alloc();
    if (slot < 0) return 0;
    b->handle_3d = uintptr_t(slot) + 1;
    upload(b, slot);
    g_bytes_current += texture_bytes(b);
    if (g_bytes_current > g_bytes_max) g_bytes_max = g_bytes_current;
  } else if (b->flags & PK_BIT_DIRTY) {
    upload(b, int(b->handle_3d - 1));
    b->flags &= uint16_t(~PK_BIT_DIRTY);
  }
  int slot = int(b->handle_3d - 1);
  glEnable(GL_TEXTURE_2D);
  gen_tex_bind(__FILE__, __LINE__, GL_TEXTURE_2D, slot);
  int level = pk_bit_transparency_get();
  bool translucent = (flags & PK_COPY_TRANSLUCENT) && level > 0;
  bool keyed = !translucent && (flags & PK_COPY_KEYED);
  if (translucent) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, float(100 - level) / 100.0f);
  } else if (keyed) {
    glAlphaFunc(GL_NOTEQUAL, 0);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor3f(1, 1, 1);
  }
  float w = float(b->width), h = float(b->height);
  float sl = float(s.x) / w, sr = float(s.x + s.width) / w;
  float tt = float(s.y) / h, tb = float(s.y + s.height) / h;
  float xl = g_scale_origin_x + (float(d.x) - g_scale_origin_x) * g_scale_x;
  float xr = xl + float(d.width) * g_scale_x;
  float yt = g_scale_origin_y + (float(d.y) - g_scale_origin_y) * g_scale_y;
  float yb = yt + float(d.height) * g_scale_y;
  if (flags & PK_COPY_MIRROR_X) std::swap(xl, xr);
  if (flags & PK_COPY_MIRROR_Y) std::swap(yt, yb);
  glBegin(GL_TRIANGLE_STRIP);
  glTexCoord2f(sl, tt);
  glVertex2f(xl, yt);
  glTexCoord2f(sl, tb);
  glVertex2f(xl, yb);
  glTexCoord2f(sr, tt);
  glVertex2f(xr, yt);
  glTexCoord2f(sr, tb);
  glVertex2f(xr, yb);
  glEnd();
  if (translucent) {
    glDisable(GL_BLEND);
  } else if (keyed) {
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  glDisable(GL_TEXTURE_2D);
  return 1;
}

static int put_tiled(PK_BITMAP* b, PK_RECT* d, PK_RECT* s, int flags) {
  // The pieces reach the screen through the 3D copy hooks, which exist only in
  // 3D mode; elsewhere the software copy would write through the sentinel.
  if (!pk_dsp_state.mode_3d) return 0;
  if (!b->handle_3d) {
    gen_tiled_texture* t = gen_tiled_create(b, (flags & PK_COPY_TRANSLUCENT) ? 1 : 0);
    if (!t) return 0;
    b->handle_3d = reinterpret_cast<uintptr_t>(t);
    b->bpp = 32;
  }
  auto* t = reinterpret_cast<gen_tiled_texture*>(b->handle_3d);
  if ((flags & PK_COPY_SCALE) && d && s && s->width && s->height) {
    g_scale_x = float(d->width) / float(s->width);
    g_scale_y = float(d->height) / float(s->height);
    g_scale_origin_x = d->x;
    g_scale_origin_y = d->y;
  }
  t->draw(t, &gen_wrap_screen_bitmap, d, s, flags);
  g_scale_x = g_scale_y = 1.0f;
  g_scale_origin_x = g_scale_origin_y = 0.0f;
  return 1;
}

int gen_wrap_bit_put(PK_BITMAP* bitmap, PK_RECT* dest_rect, PK_RECT* source_rect, int16_t flags16) {
  if (!bitmap || !g_ready || bitmap->width <= 0 || bitmap->height <= 0) return 0;
  int flags = uint16_t(flags16);
  if (!gen_tex_single_size(bitmap->width, bitmap->height)) return put_tiled(bitmap, dest_rect, source_rect, flags);
  PK_RECT whole = {0, 0, uint16_t(bitmap->width), uint16_t(bitmap->height)};
  PK_RECT s = source_rect ? *source_rect : whole;
  PK_RECT d = dest_rect ? *dest_rect : PK_RECT{0, 0, s.width, s.height};
  return put_single(bitmap, d, s, flags);
}

int gen_wrap_bit_free(PK_BITMAP* bitmap) {
  if (!bitmap) return 1;
  if (gen_tex_single_size(bitmap->width, bitmap->height) && !(bitmap->flags & PK_BIT_TILED)) {
    if (bitmap->handle_3d) {
      uint32_t bytes = texture_bytes(bitmap);
      g_bytes_current = g_bytes_current > bytes ? g_bytes_current - bytes : 0;
      gen_tex_release(int(bitmap->handle_3d - 1));
    }
  } else if (bitmap->handle_3d) {
    auto* t = reinterpret_cast<gen_tiled_texture*>(bitmap->handle_3d);
    gen_tiled_free(&t);
  }
  bitmap->handle_3d = 0;
  if (bitmap->pixels == GEN_PIXELS_ELSEWHERE) bitmap->pixels = nullptr;
  return 1;
}

// ---- Screen saves, clear and present -----------------------------------------------

// Room for the pending file name: the program's own names are 12 characters.
static const size_t kSaveNameMax = 259;

int gen_wrap_bit_save(const char* file_name, PK_RECT* rect) {
  if (g_save_pending || !file_name || !rect) return 1;
  if (strlen(file_name) > kSaveNameMax) return 1;  // refused, never cut
  g_save_pending = 1;
  g_save_name = file_name;
  g_save_rect = *rect;
  g_save_rect.x = int16_t(g_save_rect.x + g_viewport.x);
  g_save_rect.y = int16_t(g_save_rect.y + g_viewport.y);
  return 1;
}

int gen_wrap_grab_screen(void) {
  PK_BITMAP shot;
  PK_RECT size = {0, 0, g_save_rect.width, g_save_rect.height};
  if (!g_ready || !size.width || !size.height || !pk_bit_alloc(&shot, &size, 24)) {
    g_save_pending = 0;
    return 0;
  }
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  // OpenGL counts rows from the bottom of the window; the area's y is counted
  // from the top of the virtual screen, whose margins are equal.
  int area_y = g_save_rect.y - g_viewport.y;
  int gl_y = g_viewport.y + g_viewport.height - (area_y + size.height);
  size_t row_bytes = size_t(size.width) * 3;
  for (int i = 0; i < size.height; i++)
    glReadPixels(g_save_rect.x, gl_y + i, size.width, 1, GL_RGB, GL_UNSIGNED_BYTE,
                 shot.pixels + row_bytes * size_t(size.height - 1 - i));
  pk_bit_save(&shot, g_save_name.c_str(), nullptr, PK_SAVE_SOFTWARE);
  pk_bit_free(&shot);
  g_save_pending = 0;
  return 1;
}

int gen_wrap_swap(void) {
  gen_bit_flush_lists();
  int result = gen_wrap_swap_buffers();
  if (g_ready) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  return result;
}

int gen_wrap_display_update(void) {
  if (g_save_pending) {
    if (g_ready) glFinish();
    gen_wrap_grab_screen();
  }
  gen_wrap_swap();
  return 0;
}

int gen_wrap_display_update_opaque(void) {
  if (g_save_pending) {
    if (g_ready) glFinish();
    gen_wrap_grab_screen();
  }
  gen_bit_flush_lists();
  int result = gen_wrap_swap_buffers();
  if (g_ready) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return result;
}

int gen_wrap_screen_clear(void) {
  if (!g_ready) return 0;
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearDepth(1);
  glEnable(GL_SCISSOR_TEST);
  return 0;
}

// ---- Drawing -----------------------------------------------------------------------

static bool drawable(const PK_BITMAP* b) { return g_ready && b && b->pixels; }

static void color(uint32_t c) { glColor3ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c)); }

int gen_wrap_draw_pixel(PK_BITMAP* b, int x, int y, uint32_t c) {
  if (!drawable(b) || x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  color(c);
  glBegin(GL_POINTS);
  glVertex2i(x, y);
  glEnd();
  return 0;
}

int gen_wrap_draw_line(PK_BITMAP*, int x1, int y1, int x2, int y2, uint32_t c) {
  if (!g_ready) return 0;
  color(c);
  glBegin(GL_LINES);
  glVertex2i(x1, y1);
  glVertex2i(x2, y2);
  glEnd();
  return 0;
}

int gen_wrap_draw_rectangle(PK_BITMAP* b, PK_RECT* r, uint32_t c) {
  if (!drawable(b) || !r) return 0;
  int x = r->x, y = r->y, w = r->width, h = r->height;
  if (x >= b->width || y >= b->height || x + w < 0 || y + h < 0) return 0;
  if (x < 0 && y < 0 && x + w >= b->width && y + h >= b->height) return 0;
  color(c);
  glBegin(GL_LINE_LOOP);
  glVertex2i(x, y);
  glVertex2i(x + w, y);
  glVertex2i(x + w, y + h);
  glVertex2i(x, y + h);
  glEnd();
  return 0;
}

int gen_wrap_draw_circle(PK_BITMAP* b, int x, int y, int r, uint32_t c) {
  if (!drawable(b) || r <= 0 || x - r >= b->width || y - r >= b->height || x + r < 0 || y + r < 0)
    return 0;
  int step = r >= 360 ? 1 : 360 / r;
  color(c);
  glBegin(GL_LINE_LOOP);
  glVertex2i(x + r - 1, y);
  for (int a = step; a < 360; a += step) {
    double t = a * 3.14159 / 180;
    glVertex2i(x + int(r * cos(t)), y + int(r * sin(t)));
  }
  glEnd();
  return 0;
}

uint32_t gen_wrap_get_pixel(PK_BITMAP* b, int x, int y) {
  if (!b || !b->pixels || x < 0 || y < 0 || x >= b->width || y >= b->height) return 0;
  if (b->handle_3d && (b->flags & PK_BIT_TILED)) return gen_tiled_get_pixel(b, x, y);
  if (b->pixels == GEN_PIXELS_ELSEWHERE) return 0;
  gen_get_pixel_fn get = gen_get_pixel_member(b);
  return get ? get(b, x, y) : 0;
}

// ---- Debug drawings in 3D ---------------------------------------------------------

void gen_wrap_draw_sphere(float x, float y, float z, float radius) {
  if (!g_ready) return;
  for (double lat = -1.37; lat <= 1.37 + 1e-9; lat += 0.274) {
    double ring = radius * cos(lat), height = radius * sin(lat);
    glBegin(GL_LINE_LOOP);
    for (double lon = 0; lon < 2 * 3.14159; lon += 0.3925)
      glVertex3d(x + ring * cos(lon), y + height, z + ring * sin(lon));
    glEnd();
  }
}

void gen_wrap_draw_cylinder(float x, float y, float z, float radius, float height) {
  if (!g_ready) return;
  glBegin(GL_LINES);
  for (int a = 0; a < 360; a += 18) {
    double t = a * 3.14159 / 180;
    glVertex3d(x + radius * cos(t), y, z + radius * sin(t));
    glVertex3d(x + radius * cos(t), y + height, z + radius * sin(t));
  }
  glEnd();
}

void gen_wrap_draw_axes(float x, float y, float z) {
  if (!g_ready) return;
  const float far = 999999.0f;
  glBegin(GL_LINES);
  glVertex3f(x - far, y, z);
  glVertex3f(x + far, y, z);
  glVertex3f(x, y - far, z);
  glVertex3f(x, y + far, z);
  glVertex3f(x, y, z - far);
  glVertex3f(x, y, z + far);
  glEnd();
}

void gen_wrap_draw_box(float x0, float y0, float z0, float x1, float y1, float z1) {
  if (!g_ready) return;
  for (float z : {z0, z1}) {
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
  }
  glBegin(GL_LINES);
  for (float x : {x0, x1})
    for (float y : {y0, y1}) {
      glVertex3f(x, y, z0);
      glVertex3f(x, y, z1);
    }
  glEnd();
}

void gen_wrap_perspective(double fovy, double aspect, double z_near, double z_far) {
  if (g_ready) gluPerspective(fovy, aspect, z_near, z_far);
}

// ---- Extensions --------------------------------------------------------------------

void gen_gl_init_extension(void** out, const char* name) {
  void* entry = reinterpret_cast<void*>(wglGetProcAddress(name));
  if (!entry) gen_error("gen_gl_init_extension: failed to init %s", name);
  if (out) *out = entry;
}

template <typename F>
static void load(F* out, const char* name) {
  void* entry = nullptr;
  gen_gl_init_extension(&entry, name);
  *out = reinterpret_cast<F>(entry);
}

void gen_gl_init_vertex_array(void) {
  if (!strstr(gl_text(GL_EXTENSIONS), "GL_EXT_vertex_array"))
    gen_error("GL_EXT_vertex_array extension not supported by the driver");
  load(&gen_glVertexPointerEXT, "glVertexPointerEXT");
  load(&gen_glNormalPointerEXT, "glNormalPointerEXT");
  load(&gen_glColorPointerEXT, "glColorPointerEXT");
  load(&gen_glTexCoordPointerEXT, "glTexCoordPointerEXT");
  load(&gen_glDrawArraysEXT, "glDrawArraysEXT");
}

void gen_deinit(void) {
  // Every buffer of the draw lists goes, the vertex buffers and the quad
  // batch's included, so nothing of the library outlives the game's data.
  gen_bit_lists_free();
  gen_bit_vertex_buffers_free();
  gen_draw_bitmap_free();
  gen_info_deinit();
}

static PK_DSP_3D_INTERFACE gen_wrap_interface = {
    gen_wrap_init,         gen_wrap_deinit,          gen_wrap_video_mode_set, gen_wrap_resize,
    gen_wrap_flush,        gen_wrap_bit_put,         gen_wrap_bit_save,       gen_wrap_bit_free,
    gen_wrap_screen_clear, gen_wrap_display_update,  gen_wrap_draw_pixel,     gen_wrap_draw_line,
    gen_wrap_draw_rectangle, gen_wrap_draw_circle,   gen_wrap_get_pixel,
};

PK_DSP_3D_INTERFACE* gen_wrap_get_interface(void) { return &gen_wrap_interface; }
