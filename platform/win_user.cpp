// Windows and the message queue over SDL2.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <strings.h>

#include "platform/dinput.h"
#include "platform/pf_display.h"
#include "platform/pf_instance.h"
#include "platform/pf_wait_internal.h"
#include "platform/pf_window_internal.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

namespace {

const uint32_t kWindowMagic = 0x57494E44u;  // "WIND"

// Private messages the instance socket's thread posts to the main thread.
const UINT kRaiseMessage = 0x7F01;

struct WindowClass {
  WNDCLASSA wc;
  std::string name;
  std::string menu_name;
};

// Only the main thread touches windows and classes; the queue and the
// window list's lookups from other threads go through these locks.
std::recursive_mutex g_windows_lock;
auto& g_windows = *new std::vector<std::unique_ptr<pf_window>>;
auto& g_classes = *new std::vector<WindowClass>;
auto& g_remote = *new std::map<std::string, pf_window*>;

std::mutex g_queue_lock;
std::deque<MSG> g_queue;
bool g_quit = false;
int g_quit_code = 0;

HWND g_main = nullptr;
HWND g_foreground = nullptr;
std::atomic<int> g_modal{0};
Uint32 g_focus_ignore_until = 0;

struct Hook {
  pf_event_hook hook;
  void* user;
};
std::vector<Hook> g_hooks;

int g_video = -1;  // -1 not tried, 0 unavailable, 1 available

// MsgWaitForMultipleObjects: how many threads wait, and how they are woken:
// an SDL event of this type while SDL runs, else the condition.
std::atomic<int> g_waiters{0};
Uint32 g_wake_event = 0;
std::mutex g_wake_lock;
std::condition_variable g_wake;
uint64_t g_wakes = 0;

bool same_name(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

WindowClass* find_class(const char* name) {
  for (auto& c : g_classes)
    if (same_name(c.name, name)) return &c;
  return nullptr;
}

void post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = GetTickCount();
  {
    std::lock_guard<std::mutex> guard(g_queue_lock);
    g_queue.push_back(msg);
  }
  pf_wake_waiter();
}

HWND first_of_class(const char* class_name) {
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  for (auto& w : g_windows)
    if (!w->destroyed && !w->remote && !w->parent && same_name(w->class_name, class_name))
      return w.get();
  return nullptr;
}

// A second start's request, on the instance socket's thread.
uint32_t serve_request(const char* class_name, uint32_t op, uint32_t message, uint32_t wparam) {
  HWND window = first_of_class(class_name);
  if (!window) return 0;
  switch (op) {
    case PF_INSTANCE_PING: return 1;
    case PF_INSTANCE_ICONIC: return window->iconic ? 1 : 0;
    case PF_INSTANCE_RAISE: post(window, kRaiseMessage, 0, 0); return 1;
    case PF_INSTANCE_POST:
      // Only what a second start asks for: close, restore, minimise.
      if (message == WM_CLOSE ||
          (message == WM_SYSCOMMAND && (wparam == SC_RESTORE || wparam == SC_MINIMIZE))) {
        post(window, message, wparam, 0);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

// The main window while it shows an emulated mode: it is that mode's screen.
bool emulating(const pf_window* w, int* mode_width, int* mode_height) {
  return w == g_main && pf_display_emulation(mode_width, mode_height, nullptr);
}

// A top-level window beside the main one, placed on the screen.
bool placed_on_screen(const pf_window* w) { return w != g_main && !w->remote && !(w->style & WS_CHILD); }

// A mouse position in the main window's client area on an emulated mode's
// scale.
void client_point(const pf_window* w, int* x, int* y) {
  if (!emulating(w, nullptr, nullptr)) return;
  int left = 0, top = 0;
  SDL_GetWindowPosition(w->sdl, &left, &top);
  *x += left;
  *y += top;
  pf_display_point_from_screen(x, y);
}

void sync_from_sdl(pf_window* w) {
  if (!w->sdl) return;
  SDL_GetWindowPosition(w->sdl, &w->x, &w->y);
  SDL_GetWindowSize(w->sdl, &w->width, &w->height);
}

int vk_from_sdl(const SDL_Keysym& key) {
  SDL_Keycode k = key.sym;
  if (k >= 'a' && k <= 'z') return int(k - 'a' + 'A');
  if (k >= '0' && k <= '9') return int(k);
  if (key.scancode >= SDL_SCANCODE_F1 && key.scancode <= SDL_SCANCODE_F12)
    return VK_F1 + (key.scancode - SDL_SCANCODE_F1);
  if (key.scancode >= SDL_SCANCODE_KP_1 && key.scancode <= SDL_SCANCODE_KP_9)
    return VK_NUMPAD0 + 1 + (key.scancode - SDL_SCANCODE_KP_1);
  switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    default: return 0;
  }
}

WPARAM mouse_keys(Uint32 buttons) {
  WPARAM keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
  if (mod & KMOD_CTRL) keys |= MK_CONTROL;
  return keys;
}

void translate_window_event(HWND w, const SDL_WindowEvent& e, Uint32 timestamp) {
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // A modal box takes the focus and gives it back; the window was never
      // switched away from.
      if (!SDL_TICKS_PASSED(timestamp, g_focus_ignore_until) || g_modal > 0) return;
      if (e.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        g_foreground = w;
        post(w, WM_ACTIVATEAPP, TRUE, 0);
        post(w, WM_ACTIVATE, WA_ACTIVE, 0);
        post(w, WM_SETFOCUS, 0, 0);
      } else {
        if (g_foreground == w) g_foreground = nullptr;
        post(w, WM_ACTIVATE, WA_INACTIVE, 0);
        post(w, WM_ACTIVATEAPP, FALSE, 0);
        post(w, WM_KILLFOCUS, 0, 0);
      }
      return;
    case SDL_WINDOWEVENT_MOVED: {
      w->x = e.data1;
      w->y = e.data2;
      RECT r;
      GetWindowRect(w, &r);
      post(w, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
      return;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      w->width = e.data1;
      w->height = e.data2;
      RECT r;
      GetClientRect(w, &r);
      post(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
      return;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
      post(w, WM_SIZE, SIZE_MINIMIZED, 0);
      // Minimised by the desktop rather than by the program.
      if (!w->iconic.exchange(true)) post(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    case SDL_WINDOWEVENT_MAXIMIZED: post(w, WM_SIZE, SIZE_MAXIMIZED, 0); return;
    case SDL_WINDOWEVENT_RESTORED:
      if (w->iconic) post(w, WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    case SDL_WINDOWEVENT_EXPOSED: w->needs_paint = true; return;
    case SDL_WINDOWEVENT_CLOSE: post(w, WM_CLOSE, 0, 0); return;
    default: return;
  }
}

void translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      HWND w = pf_window_from_sdl_id(e.window.windowID);
      if (w) translate_window_event(w, e.window, e.window.timestamp);
      return;
    }
    case SDL_QUIT:
      // A termination signal: ask the main window to close, as a user would.
      if (pf_window_get(g_main)) post(g_main, WM_CLOSE, 0, 0);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      HWND w = pf_window_from_sdl_id(e.key.windowID);
      if (!w) w = pf_window_get(g_main) ? g_main : nullptr;
      if (!w) return;
      int vk = vk_from_sdl(e.key.keysym);
      if (!vk) return;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      bool sys = alt || vk == VK_F10 || vk == VK_MENU;
      bool down = e.type == SDL_KEYDOWN;
      UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
      uint32_t bits = 1u;                          // repeat count
      if (alt) bits |= 1u << 29;                   // context: Alt held
      if (!down || e.key.repeat) bits |= 1u << 30;  // the key was down before
      if (!down) bits |= 1u << 31;                 // released
      post(w, message, WPARAM(vk), LPARAM(bits));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // A mouse held exclusively by the input layer makes no click messages,
      // as with exclusive DirectInput.
      if (pf_dinput_mouse_captured()) return;
      HWND w = pf_window_from_sdl_id(e.button.windowID);
      if (!w) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      UINT message;
      switch (e.button.button) {
        case SDL_BUTTON_LEFT: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: return;
      }
      int x = e.button.x, y = e.button.y;
      client_point(w, &x, &y);
      post(w, message, mouse_keys(SDL_GetMouseState(nullptr, nullptr)), MAKELPARAM(x, y));
      return;
    }
    case SDL_MOUSEMOTION: {
      HWND w = pf_window_from_sdl_id(e.motion.windowID);
      if (!w) return;
      int x = e.motion.x, y = e.motion.y;
      client_point(w, &x, &y);
      post(w, WM_MOUSEMOVE, mouse_keys(e.motion.state), MAKELPARAM(x, y));
      return;
    }
    default: return;
  }
}

bool in_filter(const MSG& m, HWND window, UINT lo, UINT hi) {
  if (window && m.hwnd != window) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// A message that waits while a modal box runs: closing the program under the
// box's caller would pull its layers away from under it.
bool held_back_in_modal(const MSG& m) {
  return g_modal > 0 && (m.message == WM_CLOSE || m.message == WM_DESTROY);
}

pf_window* remote_window(const char* class_name) {
  auto it = g_remote.find(class_name);
  if (it != g_remote.end()) return it->second;
  auto w = std::make_unique<pf_window>();
  w->magic = kWindowMagic;
  w->remote = true;
  w->class_name = class_name;
  pf_window* raw = w.get();
  g_windows.push_back(std::move(w));
  g_remote[class_name] = raw;
  return raw;
}

uint32_t remote(pf_window* w, uint32_t op, uint32_t message = 0, uint32_t wparam = 0) {
  uint32_t answer = 0;
  return pf_instance_request(w->class_name.c_str(), op, message, wparam, &answer) ? answer : 0;
}

void set_topmost(pf_window* w, bool on) {
  w->topmost = on;
  if (w->sdl) SDL_SetWindowAlwaysOnTop(w->sdl, on ? SDL_TRUE : SDL_FALSE);
}

void raise(pf_window* w) {
  if (!w->sdl) return;
  SDL_RaiseWindow(w->sdl);
}

// On top and with the keyboard: the window's activation follows.
void bring_to_foreground(pf_window* w) {
  raise(w);
  if (w->sdl) SDL_SetWindowInputFocus(w->sdl);
  g_foreground = w;
}

}  // namespace

// ---- SDL side ----------------------------------------------------------------

int pf_video_init() {
  if (g_video >= 0) return g_video;
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Window surfaces (the splash, the GDI windows) drawn without OpenGL: an
  // accelerated surface has a context of its own, and taking it or giving it
  // back leaves the OpenGL layer's context no longer current.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  g_video = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? 1 : 0;
  if (g_video) g_wake_event = SDL_RegisterEvents(1);
  // Without a display SDL falls back to drivers that show nothing and report
  // no real desktop; that counts as no display, unless asked for by name.
  const char* driver = g_video ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver && !std::getenv("SDL_VIDEODRIVER") &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    g_video = 0;
  }
  return g_video;
}

bool pf_video_tried() { return g_video >= 0; }

SDL_Window* pf_window_sdl(HWND window) {
  pf_window* w = pf_window_get(window);
  return w ? w->sdl : nullptr;
}

HWND pf_window_from_sdl_id(Uint32 id) {
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  for (auto& w : g_windows)
    if (!w->destroyed && w->sdl && SDL_GetWindowID(w->sdl) == id) return w.get();
  return nullptr;
}

HWND pf_window_main() { return pf_window_get(g_main) ? g_main : nullptr; }

void pf_event_hook_add(pf_event_hook hook, void* user) { g_hooks.push_back({hook, user}); }

void pf_event_hook_remove(pf_event_hook hook, void* user) {
  g_hooks.erase(std::remove_if(g_hooks.begin(), g_hooks.end(),
                               [&](const Hook& h) { return h.hook == hook && h.user == user; }),
                g_hooks.end());
}

void pf_pump_events() {
  if (g_video != 1) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    for (size_t i = 0; i < g_hooks.size(); ++i) g_hooks[i].hook(&e, g_hooks[i].user);
    translate(e);
  }
}

bool pf_in_modal_loop() { return g_modal > 0; }

void pf_modal_enter() { ++g_modal; }

void pf_modal_leave() {
  if (--g_modal == 0 && g_video == 1) {
    // Focus changes the box caused arrive after it; they are not switches.
    SDL_PumpEvents();
    g_focus_ignore_until = SDL_GetTicks() + 250;
  }
}

pf_window* pf_window_get(HWND window) {
  if (!window) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  for (auto& w : g_windows)
    if (w.get() == window) return (!w->destroyed && !w->remote) ? w.get() : nullptr;
  return nullptr;
}

static pf_window* any_window(HWND window) {
  if (!window) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  for (auto& w : g_windows)
    if (w.get() == window) return w->destroyed ? nullptr : w.get();
  return nullptr;
}

SDL_Surface* pf_window_draw_surface(HWND window) {
  pf_window* w = pf_window_get(window);
  if (!w) return nullptr;
  if (w->sdl && !w->opengl) {
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl);
    if (s) return s;
  }
  if (!w->surface || w->surface->w != w->width || w->surface->h != w->height) {
    if (w->surface) SDL_FreeSurface(w->surface);
    w->surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w->width), std::max(1, w->height), 32,
                                                SDL_PIXELFORMAT_ARGB8888);
  }
  return w->surface;
}

