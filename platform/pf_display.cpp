// Display settings over SDL2: the mode list, full-screen mode changes and
// the emulation of the standard sizes the screen lacks (pf_display.h).
#include "platform/pf_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/pf_window_internal.h"
#include "platform/win_user.h"

namespace {

// The sizes a PC's display driver listed, largest first.
const struct {
  int width, height;
} k_standard_sizes[] = {
    {1600, 1200}, {1280, 1024}, {1280, 960}, {1152, 864}, {1024, 768}, {800, 600},
    {640, 480},   {640, 400},   {512, 384},  {400, 300},  {320, 240},  {320, 200},
};

std::mutex g_shown_lock;
bool g_shown_on = false;
pf_display_mode g_shown;

int depth_of(const SDL_DisplayMode& mode) {
  // A 4-byte format is a 32-bit mode, whatever bits it leaves unused.
  if (SDL_BYTESPERPIXEL(mode.format) == 4) return 32;
  return int(SDL_BITSPERPIXEL(mode.format));
}

pf_display_mode from_sdl(const SDL_DisplayMode& m, int index) {
  pf_display_mode mode;
  mode.width = m.w;
  mode.height = m.h;
  mode.depth = depth_of(m);
  mode.refresh = m.refresh_rate;
  mode.sdl_index = index;
  return mode;
}

}  // namespace

std::vector<pf_display_mode> pf_display_modes_build(const std::vector<pf_display_mode>& offered,
                                                    const pf_display_mode& desktop) {
  std::vector<pf_display_mode> list = offered;
  if (list.empty()) list.push_back(desktop);
  for (const auto& size : k_standard_sizes) {
    if (size.width > desktop.width || size.height > desktop.height) continue;
    bool have = std::any_of(offered.begin(), offered.end(), [&](const pf_display_mode& m) {
      return m.width == size.width && m.height == size.height;
    });
    if (have || (offered.empty() && desktop.width == size.width && desktop.height == size.height)) continue;
    pf_display_mode m = desktop;
    m.width = size.width;
    m.height = size.height;
    m.emulated = true;
    m.sdl_index = -1;
    list.push_back(m);
  }
  return list;
}

bool pf_display_choose(const std::vector<pf_display_mode>& list, int width, int height, int refresh,
                       pf_display_mode* chosen) {
  const pf_display_mode* found = nullptr;
  for (const pf_display_mode& m : list) {
    if (m.width != width || m.height != height) continue;
    if (!found) found = &m;
    if (refresh > 0 && m.refresh == refresh) {
      found = &m;
      break;
    }
  }
  if (!found) return false;
  *chosen = *found;
  return true;
}

SDL_Rect pf_display_fit(int width, int height, int area_width, int area_height) {
  SDL_Rect r{0, 0, area_width, area_height};
  if (width <= 0 || height <= 0 || area_width <= 0 || area_height <= 0) return r;
  // The side that limits the scale fills the area; the other keeps the ratio.
  long long wide = (long long)area_width * height, tall = (long long)area_height * width;
  if (wide > tall) {
    r.w = int(std::llround(double(area_height) * width / height));
  } else if (wide < tall) {
    r.h = int(std::llround(double(area_width) * height / width));
  }
  r.x = (area_width - r.w) / 2;
  r.y = (area_height - r.h) / 2;
  return r;
}

bool pf_display_desktop(pf_display_mode* desktop) {
  SDL_DisplayMode m{};
  if (pf_video_init() != 1 || SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  *desktop = from_sdl(m, -1);
  return true;
}

std::vector<pf_display_mode> pf_display_list() {
  pf_display_mode desktop;
  if (!pf_display_desktop(&desktop)) return {};
  std::vector<pf_display_mode> offered;
  int n = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode m{};
    if (SDL_GetDisplayMode(0, i, &m) == 0) offered.push_back(from_sdl(m, i));
  }
  return pf_display_modes_build(offered, desktop);
}

bool pf_display_shown(pf_display_mode* mode) {
  std::lock_guard<std::mutex> guard(g_shown_lock);
  if (g_shown_on && mode) *mode = g_shown;
  return g_shown_on;
}

void pf_display_show(const pf_display_mode* mode) {
  std::lock_guard<std::mutex> guard(g_shown_lock);
  g_shown_on = mode != nullptr;
  if (mode) g_shown = *mode;
}

