// WGL over SDL: the only window of this process that draws with OpenGL is the
// main window (made with CS_OWNDC), so every device context given here stands
// for it. Its visual is chosen when the window is made; choosing a pixel format
// only checks that the window can draw with OpenGL.
#include "platform/wgl.h"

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

BOOL SwapBuffers(HDC dc) {
  SDL_Window* w = gl_window(dc);
  if (!w || !SDL_GL_GetCurrentContext()) return FALSE;
  SDL_GL_SwapWindow(w);
  return TRUE;
}
