// Video modes: the mode search, setting a mode, switching, the full-screen
// toggles and restoring the desktop mode.
#include <cstdio>
#include <cstring>

#include "core/pk_mem.h"
#include "display/dsp_surface.h"
#include "platform/win_user.h"

bool pk_dsp_mode_valid(int index) { return index >= 0 && index < pk_dsp_state.mode_count; }
static bool mode_valid(int index) { return pk_dsp_mode_valid(index); }

int pk_dsp_video_mode_find(int width, int height, int bpp) {
  const PK_DSP_STATE& st = pk_dsp_state;
  for (int deeper = 0; deeper < 2; deeper++) {
    for (int i = 0; i < st.mode_count; i++) {
      const PK_VIDEO_MODE& m = st.modes[i];
      if (m.width != width || m.height != height || (m.flags & PK_VIDEO_MODE_VGA)) continue;
      if (deeper ? m.bpp >= bpp : m.bpp == bpp) return i;
    }
  }
  return -1;
}

// The copy hooks of a mode: the 3D put in 3D mode, else the software copy of
// the screen's depth.
static void copy_hooks_install(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.mode_3d) {
    pk_bit_copy_hooks_set(1, pk_bit_copy_3d, pk_bit_copy_transp_3d);
    return;
  }
  switch (st.screen_depth) {
    case 16: pk_bit_copy_hooks_set(1, pk_bit_copy_soft_16, pk_bit_copy_transp_soft_16); break;
    case 24: pk_bit_copy_hooks_set(1, pk_bit_copy_soft_24, pk_bit_copy_transp_soft_24); break;
    case 32: pk_bit_copy_hooks_set(1, pk_bit_copy_soft_32, pk_bit_copy_transp_soft_32); break;
    default: pk_bit_copy_hooks_set(1, pk_bit_copy_soft_8, pk_bit_copy_transp_soft_8); break;
  }
}

static void mode_set_flags_write(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!st.init) return;
  pk_dsp_flag_write(st.init->fullscreen, st.fullscreen);
  pk_dsp_flag_write(st.init->mode_set, 1);
  pk_dsp_flag_write(st.init->low_res, st.low_res_size == st.current_mode ? 1 : 0);
  pk_dsp_flag_write(st.init->high_res, st.high_res_size == st.current_mode ? 1 : 0);
}

int pk_dsp_video_mode_set(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  st.mode_set = 0;
  st.surfaces_ready = 0;
  if (st.init) pk_dsp_flag_write(st.init->mode_set, 0);
  if (!mode_valid(st.current_mode)) return 0;
  int flags = pk_dsp_open_flags();

  if (flags & PK_DSP_OPEN_3D) {
    if (!pk_dsp_3d_get()->video_mode_set(&st.modes[st.current_mode], st.fullscreen)) return 0;
    if (st.minimised) return 1;
    pk_dsp_present_3d_install();
    st.surfaces_ready = 1;
    st.colors256 = st.modes[st.current_mode].bpp == 16;
  } else {
    if (!pk_dsp_ddraw_mode_set()) return 0;
    st.colors256 = st.modes[st.current_mode].bpp == st.screen_depth;
  }
  const PK_VIDEO_MODE& mode = st.modes[st.current_mode];

  RECT& client = st.client_rect;
  if (client.right <= client.left || client.bottom <= client.top) {
    int w = st.init ? st.init->base_width : st.screen.width;
    int h = st.init ? st.init->base_height : st.screen.height;
    client = RECT{0, 0, w, h};
  }
  pk_dsp_window_place(st.window_rect.left, st.window_rect.top, client.right - client.left,
                      client.bottom - client.top, nullptr);
  pk_dsp_menu_update();

  if (st.fullscreen) {
    int mx = st.init ? st.init->full_margin_x : 0;
    int my = st.init ? st.init->full_margin_y : 0;
    RECT& full = st.full_rect;
    if (full.right - full.left > mode.width - mx) {
      full.left = mx >> 1;
      full.right = mode.width - (mx >> 1);
    }
    if (full.bottom - full.top > mode.height - my) {
      full.top = my >> 1;
      full.bottom = mode.height - (my >> 1);
    }
    pk_dsp_virtual_buffer_resize(&st.screen, (full.right - full.left) - st.screen.width,
                                 (full.bottom - full.top) - st.screen.height, &full);
    pk_dsp_present_now();
  }
  if (!st.minimised && !pk_dsp_refresh()) return 0;

  if (st.open && st.open->video_mode_out) *st.open->video_mode_out = mode;
  if (st.open && st.open->screen_out) *st.open->screen_out = st.screen;
  st.mode_set = 1;
  mode_set_flags_write();
  copy_hooks_install();
  if (flags & PK_DSP_OPEN_3D) {
    pk_dsp_3d_enter();
    if (st.splash_window) pk_dsp_splash_paint(st.splash_window);
  }
  return 1;
}