bool pf_display_emulation(int* mode_width, int* mode_height, SDL_Rect* picture) {
  pf_display_mode shown;
  if (!pf_display_shown(&shown) || !shown.emulated) return false;
  SDL_Window* window = pf_window_sdl(pf_window_main());
  if (!window) return false;
  // The main window covers the screen; the picture is where it shows it.
  SDL_Rect area{0, 0, 0, 0};
  SDL_GetWindowPosition(window, &area.x, &area.y);
  SDL_GetWindowSize(window, &area.w, &area.h);
  if (area.w <= 0 || area.h <= 0) return false;
  SDL_Rect fit = pf_display_fit(shown.width, shown.height, area.w, area.h);
  if (mode_width) *mode_width = shown.width;
  if (mode_height) *mode_height = shown.height;
  if (picture) *picture = SDL_Rect{area.x + fit.x, area.y + fit.y, fit.w, fit.h};
  return true;
}

// A screen coordinate on the picture's scale: the pixel under it, kept on
// the mode's screen as a pointer is.
static int to_mode(int v, int origin, int extent, int size) {
  long long p = (long long)(v - origin) * size;
  int m = int(p >= 0 ? p / extent : -((-p + extent - 1) / extent));
  return std::clamp(m, 0, size - 1);
}

// The centre of a mode pixel on the screen.
static int from_mode(int v, int origin, int extent, int size) {
  return origin + int(((2LL * v + 1) * extent) / (2LL * size));
}

void pf_display_point_from_screen(int* x, int* y) {
  int w, h;
  SDL_Rect p;
  if (!pf_display_emulation(&w, &h, &p)) return;
  *x = to_mode(*x, p.x, p.w, w);
  *y = to_mode(*y, p.y, p.h, h);
}

void pf_display_point_to_screen(int* x, int* y) {
  int w, h;
  SDL_Rect p;
  if (!pf_display_emulation(&w, &h, &p)) return;
  *x = from_mode(*x, p.x, p.w, w);
  *y = from_mode(*y, p.y, p.h, h);
}

// A window keeps its size; its centre moves on the picture's scale.
void pf_display_window_from_screen(int* x, int* y, int width, int height) {
  int w, h;
  SDL_Rect p;
  if (!pf_display_emulation(&w, &h, &p)) return;
  *x = int(std::lround((*x + width / 2.0 - p.x) * w / p.w - width / 2.0));
  *y = int(std::lround((*y + height / 2.0 - p.y) * h / p.h - height / 2.0));
}

void pf_display_window_to_screen(int* x, int* y, int width, int height) {
  int w, h;
  SDL_Rect p;
  if (!pf_display_emulation(&w, &h, &p)) return;
  *x = int(std::lround(p.x + (*x + width / 2.0) * p.w / w - width / 2.0));
  *y = int(std::lround(p.y + (*y + height / 2.0) * p.h / h - height / 2.0));
}

// ---- Display settings ------------------------------------------------------------

static void fill_devmode(DEVMODEA* out, const pf_display_mode& mode) {
  out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
  out->dmBitsPerPel = DWORD(mode.depth);
  out->dmPelsWidth = DWORD(mode.width);
  out->dmPelsHeight = DWORD(mode.height);
  out->dmDisplayFlags = 0;
  out->dmDisplayFrequency = DWORD(mode.refresh);
}

static bool g_modes_overridden = false;
static DEVMODEA g_override_desktop;
static auto& g_override_modes = *new std::vector<DEVMODEA>;

void pf_display_settings_override(const DEVMODEA* desktop, const DEVMODEA* modes, int count) {
  g_modes_overridden = desktop != nullptr;
  g_override_modes.clear();
  if (!desktop) return;
  g_override_desktop = *desktop;
  if (modes && count > 0) g_override_modes.assign(modes, modes + count);
}

