// Injected input. Bodies come with the SDL code.
#include "platform/pf_input_inject.h"

bool pf_inject_key(const char*, bool) { return false; }
bool pf_inject_scan_code(int, bool) { return false; }
void pf_inject_mouse_move(int, int) {}
void pf_inject_mouse_wheel(int) {}
void pf_inject_mouse_button(int, bool) {}
void pf_inject_focus(bool) {}
void pf_inject_mouse_swap(bool) {}
void pf_inject_clipboard(const char*) {}
int pf_inject_joystick_attach(int, int, bool) { return -1; }
void pf_inject_joystick_axis(int, int, int) {}
void pf_inject_joystick_button(int, int, bool) {}
void pf_inject_joystick_detach_all() {}
void pf_inject_pump() {}
