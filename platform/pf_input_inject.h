// Injected input: keys, mouse, window focus and joysticks without a person.
// Keys, mouse and focus become SDL events pushed into SDL's queue, so they
// reach the DirectInput stand-in and the window messages exactly as real
// input does; joysticks are SDL virtual joysticks. Used by the tests and by
// demo playback tests.
#pragma once

#include "platform/win_base.h"

// Key by SDL's key name ("Up", "Left Shift", "A", "Return", "Keypad *").
// Returns false for a name SDL does not know.
bool pf_inject_key(const char* sdl_key_name, bool down);
// Key by its scan code (the code the keyboard state table is indexed by).
// Returns false for a code no SDL key produces.
bool pf_inject_scan_code(int scan_code, bool down);

// Relative mouse movement, wheel notches (positive away from the user) and
// physical buttons (0 left, 1 right, 2 middle, 3 fourth).
void pf_inject_mouse_move(int dx, int dy);
void pf_inject_mouse_wheel(int notches);
void pf_inject_mouse_button(int button, bool down);

// A click of the left button at (x, y) of a window's client area: the
// pointer moves there, the button goes down and up. False for a window with
// no desktop window.
bool pf_inject_click(HWND window, int x, int y);

// The main window gains (true) or loses (false) the keyboard focus.
void pf_inject_focus(bool in_front);

// The system's mouse-button swap setting as the input layer reads it.
void pf_inject_mouse_swap(bool swapped);

// Clipboard text (UTF-8) as the clipboard calls will read it.
void pf_inject_clipboard(const char* utf8);

// Virtual joysticks, in attachment order after any real ones. Axes take
// SDL's raw values (-32768..32767); with as_controller the device is a game
// controller (axes: left x, left y, right x, right y, then the triggers).
// Returns the joystick's handle (>= 0), or -1.
int pf_inject_joystick_attach(int axes, int buttons, bool as_controller);
void pf_inject_joystick_axis(int handle, int axis, int value);
void pf_inject_joystick_button(int handle, int button, bool down);
void pf_inject_joystick_detach_all();

// Runs SDL's event pump once, so that real input waiting in the window
// system reaches the devices.
void pf_inject_pump();
