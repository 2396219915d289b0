// DirectDraw: the start-up mode list, the DirectDraw mode set, the surface
// driver, the present routines, locking and lost-surface recovery.
#include <cstring>

#include "core/pk_mem.h"
#include "display/dsp_surface.h"
#include "platform/win_user.h"

// Start-up lists the display modes with a short-lived DirectDraw object. A mode set then creates a
// new object with a primary and a back surface, and picks the driver routines that convert from
// the virtual screen's depth to the surface's. An update locks the back surface, copies the screen
// into it and calls the present routine chosen at mode set. These statics are shared by all of
// that: the mode list must exist before a mode set, and a release nulls the objects and the
// present routine.
static IDirectDraw2* g_dd = nullptr;
static IDirectDrawSurface3* g_primary = nullptr;
// In full screen this is the buffer attached to the primary; in a window it is a separate
// off-screen surface. Both are reference counted and released the same way.
static IDirectDrawSurface3* g_back = nullptr;
// Created on the first 8-bit palette apply, not at mode set, so it can be null while the surfaces
// exist.
static IDirectDrawPalette* g_palette = nullptr;
static IDirectDrawClipper* g_clipper = nullptr;
static RECT g_client_screen = {0, 0, 0, 0};  // the client area in screen coordinates
static PK_DSP_PRESENT_FN g_present = nullptr;
// All slots are null until a driver is picked or the 3D one installed, so users of copy_virtual
// and palette_apply test them first.
static PK_DSP_SURFACE_DRIVER g_driver = {};

// Presents retry while the surface is still drawing; this many tries at most.
static const int kRetries = 1000;

// ---- Colour masks -------------------------------------------------------------------

int pk_dsp_mask_bits(uint32_t mask) {
  // Only the low 16 bits count, since these masks describe 16-bit pixels: 0xF800 gives 5 and
  // 0x07E0 gives 6.
  int n = 0;
  for (uint32_t m = mask & 0xFFFFu; m; m >>= 1) n += int(m & 1);
  return n;
}

// The shift moves a channel's top bit to bit 7 of a byte, and is negative when that means moving
// left. Red 0xF800 has 11 zeros and 5 bits, giving 11 + 5 - 8 = 8; blue 0x001F gives 0 + 5 - 8 =
// -3.
void pk_dsp_mask_shift(uint32_t mask, int* shift, int* width) {
  int zeros = 0;
  // An empty mask has no set bit to stop at, so the search must be skipped; both results are then
  // 0.
  if (mask & 0xFFFFu)
    while (!((mask >> zeros) & 1)) zeros++;
  int bits = pk_dsp_mask_bits(mask);
  if (shift) *shift = bits ? zeros + bits - 8 : 0;
  if (width) *width = bits;
}

