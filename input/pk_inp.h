// Input devices: the keyboard, the mouse and up to 16 joysticks, read once a
// frame into byte tables of state bytes, one byte per control code, with the
// previous frame's tables beside them so that presses and releases show.
#pragma once

#include <cstdint>

#include "platform/dinput.h"
#include "platform/win_base.h"

// A control code: keyboard scan codes 0..255 (0 is no key and is never set),
// mouse codes 400..439, joystick codes 500..539.
typedef int16_t PK_CONTROL;

enum {
  PK_INP_KEYS = 256,  // keyboard codes 0..255

  PK_INP_MOUSE_FIRST = 400,
  PK_INP_MOUSE_UP = 400,  // movement bytes, 1..128
  PK_INP_MOUSE_DOWN = 401,
  PK_INP_MOUSE_LEFT = 402,
  PK_INP_MOUSE_RIGHT = 403,
  PK_INP_MOUSE_BUTTON0 = 408,  // buttons 0..3: 0x80 while held
  PK_INP_MOUSE_LAST = 439,

  PK_INP_JOY_FIRST = 500,
  PK_INP_JOY_UP = 500,  // deflection bytes, 1..128
  PK_INP_JOY_DOWN = 501,
  PK_INP_JOY_LEFT = 502,
  PK_INP_JOY_RIGHT = 503,
  PK_INP_JOY_Z_NEG = 504,
  PK_INP_JOY_Z_POS = 505,
  PK_INP_JOY_RZ_NEG = 506,
  PK_INP_JOY_RZ_POS = 507,
  PK_INP_JOY_BUTTON0 = 508,  // buttons 0..31: 0x80 while held
  PK_INP_JOY_LAST = 539,

  PK_INP_ROW = 40,            // bytes of the mouse table and of a joystick row
  PK_INP_MAX_JOYSTICKS = 16,
  PK_INP_HELD = 0x80,
};

struct PK_INP_INIT {
  int32_t report_errors;
  int32_t keep_diagonals;  // non-zero: a diagonal mouse movement sets both direction bytes
};

// The mouse's last raw reading.
struct PK_INP_MOUSE {
  LONG x, y, z;
  DWORD buttons;  // bit 0 left, bit 1 right, bits 2 and 3 the third and fourth buttons
};

int pk_inp_init(PK_INP_INIT* init);
BOOL pk_inp_init_joy(LPCDIDEVICEINSTANCE instance, LPVOID direct_input);
void pk_inp_deinit();
void pk_inp_update();
void pk_inp_activate(int active);
LRESULT pk_inp_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

int pk_inp_is_down(int code);
int pk_inp_released(int code);
int pk_inp_get_state(int joystick, int code);
void pk_inp_set_state(int code, int value);
int pk_inp_get_first_control();
PK_INP_MOUSE* pk_inp_get_mouse(PK_INP_MOUSE* record);
void pk_inp_check_mouse_swap();
int pk_inp_get_mouse_swap();

void pk_inp_acquire();
int pk_inp_acquire_joy(int n);
int pk_inp_read_joy(int n);
void pk_inp_set_mouse_mode(int mode);
void pk_inp_set_mouse_directions(int value);

int pk_inp_key_to_char(int code, int flags);
int pk_inp_paste(char* text, int buffer_size);
int pk_inp_paste_pending();
int pk_inp_check_joy_calibration();

// The current state byte of a code, for the player layer's bindings; for a
// joystick code, of the given joystick. Null for a code that is no control
// or a joystick outside the table.
BYTE* pk_inp_state_address(int joystick, int code);
