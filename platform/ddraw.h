// DirectDraw stand-in: the object, surfaces in memory, clipper and palette,
// with the calls the display layer makes. Surfaces are pixel blocks; the
// primary surface is shown in the main window each time it changes (a flip
// or a blit onto it).
//
// SDL's display modes are listed at their own depth (4-byte formats as 32
// bits) and once more at 16 bits (RGB565): a 16-bit mode is served by the
// real mode of that size and converted when shown.
#pragma once

#include "platform/win_base.h"
#include "platform/dinput.h"
#include "platform/win_gdi.h"

typedef unsigned long ULONG;

#define DD_OK 0L
#define DDERR_GENERIC ((HRESULT)0x80004005L)
#define DDERR_INVALIDPARAMS ((HRESULT)0x80070057L)
#define DDERR_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define DDERR_UNSUPPORTED ((HRESULT)0x80004001L)
#define DDERR_NOINTERFACE ((HRESULT)0x80004002L)
#define DDERR_SURFACELOST ((HRESULT)0x887601C2L)
#define DDERR_WASSTILLDRAWING ((HRESULT)0x8876021CL)
#define DDERR_INVALIDMODE ((HRESULT)0x88760078L)
#define DDERR_NOTFOUND ((HRESULT)0x887600FFL)
#define DDENUMRET_CANCEL 0
#define DDENUMRET_OK 1

// Cooperative levels.
#define DDSCL_FULLSCREEN 0x00000001u
#define DDSCL_ALLOWREBOOT 0x00000002u
#define DDSCL_NOWINDOWCHANGES 0x00000004u
#define DDSCL_NORMAL 0x00000008u
#define DDSCL_EXCLUSIVE 0x00000010u
#define DDSCL_ALLOWMODEX 0x00000040u

// Surface description fields.
#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_BACKBUFFERCOUNT 0x00000020u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_REFRESHRATE 0x00040000u

// Surface capabilities.
#define DDSCAPS_BACKBUFFER 0x00000004u
#define DDSCAPS_COMPLEX 0x00000008u
#define DDSCAPS_FLIP 0x00000010u
#define DDSCAPS_FRONTBUFFER 0x00000020u
#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_MODEX 0x00200000u
#define DDSCAPS_STANDARDVGAMODE 0x40000000u

// Pixel format flags.
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u

// Driver capabilities.
#define DDCAPS2_STANDARDVGA 0x00800000u

// Mode enumeration and mode set.
#define DDEDM_REFRESHRATES 0x00000001u
#define DDEDM_STANDARDVGAMODES 0x00000002u
#define DDSDM_STANDARDVGAMODE 0x00000001u

// Lock, flip and blit.
#define DDLOCK_WAIT 0x00000001u
#define DDFLIP_WAIT 0x00000001u
#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_WAIT 0x01000000u

// Palettes.
#define DDPCAPS_8BIT 0x00000004u
#define DDPCAPS_ALLOW256 0x00000040u

struct DDPIXELFORMAT {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

struct DDSCAPS {
  DWORD dwCaps;
};

struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  LPVOID lpSurface;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
};

struct DDBLTFX {
  DWORD dwSize;
  DWORD dwFillColor;
};

// Interface ids (GUID and REFIID are the COM ones of the DirectInput header).
extern const GUID IID_IDirectDraw2;
extern const GUID IID_IDirectDrawSurface3;

struct pf_ddraw_surface_data;

// A palette of 256 entries; set on the primary surface it colours the 8-bit
// pixels when they are shown.
struct IDirectDrawPalette {
  ULONG AddRef();
  ULONG Release();
  HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries);
  HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries);

  ULONG refs = 1;
  PALETTEENTRY entries[256] = {};
};

struct IDirectDrawClipper {
  ULONG AddRef();
  ULONG Release();
  HRESULT SetHWnd(DWORD flags, HWND window);

  ULONG refs = 1;
  HWND window = nullptr;
};

struct IDirectDrawSurface3 {
  HRESULT QueryInterface(REFIID iid, void** out);
  ULONG AddRef();
  ULONG Release();
  // The whole surface only (rect null).
  HRESULT Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event);
  HRESULT Unlock(LPVOID pointer);
  // Exchanges the pixels of the front and the attached back buffer.
  HRESULT Flip(IDirectDrawSurface3* target, DWORD flags);
  // Copies (same size, no stretching: the smaller area wins) or fills with
  // DDBLT_COLORFILL. Null rectangles mean the whole surface.
  HRESULT Blt(RECT* dest_rect, IDirectDrawSurface3* source, RECT* source_rect, DWORD flags,
              DDBLTFX* fx);
  HRESULT GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface3** out);
  HRESULT GetSurfaceDesc(DDSURFACEDESC* desc);
  HRESULT Restore();
  HRESULT IsLost();
  HRESULT SetClipper(IDirectDrawClipper* clipper);
  HRESULT SetPalette(IDirectDrawPalette* palette);

  ULONG refs = 1;
  pf_ddraw_surface_data* data = nullptr;
};
typedef IDirectDrawSurface3 IDirectDrawSurface;

typedef HRESULT (*LPDDENUMMODESCALLBACK)(DDSURFACEDESC* desc, LPVOID context);

struct IDirectDraw2 {
  HRESULT QueryInterface(REFIID iid, void** out);
  ULONG AddRef();
  ULONG Release();
  HRESULT SetCooperativeLevel(HWND window, DWORD flags);
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* hel);
  HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC* filter, LPVOID context,
                           LPDDENUMMODESCALLBACK callback);
  HRESULT GetDisplayMode(DDSURFACEDESC* desc);
  // Full screen in the real mode of that size; the depth is the one the
  // surfaces get.
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bpp, DWORD refresh, DWORD flags);
  HRESULT RestoreDisplayMode();
  HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void* outer);
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, void* outer);
  HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                        void* outer);
  HRESULT FlipToGDISurface();

  ULONG refs = 1;
  HWND window = nullptr;
  DWORD mode_width = 0, mode_height = 0, mode_bpp = 0;  // 0: the desktop mode
};
typedef IDirectDraw2 IDirectDraw;

HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** out, void* outer);

// Test hooks: the next `count` calls of the named DirectDraw entry fail
// (entry: "create", "query", "cooperative", "caps", "enum", "mode",
// "setmode", "surface", "lock"); count 0 clears. The platform's own word for
// scripted failures, not a system call.
void pf_ddraw_fail_next(const char* entry, int count);
// True while a DirectDraw object holds the display in a mode of its own.
bool pf_ddraw_display_held();
// The pixels last shown in the main window, as 0x00RRGGBB, row by row;
// false when nothing has been shown.
bool pf_ddraw_shown(int* width, int* height, const uint32_t** pixels);