BOOL EnumDisplaySettingsA(LPCSTR, DWORD mode_number, DEVMODEA* mode) {
  if (mode && g_modes_overridden) {
    if (mode_number == ENUM_CURRENT_SETTINGS || mode_number == ENUM_REGISTRY_SETTINGS) *mode = g_override_desktop;
    else if (mode_number < g_override_modes.size()) *mode = g_override_modes[mode_number];
    else return FALSE;
    return TRUE;
  }
  if (!mode || pf_video_init() != 1) return FALSE;
  pf_display_mode m;
  if (mode_number == ENUM_CURRENT_SETTINGS || mode_number == ENUM_REGISTRY_SETTINGS) {
    // The current settings are the mode the program set, while it shows one.
    if ((mode_number == ENUM_REGISTRY_SETTINGS || !pf_display_shown(&m)) && !pf_display_desktop(&m)) return FALSE;
  } else {
    std::vector<pf_display_mode> list = pf_display_list();
    if (mode_number >= list.size()) return FALSE;
    m = list[mode_number];
  }
  fill_devmode(mode, m);
  return TRUE;
}

// A mode the program set is given back on every way out of the process that
// runs exit handlers (a fatal error of the OpenGL layer ends with exit()).
static bool g_display_changed;
static void restore_display_at_exit() {
  if (!g_display_changed || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  g_display_changed = false;
  pf_display_show(nullptr);
  if (SDL_Window* main = pf_window_sdl(pf_window_main())) SDL_SetWindowFullscreen(main, 0);
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  if (g_modes_overridden) {
    const DEVMODEA* now = &g_override_desktop;
    if (mode && (flags & CDS_FULLSCREEN)) {
      now = nullptr;
      for (const DEVMODEA& m : g_override_modes)
        if (m.dmPelsWidth == mode->dmPelsWidth && m.dmPelsHeight == mode->dmPelsHeight) now = &m;
      if (!now) return DISP_CHANGE_BADMODE;
    }
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    DWORD depth = (mode && (mode->dmFields & DM_BITSPERPEL)) ? mode->dmBitsPerPel : now->dmBitsPerPel;
    pf_window_broadcast(WM_DISPLAYCHANGE, WPARAM(depth), MAKELPARAM(now->dmPelsWidth, now->dmPelsHeight));
    return DISP_CHANGE_SUCCESSFUL;
  }
  pf_display_mode desktop;
  if (!pf_display_desktop(&desktop)) return DISP_CHANGE_FAILED;
  const bool leave = !mode || !(flags & CDS_FULLSCREEN);
  pf_display_mode shown = desktop;
  if (mode) {
    int width = (mode->dmFields & DM_PELSWIDTH) ? int(mode->dmPelsWidth) : desktop.width;
    int height = (mode->dmFields & DM_PELSHEIGHT) ? int(mode->dmPelsHeight) : desktop.height;
    int refresh = (mode->dmFields & DM_DISPLAYFREQUENCY) ? int(mode->dmDisplayFrequency) : 0;
    if (!pf_display_choose(pf_display_list(), width, height, refresh, &shown)) return DISP_CHANGE_BADMODE;
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    // The screen shows the depth asked for as its own.
    if (mode->dmFields & DM_BITSPERPEL) shown.depth = int(mode->dmBitsPerPel);
  }
  if (leave) shown = desktop;
  SDL_Window* main = pf_window_sdl(pf_window_main());
  if (main) {
    if (leave) {
      pf_display_show(nullptr);
      SDL_SetWindowFullscreen(main, 0);
    } else {
      // A size the screen lacks is shown on the desktop's own mode.
      SDL_DisplayMode target{};
      if (shown.sdl_index < 0 || SDL_GetDisplayMode(0, shown.sdl_index, &target) != 0)
        SDL_GetDesktopDisplayMode(0, &target);
      SDL_SetWindowDisplayMode(main, &target);
      // The window takes the mode's place and size itself: without a window
      // manager (an X server of its own) nothing else would move or grow it.
      SDL_Rect screen;
      if (SDL_GetDisplayBounds(0, &screen) == 0) SDL_SetWindowPosition(main, screen.x, screen.y);
      SDL_SetWindowSize(main, target.w, target.h);
      SDL_SetWindowFullscreen(main, SDL_WINDOW_FULLSCREEN);
      pf_display_show(&shown);
      static bool hooked = false;
      if (!hooked) {
        hooked = true;
        std::atexit(restore_display_at_exit);
      }
    }
    g_display_changed = !leave;
  }
  // As on the system the program was written for, the notice arrives during
  // the call, never after it.
  pf_window_broadcast(WM_DISPLAYCHANGE, WPARAM(shown.depth), MAKELPARAM(shown.width, shown.height));
  return DISP_CHANGE_SUCCESSFUL;
}
