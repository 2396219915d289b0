#include "platform/win_msgbox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/pf_window_internal.h"

static std::atomic<pf_message_box_capture> g_capture{nullptr};

void pf_set_message_box_capture(pf_message_box_capture capture) { g_capture = capture; }

pf_message_box_capture pf_get_message_box_capture() { return g_capture.load(); }

namespace {

struct Buttons {
  int count;
  int ids[3];
  const char* texts[3];
};

Buttons buttons_for(UINT type) {
  switch (type & 0xFu) {
    case MB_OKCANCEL: return {2, {IDOK, IDCANCEL}, {"OK", "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {3, {IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}};
    case MB_YESNOCANCEL: return {3, {IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}};
    case MB_YESNO: return {2, {IDYES, IDNO}, {"Yes", "No"}};
    case MB_RETRYCANCEL: return {2, {IDRETRY, IDCANCEL}, {"Retry", "Cancel"}};
    default: return {1, {IDOK}, {"OK"}};
  }
}

// Without a screen the box is answered with its first button.
int no_box(const Buttons& buttons) { return buttons.ids[0]; }

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (pf_message_box_capture capture = g_capture.load()) {
    return capture(text ? text : "", caption, type);
  }
  if (!text) text = "";
  if (!caption) caption = "Error";
  // Every box is also printed: a terminal sees it whether or not one shows.
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  Buttons buttons = buttons_for(type);
  if (pf_video_init() != 1 || SDL_GetNumVideoDisplays() < 1) return no_box(buttons);

  SDL_MessageBoxButtonData data[3];
  for (int i = 0; i < buttons.count; ++i) {
    data[i].flags = 0;
    if (i == 0) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons.ids[i] == IDCANCEL || (buttons.count == 1)) data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[i].buttonid = buttons.ids[i];
    data[i].text = buttons.texts[i];
  }
  Uint32 flags = 0;
  switch (type & 0xF0u) {
    case MB_ICONHAND: flags = SDL_MESSAGEBOX_ERROR; break;
    case MB_ICONEXCLAMATION: flags = SDL_MESSAGEBOX_WARNING; break;
    case MB_ICONASTERISK: flags = SDL_MESSAGEBOX_INFORMATION; break;
    default: break;
  }
  // A hidden window cannot carry a box.
  pf_window* parent = pf_window_get(owner);
  SDL_Window* sdl_parent = parent && parent->visible ? parent->sdl : nullptr;
  SDL_MessageBoxData box{flags, sdl_parent, caption, text, buttons.count, data, nullptr};
  int answer = buttons.ids[0];
  pf_modal_enter();
  bool shown = SDL_ShowMessageBox(&box, &answer) == 0;
  pf_modal_leave();
  if (!shown) return no_box(buttons);
  // Closed without a button: the box's cancel, or its only button.
  if (answer < 0) answer = buttons.count == 1 ? buttons.ids[0] : IDCANCEL;
  return answer;
}