// Works in place and returns the bytes per pixel, or 0 when nothing was done. Rows are taken as
// packed with no padding, and a second call restores the original order.
int pk_bit_swap_rb(PK_BITMAP* bitmap) {
  if (!bitmap || !bitmap->pixels) return 0;
  int bytes = bitmap->bpp == 32 ? 4 : bitmap->bpp == 24 ? 3 : 0;
  if (!bytes) return 0;
  size_t n = size_t(bitmap->width) * size_t(bitmap->height);
  uint8_t* p = bitmap->pixels;
  for (size_t i = 0; i < n; i++, p += bytes) {
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
  return bytes;
}

// ---- The surface driver ---------------------------------------------------------------

static int surface_bytes(const DDSURFACEDESC* desc) {
  // Rounds up to whole bytes, so a 15-bit format counts as 2.
  return int((desc->ddpfPixelFormat.dwRGBBitCount + 7) / 8);
}

// The part of the bitmap that lands on the surface at the bitmap's position:
// columns [x0, x1) and rows [y0, y1) of the bitmap.
struct Span {
  int x0, x1, y0, y1;
};
// For a bitmap 640 wide at x = -20 on a surface 600 wide, x0 is 20 and x1 is 600 + 20 = 620, so
// columns 20 to 619 land on surface columns 0 to 599.
static bool clip(const DDSURFACEDESC* desc, const PK_BITMAP* b, Span* s) {
  if (!b || !b->pixels || !desc->lpSurface) return false;
  s->x0 = b->x < 0 ? -b->x : 0;
  s->y0 = b->y < 0 ? -b->y : 0;
  s->x1 = b->width;
  s->y1 = b->height;
  if (b->x + s->x1 > int(desc->dwWidth)) s->x1 = int(desc->dwWidth) - b->x;
  if (b->y + s->y1 > int(desc->dwHeight)) s->y1 = int(desc->dwHeight) - b->y;
  // A bitmap wholly off the surface yields an empty or reversed range, which is refused here, so
  // the copy loops can rely on at least one pixel.
  return s->x0 < s->x1 && s->y0 < s->y1;
}

// The pitch is the distance between rows in bytes and may exceed the visible width, so rows must
// be found with it and not with the width. The signed arithmetic also allows a negative pitch.
static uint8_t* surface_at(DDSURFACEDESC* desc, int x, int y) {
  return static_cast<uint8_t*>(desc->lpSurface) + ptrdiff_t(y) * desc->lPitch +
         ptrdiff_t(x) * surface_bytes(desc);
}

// One pixel of the virtual screen written to a surface pixel.
typedef void (*PixelFn)(uint8_t* out, const uint8_t* in);

// The input byte is a palette index. Its colour was packed beforehand by apply_16 or entry_16, and
// goes out low byte first.
static void px_8_16(uint8_t* o, const uint8_t* i) {
  uint16_t v = pk_pal_lookup16()[i[0]];
  o[0] = uint8_t(v);
  o[1] = uint8_t(v >> 8);
}
static void px_8_24(uint8_t* o, const uint8_t* i) {
  uint32_t v = pk_pal_lookup32()[i[0]];
  o[0] = uint8_t(v);
  o[1] = uint8_t(v >> 8);
  o[2] = uint8_t(v >> 16);
}
static void px_8_32(uint8_t* o, const uint8_t* i) {
  uint32_t v = pk_pal_lookup32()[i[0]];
  // The 32-bit lookup holds red, green and blue in its low 24 bits, so the fourth byte is written
  // as zero.
  for (int k = 0; k < 4; k++) o[k] = uint8_t(v >> (8 * k));
}
static uint8_t channel(uint32_t pixel, int shift) {
  // The mask removes bits of the neighbouring channel and keeps five bits of this one. Green
  // 0x07E0 with shift 3 becomes 0xFC, then 0xF8: its sixth bit is dropped.
  return uint8_t((shift >= 0 ? pixel >> shift : pixel << -shift) & 0xF8);
}
// Blue, green, red; a 32-bit pixel's fourth byte stays as it was.
template <int OutBytes>
static void copy_16_to_rgb(DDSURFACEDESC* desc, const PK_BITMAP* b) {
  Span s;
  if (!clip(desc, b, &s)) return;
  const PK_PIXEL16_FORMAT* f = pk_bit_screen_format_get();
  const int rs = f->red_shift, gs = f->green_shift, bs = f->blue_shift;
  for (int y = s.y0; y < s.y1; y++) {
    // The virtual screen has no row padding, so its row start is plain width times two bytes. The
    // clipped columns are skipped on this side and on the surface alike.
    const uint8_t* in = b->pixels + (size_t(y) * size_t(b->width) + size_t(s.x0)) * 2;
    uint8_t* out = surface_at(desc, b->x + s.x0, b->y + y);
    for (int x = s.x0; x < s.x1; x++, in += 2, out += OutBytes) {
      uint32_t p = uint32_t(in[0]) | (uint32_t(in[1]) << 8);
      out[0] = channel(p, bs);
      out[1] = channel(p, gs);
      out[2] = channel(p, rs);
    }
  }
}

// The pixel routine is a template argument, so each depth pair gets its own loop with a direct
// call that can be inlined.
template <int InBytes, int OutBytes, PixelFn Pixel>
static void copy_virtual(DDSURFACEDESC* desc, const PK_BITMAP* b) {
  Span s;
  if (!clip(desc, b, &s)) return;
  for (int y = s.y0; y < s.y1; y++) {
    const uint8_t* in = b->pixels + (size_t(y) * size_t(b->width) + size_t(s.x0)) * InBytes;
    uint8_t* out = surface_at(desc, b->x + s.x0, b->y + y);
    for (int x = s.x0; x < s.x1; x++, in += InBytes, out += OutBytes) Pixel(out, in);
  }
}

// The same depth on both sides: each row's bytes as they are.
template <int Bytes>
static void copy_rows(DDSURFACEDESC* desc, const PK_BITMAP* b) {
  Span s;
  if (!clip(desc, b, &s)) return;
  // Only the visible part of a row is copied, and each row separately, because the surface pitch
  // can differ from the bitmap's width.
  const size_t row = size_t(s.x1 - s.x0) * Bytes;
  for (int y = s.y0; y < s.y1; y++)
    std::memcpy(surface_at(desc, b->x + s.x0, b->y + y),
                b->pixels + (size_t(y) * size_t(b->width) + size_t(s.x0)) * Bytes, row);
}

static void copy_none(DDSURFACEDESC*, const PK_BITMAP*) {}

// The value is repeated in every byte whatever the depth, so 0x12 on a 16-bit surface gives pixels
// of 0x1212, not palette colour 0x12.
static void clear_bytes(DDSURFACEDESC* desc, int value) {
  if (!desc->lpSurface || desc->lPitch <= 0) return;
  memset(desc->lpSurface, value & 0xFF, size_t(desc->lPitch) * desc->dwHeight);
}
static void clear_none(DDSURFACEDESC*, int) {}

// The single-pixel writers depend on this check; a point off the surface, or a surface that is not
// locked, is silently ignored.
static bool inside(const DDSURFACEDESC* desc, int x, int y) {
  return desc->lpSurface && x >= 0 && y >= 0 && x < int(desc->dwWidth) && y < int(desc->dwHeight);
}
static void put_8(DDSURFACEDESC* d, int x, int y, int index) {
  if (inside(d, x, y)) *surface_at(d, x, y) = uint8_t(index);
}
static void put_16(DDSURFACEDESC* d, int x, int y, int index) {
  if (!inside(d, x, y)) return;
  // The mask keeps any index within the 256-entry lookup.
  uint16_t v = pk_pal_lookup16()[index & 0xFF];
  uint8_t* o = surface_at(d, x, y);
  o[0] = uint8_t(v);
  o[1] = uint8_t(v >> 8);
}
// Red, green, blue: the reverse of the copy's order, as the routine has it.
static void put_24(DDSURFACEDESC* d, int x, int y, int index) {
  if (!inside(d, x, y)) return;
  uint32_t v = pk_pal_lookup32()[index & 0xFF];
  uint8_t* o = surface_at(d, x, y);
  o[0] = uint8_t(v >> 16);
  o[1] = uint8_t(v >> 8);
  o[2] = uint8_t(v);
}
static void put_32(DDSURFACEDESC* d, int x, int y, int index) {
  if (!inside(d, x, y)) return;
  uint32_t v = pk_pal_lookup32()[index & 0xFF];
  uint8_t* o = surface_at(d, x, y);
  for (int k = 0; k < 4; k++) o[k] = uint8_t(v >> (8 * k));
}
static void put_none(DDSURFACEDESC*, int, int, int) {}

// Palette entry i as red, green, blue.
static void palette_rgb(const PK_PALETTE* p, int i, uint8_t rgb[3]) {
  // Only the RGBA type has a fourth byte per entry; it is stepped over and not used.
  int stride = p->type == PK_PALETTE_RGBA ? 4 : 3;
  const uint8_t* e = p->entries + i * stride;
  rgb[0] = e[0];
  rgb[1] = e[1];
  rgb[2] = e[2];
}

// Later calls update the existing palette, which stays attached to the primary, so attaching is
// needed only after creation.
static void apply_8_entries(const PALETTEENTRY* entries) {
  if (g_palette) {
    g_palette->SetEntries(0, 0, 256, entries);
  } else if (g_dd && g_dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &g_palette, nullptr) == DD_OK) {
    if (g_primary) g_primary->SetPalette(g_palette);
  }
}

