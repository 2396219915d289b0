// The window records shared by the window, GDI and message-box stand-ins.
// Platform-only.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/pf_window.h"

struct pf_window {
  uint32_t magic;
  bool destroyed = false;
  bool remote = false;  // another process's window, reached through its socket
  std::string class_name;
  std::string title;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  SDL_Window* sdl = nullptr;
  bool opengl = false;
  int x = 0, y = 0, width = 0, height = 0;  // outer = client (no frame here)
  bool visible = false;
  std::atomic<bool> iconic{false};
  bool topmost = false;
  bool needs_paint = false;
  bool serving = false;  // answers second starts through its class socket
  SDL_Surface* surface = nullptr;  // what GDI draws on when there is no SDL surface
  // Dialogs: item texts by id, the end result.
  int dialog_id = 0;
  bool dialog_ended = false;
  INT_PTR dialog_result = 0;
  DLGPROC dialog_proc = nullptr;
  std::map<int, HWND> dialog_items;
};

// The record behind a live handle of this process, or null.
pf_window* pf_window_get(HWND window);
// The surface GDI draws on for the window (its SDL surface, or a private
// one of its client size); null when none can be made.
SDL_Surface* pf_window_draw_surface(HWND window);
// Shows what GDI drew (after EndPaint, ReleaseDC).
void pf_window_present_surface(HWND window);
// Sets a window's icon from an icon handle.
void pf_icon_apply(SDL_Window* window, HICON icon);
// Marks the window painted.
void pf_window_validate(HWND window);
// Sends a message to every top-level window of this process, at once.
void pf_window_broadcast(UINT message, WPARAM wparam, LPARAM lparam);
// Called by the message box around its modal run.
void pf_modal_enter();
void pf_modal_leave();
