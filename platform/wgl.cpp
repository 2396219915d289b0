// WGL over SDL: the only window of this process that draws with OpenGL is the
// main window (made with CS_OWNDC), so every device context given here stands
// for it. Its visual is chosen when the window is made; choosing a pixel format
// only checks that the window can draw with OpenGL.
#include "platform/wgl.h"

#include <algorithm>
#include <iterator>

#include <GL/gl.h>

#include "platform/pf_display.h"
#include "platform/pf_window.h"

struct pf_glrc {
  SDL_GLContext context;
};

namespace {

SDL_Window* gl_window(HDC dc) {
  if (!dc) return nullptr;
  SDL_Window* w = pf_window_sdl(pf_window_main());
  if (!w || !(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL)) return nullptr;
  return w;
}

int attribute(SDL_GLattr attr) {
  int value = 0;
  return SDL_GL_GetAttribute(attr, &value) == 0 ? value : 0;
}

}  // namespace

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request) {
  if (!request || !gl_window(dc)) return 0;
  return 1;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  return format == 1 && gl_window(dc) ? TRUE : FALSE;
}

int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* d) {
  if (format != 1 || !gl_window(dc)) return 0;
  if (!d || size < sizeof(PIXELFORMATDESCRIPTOR)) return 1;
  *d = PIXELFORMATDESCRIPTOR{};
  d->nSize = WORD(sizeof(PIXELFORMATDESCRIPTOR));
  d->nVersion = 1;
  d->dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL |
               (attribute(SDL_GL_DOUBLEBUFFER) ? PFD_DOUBLEBUFFER : 0);
  d->iPixelType = PFD_TYPE_RGBA;
  d->cRedBits = BYTE(attribute(SDL_GL_RED_SIZE));
  d->cGreenBits = BYTE(attribute(SDL_GL_GREEN_SIZE));
  d->cBlueBits = BYTE(attribute(SDL_GL_BLUE_SIZE));
  d->cAlphaBits = BYTE(attribute(SDL_GL_ALPHA_SIZE));
  d->cColorBits = BYTE(d->cRedBits + d->cGreenBits + d->cBlueBits);
  d->cDepthBits = BYTE(attribute(SDL_GL_DEPTH_SIZE));
  d->cStencilBits = BYTE(attribute(SDL_GL_STENCIL_SIZE));
  d->iLayerType = PFD_MAIN_PLANE;
  return 1;
}

HGLRC wglCreateContext(HDC dc) {
  SDL_Window* w = gl_window(dc);
  if (!w) return nullptr;
  // Immediate-mode drawing needs a compatibility context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GLContext context = SDL_GL_CreateContext(w);
  if (!context) return nullptr;
  return new pf_glrc{context};
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  SDL_Window* w = gl_window(dc);
  if (!context) return SDL_GL_MakeCurrent(w, nullptr) == 0 ? TRUE : FALSE;
  if (!w) return FALSE;
  return SDL_GL_MakeCurrent(w, context->context) == 0 ? TRUE : FALSE;
}

HGLRC wglGetCurrentContext(void) {
  static pf_glrc current;
  current.context = SDL_GL_GetCurrentContext();
  return current.context ? &current : nullptr;
}

BOOL wglDeleteContext(HGLRC context) {
  if (!context) return FALSE;
  SDL_GL_DeleteContext(context->context);
  delete context;
  return TRUE;
}

PROC wglGetProcAddress(LPCSTR name) {
  if (!name) return nullptr;
  return SDL_GL_GetProcAddress(name);
}

// ---- A mode's frame shown over a larger window ----------------------------------

