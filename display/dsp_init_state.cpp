// The display state shared by the display layer's files, and the small
// helpers that write the application's flags.
#include "display/pk_dsp.h"

PK_DSP_STATE pk_dsp_state = [] {
  PK_DSP_STATE s{};
  s.saved_fullscreen = -1;
  s.current_mode = s.desktop_mode = s.windowed_mode = s.fullscreen_mode = -1;
  s.screen_depth = 8;
  s.bytes_per_pixel = 1;
  return s;
}();

int32_t pk_dsp_open_flags(void) { return pk_dsp_state.open ? pk_dsp_state.open->flags : 0; }

void pk_dsp_flag_write(PK_DSP_FLAG* flag, int32_t value) {
  if (flag) flag->store(value);
}

void pk_dsp_active_set(int32_t value) {
  pk_dsp_state.active = value;
  if (pk_dsp_state.init) pk_dsp_flag_write(pk_dsp_state.init->active, value);
}

