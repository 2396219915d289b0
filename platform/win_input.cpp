// Mouse-button swap and text clipboard over SDL.
#include "platform/win_input.h"

#include <SDL.h>

#include <mutex>
#include <string>

#include "platform/dinput.h"
#include "platform/pf_dinput_internal.h"
#include "platform/pf_input_inject.h"

namespace {
std::mutex g_clip_lock;
bool g_open = false;
bool g_injected = false;  // tests' text wins over the window system's clipboard
std::string g_injected_text;
std::string g_ansi;  // the text handed out while the clipboard is open

// UTF-8 to Latin-1: code points above 255 become '?', broken sequences are dropped.
std::string to_ansi(const char* utf8) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s) {
    unsigned c = *s++;
    int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (more < 0) continue;
    unsigned cp = more == 0 ? c : c & (0x3Fu >> more);
    bool ok = true;
    for (int i = 0; i < more; ++i) {
      if ((*s & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (*s++ & 0x3Fu);
    }
    if (!ok) continue;
    out += cp < 256 ? static_cast<char>(cp) : '?';
  }
  return out;
}
}  // namespace

BOOL SwapMouseButton(BOOL swap) {
  bool before = pf_mouse_buttons_swapped();
  pf_dinput_set_mouse_swap(swap != FALSE);
  return before ? TRUE : FALSE;
}

void pf_inject_mouse_swap(bool swapped) { pf_dinput_set_mouse_swap(swapped); }

void pf_inject_clipboard(const char* utf8) {
  std::lock_guard<std::mutex> hold(g_clip_lock);
  g_injected = utf8 != nullptr;
  g_injected_text = utf8 ? utf8 : "";
}

BOOL OpenClipboard(HWND) {
  std::lock_guard<std::mutex> hold(g_clip_lock);
  if (g_open) return FALSE;
  g_open = true;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::mutex> hold(g_clip_lock);
  if (!g_open) return FALSE;
  g_open = false;
  g_ansi.clear();
  return TRUE;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> hold(g_clip_lock);
  if (!g_open || format != CF_TEXT) return nullptr;
  if (g_injected) {
    g_ansi = to_ansi(g_injected_text.c_str());
  } else {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return nullptr;
    char* text = SDL_GetClipboardText();
    if (!text) return nullptr;
    g_ansi = to_ansi(text);
    SDL_free(text);
  }
  return const_cast<char*>(g_ansi.c_str());
}

LPVOID GlobalLock(HGLOBAL memory) { return memory; }
BOOL GlobalUnlock(HGLOBAL memory) { return memory ? TRUE : FALSE; }