static void apply_8(const PK_PALETTE* p) {
  if (!p || !p->entries) return;
  // Starting from zero makes entries beyond the palette's count black.
  PALETTEENTRY entries[256] = {};
  for (int i = 0; i < 256 && i < p->count; i++) {
    uint8_t rgb[3];
    palette_rgb(p, i, rgb);
    entries[i] = PALETTEENTRY{rgb[0], rgb[1], rgb[2], PC_NOCOLLAPSE};
  }
  apply_8_entries(entries);
}

void pk_dsp_palette_apply_static(const PK_PALETTE* p) {
  if (!p || !p->entries) return;
  PALETTEENTRY entries[256] = {};
  for (int i = 0; i < 256; i++) {
    // Windows keeps the first and last ten entries for its static colours. PC_EXPLICIT makes such
    // an entry refer to the hardware palette index held in its low bytes, here its own, so only
    // entries 10 to 245 take the program's colours.
    if (i < 10 || i > 245) {
      entries[i] = PALETTEENTRY{uint8_t(i), 0, 0, PC_EXPLICIT};
    } else if (i < p->count) {
      uint8_t rgb[3];
      palette_rgb(p, i, rgb);
      entries[i] = PALETTEENTRY{rgb[0], rgb[1], rgb[2], PC_NOCOLLAPSE};
    }
  }
  apply_8_entries(entries);
}

// Nothing on the screen changes yet: the new colours show when the virtual screen is next
// converted through the lookup. Entries beyond the count keep their old values, whereas apply_8
// blackens them.
static void apply_16(const PK_PALETTE* p) {
  if (!p || !p->entries) return;
  uint16_t* lookup = pk_pal_lookup16();
  for (int i = 0; i < 256 && i < p->count; i++) {
    uint8_t rgb[3];
    palette_rgb(p, i, rgb);
    lookup[i] = pk_dsp_rgb_to_pixel16(rgb[0], rgb[1], rgb[2]);
  }
}

static void apply_32(const PK_PALETTE* p) {
  if (!p || !p->entries) return;
  uint32_t* lookup = pk_pal_lookup32();
  for (int i = 0; i < 256 && i < p->count; i++) {
    uint8_t rgb[3];
    palette_rgb(p, i, rgb);
    // Packed as 0x00RRGGBB: red 255, green 128, blue 0 becomes 0xFF8000, which the pixel writers
    // then store with blue first.
    lookup[i] = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
  }
}
static void apply_none(const PK_PALETTE*) {}