void pf_window_present_surface(HWND window) {
  pf_window* w = pf_window_get(window);
  if (w && w->sdl && !w->opengl) SDL_UpdateWindowSurface(w->sdl);
}

// ---- Classes and windows -------------------------------------------------------

WORD RegisterClassA(const WNDCLASSA* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  if (find_class(wc->lpszClassName)) return 0;  // already registered
  WindowClass c;
  c.wc = *wc;
  c.name = wc->lpszClassName;
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c.menu_name = wc->lpszMenuName;
  g_classes.push_back(c);
  return WORD(g_classes.size());
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
    if (same_name(it->name, class_name)) {
      g_classes.erase(it);
      return TRUE;
    }
  return FALSE;
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID) {
  WindowClass* c = find_class(class_name);
  if (!c) return nullptr;
  auto record = std::make_unique<pf_window>();
  pf_window* w = record.get();
  w->magic = kWindowMagic;
  w->class_name = c->name;
  w->title = title ? title : "";
  w->proc = c->wc.lpfnWndProc;
  w->style = style;
  w->ex_style = ex_style;
  w->parent = parent;
  w->instance = instance;
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  if (width == CW_USEDEFAULT || width <= 0) width = 640;
  if (height == CW_USEDEFAULT || height <= 0) height = 480;
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  w->topmost = (ex_style & WS_EX_TOPMOST) != 0;
  w->menu = menu ? menu : (!c->menu_name.empty() ? LoadMenuA(instance, c->menu_name.c_str()) : nullptr);
  bool top_level = !parent && !(style & WS_CHILD);
  w->opengl = top_level && (c->wc.style & CS_OWNDC) && !(style & WS_POPUP);
  if (top_level && pf_video_init() == 1) {
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (w->opengl) {
      // The visual is chosen when the window is made: the OpenGL attributes
      // come first.
      SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
      SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
      flags |= SDL_WINDOW_OPENGL;
    }
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR;
    if (w->topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    w->sdl = SDL_CreateWindow(w->title.c_str(), x, y, width, height, flags);
    if (!w->sdl && w->opengl) {
      SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
      SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
      w->sdl = SDL_CreateWindow(w->title.c_str(), x, y, width, height, flags);
    }
    if (w->sdl && c->wc.hIcon) {
      pf_icon_apply(w->sdl, c->wc.hIcon);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
    g_windows.push_back(std::move(record));
  }
  if (w->opengl && !pf_window_get(g_main)) g_main = w;
  if (top_level) w->serving = pf_instance_serve(w->class_name.c_str(), serve_request) != 0;
  if (w->proc(w, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
  return w;
}

HWND CreateWindowA(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                   int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowExA(0, class_name, title, style, x, y, width, height, parent, menu, instance,
                         param);
}

BOOL DestroyWindow(HWND window) {
  pf_window* w = pf_window_get(window);
  if (!w) return FALSE;
  w->proc(w, WM_DESTROY, 0, 0);
  // Owned windows and items go with their owner.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
    for (auto& other : g_windows)
      if (!other->destroyed && other->parent == w) owned.push_back(other.get());
  }
  for (HWND other : owned) DestroyWindow(other);
  if (w->serving) {
    bool other_of_class = false;
    {
      std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
      for (auto& other : g_windows)
        if (other.get() != w && !other->destroyed && other->serving &&
            same_name(other->class_name, w->class_name.c_str()))
          other_of_class = true;
    }
    if (!other_of_class) pf_instance_serve_stop(w->class_name.c_str());
    w->serving = false;
  }
  if (w->menu) DestroyMenu(w->menu);
  w->menu = nullptr;
  if (w->sdl) SDL_DestroyWindow(w->sdl);
  w->sdl = nullptr;
  if (w->surface) SDL_FreeSurface(w->surface);
  w->surface = nullptr;
  w->destroyed = true;
  if (g_foreground == w) g_foreground = nullptr;
  // Messages still queued for it are dropped.
  std::lock_guard<std::mutex> guard(g_queue_lock);
  g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(),
                               [&](const MSG& m) { return m.hwnd == window; }),
                g_queue.end());
  return TRUE;
}

BOOL IsWindow(HWND window) {
  pf_window* w = any_window(window);
  if (!w) return FALSE;
  return w->remote ? (remote(w, PF_INSTANCE_PING) ? TRUE : FALSE) : TRUE;
}

BOOL IsIconic(HWND window) {
  pf_window* w = any_window(window);
  if (!w) return FALSE;
  return w->remote ? BOOL(remote(w, PF_INSTANCE_ICONIC)) : (w->iconic ? TRUE : FALSE);
}

BOOL IsWindowVisible(HWND window) {
  pf_window* w = pf_window_get(window);
  return w && w->visible ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int show) {
  pf_window* w = any_window(window);
  if (!w) return FALSE;
  if (w->remote) {
    if (show == SW_RESTORE || show == SW_SHOWNORMAL || show == SW_SHOW)
      remote(w, PF_INSTANCE_POST, WM_SYSCOMMAND, SC_RESTORE);
    return TRUE;
  }
  BOOL was_visible = w->visible ? TRUE : FALSE;
  switch (show) {
    case SW_HIDE:
      w->visible = false;
      if (w->sdl) SDL_HideWindow(w->sdl);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      w->visible = true;
      w->iconic = true;
      if (w->sdl) {
        SDL_ShowWindow(w->sdl);
        SDL_MinimizeWindow(w->sdl);
      }
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      w->visible = true;
      if (w->sdl) {
        SDL_ShowWindow(w->sdl);
        if (w->iconic) SDL_RestoreWindow(w->sdl);
      }
      w->iconic = false;
      w->needs_paint = true;
      break;
    default:
      w->visible = true;
      w->needs_paint = true;
      if (w->sdl) SDL_ShowWindow(w->sdl);
      break;
  }
  return was_visible;
}

BOOL UpdateWindow(HWND window) {
  pf_window* w = pf_window_get(window);
  if (!w) return FALSE;
  if (w->needs_paint && w->visible) w->proc(w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  pf_window* w = pf_window_get(window);
  if (!w) return FALSE;
  w->needs_paint = true;
  return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  pf_window* w = pf_window_get(window);
  if (!w) return FALSE;
  if (!(flags & SWP_NOZORDER)) {
    if (insert_after == HWND_TOPMOST) set_topmost(w, true);
    else if (insert_after == HWND_NOTOPMOST) set_topmost(w, false);
    else if (insert_after == HWND_TOP && !(flags & SWP_NOACTIVATE)) raise(w);
  }
  if (!(flags & SWP_NOMOVE)) {
    if (placed_on_screen(w)) {
      bool sized = !(flags & SWP_NOSIZE) && cx > 0 && cy > 0;
      pf_display_window_to_screen(&x, &y, sized ? cx : w->width, sized ? cy : w->height);
    }
    w->x = x;
    w->y = y;
    // A full-screen window stays where its mode puts it.
    if (w->sdl && !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowPosition(w->sdl, x, y);
  }
  if (!(flags & SWP_NOSIZE) && cx > 0 && cy > 0) {
    w->width = cx;
    w->height = cy;
    if (w->sdl && !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN)) SDL_SetWindowSize(w->sdl, cx, cy);
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(w, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(w, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LONG GetWindowLongA(HWND window, int index) {
  pf_window* w = pf_window_get(window);
  if (!w) return 0;
  if (index == GWL_STYLE) return LONG(w->style);
  if (index == GWL_EXSTYLE) return LONG(w->ex_style);
  return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  pf_window* w = pf_window_get(window);
  if (!w) return 0;
  LONG old = GetWindowLongA(window, index);
  if (index == GWL_STYLE) {
    w->style = DWORD(value);
    // A window on the desktop shows its frame with its caption.
    if (w->sdl && !(w->style & WS_POPUP) && !(SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN))
      SDL_SetWindowBordered(w->sdl, (w->style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
  } else if (index == GWL_EXSTYLE) {
    w->ex_style = DWORD(value);
  }
  return old;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  pf_window* w = pf_window_get(window);
  if (!w) return FALSE;
  w->title = text ? text : "";
  if (w->sdl) SDL_SetWindowTitle(w->sdl, w->title.c_str());
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  pf_window* w = pf_window_get(window);
  if (!w || !text || size <= 0) return 0;
  int n = int(std::min<size_t>(w->title.size(), size_t(size - 1)));
  std::memcpy(text, w->title.data(), size_t(n));
  text[n] = 0;
  return n;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  pf_window* w = pf_window_get(window);
  if (!w || !rect) return FALSE;
  sync_from_sdl(w);
  int mode_width, mode_height;
  if (emulating(w, &mode_width, &mode_height)) {
    *rect = RECT{0, 0, mode_width, mode_height};
    return TRUE;
  }
  int x = w->x, y = w->y;
  if (placed_on_screen(w)) pf_display_window_from_screen(&x, &y, w->width, w->height);
  *rect = RECT{x, y, x + w->width, y + w->height};
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  pf_window* w = pf_window_get(window);
  if (!w || !rect) return FALSE;
  sync_from_sdl(w);
  int mode_width, mode_height;
  if (emulating(w, &mode_width, &mode_height)) *rect = RECT{0, 0, mode_width, mode_height};
  else *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  pf_window* w = pf_window_get(window);
  if (!w || !point) return FALSE;
  RECT r;
  GetWindowRect(window, &r);
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

// The desktop draws the frames here, outside the window's own size: a
// window's outer rectangle is its client rectangle, with or without a menu
// (the menu bar is never shown).
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL) { return rect ? TRUE : FALSE; }
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) { return rect ? TRUE : FALSE; }

BOOL BringWindowToTop(HWND window) {
  pf_window* w = any_window(window);
  if (!w) return FALSE;
  if (w->remote) return remote(w, PF_INSTANCE_RAISE) ? TRUE : FALSE;
  raise(w);
  return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
  pf_window* w = any_window(window);
  if (!w) return FALSE;
  if (w->remote) return remote(w, PF_INSTANCE_RAISE) ? TRUE : FALSE;
  bring_to_foreground(w);
  return TRUE;
}

HWND GetForegroundWindow() {
  if (g_video == 1) {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    if (focus) {
      HWND w = pf_window_from_sdl_id(SDL_GetWindowID(focus));
      if (w) return w;
    }
  }
  return pf_window_get(g_foreground) ? g_foreground : nullptr;
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

HWND SetFocus(HWND window) {
  HWND old = GetForegroundWindow();
  pf_window* w = pf_window_get(window);
  if (w && w->sdl) SDL_SetWindowInputFocus(w->sdl);
  return old;
}

HWND GetLastActivePopup(HWND window) { return any_window(window) ? window : nullptr; }

HWND FindWindowA(LPCSTR class_name, LPCSTR title) {
  if (!class_name) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
    for (auto& w : g_windows)
      if (!w->destroyed && !w->remote && !w->parent && same_name(w->class_name, class_name) &&
          (!title || w->title == title))
        return w.get();
  }
  uint32_t answer = 0;
  if (!pf_instance_request(class_name, PF_INSTANCE_PING, 0, 0, &answer) || !answer) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  return remote_window(class_name);
}

int GetSystemMetrics(int index) {
  DEVMODEA desktop{};
  if ((index == SM_CXSCREEN || index == SM_CYSCREEN) && EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop) &&
      desktop.dmPelsWidth > 0)
    return int(index == SM_CXSCREEN ? desktop.dmPelsWidth : desktop.dmPelsHeight);
  SDL_DisplayMode mode{};
  bool have = pf_video_init() == 1 && SDL_GetDesktopDisplayMode(0, &mode) == 0;
  switch (index) {
    case SM_CXSCREEN: return have ? mode.w : 640;
    case SM_CYSCREEN: return have ? mode.h : 480;
    case SM_SWAPBUTTON: return pf_mouse_buttons_swapped() ? 1 : 0;
    default: return 0;  // no frames, no menu bar
  }
}

// ---- Messages --------------------------------------------------------------------

BOOL PeekMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  pf_pump_events();
  for (;;) {
    bool found = false;
    {
      std::lock_guard<std::mutex> guard(g_queue_lock);
      for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!in_filter(*it, window, filter_min, filter_max) || held_back_in_modal(*it)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) g_queue.erase(it);
        found = true;
        break;
      }
      if (!found && g_quit && !window) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = WPARAM(g_quit_code);
        if (remove & PM_REMOVE) g_quit = false;
        return TRUE;
      }
    }
    if (found) {
      if (msg->message == kRaiseMessage && (remove & PM_REMOVE)) {
        // A second start asked for the window: it comes to the foreground
        // here, on the window's own thread. One that was minimised meanwhile
        // is restored by its own activation.
        if (pf_window* w = pf_window_get(msg->hwnd)) bring_to_foreground(w);
        continue;
      }
      return TRUE;
    }
    break;
  }
  // Painting comes last, once nothing else waits.
  if (filter_min == 0 || (WM_PAINT >= filter_min && WM_PAINT <= filter_max)) {
    std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
    for (auto& w : g_windows) {
      if (w->destroyed || w->remote || !w->needs_paint || !w->visible) continue;
      if (window && w.get() != window) continue;
      *msg = MSG{};
      msg->hwnd = w.get();
      msg->message = WM_PAINT;
      msg->time = GetTickCount();
      return TRUE;
    }
  }
  return FALSE;
}

void pf_wake_waiter() {
  if (g_waiters.load() == 0) return;
  {
    std::lock_guard<std::mutex> guard(g_wake_lock);
    ++g_wakes;
  }
  g_wake.notify_all();
  if (g_video == 1 && g_wake_event != 0 && g_wake_event != Uint32(-1)) {
    SDL_Event e{};
    e.type = g_wake_event;
    SDL_PushEvent(&e);
  }
}

// Something PeekMessageA would hand out: SDL's events are taken first.
static bool message_waiting() {
  pf_pump_events();
  {
    std::lock_guard<std::mutex> guard(g_queue_lock);
    if (g_quit) return true;
    for (const MSG& m : g_queue)
      if (!held_back_in_modal(m)) return true;
  }
  std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
  for (auto& w : g_windows)
    if (!w->destroyed && !w->remote && w->needs_paint && w->visible) return true;
  return false;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms,
                                DWORD wake_mask) {
  if (wait_all || (count && !handles)) return WAIT_FAILED;
  for (DWORD i = 0; i < count; ++i)
    if (!pf_event_valid(handles[i])) return WAIT_FAILED;
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout_ms == INFINITE;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  ++g_waiters;
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    uint64_t wakes;
    {
      std::lock_guard<std::mutex> guard(g_wake_lock);
      wakes = g_wakes;
    }
    // Registered as a waiter before looking: a wake after the look is not
    // lost.
    DWORD i = 0;
    while (i < count && !pf_event_take(handles[i])) ++i;
    if (i < count) {
      result = WAIT_OBJECT_0 + i;
      break;
    }
    if (wake_mask && message_waiting()) {
      result = WAIT_OBJECT_0 + count;
      break;
    }
    Clock::time_point now = Clock::now();
    if (!forever && now >= end) break;
    // Whole milliseconds, rounded up; at most a second at a time.
    long long left = forever ? 1000 : std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    int wait_ms = int(std::min(left, 1000LL));
    if (g_video == 1) {
      SDL_WaitEventTimeout(nullptr, wait_ms);
    } else {
      std::unique_lock<std::mutex> guard(g_wake_lock);
      g_wake.wait_for(guard, std::chrono::milliseconds(wait_ms), [&] { return g_wakes != wakes; });
    }
  }
  --g_waiters;
  return result;
}

BOOL GetMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max) {
  while (!PeekMessageA(msg, window, filter_min, filter_max, PM_REMOVE)) {
    if (g_video == 1) SDL_WaitEventTimeout(nullptr, 10);
    else Sleep(1);
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  pf_window* w = pf_window_get(msg->hwnd);
  if (!w || !w->proc) return 0;
  LRESULT result = w->proc(w, msg->message, msg->wParam, msg->lParam);
  // A window procedure that leaves WM_PAINT alone still validates the window
  // through DefWindowProcA; one that answers it itself has painted.
  if (msg->message == WM_PAINT && pf_window_get(msg->hwnd)) w->needs_paint = false;
  return result;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window) {
    post(nullptr, message, wparam, lparam);
    return TRUE;
  }
  pf_window* w = any_window(window);
  if (!w) return FALSE;
  if (w->remote) return remote(w, PF_INSTANCE_POST, message, uint32_t(wparam)) ? TRUE : FALSE;
  post(window, message, wparam, lparam);
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  pf_window* w = pf_window_get(window);
  if (!w || !w->proc) return 0;
  return w->proc(w, message, wparam, lparam);
}

