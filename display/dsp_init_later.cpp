// Video modes, display open, the virtual screen, the resize lists and the
// present, as the display start-up calls them.
//
// NOT YET BUILT: mode setting, windowed/full-screen switches, window placing,
// virtual-screen resizes, the Display menu, the resize lists and DirectDraw
// come with the display-open work; until then opening only marks the desktop
// mode as set and saves [Display] at close. Each body is weak, so a real
// definition replaces it as soon as it exists.
#include <cstring>

#include "display/pk_dsp.h"
#include "core/pk_mem.h"
#include "input/pk_inp.h"
#include "platform/win_kernel.h"

#define PENDING __attribute__((weak))

PENDING int pk_dsp_video_mode_find(int width, int height, int bpp) {
  PK_DSP_STATE& s = pk_dsp_state;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < s.mode_count; ++i) {
      const PK_VIDEO_MODE& m = s.modes[i];
      if (m.width != width || m.height != height || (m.flags & PK_VIDEO_MODE_VGA)) continue;
      if (pass == 0 ? m.bpp == bpp : m.bpp >= bpp) return i;
    }
  }
  return -1;
}

PENDING int pk_dsp_open(PK_DSP_OPEN* open) {
  PK_DSP_STATE& s = pk_dsp_state;
  s.display_open = 1;
  s.open = open;
  s.resize_callback = open->resize_callback;
  if (open->flags & PK_DSP_OPEN_FULLSCREEN_ONLY) s.fullscreen = 1;
  int result = pk_dsp_video_mode_set();
  pk_inp_activate(1);
  pk_dsp_language_menu_load(s.init);
  return result;
}

PENDING int pk_dsp_video_mode_set(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (s.open && s.open->video_mode_out) {
    if (s.current_mode >= 0 && s.current_mode < s.mode_count) {
      *s.open->video_mode_out = s.modes[s.current_mode];
    } else {
      std::memset(s.open->video_mode_out, 0, sizeof(PK_VIDEO_MODE));
    }
  }
  if (s.open && s.open->screen_out) *s.open->screen_out = s.screen;
  s.mode_set = 1;
  s.surfaces_ready = 1;
  if (s.init) {
    pk_dsp_flag_write(s.init->fullscreen, s.fullscreen);
    pk_dsp_flag_write(s.init->mode_set, 1);
  }
  return 1;
}

PENDING void pk_dsp_close(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (s.open && (s.open->flags & PK_DSP_OPEN_FULLSCREEN_ONLY)) s.open->flags &= ~PK_DSP_OPEN_FULLSCREEN_ONLY;
  // [Display] is saved for the mode that was set.
  int was_set = s.mode_set;
  s.display_open = 0;
  s.mode_set = 0;
  s.surfaces_ready = 0;
  if (s.init) pk_dsp_flag_write(s.init->mode_set, 0);
  s.mode_set = was_set;
  pk_dsp_video_mode_restore();
  s.mode_set = 0;
  if (s.mutex) {
    CloseHandle(s.mutex);
    s.mutex = nullptr;
  }
}

PENDING void pk_dsp_video_mode_restore(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (s.mode_set) {
    pk_dsp_settings_save();
    if (s.init) pk_dsp_language_save(s.init->languages);
  }
  pk_dsp_3d_leave();
  pk_dsp_ddraw_release();
  pk_dsp_deinit();
  pk_mem_free(s.modes);
  s.modes = nullptr;
  s.mode_count = 0;
  s.mode_capacity = 0;
}

PENDING int pk_dsp_video_mode_switch(int index) {
  if (index < 0 || index >= pk_dsp_state.mode_count) return 0;
  pk_dsp_state.current_mode = static_cast<int16_t>(index);
  return pk_dsp_video_mode_set();
}

PENDING int pk_dsp_fullscreen_toggle(void) { return 0; }
PENDING int pk_dsp_fullscreen_low(void) { return 1; }
PENDING int pk_dsp_fullscreen_high(void) { return 1; }
PENDING void pk_dsp_minimize(void) {}

PENDING void pk_dsp_window_place(int x, int y, int width, int height, RECT* rect) {
  RECT placed{x, y, x + width, y + height};
  if (rect) {
    *rect = placed;
    return;
  }
  if (pk_dsp_state.main_window) MoveWindow(pk_dsp_state.main_window, x, y, width, height, TRUE);
}

PENDING void pk_dsp_on_move_size(void) {}
PENDING void pk_dsp_virtual_buffer_resize(PK_BITMAP*, int, int, RECT*) {}
PENDING void pk_dsp_video_mode_menu_update(int) {}
PENDING void pk_dsp_menu_build(void) {}
PENDING void pk_dsp_menu_update(void) {}
PENDING void pk_dsp_menu_redraw(void) {}
PENDING void pk_dsp_present_now(void) {}

PENDING int pk_dsp_resize_lists_create(void) { return 1; }
PENDING void pk_dsp_rect_list_free(void) {}
PENDING void pk_dsp_point_float_list_free(void) {}

PENDING void pk_dsp_display_update(void) {}
PENDING int pk_dsp_ddraw_init(void) { return 1; }
PENDING void pk_dsp_ddraw_release(void) {}
PENDING int pk_dsp_refresh(void) { return 1; }

