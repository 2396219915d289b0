// DirectDraw stand-in over SDL2: surfaces are pixel blocks in memory; what
// reaches the primary surface is converted and shown in the window.
#include "platform/ddraw.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pf_display.h"
#include "platform/pf_window.h"
#include "platform/win_user.h"

// Each QueryInterface compares the requested id with just its own one here, so asking a surface
// for the IDirectDraw2 id gives DDERR_NOINTERFACE.
const GUID IID_IDirectDraw2 = {0x70640002, 0, 0, {0}};  // our own numbering
const GUID IID_IDirectDrawSurface3 = {0x70640103, 0, 0, {0}};

// The state behind one surface, owned by it and deleted in its last Release. Pixels holds pitch
// times height bytes, and pixel (x, y) starts at y * pitch + x * bytes per pixel; rows can be
// wider than the picture, so never step by width alone.
struct pf_ddraw_surface_data {
  int width = 0, height = 0, bpp = 0;
  int pitch = 0;
  DWORD caps = 0;
  DWORD rmask = 0, gmask = 0, bmask = 0;
  std::vector<uint8_t> pixels;
  // Counted: it holds the reference make_surface returned, and the front's last Release gives it
  // back.
  IDirectDrawSurface3* back = nullptr;  // the attached back buffer of a flip chain
  // Not counted, since two counted links would keep both surfaces alive for ever; cleared when the
  // front goes.
  IDirectDrawSurface3* front = nullptr; // a back buffer's chain owner
  IDirectDrawPalette* palette = nullptr;
  IDirectDrawClipper* clipper = nullptr;
  // Starts as the DirectDraw object's window and may be replaced by a clipper's; when null, show
  // falls back to the main window.
  HWND window = nullptr;
  bool locked = false;
};

// ---- Scripted failures and the shown picture ----------------------------------------

static std::mutex g_lock;
// Failures still to come, by entry name. Counts stay above zero: a used-up entry is erased, so a
// missing name means the call goes ahead.
static std::map<std::string, int> g_fail;
static std::vector<uint32_t> g_shown;
static int g_shown_w = 0, g_shown_h = 0;
static bool g_fullscreen_set = false;

// A new count replaces what was left of the old one; it is not added to it.
void pf_ddraw_fail_next(const char* entry, int count) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (count <= 0) g_fail.erase(entry);
  else g_fail[entry] = count;
}

// Each call uses up one scripted failure. With a count of 2, the first call leaves 1 and the
// second erases the entry, both returning true; the third returns false. Call it once per attempt,
// as asking twice would spend two.
static bool fail(const char* entry) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_fail.find(entry);
  if (it == g_fail.end()) return false;
  if (--it->second <= 0) g_fail.erase(it);
  return true;
}

bool pf_ddraw_display_held() { return g_fullscreen_set; }

// The pointer looks into g_shown itself, so it holds only until the next show replaces the
// picture; copy the pixels to keep them. On false the outputs are left untouched.
bool pf_ddraw_shown(int* width, int* height, const uint32_t** pixels) {
  if (g_shown.empty()) return false;
  *width = g_shown_w;
  *height = g_shown_h;
  *pixels = g_shown.data();
  return true;
}

// ---- Formats ----------------------------------------------------------------------

static void format_for(int bpp, DDPIXELFORMAT* pf) {
  // Clearing first leaves the colour masks at zero for 8-bit surfaces, whose pixels are palette
  // indexes. The masks set below must agree with how pixel_rgb takes pixels apart.
  std::memset(pf, 0, sizeof(*pf));
  pf->dwSize = sizeof(*pf);
  pf->dwRGBBitCount = DWORD(bpp);
  if (bpp == 8) {
    pf->dwFlags = DDPF_PALETTEINDEXED8 | DDPF_RGB;
  } else if (bpp == 16) {
    pf->dwFlags = DDPF_RGB;
    pf->dwRBitMask = 0xF800;
    pf->dwGBitMask = 0x07E0;
    pf->dwBBitMask = 0x001F;
  } else {
    pf->dwFlags = DDPF_RGB;
    pf->dwRBitMask = 0xFF0000;
    pf->dwGBitMask = 0x00FF00;
    pf->dwBBitMask = 0x0000FF;
  }
}