static void entry_8(int i, int r, int g, int b) {
  // A single entry never creates the palette; before the first full apply the change is dropped.
  if (!g_palette || i < 0 || i > 255) return;
  PALETTEENTRY e = {uint8_t(r), uint8_t(g), uint8_t(b), PC_NOCOLLAPSE};
  g_palette->SetEntries(0, DWORD(i), 1, &e);
}
static void entry_16(int i, int r, int g, int b) {
  if (i >= 0 && i < 256) pk_pal_lookup16()[i] = pk_dsp_rgb_to_pixel16(r, g, b);
}
// Each channel is cut to a byte before shifting, so a value above 255 cannot spill into its
// neighbour.
static void entry_32(int i, int r, int g, int b) {
  if (i >= 0 && i < 256)
    pk_pal_lookup32()[i] = (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}
static void entry_none(int, int, int, int) {}

// The result is built in a local and stored only on success, so a refused pair of depths leaves
// the caller's driver untouched.
bool pk_dsp_surface_driver_pick(int virtual_depth, int surface_depth, PK_DSP_SURFACE_DRIVER* out) {
  PK_DSP_SURFACE_DRIVER d = {nullptr, clear_bytes, nullptr, nullptr, nullptr};
  switch (surface_depth) {
    case 8: d.put_pixel = put_8, d.palette_apply = apply_8, d.palette_entry = entry_8; break;
    case 16: d.put_pixel = put_16, d.palette_apply = apply_16, d.palette_entry = entry_16; break;
    case 24: d.put_pixel = put_24, d.palette_apply = apply_32, d.palette_entry = entry_32; break;
    case 32: d.put_pixel = put_32, d.palette_apply = apply_32, d.palette_entry = entry_32; break;
    default: return false;
  }
  if (virtual_depth == 8) {
    // No default is needed, because the switch above has already refused every other surface
    // depth.
    switch (surface_depth) {
      case 8: d.copy_virtual = copy_rows<1>; break;
      case 16: d.copy_virtual = copy_virtual<1, 2, px_8_16>; break;
      case 24: d.copy_virtual = copy_virtual<1, 3, px_8_24>; break;
      case 32: d.copy_virtual = copy_virtual<1, 4, px_8_32>; break;
    }
  } else if (virtual_depth == 16) {
    switch (surface_depth) {
      case 16: d.copy_virtual = copy_rows<2>; break;
      case 24: d.copy_virtual = copy_16_to_rgb<3>; break;
      case 32: d.copy_virtual = copy_16_to_rgb<4>; break;
      // That leaves an 8-bit surface, for which there is no conversion from 16-bit pixels.
      default: return false;
    }
  } else {
    return false;
  }
  *out = d;
  return true;
}

// Every slot is filled with a routine that does nothing, so code that goes through the driver
// leaves the surface to the 3D renderer without testing for the mode.
void pk_dsp_surface_driver_3d(PK_DSP_SURFACE_DRIVER* out) {
  *out = PK_DSP_SURFACE_DRIVER{copy_none, clear_none, put_none, apply_none, entry_none};
}

PK_DSP_SURFACE_DRIVER* pk_dsp_surface_driver(void) { return &g_driver; }
PK_DSP_PRESENT_FN pk_dsp_present_get(void) { return g_present; }

// ---- Locking and lost surfaces ------------------------------------------------------

int pk_dsp_surface_lock(IDirectDrawSurface3* surface, DDSURFACEDESC* desc) {
  if (!surface || !desc) return 0;
  for (int tries = 0; tries < kRetries; tries++) {
    // The description is rebuilt for every try, since a failed Lock may have changed it, and
    // DirectDraw rejects one whose size is not set.
    memset(desc, 0, PK_DSP_SURFACE_DESC_SIZE);
    desc->dwSize = DWORD(PK_DSP_SURFACE_DESC_SIZE);
    HRESULT r = surface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr);
    if (r == DD_OK) return 1;
    if (r == DDERR_SURFACELOST) {
      // Restoring the primary also restores a back buffer created with it, so this serves both
      // surfaces in full screen.
      if (g_primary) g_primary->Restore();
      continue;
    }
    if (r == DDERR_WASSTILLDRAWING) continue;
    break;
  }
  // Giving up leaves lpSurface null, which the copy and pixel routines refuse, and asks the main
  // window to close. A caller must not unlock after a result of 0.
  memset(desc, 0, PK_DSP_SURFACE_DESC_SIZE);
  if (pk_dsp_state.main_window) PostMessageA(pk_dsp_state.main_window, WM_CLOSE, 0, 0);
  return 0;
}

void pk_dsp_surface_unlock(IDirectDrawSurface3* surface, DDSURFACEDESC* desc) {
  if (surface) surface->Unlock(desc ? desc->lpSurface : nullptr);
}

// Here 0 means restored and 1 means failed or no primary, the reverse of the lock's convention;
// with_retries relies on it.
int pk_dsp_surface_restore(void) {
  if (!g_primary) return 1;
  HRESULT r = g_primary->Restore();
  // A restored surface has its memory back but not its contents, so the picture has to be drawn
  // again.
  if (r == DD_OK) pk_dsp_refresh();
  return r == DD_OK ? 0 : 1;
}

// ---- Present routines ---------------------------------------------------------------

// Repeats the call while the surface is still drawing, restoring it when it
// was lost; the last result.
template <typename Call>
static HRESULT with_retries(Call call) {
  HRESULT r = DDERR_GENERIC;
  for (int tries = 0; tries < kRetries; tries++) {
    r = call();
    if (r == DDERR_WASSTILLDRAWING) continue;
    if (r == DDERR_SURFACELOST) {
      // When restoring fails the loop ends with DDERR_SURFACELOST still in r, so the caller sees a
      // failure.
      if (pk_dsp_surface_restore() != 0) break;
      continue;
    }
    break;
  }
  return r;
}

// Reports 1 even if the flip failed or there is no primary; the blitting versions report the real
// outcome.
static int present_flip(void) {
  if (!g_primary) return 1;
  with_retries([] { return g_primary->Flip(nullptr, DDFLIP_WAIT); });
  return 1;
}

