// The pixel-format, context and buffer-swap calls of the OpenGL layer, over
// SDL's OpenGL context on the main window.
#pragma once

#include "platform/win_base.h"

struct pf_glrc;
typedef pf_glrc* HGLRC;
typedef void* PROC;

// Pixel format descriptor flags and types.
#define PFD_DOUBLEBUFFER 0x00000001u
#define PFD_DRAW_TO_WINDOW 0x00000004u
#define PFD_SUPPORT_OPENGL 0x00000020u
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

// The fields of a pixel format the system fills and reads back.
struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift;
  BYTE cAlphaBits, cAlphaShift;
  BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask, dwVisibleMask, dwDamageMask;
};

// The format closest to the request on the window of the device context: 1,
// or 0 when the window cannot draw with OpenGL.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request);
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* request);
// Fills the description of the format; the number of formats (1), 0 when
// there is none.
int DescribePixelFormat(HDC dc, int format, UINT size, PIXELFORMATDESCRIPTOR* description);
// A context on the window (made current, as SDL does), or null.
HGLRC wglCreateContext(HDC dc);
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext(void);
BOOL wglDeleteContext(HGLRC context);
PROC wglGetProcAddress(LPCSTR name);
BOOL SwapBuffers(HDC dc);