static int depth_of(const SDL_DisplayMode& mode) {
  // Formats such as RGB888 carry 24 colour bits in 4 bytes, and SDL_BITSPERPIXEL would give 24 for
  // them; going by the bytes reports them as 32.
  if (SDL_BYTESPERPIXEL(mode.format) == 4) return 32;
  return int(SDL_BITSPERPIXEL(mode.format));
}

static void mode_desc(int w, int h, int bpp, int refresh, DDSURFACEDESC* desc) {
  std::memset(desc, 0, sizeof(*desc));
  desc->dwSize = sizeof(*desc);
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_REFRESHRATE | DDSD_PITCH;
  desc->dwWidth = DWORD(w);
  desc->dwHeight = DWORD(h);
  desc->dwRefreshRate = DWORD(refresh);
  // The tight row size, for example 640 * 2 = 1280 bytes at 16 bits. Lock and GetSurfaceDesc
  // overwrite it with the surface's padded pitch.
  desc->lPitch = LONG(w * ((bpp + 7) / 8));
  format_for(bpp, &desc->ddpfPixelFormat);
}

// The colour of one surface pixel as 0x00RRGGBB.
static uint32_t pixel_rgb(const pf_ddraw_surface_data* s, const uint8_t* p) {
  switch (s->bpp) {
    case 8: {
      // Without a palette the index itself becomes a grey level: 0x80 gives 0x808080.
      if (!s->palette) return uint32_t(p[0]) * 0x010101u;
      const PALETTEENTRY& e = s->palette->entries[p[0]];
      return (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
    }
    case 16: {
      uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
      uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      // Repeating the top bits in the low ones stretches each channel to the full 0 to 255: 31
      // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift would stop white at 248.
      r = (r << 3) | (r >> 2);
      g = (g << 2) | (g >> 4);
      b = (b << 3) | (b >> 2);
      return (r << 16) | (g << 8) | b;
    }
    default:  // 24 and 32: B, G, R in memory
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
}

// Shows the surface in its window: all of it for a flip chain (full screen),
// else the part under the window's client area.
static void show(pf_ddraw_surface_data* s) {
  HWND window = s->window ? s->window : pf_window_main();
  int x0 = 0, y0 = 0, w = s->width, h = s->height;
  if (!s->back && window) {
    POINT origin{0, 0};
    RECT client{0, 0, 0, 0};
    if (ClientToScreen(window, &origin) && GetClientRect(window, &client)) {
      // The surface stands for the whole screen, so the client area's screen position picks the
      // part to show. On a 1024 wide surface, a 640 wide client area starting at x = 600 gets
      // min(640, 424) = 424 columns.
      x0 = std::max(0, int(origin.x));
      y0 = std::max(0, int(origin.y));
      w = std::min(int(client.right - client.left), s->width - x0);
      h = std::min(int(client.bottom - client.top), s->height - y0);
    }
  }
  // With no part of the surface under the window, the picture shown before stays as it is.
  if (w <= 0 || h <= 0) return;
  std::vector<uint32_t> rgb(size_t(w) * size_t(h));
  int bytes = (s->bpp + 7) / 8;
  for (int y = 0; y < h; y++) {
    const uint8_t* row = s->pixels.data() + size_t(y0 + y) * size_t(s->pitch) + size_t(x0) * size_t(bytes);
    for (int x = 0; x < w; x++) rgb[size_t(y) * size_t(w) + size_t(x)] = pixel_rgb(s, row + x * bytes);
  }
  // Stored before the window is looked up, so pf_ddraw_shown has the picture even when there is no
  // SDL window to draw in.
  g_shown = rgb;
  g_shown_w = w;
  g_shown_h = h;

  SDL_Window* sdl = window ? pf_window_sdl(window) : nullptr;
  if (!sdl) return;
  SDL_Surface* target = SDL_GetWindowSurface(sdl);
  if (!target) return;
  // This SDL surface borrows g_shown's memory and does not copy it, so g_shown must not change
  // until the surface is freed below.
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormatFrom(g_shown.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGB888);
  if (source) {
    SDL_Rect place{0, 0, w, h};
    // Blackens what the picture does not cover, such as the borders around a scaled one.
    SDL_FillRect(target, nullptr, 0);
    // A full-screen mode the screen lacks fills it, scaled.
    int mode_w, mode_h;
    if (s->back && window == pf_window_main() && pf_display_emulation(&mode_w, &mode_h, nullptr) &&
        (target->w != w || target->h != h)) {
      place = pf_display_fit(w, h, target->w, target->h);
      SDL_BlitScaled(source, nullptr, target, &place);
    } else {
      SDL_BlitSurface(source, nullptr, target, &place);
    }
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(sdl);
  }
}

static bool is_primary(const pf_ddraw_surface_data* s) {
  return (s->caps & DDSCAPS_PRIMARYSURFACE) != 0;
}

// ---- Palette and clipper ------------------------------------------------------------

ULONG IDirectDrawPalette::AddRef() { return ++refs; }
ULONG IDirectDrawPalette::Release() {
  ULONG left = --refs;
  if (left == 0) delete this;
  return left;
}
// Changes only the table. Pixels already shown keep their colours until the next Unlock, Flip or
// Blt shows the surface again.
HRESULT IDirectDrawPalette::SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* in) {
  // Testing start first keeps 256 - start from wrapping, and subtracting avoids an overflow in
  // start + count. Start 250 takes at most 6 entries; start 256 passes only with a count of 0.
  if (!in || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
  std::memcpy(entries + start, in, count * sizeof(PALETTEENTRY));
  return DD_OK;
}
HRESULT IDirectDrawPalette::GetEntries(DWORD, DWORD start, DWORD count, PALETTEENTRY* out) {
  if (!out || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
  std::memcpy(out, entries + start, count * sizeof(PALETTEENTRY));
  return DD_OK;
}

ULONG IDirectDrawClipper::AddRef() { return ++refs; }
ULONG IDirectDrawClipper::Release() {
  ULONG left = --refs;
  if (left == 0) delete this;
  return left;
}
// SetClipper copies this window into the surface, so set it before attaching the clipper; a later
// change does not reach the surface by itself.
HRESULT IDirectDrawClipper::SetHWnd(DWORD, HWND w) {
  window = w;
  return DD_OK;
}

// ---- Surfaces ------------------------------------------------------------------------

HRESULT IDirectDrawSurface3::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  // The id is tested first, so a request for an unknown one does not use up a scripted "query"
  // failure. IDirectDraw2 draws on the same count.
  if (!(iid == IID_IDirectDrawSurface3) || fail("query")) {
    *out = nullptr;
    return DDERR_NOINTERFACE;
  }
  AddRef();
  *out = this;
  return DD_OK;
}

ULONG IDirectDrawSurface3::AddRef() { return ++refs; }

ULONG IDirectDrawSurface3::Release() {
  ULONG left = --refs;
  if (left == 0) {
    if (data) {
      if (data->back) {
        // A caller may still hold the back buffer from GetAttachedSurface, so it can outlive this
        // surface; its link to the front has to be cleared before the reference is dropped.
        data->back->data->front = nullptr;
        data->back->Release();
      }
      if (data->palette) data->palette->Release();
      if (data->clipper) data->clipper->Release();
      delete data;
    }
    delete this;
  }
  return left;
}

HRESULT IDirectDrawSurface3::Lock(RECT* rect, DDSURFACEDESC* desc, DWORD, HANDLE) {
  if (!desc || rect) return DDERR_INVALIDPARAMS;
  // "lost" is a scripted name of its own, tested before "lock"; when it fires, the "lock" count is
  // not touched.
  if (fail("lost")) return DDERR_SURFACELOST;
  if (fail("lock")) return DDERR_GENERIC;
  mode_desc(data->width, data->height, data->bpp, 0, desc);
  desc->lPitch = data->pitch;
  // Points straight into the surface's pixels, so writes need no copying back.
  desc->lpSurface = data->pixels.data();
  desc->ddsCaps.dwCaps = data->caps;
  data->locked = true;
  return DD_OK;
}

HRESULT IDirectDrawSurface3::Unlock(LPVOID) {
  data->locked = false;
  // Writes made under a lock on the primary become visible here; other surfaces are seen only once
  // flipped or blitted to it.
  if (is_primary(data)) show(data);
  return DD_OK;
}

HRESULT IDirectDrawSurface3::Flip(IDirectDrawSurface3*, DWORD) {
  if (!data->back) return DDERR_INVALIDPARAMS;
  // Swaps the two buffers without copying, which works because CreateSurface gives both the same
  // size, depth and pitch. The back buffer then holds the previous front picture, and a pointer
  // from an earlier Lock follows its pixels to the other surface.
  data->pixels.swap(data->back->data->pixels);
  show(data);
  return DD_OK;
}

HRESULT IDirectDrawSurface3::Blt(RECT* dest_rect, IDirectDrawSurface3* source, RECT* source_rect,
                                 DWORD flags, DDBLTFX* fx) {
  RECT whole{0, 0, data->width, data->height};
  RECT d = dest_rect ? *dest_rect : whole;
  if (d.left < 0) d.left = 0;
  if (d.top < 0) d.top = 0;
  if (d.right > data->width) d.right = data->width;
  if (d.bottom > data->height) d.bottom = data->height;
  int bytes = (data->bpp + 7) / 8;
  if (flags & DDBLT_COLORFILL) {
    // The colour is a raw pixel value in the surface's own format, written low byte first: 0xF800
    // at 16 bits stores 00 then F8. Without fx the area is filled with zero.
    DWORD fill = fx ? fx->dwFillColor : 0;
    for (LONG y = d.top; y < d.bottom; y++)
      for (LONG x = d.left; x < d.right; x++)
        for (int b = 0; b < bytes; b++)
          data->pixels[size_t(y) * size_t(data->pitch) + size_t(x) * size_t(bytes) + size_t(b)] =
              uint8_t(fill >> (8 * b));
  } else {
    // Bytes are copied as they are, so both surfaces must have the same depth.
    if (!source || source->data->bpp != data->bpp) return DDERR_INVALIDPARAMS;
    pf_ddraw_surface_data* s = source->data;
    RECT sr = source_rect ? *source_rect : RECT{0, 0, s->width, s->height};
    if (sr.left < 0) sr.left = 0;
    if (sr.top < 0) sr.top = 0;
    if (sr.right > s->width) sr.right = s->width;
    if (sr.bottom > s->height) sr.bottom = s->height;
    // Either size can be zero or negative when a rectangle lies outside its surface; then nothing
    // is copied.
    LONG w = std::min(d.right - d.left, sr.right - sr.left);
    LONG h = std::min(d.bottom - d.top, sr.bottom - sr.top);
    for (LONG y = 0; y < h; y++)
      if (w > 0)
        std::memmove(&data->pixels[size_t(d.top + y) * size_t(data->pitch) + size_t(d.left) * size_t(bytes)],
                     &s->pixels[size_t(sr.top + y) * size_t(s->pitch) + size_t(sr.left) * size_t(bytes)],
                     size_t(w) * size_t(bytes));
  }
  if (is_primary(data)) show(data);
  return DD_OK;
}

HRESULT IDirectDrawSurface3::GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface3** out) {
  if (!out || !caps || !(caps->dwCaps & DDSCAPS_BACKBUFFER) || !data->back) return DDERR_NOTFOUND;
  // The caller gets a reference of its own and must Release it.
  data->back->AddRef();
  *out = data->back;
  return DD_OK;
}

HRESULT IDirectDrawSurface3::GetSurfaceDesc(DDSURFACEDESC* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  mode_desc(data->width, data->height, data->bpp, 0, desc);
  desc->lPitch = data->pitch;
  desc->ddsCaps.dwCaps = data->caps;
  return DD_OK;
}

// The pixels live in ordinary memory, so there is nothing to bring back; DDERR_SURFACELOST comes
// only from Lock's scripted failure.
HRESULT IDirectDrawSurface3::Restore() { return DD_OK; }
HRESULT IDirectDrawSurface3::IsLost() { return DD_OK; }

HRESULT IDirectDrawSurface3::SetClipper(IDirectDrawClipper* clipper) {
  // Adding before releasing matters when the same clipper is set again: the other order could
  // delete it in between. SetPalette does the same.
  if (clipper) clipper->AddRef();
  if (data->clipper) data->clipper->Release();
  data->clipper = clipper;
  // A null clipper, or one without a window, leaves the surface's earlier window in place.
  if (clipper && clipper->window) data->window = clipper->window;
  return DD_OK;
}

HRESULT IDirectDrawSurface3::SetPalette(IDirectDrawPalette* palette) {
  if (palette) palette->AddRef();
  if (data->palette) data->palette->Release();
  data->palette = palette;
  return DD_OK;
}

// Returns a zeroed surface with one reference for the caller. The pitch rounds up to a multiple of
// 8: 101 pixels at 16 bits take 202 bytes, and (202 + 7) & ~7 gives 208.
static IDirectDrawSurface3* make_surface(int w, int h, int bpp, DWORD caps, HWND window) {
  auto* s = new IDirectDrawSurface3;
  s->data = new pf_ddraw_surface_data;
  s->data->width = w;
  s->data->height = h;
  s->data->bpp = bpp;
  // Rows padded to 8 bytes, as display memory often is.
  s->data->pitch = (w * ((bpp + 7) / 8) + 7) & ~7;
  s->data->caps = caps;
  s->data->window = window;
  s->data->pixels.assign(size_t(s->data->pitch) * size_t(h), 0);
  return s;
}

// ---- The DirectDraw object -----------------------------------------------------------

HRESULT DirectDrawCreate(GUID*, IDirectDraw** out, void*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (fail("create") || pf_video_init() != 1) return DDERR_GENERIC;
  *out = new IDirectDraw2;
  return DD_OK;
}

HRESULT IDirectDraw2::QueryInterface(REFIID iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  if (!(iid == IID_IDirectDraw2) || fail("query")) {
    *out = nullptr;
    return DDERR_NOINTERFACE;
  }
  AddRef();
  *out = this;
  return DD_OK;
}

ULONG IDirectDraw2::AddRef() { return ++refs; }
ULONG IDirectDraw2::Release() {
  ULONG left = --refs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectDraw2::SetCooperativeLevel(HWND w, DWORD) {
  if (fail("cooperative")) return DDERR_GENERIC;
  // SetDisplayMode and CreateSurface use this window, so call this before them; surfaces already
  // made keep the window they were given.
  window = w;
  return DD_OK;
}

HRESULT IDirectDraw2::GetCaps(DDCAPS* driver, DDCAPS* hel) {
  if (fail("caps")) return DDERR_GENERIC;
  if (driver) driver->dwCaps = driver->dwCaps2 = 0;
  if (hel) hel->dwCaps = hel->dwCaps2 = 0;
  return DD_OK;
}

HRESULT IDirectDraw2::EnumDisplayModes(DWORD, DDSURFACEDESC*, LPVOID context,
                                       LPDDENUMMODESCALLBACK callback) {
  if (!callback) return DDERR_INVALIDPARAMS;
  if (fail("enum")) return DDERR_GENERIC;
  for (const pf_display_mode& m : pf_display_list()) {
    DDSURFACEDESC desc;
    // The callback gets a local description that is reused for the next mode, so it must copy what
    // it wants to keep. A 32-bit mode is reported at 32 and then at 16 bits, a 16-bit mode once.
    mode_desc(m.width, m.height, m.depth, m.refresh, &desc);
    if (callback(&desc, context) == DDENUMRET_CANCEL) return DD_OK;
    if (m.depth != 16) {
      mode_desc(m.width, m.height, 16, m.refresh, &desc);
      if (callback(&desc, context) == DDENUMRET_CANCEL) return DD_OK;
    }
  }
  return DD_OK;
}

HRESULT IDirectDraw2::GetDisplayMode(DDSURFACEDESC* desc) {
  if (!desc) return DDERR_INVALIDPARAMS;
  if (fail("mode")) return DDERR_GENERIC;
  DEVMODEA m{};
  m.dmSize = sizeof(m);
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &m)) return DDERR_GENERIC;
  mode_desc(int(m.dmPelsWidth), int(m.dmPelsHeight), int(m.dmBitsPerPel), int(m.dmDisplayFrequency), desc);
  return DD_OK;
}