namespace {

GLuint g_frame_texture = 0;
int g_frame_texture_w = 0, g_frame_texture_h = 0;

int power_of_two(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The program draws the mode's frame in the bottom-left corner of the back
// buffer, as on a screen of the mode's size; it goes into a texture and comes
// back over the whole window, its aspect ratio kept, black around it. Every
// state touched is put back, so the program's drawing state is as it left it.
void show_scaled(int mode_w, int mode_h, int area_w, int area_h) {
  const int copy_w = std::min(mode_w, area_w), copy_h = std::min(mode_h, area_h);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  const GLenum matrices[] = {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW};
  for (GLenum m : matrices) {
    glMatrixMode(m);
    glPushMatrix();
    glLoadIdentity();
  }
  const GLenum off[] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND,       GL_ALPHA_TEST,
                        GL_LIGHTING,     GL_FOG,        GL_CULL_FACE,    GL_TEXTURE_1D,  GL_TEXTURE_GEN_S,
                        GL_TEXTURE_GEN_T, GL_COLOR_LOGIC_OP, GL_DITHER};
  for (GLenum cap : off) glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_BACK);

  // Powers of two, as OpenGL 1.1 wants; the frame one texel in, with its
  // edges repeated around it, so the filter never reaches the border colour
  // or the unused part.
  const int tex_w = power_of_two(mode_w + 2), tex_h = power_of_two(mode_h + 2);
  if (!g_frame_texture) glGenTextures(1, &g_frame_texture);
  glBindTexture(GL_TEXTURE_2D, g_frame_texture);
  if (tex_w != g_frame_texture_w || tex_h != g_frame_texture_h) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tex_w, tex_h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    g_frame_texture_w = tex_w;
    g_frame_texture_h = tex_h;
  }
  const int at[3] = {0, 1, 0}, ends[2] = {copy_w, copy_h};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      // Texel column (row) 0, the frame, one past it; from the frame's first
      // column (row), all of it, its last.
      const int tx = i == 2 ? copy_w + 1 : at[i], ty = j == 2 ? copy_h + 1 : at[j];
      const int sx = i == 2 ? copy_w - 1 : 0, sy = j == 2 ? copy_h - 1 : 0;
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, tx, ty, sx, sy, i == 1 ? ends[0] : 1, j == 1 ? ends[1] : 1);
    }
  }

  glViewport(0, 0, area_w, area_h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, area_w, area_h, 0, -1, 1);  // y down, as the screen's rows
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  const SDL_Rect place = pf_display_fit(mode_w, mode_h, area_w, area_h);
  const float s0 = 1.0f / float(tex_w), s1 = float(copy_w + 1) / float(tex_w);
  const float t0 = 1.0f / float(tex_h), t1 = float(copy_h + 1) / float(tex_h);
  const float left = float(place.x), right = float(place.x + place.w);
  const float top = float(place.y), bottom = float(place.y + place.h);
  // The frame's first row is the bottom of the back buffer.
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t1);
  glVertex2f(left, top);
  glTexCoord2f(s0, t0);
  glVertex2f(left, bottom);
  glTexCoord2f(s1, t0);
  glVertex2f(right, bottom);
  glTexCoord2f(s1, t1);
  glVertex2f(right, top);
  glEnd();

  for (auto it = std::rbegin(matrices); it != std::rend(matrices); ++it) {
    glMatrixMode(*it);
    glPopMatrix();
  }
  glPopClientAttrib();
  glPopAttrib();
}

// The next frame starts on black, as a screen of the mode's size would,
// whatever the swap left in the back buffer.
void clear_after_swap() {
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

}  // namespace

BOOL SwapBuffers(HDC dc) {
  SDL_Window* w = gl_window(dc);
  if (!w || !SDL_GL_GetCurrentContext()) return FALSE;
  // A full-screen mode shown on a window of another size (a size the screen
  // lacks, on the desktop's mode) is scaled to it.
  pf_display_mode shown;
  int area_w = 0, area_h = 0;
  SDL_GL_GetDrawableSize(w, &area_w, &area_h);
  const bool scaled = pf_display_shown(&shown) && area_w > 0 && area_h > 0 && shown.width > 0 &&
                      shown.height > 0 && (shown.width != area_w || shown.height != area_h);
  if (scaled) show_scaled(shown.width, shown.height, area_w, area_h);
  SDL_GL_SwapWindow(w);
  if (scaled) clear_after_swap();
  return TRUE;
}