static int present_full_blit(void) {
  if (!g_primary || !g_back) return 0;
  // One rectangle serves both sides, as the back buffer and the primary have the same size in full
  // screen.
  RECT r = pk_dsp_state.full_rect;
  return with_retries([&] { return g_primary->Blt(&r, g_back, &r, DDBLT_WAIT, nullptr); }) == DD_OK;
}

static int present_window_blit(void) {
  if (!g_primary || !g_back) return 0;
  // The source is in client coordinates, but the windowed primary covers the whole desktop, so the
  // destination must be in screen coordinates. The clipper attached at mode set keeps the blit off
  // overlapping windows.
  RECT source = pk_dsp_state.client_rect;
  RECT dest = g_client_screen;
  return with_retries([&] { return g_primary->Blt(&dest, g_back, &source, DDBLT_WAIT, nullptr); }) == DD_OK;
}

static int present_3d(void) {
  pk_dsp_3d_get()->display_update();
  return 1;
}

void pk_dsp_present_3d_install(void) {
  pk_dsp_surface_driver_3d(&g_driver);
  g_present = present_3d;
  // Palette changes no longer reach a surface driver once the renderer owns the output.
  pk_pal_driver_set(nullptr, nullptr);
}

void pk_dsp_display_update(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  int flags = pk_dsp_open_flags();
  // A fixed-size, full-screen-only display that has lost the foreground gets a system key-up for
  // Tab. It is posted, not sent, so this update finishes before the window handles it.
  if (st.mode_set && (flags & PK_DSP_OPEN_FULLSCREEN_ONLY) && (flags & PK_DSP_OPEN_FIXED_SIZE) &&
      st.main_window && GetForegroundWindow() != st.main_window)
    PostMessageA(st.main_window, WM_SYSKEYUP, VK_TAB, 0);
  // In 3D mode the renderer makes the picture itself, so only the present step is left.
  if (!st.mode_3d) pk_dsp_copy_to_back(&st.screen, 1);
  if (g_present) g_present();
}

// With option 1 the bitmap is centred and the new position is written back into it; any other
// option draws it where its own x and y say.
int pk_dsp_copy_to_back(PK_BITMAP* bitmap, int option) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.minimised || !bitmap || !g_back) return 0;
  if (option == 1) {
    if (st.fullscreen) {
      if (st.current_mode < 0 || st.current_mode >= st.mode_count) return 0;
      const PK_VIDEO_MODE& m = st.modes[st.current_mode];
      // A 640-wide bitmap in an 800-wide mode gets x = 80. An 800-wide one in a 640-wide mode gets
      // -80, and clip then drops 80 columns on each side.
      bitmap->x = int16_t((m.width - bitmap->width) >> 1);
      bitmap->y = int16_t((m.height - bitmap->height) >> 1);
    } else {
      bitmap->x = int16_t(((st.client_rect.right - st.client_rect.left) - bitmap->width) >> 1);
      bitmap->y = int16_t(((st.client_rect.bottom - st.client_rect.top) - bitmap->height) >> 1);
    }
  }
  DDSURFACEDESC desc;
  if (!pk_dsp_surface_lock(g_back, &desc)) return 0;
  if (g_driver.copy_virtual) g_driver.copy_virtual(&desc, bitmap);
  return g_back->Unlock(desc.lpSurface) == DD_OK;
}

// Copies straight to the primary without touching the back surface, and reports 1 whatever
// happens.
int pk_dsp_window_redraw(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.minimised || !g_primary) return 1;
  // A copy of the header, so moving it to screen coordinates leaves the real screen's position
  // alone; the pixels are shared.
  PK_BITMAP placed = st.screen;
  placed.x = int16_t(g_client_screen.left);
  placed.y = int16_t(g_client_screen.top);
  DDSURFACEDESC desc;
  if (!pk_dsp_surface_lock(g_primary, &desc)) return 1;
  if (g_driver.copy_virtual) g_driver.copy_virtual(&desc, &placed);
  pk_dsp_surface_unlock(g_primary, &desc);
  return 1;
}

// Brings the surface that GDI draws on to the front, as ordinary windows and dialogs would
// otherwise be hidden behind a flipped buffer.
void pk_dsp_flip_to_gdi(void) {
  if (g_dd) g_dd->FlipToGDISurface();
}

void pk_dsp_palette_realize(void) {
  if (g_palette && g_primary) g_primary->SetPalette(g_palette);
}

static void fill_back(void) {
  if (!g_back) return;
  // The fill colour is zero, and the null rectangles below make the fill cover the whole surface.
  DDBLTFX fx = {sizeof(DDBLTFX), 0};
  with_retries([&] { return g_back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx); });
}