static void two_boxes(const char* first, const char* second) {
  pk_dsp_message_box(first, nullptr, 0);
  pk_dsp_message_box(second, nullptr, 0);
}

void pk_dsp_style_change(DWORD add, DWORD remove) {
  HWND w = pk_dsp_state.main_window;
  if (!w) return;
  DWORD style = DWORD(GetWindowLongA(w, GWL_STYLE));
  SetWindowLongA(w, GWL_STYLE, LONG((style | add) & ~remove));
}

void pk_dsp_menu_bar_remove(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!st.main_window) return;
  HMENU menu = GetMenu(st.main_window);
  if (menu && !st.saved_menu) st.saved_menu = menu;
  if (menu) SetMenu(st.main_window, nullptr);
}

void pk_dsp_menu_bar_restore(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.main_window && st.saved_menu && !GetMenu(st.main_window)) SetMenu(st.main_window, st.saved_menu);
}

int pk_dsp_video_mode_switch(int index) {
  PK_DSP_STATE& st = pk_dsp_state;
  // Menu ids and saved indexes reach here unchecked.
  if (!mode_valid(index)) return 0;
  const PK_VIDEO_MODE requested = st.modes[index];
  int min_w = st.init ? st.init->min_width : 0;
  int min_h = st.init ? st.init->min_height : 0;
  char text[160], asked[160];
  snprintf(asked, sizeof(asked), "Requested video mode resolution was: %dx%dx%d.", requested.width,
           requested.height, requested.bpp);
  if (requested.width < min_w || requested.height < min_h || requested.bpp < st.screen_depth) {
    snprintf(text, sizeof(text), "New video mode resolution must be at least equal to %dx%dx%d.", min_w, min_h,
             st.screen_depth);
    two_boxes(text, asked);
    return 0;
  }
  pk_dsp_video_mode_menu_update(index);
  if (st.fullscreen) {
    if (st.mode_3d) pk_dsp_3d_get()->flush();
    pk_dsp_menu_bar_remove();
    pk_dsp_style_change(0, WS_CAPTION | WS_SYSMENU);
    if (st.main_window) SetWindowPos(st.main_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    st.fullscreen_mode = int16_t(index);
  } else {
    if (st.mode_3d) pk_dsp_3d_get()->flush();
    if (!st.minimised) {
      pk_dsp_menu_bar_restore();
      pk_dsp_style_change(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 0);
    }
    st.windowed_mode = int16_t(index);
  }
  st.current_mode = int16_t(index);
  if (pk_dsp_video_mode_set()) return 1;

  st.fullscreen = 0;
  st.current_mode = st.desktop_mode;
  int flags = pk_dsp_open_flags();
  bool quiet = (flags & PK_DSP_OPEN_FULLSCREEN_ONLY) && (flags & PK_DSP_OPEN_FIXED_SIZE);
  if (pk_dsp_video_mode_set()) {
    if (!quiet) two_boxes("An error occured while switching video mode. Using default video mode.", asked);
  } else if (!quiet) {
    pk_dsp_message_box("Error switching mode, Quitting!", "Fatal Error", 0);
    if (st.main_window) PostMessageA(st.main_window, WM_CLOSE, 0, 0);
  }
  return 1;
}

void pk_dsp_video_mode_restore(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  int flags = pk_dsp_open_flags();
  if (st.mode_set) {
    pk_dsp_settings_save();
    if (st.init) pk_dsp_language_save(st.init->languages);
    if (st.screen.pixels)
      memset(st.screen.pixels, 0,
             size_t(st.screen.width) * size_t(st.screen.height) * size_t(st.bytes_per_pixel));
    pk_dsp_refresh();
  }
  if (st.current_mode != st.desktop_mode && !(flags & PK_DSP_OPEN_3D) && mode_valid(st.desktop_mode)) {
    const PK_VIDEO_MODE& d = st.modes[st.desktop_mode];
    if (d.width >= 640 || d.height >= 480) {
      st.current_mode = st.desktop_mode;
      st.fullscreen = 0;
      if (!pk_dsp_video_mode_set()) pk_dsp_message_box("Error restoring video mode!", nullptr, 0);
    }
  }
  if (flags & PK_DSP_OPEN_3D) pk_dsp_3d_leave();
  pk_dsp_ddraw_release();
  pk_dsp_deinit();
  // Back to the desktop's own mode: the window leaves full screen.
  ChangeDisplaySettingsA(nullptr, 0);
  if (st.modes) pk_mem_free(st.modes);
  st.modes = nullptr;
  st.mode_count = 0;
  st.mode_capacity = 0;
  st.current_mode = st.desktop_mode = st.windowed_mode = st.fullscreen_mode = -1;
}

int pk_dsp_fullscreen_toggle(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  int flags = pk_dsp_open_flags();
  if (st.mode_3d && st.exclusive_3d) {
    st.fullscreen = !st.fullscreen;
    pk_dsp_video_mode_switch(st.minimised ? st.windowed_mode : st.fullscreen_mode);
    return 0;
  }
  if ((flags & PK_DSP_OPEN_WINDOWED_ONLY) && !st.fullscreen) return 0;
  if (!(flags & PK_DSP_OPEN_WINDOWED_ONLY) && (flags & PK_DSP_OPEN_FULLSCREEN_ONLY) && st.fullscreen &&
      !st.minimised)
    return 0;
  st.fullscreen = !st.fullscreen;
  if (!st.fullscreen) {
    pk_dsp_menu_bar_restore();
    if (!pk_dsp_video_mode_switch(st.windowed_mode)) st.fullscreen = !st.fullscreen;
    if (st.active && st.mode_set && st.colors256 && !st.mode_3d) {
      if (pk_dsp_surface_driver()->palette_apply && st.current_palette)
        pk_dsp_surface_driver()->palette_apply(st.current_palette);
      pk_dsp_refresh();
    }
    pk_dsp_present_now();
  } else {
    pk_dsp_video_mode_switch(st.fullscreen_mode);
  }
  if (st.main_window) PostMessageA(st.main_window, WM_LBUTTONDOWN, 0, 0);
  return st.fullscreen ? 0 : 1;
}

// Low (flag 1) or high (flag 2) resolution window size in full screen.
static int fullscreen_size(int size_index) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.mode_3d && st.exclusive_3d) return 1;
  const PK_DSP_WINDOW_SIZE* sizes = st.init ? st.init->window_sizes : nullptr;
  if (sizes && size_index >= 0 && size_index < st.window_size_count) {
    const PK_DSP_WINDOW_SIZE& size = sizes[size_index];
    int found = pk_dsp_video_mode_find(size.width, size.height, st.mode_3d ? 16 : st.screen_depth);
    if (found >= 0) {
      int was = st.fullscreen;
      st.fullscreen = 1;
      if (pk_dsp_video_mode_switch(found) && mode_valid(st.current_mode)) {
        const PK_VIDEO_MODE& m = st.modes[st.current_mode];
        pk_dsp_virtual_buffer_resize(&st.screen, m.width - st.screen.width, m.height - st.screen.height,
                                     &st.full_rect);
      } else {
        st.fullscreen = was;
      }
    }
  }
  if (st.main_window) PostMessageA(st.main_window, WM_LBUTTONDOWN, 0, 0);
  return 1;
}

int pk_dsp_fullscreen_low(void) { return fullscreen_size(pk_dsp_state.low_res_size); }
int pk_dsp_fullscreen_high(void) { return fullscreen_size(pk_dsp_state.high_res_size); }

void pk_dsp_minimize(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.fullscreen) {
    st.minimised = 1;
    st.fullscreen = 0;
    pk_dsp_active_set(0);
    pk_dsp_video_mode_switch(st.windowed_mode);
    st.fullscreen = 1;
    st.minimised = 0;
    st.saved_fullscreen = -1;
  }
  if (st.main_window) PostMessageA(st.main_window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void pk_dsp_present_now(void) {
  PK_DSP_PRESENT_FN present = pk_dsp_present_get();
  if (pk_dsp_state.fullscreen && present) present();
}