void PostQuitMessage(int exit_code) {
  {
    std::lock_guard<std::mutex> guard(g_queue_lock);
    g_quit = true;
    g_quit_code = exit_code;
  }
  pf_wake_waiter();
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM) {
  pf_window* w = pf_window_get(window);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: w->needs_paint = false; return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_ERASEBKGND: return 1;
    case WM_SYSCOMMAND:
      switch (wparam & 0xFFF0u) {
        case SC_MINIMIZE:
          w->iconic = true;
          if (w->sdl) SDL_MinimizeWindow(w->sdl);
          return 0;
        case SC_RESTORE:
          if (w->sdl) {
            SDL_ShowWindow(w->sdl);
            SDL_RestoreWindow(w->sdl);
            SDL_RaiseWindow(w->sdl);
          }
          w->iconic = false;
          w->visible = true;
          w->needs_paint = true;
          return 0;
        case SC_CLOSE: PostMessageA(window, WM_CLOSE, 0, 0); return 0;
        default: return 0;
      }
    default: return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(window, message, wparam, lparam) : 0;
}

// ---- Painting ----------------------------------------------------------------------

// BeginPaint, EndPaint, GetDC and ReleaseDC live with the drawing calls
// (win_gdi.cpp); they validate the window through this.
void pf_window_validate(HWND window) {
  pf_window* w = pf_window_get(window);
  if (w) w->needs_paint = false;
}