// Redraws the back surface after a restore. The windowed path only copies the screen; full screen
// also reapplies the palette and clears both buffers.
int pk_dsp_refresh(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.minimised || (pk_dsp_open_flags() & PK_DSP_OPEN_3D)) return 1;
  if (!g_back) return 1;
  DDSURFACEDESC desc;
  if (!st.fullscreen) {
    if (!pk_dsp_surface_lock(g_back, &desc)) return 0;
    if (g_driver.copy_virtual) g_driver.copy_virtual(&desc, &st.screen);
    pk_dsp_surface_unlock(g_back, &desc);
    return 1;
  }
  const PK_PALETTE* splash_palette = nullptr;
  // When there is a splash picture it replaces the screen's contents, so its palette has to be
  // applied instead of the current one.
  if (pk_dsp_splash_to_screen(&st.screen, &splash_palette)) {
    if (g_driver.palette_apply && splash_palette) g_driver.palette_apply(splash_palette);
  } else if (g_driver.palette_apply && st.current_palette) {
    g_driver.palette_apply(st.current_palette);
  }
  fill_back();
  // The flip swaps the two buffers, so the second fill reaches the one that was on display.
  // Without it, old pixels would remain around a screen smaller than the mode.
  if (g_primary) with_retries([] { return g_primary->Flip(nullptr, DDFLIP_WAIT); });
  fill_back();
  if (!pk_dsp_surface_lock(g_back, &desc)) return 0;
  if (g_driver.copy_virtual) g_driver.copy_virtual(&desc, &st.screen);
  pk_dsp_surface_unlock(g_back, &desc);
  if (st.mode_3d) {
    pk_dsp_flip_to_gdi();
    pk_dsp_3d_get()->screen_clear();
  }
  return 1;
}

// ---- Objects ----------------------------------------------------------------------------

template <typename T>
static void release(T*& object) {
  // Taking the pointer by reference lets it be nulled, so releasing twice is harmless.
  if (object) object->Release();
  object = nullptr;
}

// Safe to call with nothing created. The objects made from the DirectDraw object go first and that
// object last, since it is still needed to restore the display mode.
void pk_dsp_ddraw_release(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (g_dd) {
    release(g_clipper);
    release(g_palette);
    // The windowed back surface is ours too; it goes with the rest.
    release(g_back);
    release(g_primary);
    g_dd->RestoreDisplayMode();
    release(g_dd);
  }
  // With no present routine pk_dsp_display_update shows nothing, and with no back surface its copy
  // returns early.
  g_present = nullptr;
  st.mode_set = 0;
  st.surfaces_ready = 0;
  if (st.init) pk_dsp_flag_write(st.init->mode_set, 0);
}

// Creates the DirectDraw object with the cooperative level; 0 and a text on
// failure.
static int ddraw_create(HWND window, DWORD level, const char** failure) {
  IDirectDraw* first = nullptr;
  if (DirectDrawCreate(nullptr, &first, nullptr) != DD_OK) {
    *failure = "DirectDraw Init FAILED 01";
    return 0;
  }
  HRESULT r = first->QueryInterface(IID_IDirectDraw2, reinterpret_cast<void**>(&g_dd));
  // The queried interface holds its own reference, so the first one is dropped whether or not the
  // query worked.
  first->Release();
  if (r != DD_OK) {
    g_dd = nullptr;
    *failure = "DirectDraw Init FAILED 02";
    return 0;
  }
  // The cooperative level must be set before the display mode is changed or a surface is created;
  // DirectDraw refuses both otherwise.
  if (g_dd->SetCooperativeLevel(window, level) != DD_OK) {
    release(g_dd);
    *failure = "DirectDraw Init FAILED 03";
    return 0;
  }
  return 1;
}

// Mode X can only be allowed together with the exclusive and full-screen flags.
static const DWORD kExclusiveLevel =
    DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_NOWINDOWCHANGES | DDSCL_ALLOWREBOOT | DDSCL_ALLOWMODEX;

// Called once per display mode by EnumDisplayModes. Growing the list can move it, so no reference
// into st.modes may be held across the enumeration.
HRESULT pk_dsp_enum_modes(DDSURFACEDESC* desc, LPVOID) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.mode_count >= st.mode_capacity) {
    int capacity = st.mode_capacity + PK_DSP_MODE_LIST_SIZE;
    auto* grown = static_cast<PK_VIDEO_MODE*>(pk_mem_realloc(st.modes, size_t(capacity) * sizeof(PK_VIDEO_MODE)));
    // A failed realloc leaves the old block valid, so the list gathered so far is kept and the
    // enumeration stops.
    if (!grown) {
      pk_dsp_message_box("Can't allocate memory for list of video modes", nullptr, 0);
      return DDENUMRET_CANCEL;
    }
    memset(grown + st.mode_capacity, 0, size_t(PK_DSP_MODE_LIST_SIZE) * sizeof(PK_VIDEO_MODE));
    st.modes = grown;
    st.mode_capacity = capacity;
  }
  PK_VIDEO_MODE& m = st.modes[st.mode_count++];
  // Needed even though new memory is zeroed: a later start-up resets the count and reuses the
  // entries of the earlier list.
  memset(&m, 0, sizeof(m));
  m.width = int32_t(desc->dwWidth);
  m.height = int32_t(desc->dwHeight);
  m.bpp = int16_t(desc->ddpfPixelFormat.dwRGBBitCount);
  m.refresh = int32_t(desc->dwRefreshRate);
  DWORD caps = desc->ddsCaps.dwCaps;
  // A mode that carries both capabilities counts as standard VGA.
  m.flags = (caps & DDSCAPS_STANDARDVGAMODE) ? PK_VIDEO_MODE_VGA : (caps & DDSCAPS_MODEX) ? PK_VIDEO_MODE_X : 0;
  if (m.bpp == 16 && m.flags == 0) {
    const DDPIXELFORMAT& f = desc->ddpfPixelFormat;
    // Each plain 16-bit mode overwrites the format, so the last one listed stands until a mode set
    // reads the real masks from its surface.
    pk_bit_screen_format_set(f.dwRBitMask, f.dwGBitMask, f.dwBBitMask);
  }
  return DDENUMRET_OK;
}

