// Injected input: SDL events pushed into SDL's queue and SDL virtual
// joysticks.
#include "platform/pf_input_inject.h"

#include <SDL.h>

#include <mutex>
#include <vector>

#include "platform/pf_dinput_internal.h"
#include "platform/pf_display.h"
#include "platform/pf_window.h"

namespace {

// Pushes one event. With no cooperative window there is nobody to turn the
// event into a window message, so it leaves SDL's queue again at once; the
// event watch has seen it by then.
void push(SDL_Event* e) {
  if (!pf_dinput_sdl_start(false)) return;
  e->common.timestamp = SDL_GetTicks();
  SDL_PushEvent(e);
  if (!pf_dinput_window_id()) SDL_FlushEvent(e->type);
  pf_dinput_sdl_stop(false);
}

void push_key(SDL_Scancode sc, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = pf_dinput_window_id();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  push(&e);
}

struct Virtual {
  SDL_Joystick* joy;
};
std::mutex g_joy_lock;
std::vector<Virtual> g_virtual;

}  // namespace

bool pf_inject_key(const char* sdl_key_name, bool down) {
  if (!sdl_key_name) return false;
  SDL_Scancode sc = SDL_GetScancodeFromName(sdl_key_name);
  if (sc == SDL_SCANCODE_UNKNOWN) return false;
  push_key(sc, down);
  return true;
}

bool pf_inject_scan_code(int scan_code, bool down) {
  int sc = pf_dinput_sdl_scancode(scan_code);
  if (!sc) return false;
  push_key(static_cast<SDL_Scancode>(sc), down);
  return true;
}

void pf_inject_mouse_move(int dx, int dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = pf_dinput_window_id();
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  push(&e);
}

void pf_inject_mouse_wheel(int notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = pf_dinput_window_id();
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  push(&e);
}

void pf_inject_mouse_button(int button, bool down) {
  static const Uint8 kSdlButton[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                      SDL_BUTTON_X1};
  if (button < 0 || button > 3) return;
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = pf_dinput_window_id();
  e.button.button = kSdlButton[button];
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  push(&e);
}

bool pf_inject_click(HWND window, int x, int y) {
  SDL_Window* sdl = pf_window_sdl(window);
  if (!sdl) return false;
  if (window == pf_window_main() && pf_display_emulation(nullptr, nullptr, nullptr)) {
    // The client area of an emulated mode is the mode's screen.
    int left = 0, top = 0;
    SDL_GetWindowPosition(sdl, &left, &top);
    pf_display_point_to_screen(&x, &y);
    x -= left;
    y -= top;
  }
  const Uint32 id = SDL_GetWindowID(sdl);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (bool down : {true, false}) {
    e = SDL_Event{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  return true;
}

void pf_inject_focus(bool in_front) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = pf_dinput_window_id();
  e.window.event = in_front ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  push(&e);
}

int pf_inject_joystick_attach(int axes, int buttons, bool as_controller) {
  std::lock_guard<std::mutex> hold(g_joy_lock);
  // Each virtual joystick keeps the joystick subsystem up while attached.
  if (!pf_dinput_sdl_start(true)) return -1;
  SDL_JoystickType type = as_controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
  int index = SDL_JoystickAttachVirtual(type, axes, buttons, 0);
  SDL_Joystick* joy = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!joy) {
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    pf_dinput_sdl_stop(true);
    return -1;
  }
  g_virtual.push_back({joy});
  SDL_JoystickUpdate();
  return static_cast<int>(g_virtual.size()) - 1;
}

void pf_inject_joystick_axis(int handle, int axis, int value) {
  std::lock_guard<std::mutex> hold(g_joy_lock);
  if (handle < 0 || handle >= static_cast<int>(g_virtual.size())) return;
  if (value < -32768) value = -32768;
  if (value > 32767) value = 32767;
  SDL_JoystickSetVirtualAxis(g_virtual[handle].joy, axis, static_cast<Sint16>(value));
}

void pf_inject_joystick_button(int handle, int button, bool down) {
  std::lock_guard<std::mutex> hold(g_joy_lock);
  if (handle < 0 || handle >= static_cast<int>(g_virtual.size())) return;
  SDL_JoystickSetVirtualButton(g_virtual[handle].joy, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void pf_inject_joystick_detach_all() {
  std::lock_guard<std::mutex> hold(g_joy_lock);
  // Detach from the last: a detach renumbers the devices after it.
  for (auto it = g_virtual.rbegin(); it != g_virtual.rend(); ++it) {
    SDL_JoystickID id = SDL_JoystickInstanceID(it->joy);
    SDL_JoystickClose(it->joy);
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    pf_dinput_sdl_stop(true);
  }
  g_virtual.clear();
}

void pf_inject_pump() {
  if (!pf_dinput_sdl_start(false)) return;
  SDL_PumpEvents();
  pf_dinput_sdl_stop(false);
}
