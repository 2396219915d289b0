// The display modes offered to the program and the one its full-screen
// window shows. Platform-only.
//
// A PC's display driver always listed the standard sizes (640 x 480 among
// them) whatever the monitor, and a full-screen mode change filled the
// monitor with the mode's picture. Here the list holds the modes the screen
// really has and, beside them, every standard size the screen lacks that fits
// on it. A mode the screen has is really set; a size it lacks is shown on the
// screen's own mode: the program draws at the mode's size and the picture is
// scaled up to the whole screen, its aspect ratio kept, at each buffer swap
// (or DirectDraw present).
//
// While such a mode is shown the program sees the screen as the mode: the
// main window covers (0, 0, mode size), its client coordinates (the mouse's
// among them) are the picture's pixels, the screen metrics and current
// display settings are the mode's, and other top-level windows keep their
// size with their centres placed on the picture's scale.
#pragma once

#include <SDL.h>

#include <vector>

#include "platform/win_base.h"

struct pf_display_mode {
  int width = 0, height = 0, depth = 0, refresh = 0;
  bool emulated = false;  // a standard size the screen lacks
  int sdl_index = -1;     // SDL's number of a mode the screen has
};

// The program's list: the screen's modes (the desktop alone when it lists
// none), then the standard sizes it lacks that fit on the desktop, at the
// desktop's depth and refresh rate, largest first.
std::vector<pf_display_mode> pf_display_modes_build(const std::vector<pf_display_mode>& offered,
                                                    const pf_display_mode& desktop);

// What a full-screen change to width x height shows: one of the screen's
// modes of that size (at the refresh rate asked for when it has it; 0 asks
// for none), an emulated mode, or nothing (false) for a size not listed.
bool pf_display_choose(const std::vector<pf_display_mode>& list, int width, int height, int refresh,
                       pf_display_mode* chosen);

// The place of a picture of width x height shown over an area: as large as
// fits with its aspect ratio kept, centred.
SDL_Rect pf_display_fit(int width, int height, int area_width, int area_height);

// The screen's own modes and its desktop mode, from SDL (false without one).
bool pf_display_desktop(pf_display_mode* desktop);
std::vector<pf_display_mode> pf_display_list();

// The mode the main window shows full screen, set by the display-settings
// change; false when it shows none.
bool pf_display_shown(pf_display_mode* mode);
void pf_display_show(const pf_display_mode* mode);  // null: none

// True while the main window shows an emulated mode: the mode's size and the
// picture's place on the screen (screen coordinates).
bool pf_display_emulation(int* mode_width, int* mode_height, SDL_Rect* picture);

// Between the screen's coordinates and an emulated mode's (unchanged while
// none is shown): a point (the main window's client area is the mode's
// screen), and the place of another top-level window of the given size.
void pf_display_point_from_screen(int* x, int* y);
void pf_display_point_to_screen(int* x, int* y);
void pf_display_window_from_screen(int* x, int* y, int width, int height);
void pf_display_window_to_screen(int* x, int* y, int width, int height);