static const char kNoMode[] =
    "We could not determine the graphic mode. You probably tried to run this programm from a "
    "fullscreen DOS shell. Now that we are back into windows mode we are going to check the video "
    "modes one last time. If you get this message again then there is something we cannot figure out "
    "on your system and this program will quit.You should try to run it again by double clicking on "
    "its icon...";

// A start-up failure: the box captioned with the title. The caller tries
// again before it gives up, so no close is asked for here.
static int init_failure(const char* text) {
  // The object is released before the box appears, so exclusive full-screen control is not held
  // while the user has to answer it.
  release(g_dd);
  pk_dsp_message_box(text, pk_dsp_state.init ? pk_dsp_state.init->title : nullptr, 0);
  return 0;
}

int pk_dsp_ddraw_init(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  st.mode_set = 0;
  st.surfaces_ready = 0;
  if (st.init) pk_dsp_flag_write(st.init->mode_set, 0);
  // The capacity and memory are kept for the new list; only the count starts again.
  st.mode_count = 0;
  // Indexes of an earlier list would point into this one.
  st.current_mode = st.desktop_mode = st.windowed_mode = st.fullscreen_mode = -1;

  const char* failure = nullptr;
  if (!ddraw_create(st.main_window, kExclusiveLevel, &failure)) return init_failure(failure);
  DDCAPS caps = {sizeof(DDCAPS), 0, 0};
  if (g_dd->GetCaps(&caps, nullptr) != DD_OK) return init_failure("DirectDraw Init FAILED 03A");
  // Standard VGA modes are asked for only when the driver says it has them.
  DWORD enum_flags = DDEDM_REFRESHRATES | ((caps.dwCaps2 & DDCAPS2_STANDARDVGA) ? DDEDM_STANDARDVGAMODES : 0);
  if (g_dd->EnumDisplayModes(enum_flags, nullptr, nullptr, pk_dsp_enum_modes) != DD_OK)
    return init_failure("DirectDraw Init FAILED 03B");
  DDSURFACEDESC now;
  memset(&now, 0, sizeof(now));
  now.dwSize = DWORD(PK_DSP_SURFACE_DESC_SIZE);
  if (g_dd->GetDisplayMode(&now) != DD_OK) return init_failure("DirectDraw Init FAILED 03C");

  int depth = int(now.ddpfPixelFormat.dwRGBBitCount);
  // Looks for the saved size and depth at the present refresh rate, so a saved mode that is listed
  // only at other rates is not found.
  for (int i = 0; i < st.mode_count; i++) {
    const PK_VIDEO_MODE& m = st.modes[i];
    if (m.width == st.saved_width && m.height == st.saved_height && m.bpp == st.saved_depth &&
        m.refresh == int32_t(now.dwRefreshRate)) {
      st.current_mode = int16_t(i);
      break;
    }
  }
  int first_desktop = -1;
  for (int i = 0; i < st.mode_count; i++) {
    const PK_VIDEO_MODE& m = st.modes[i];
    if (m.width == int32_t(now.dwWidth) && m.height == int32_t(now.dwHeight) && m.bpp == depth &&
        m.refresh == int32_t(now.dwRefreshRate)) {
      // Listed duplicates are told apart: with matches at 4 and 9, first_desktop is 4 and
      // desktop_mode ends as 9.
      if (first_desktop < 0) first_desktop = i;
      st.desktop_mode = int16_t(i);
    }
  }
  if (st.current_mode < 0) st.current_mode = int16_t(first_desktop);
  st.windowed_mode = st.desktop_mode;
  st.fullscreen_mode = st.current_mode;
  // This object served only to ask questions; pk_dsp_ddraw_mode_set creates its own.
  release(g_dd);
  if (st.current_mode >= 0 && st.desktop_mode >= 0) return 1;
  pk_dsp_message_box(kNoMode, nullptr, 0);
  return 0;
}

// ---- The DirectDraw mode set ----------------------------------------------------------

static int mode_set_fail(void) {
  pk_dsp_ddraw_release();
  return 0;
}

