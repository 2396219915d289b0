// Input devices. Bodies come with the device code.
#include "input/pk_inp.h"

int pk_inp_init(PK_INP_INIT*) { return 0; }
BOOL pk_inp_init_joy(LPCDIDEVICEINSTANCE, LPVOID) { return DIENUM_STOP; }
void pk_inp_deinit() {}
void pk_inp_update() {}
void pk_inp_activate(int) {}
LRESULT pk_inp_wnd_proc(HWND, UINT, WPARAM, LPARAM) { return 1; }
int pk_inp_is_down(int) { return 0; }
int pk_inp_released(int) { return 0; }
int pk_inp_get_state(int, int) { return 0; }
void pk_inp_set_state(int, int) {}
int pk_inp_get_first_control() { return 0; }
PK_INP_MOUSE* pk_inp_get_mouse(PK_INP_MOUSE* record) { return record; }
void pk_inp_check_mouse_swap() {}
int pk_inp_get_mouse_swap() { return 0; }
void pk_inp_acquire() {}
int pk_inp_acquire_joy(int) { return 0; }
int pk_inp_read_joy(int) { return 0; }
void pk_inp_set_mouse_mode(int) {}
void pk_inp_set_mouse_directions(int) {}
int pk_inp_key_to_char(int, int) { return 0; }
int pk_inp_paste(char*, int) { return 0; }
int pk_inp_paste_pending() { return 0; }
int pk_inp_check_joy_calibration() { return 1; }
BYTE* pk_inp_state_address(int, int) { return nullptr; }
