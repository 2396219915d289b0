// Shared inside the display layer: the DirectDraw surfaces, the surface
// driver of the current mode, the mode-set branches and the present hook.
#pragma once

#include "display/pk_dsp.h"
#include "platform/ddraw.h"

// The surface driver: five per-depth routines chosen at each mode set.
struct PK_DSP_SURFACE_DRIVER {
  void (*copy_virtual)(DDSURFACEDESC* desc, const PK_BITMAP* bitmap);
  void (*clear)(DDSURFACEDESC* desc, int value);
  void (*put_pixel)(DDSURFACEDESC* desc, int x, int y, int index);
  void (*palette_apply)(const PK_PALETTE* palette);
  void (*palette_entry)(int index, int red, int green, int blue);
};

// The driver for a virtual-screen depth and a surface depth; false (driver
// untouched) for a pair without one.
bool pk_dsp_surface_driver_pick(int virtual_depth, int surface_depth, PK_DSP_SURFACE_DRIVER* out);
// The 3D driver: every routine does nothing.
void pk_dsp_surface_driver_3d(PK_DSP_SURFACE_DRIVER* out);
// The driver now installed.
PK_DSP_SURFACE_DRIVER* pk_dsp_surface_driver(void);

// The locked-surface description's size on this platform.
constexpr size_t PK_DSP_SURFACE_DESC_SIZE = sizeof(DDSURFACEDESC);
int pk_dsp_surface_lock(IDirectDrawSurface3* surface, DDSURFACEDESC* desc);
void pk_dsp_surface_unlock(IDirectDrawSurface3* surface, DDSURFACEDESC* desc);
HRESULT pk_dsp_enum_modes(DDSURFACEDESC* desc, LPVOID context);

// The DirectDraw branch of pk_dsp_video_mode_set, up to the common steps;
// 1 when the surfaces are ready.
int pk_dsp_ddraw_mode_set(void);
// The 3D branch's present routine and driver.
void pk_dsp_present_3d_install(void);

// Small helpers of the mode and placement code.
bool pk_dsp_mode_valid(int index);
void pk_dsp_style_change(DWORD add, DWORD remove);
// Takes the menu bar away, keeping it as the saved menu; and puts it back.
void pk_dsp_menu_bar_remove(void);
void pk_dsp_menu_bar_restore(void);
