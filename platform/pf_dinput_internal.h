// Between the DirectInput stand-in and the injected input source; platform
// only.
#pragma once

#include <cstdint>

// The SDL scancode of a scan code (the first key that sends it), or 0.
int pf_dinput_sdl_scancode(int scan_code);
// The system's mouse-button swap setting.
void pf_dinput_set_mouse_swap(bool swapped);
// The SDL id of the window the devices cooperate with, or 0.
uint32_t pf_dinput_window_id();
// Starts (and stops) SDL's events, and joysticks when asked, with the
// stand-in's event watch installed.
bool pf_dinput_sdl_start(bool joysticks);
void pf_dinput_sdl_stop(bool joysticks);
