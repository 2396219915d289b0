// Platform-only access to the SDL side of the window layer, for the other
// stand-ins in platform/ (DirectInput, DirectSound, OpenGL). Not for the
// system's own code.
#pragma once

#include "platform/win_user.h"

#include <SDL.h>

// Starts SDL's video (and events) once for the process; 1 when available.
// Safe to call from any stand-in before it needs SDL.
int pf_video_init();
// True once pf_video_init has been tried (the display is then fixed for the
// process).
bool pf_video_tried();

// The SDL window behind a window of this process, or null.
SDL_Window* pf_window_sdl(HWND window);
// The window of this process behind an SDL window id, or null.
HWND pf_window_from_sdl_id(Uint32 id);
// The first window created with CS_OWNDC (the main window), or null.
HWND pf_window_main();

// Every SDL event the message pump takes from SDL's queue passes each hook
// (in the order added) before it becomes a window message. The hook runs on
// the main thread.
typedef void (*pf_event_hook)(const SDL_Event* event, void* user);
void pf_event_hook_add(pf_event_hook hook, void* user);
void pf_event_hook_remove(pf_event_hook hook, void* user);

// Takes every SDL event waiting and turns it into window messages; the
// message pump calls it, other stand-ins may too.
void pf_pump_events();

// True while a modal box or dialog runs its own loop.
bool pf_in_modal_loop();