HRESULT IDirectDraw2::SetDisplayMode(DWORD w, DWORD h, DWORD bpp, DWORD refresh, DWORD) {
  if (fail("setmode")) return DDERR_INVALIDMODE;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return DDERR_INVALIDMODE;
  DEVMODEA dm{};
  dm.dmSize = sizeof(dm);
  // A refresh of 0 leaves the frequency flag out, so no particular rate is asked for.
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | (refresh ? DM_DISPLAYFREQUENCY : 0);
  dm.dmPelsWidth = w;
  dm.dmPelsHeight = h;
  dm.dmBitsPerPel = bpp;
  dm.dmDisplayFrequency = refresh;
  if (ChangeDisplaySettingsA(&dm, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return DDERR_INVALIDMODE;
  // Without a window manager a full-screen X window keeps its size and
  // place: put it over the whole mode first, then full screen again.
  SDL_Window* sdl = window ? pf_window_sdl(window) : nullptr;
  if (sdl) {
    SDL_DisplayMode now{};
    // The window's mode can differ from the size asked for; that size is used only if SDL cannot
    // tell.
    if (SDL_GetWindowDisplayMode(sdl, &now) != 0) now.w = int(w), now.h = int(h);
    SDL_SetWindowFullscreen(sdl, 0);
    SDL_SetWindowPosition(sdl, 0, 0);
    SDL_SetWindowSize(sdl, now.w, now.h);
    SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
  }
  // The mode is given back at exit by the display settings' own exit hook.
  g_fullscreen_set = true;
  // Keeps the size and depth asked for, which CreateSurface gives the primary, even where the real
  // mode differs. A failed call returns earlier and leaves the old values.
  mode_width = w;
  mode_height = h;
  mode_bpp = bpp;
  return DD_OK;
}

HRESULT IDirectDraw2::RestoreDisplayMode() {
  // The flag is shared by all DirectDraw objects; without a mode set, the display is left alone.
  if (g_fullscreen_set) ChangeDisplaySettingsA(nullptr, 0);
  g_fullscreen_set = false;
  mode_width = mode_height = mode_bpp = 0;
  return DD_OK;
}

HRESULT IDirectDraw2::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, void*) {
  if (!desc || !out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (fail("surface")) return DDERR_OUTOFMEMORY;
  DWORD caps = desc->ddsCaps.dwCaps;
  int w, h, bpp;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    // Zeroed so that, with no mode set, a failed SDL query leaves a size of 0, which the range
    // check below rejects.
    SDL_DisplayMode m{};
    SDL_GetCurrentDisplayMode(0, &m);
    w = mode_width ? int(mode_width) : m.w;
    h = mode_height ? int(mode_height) : m.h;
    bpp = mode_bpp ? int(mode_bpp) : depth_of(m);
  } else {
    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    w = int(desc->dwWidth);
    h = int(desc->dwHeight);
    // The depth comes from the caller's pixel format if given, else from the mode set, else it is
    // 32.
    bpp = (desc->dwFlags & DDSD_PIXELFORMAT) ? int(desc->ddpfPixelFormat.dwRGBBitCount)
                                             : (mode_bpp ? int(mode_bpp) : 32);
  }
  // Bounds the memory: at 32 bits the largest surface takes 65536 bytes a row and 1 GiB in all.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return DDERR_INVALIDPARAMS;
  IDirectDrawSurface3* s = make_surface(w, h, bpp, caps, window);
  // Any count above zero gives exactly one back buffer; asking for two still makes a chain of two
  // surfaces.
  if ((caps & DDSCAPS_PRIMARYSURFACE) && (caps & DDSCAPS_FLIP) && (desc->dwFlags & DDSD_BACKBUFFERCOUNT) &&
      desc->dwBackBufferCount > 0) {
    s->data->back = make_surface(w, h, bpp, DDSCAPS_BACKBUFFER, window);
    s->data->back->data->front = s;
  }
  *out = s;
  return DD_OK;
}

HRESULT IDirectDraw2::CreateClipper(DWORD, IDirectDrawClipper** out, void*) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = new IDirectDrawClipper;
  return DD_OK;
}

HRESULT IDirectDraw2::CreatePalette(DWORD, const PALETTEENTRY* entries, IDirectDrawPalette** out, void*) {
  if (!out) return DDERR_INVALIDPARAMS;
  auto* p = new IDirectDrawPalette;
  // Reads all 256 entries, so the caller's array must be that long; with null the palette starts
  // all black.
  if (entries) std::memcpy(p->entries, entries, sizeof(p->entries));
  *out = p;
  return DD_OK;
}

HRESULT IDirectDraw2::FlipToGDISurface() { return DD_OK; }
