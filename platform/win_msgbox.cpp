#include "platform/win_msgbox.h"

#include <atomic>
#include <cstdio>

static std::atomic<pf_message_box_capture> g_capture{nullptr};

void pf_set_message_box_capture(pf_message_box_capture capture) { g_capture = capture; }

pf_message_box_capture pf_get_message_box_capture() { return g_capture.load(); }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  if (pf_message_box_capture capture = g_capture.load()) {
    return capture(text ? text : "", caption, type);
  }
  // No window system to show a box on: the box goes to stderr and is
  // answered with its first button.
  std::fprintf(stderr, "[%s] %s\n", caption ? caption : "Error", text ? text : "");
  switch (type & 0xFu) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
  }
}