// ---- Cursor ----------------------------------------------------------------------

static int g_cursor_count = 0;

int ShowCursor(BOOL show) {
  g_cursor_count += show ? 1 : -1;
  if (g_video == 1) SDL_ShowCursor(g_cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return g_cursor_count;
}

// ---- Display changes ---------------------------------------------------------------

void pf_window_broadcast(UINT message, WPARAM wparam, LPARAM lparam) {
  std::vector<HWND> targets;
  {
    std::lock_guard<std::recursive_mutex> guard(g_windows_lock);
    for (auto& w : g_windows)
      if (!w->destroyed && !w->remote && !w->parent) targets.push_back(w.get());
  }
  for (HWND w : targets) SendMessageA(w, message, wparam, lparam);
}

// ---- System parameters -----------------------------------------------------------

static STICKYKEYS g_sticky = {PF_STICKYKEYS_SIZE, 0};
static FILTERKEYS g_filter = {PF_FILTERKEYS_SIZE, 0, 0, 0, 0, 0};
static BOOL g_screensaver_running = FALSE;

BOOL SystemParametersInfoA(UINT action, UINT uparam, LPVOID pvparam, UINT) {
  switch (action) {
    case SPI_GETSTICKYKEYS:
    case SPI_SETSTICKYKEYS: {
      auto* sk = static_cast<STICKYKEYS*>(pvparam);
      if (!sk || sk->cbSize != PF_STICKYKEYS_SIZE) return FALSE;
      if (action == SPI_GETSTICKYKEYS) *sk = g_sticky;
      else g_sticky = *sk;
      return TRUE;
    }
    case SPI_GETFILTERKEYS:
    case SPI_SETFILTERKEYS: {
      auto* fk = static_cast<FILTERKEYS*>(pvparam);
      if (!fk || fk->cbSize != PF_FILTERKEYS_SIZE) return FALSE;
      if (action == SPI_GETFILTERKEYS) *fk = g_filter;
      else g_filter = *fk;
      return TRUE;
    }
    case SPI_SETSCREENSAVERRUNNING:
      if (pvparam) *static_cast<BOOL*>(pvparam) = g_screensaver_running;
      g_screensaver_running = uparam ? TRUE : FALSE;
      if (pf_video_init() == 1) {
        if (uparam) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
      }
      return TRUE;
    case SPI_GETWORKAREA: {
      auto* rect = static_cast<RECT*>(pvparam);
      if (!rect) return FALSE;
      SDL_Rect r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      // An emulated mode's screen is the mode, all of it.
      if (pf_video_init() == 1 && !pf_display_emulation(nullptr, nullptr, nullptr)) SDL_GetDisplayUsableBounds(0, &r);
      *rect = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
      return TRUE;
    }
    default: return FALSE;
  }
}