// Returns 1 with surfaces, driver and present routine ready, or 0. Once the old objects are gone,
// a failure releases whatever was made, so no half-built display remains.
int pk_dsp_ddraw_mode_set(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  int flags = pk_dsp_open_flags();
  if ((flags & PK_DSP_OPEN_FIXED_SIZE) && st.init)
    pk_dsp_window_place(st.screen.x, st.screen.y, st.init->base_width, st.init->base_height, nullptr);
  if (flags & PK_DSP_OPEN_WINDOWED_ONLY) st.fullscreen = 0;
  // Coming second, this wins if both flags are set.
  if (flags & PK_DSP_OPEN_FULLSCREEN_ONLY) st.fullscreen = 1;
  if (st.minimised) {
    // A negative value means nothing is saved yet. The test keeps a second mode set while
    // minimised from overwriting the saved choice with the forced 0.
    if (st.saved_fullscreen < 0) st.saved_fullscreen = st.fullscreen;
    st.fullscreen = 0;
  }
  // Checked before the release below, so a bad index leaves the running display as it is.
  if (st.current_mode < 0 || st.current_mode >= st.mode_count) return 0;
  const PK_VIDEO_MODE& mode = st.modes[st.current_mode];

  pk_dsp_ddraw_release();
  const char* failure = nullptr;
  // A window keeps the desktop's mode: only full screen takes the display.
  if (!ddraw_create(st.main_window, st.fullscreen ? kExclusiveLevel : DDSCL_NORMAL, &failure)) return 0;
  if (st.fullscreen &&
      g_dd->SetDisplayMode(DWORD(mode.width), DWORD(mode.height), DWORD(mode.bpp), DWORD(mode.refresh),
                           (mode.flags & PK_VIDEO_MODE_VGA) ? DDSDM_STANDARDVGAMODE : 0) != DD_OK)
    return mode_set_fail();

  DDSURFACEDESC desc;
  memset(&desc, 0, sizeof(desc));
  desc.dwSize = DWORD(PK_DSP_SURFACE_DESC_SIZE);
  IDirectDrawSurface* made = nullptr;
  if (st.fullscreen) {
    // One call creates the primary and its back buffer as a single flipping chain.
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
  } else {
    if (st.splash_window) pk_dsp_splash_paint(st.splash_window);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  }
  if (g_dd->CreateSurface(&desc, &made, nullptr) != DD_OK) return mode_set_fail();
  HRESULT r = made->QueryInterface(IID_IDirectDrawSurface3, reinterpret_cast<void**>(&g_primary));
  // CreateSurface returns the oldest interface. The one queried from it has its own reference, so
  // this one is dropped on success and failure alike.
  made->Release();
  if (r != DD_OK) {
    g_primary = nullptr;
    return mode_set_fail();
  }

  if (st.fullscreen) {
    DDSCAPS back_caps = {DDSCAPS_BACKBUFFER};
    if (g_primary->GetAttachedSurface(&back_caps, &g_back) != DD_OK) return mode_set_fail();
    // Mode X shows a frame by flipping, while other modes copy the back buffer to the primary and
    // so keep its contents.
    g_present = (mode.flags & PK_VIDEO_MODE_X) ? present_flip : present_full_blit;
  } else {
    if (g_dd->CreateClipper(0, &g_clipper, nullptr) != DD_OK) return mode_set_fail();
    if (g_clipper->SetHWnd(0, st.main_window) != DD_OK || g_primary->SetClipper(g_clipper) != DD_OK)
      return mode_set_fail();
    // The primary holds its own reference to the clipper, so clipping stays in force after ours is
    // dropped.
    release(g_clipper);
    DDSURFACEDESC off;
    memset(&off, 0, sizeof(off));
    off.dwSize = DWORD(PK_DSP_SURFACE_DESC_SIZE);
    off.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    off.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    // The back surface takes the mode's size, not the window's, and with no pixel format given it
    // takes the display's.
    off.dwWidth = DWORD(mode.width);
    off.dwHeight = DWORD(mode.height);
    if (g_dd->CreateSurface(&off, &made, nullptr) != DD_OK) return mode_set_fail();
    r = made->QueryInterface(IID_IDirectDrawSurface3, reinterpret_cast<void**>(&g_back));
    made->Release();
    if (r != DD_OK) {
      g_back = nullptr;
      return mode_set_fail();
    }
    POINT origin = {0, 0};
    if (st.main_window) ClientToScreen(st.main_window, &origin);
    RECT client = st.client_rect;
    // A client area of 640x480 whose corner is at 100, 50 on the desktop becomes 100, 50, 740,
    // 530.
    g_client_screen = RECT{origin.x, origin.y, origin.x + (client.right - client.left),
                           origin.y + (client.bottom - client.top)};
    g_present = present_window_blit;
  }

  DDSURFACEDESC back;
  memset(&back, 0, sizeof(back));
  back.dwSize = DWORD(PK_DSP_SURFACE_DESC_SIZE);
  if (g_back->GetSurfaceDesc(&back) != DD_OK) return mode_set_fail();
  // The depth is read from the surface, not from the mode entry, because in a window it is the
  // desktop that decides it.
  int surface_depth = int(back.ddpfPixelFormat.dwRGBBitCount);
  if (st.screen_depth != 8 && st.screen_depth != 16) return mode_set_fail();
  if (!pk_dsp_surface_driver_pick(st.screen_depth, surface_depth, &g_driver)) return mode_set_fail();
  if (surface_depth == 16) {
    const DDPIXELFORMAT& f = back.ddpfPixelFormat;
    pk_bit_screen_format_set(f.dwRBitMask, f.dwGBitMask, f.dwBBitMask);
  }
  // A 16-bit virtual screen holds colours and not indexes, so palette changes have nothing to act
  // on and both callbacks are null.
  pk_pal_driver_set(st.screen_depth == 8 ? g_driver.palette_apply : nullptr,
                    st.screen_depth == 8 ? g_driver.palette_entry : nullptr);
  // Set last, so it is 1 only when every step above has succeeded; the release at the start had
  // cleared it.
  st.surfaces_ready = 1;
  return 1;
}
