// The message box of the whole program, and Warning.txt.
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "input/pk_inp.h"
#include "platform/pf_file.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

// One line "caption: text" appended to Warning.txt in the writable folder;
// a file that cannot be opened loses the line.
static void warning_append(const char* text, const char* caption) {
  char path[MAX_PATH + 16];
  if (!pk_io_get_write_dir("Warning.txt", path, MAX_PATH)) path[0] = 0;
  std::strncat(path, "Warning.txt", sizeof(path) - std::strlen(path) - 1);
  // Text mode gives the line its CR LF.
  FILE* file = pf_fopen(path, "a");
  if (!file) return;
  std::fprintf(file, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  std::fclose(file);
}

static bool boxes_suppressed() {
  const PK_DSP_STATE& s = pk_dsp_state;
  return (s.fullscreen && s.mode_3d && s.exclusive_3d) || s.skip_message_boxes;
}

// The box itself, around which full screen is left and the input paused.
static int show_box(const char* text, const char* caption, UINT style) {
  PK_DSP_STATE& s = pk_dsp_state;

  // Full screen is left for the box, and only counted as left when the
  // toggle did leave it.
  bool left_fullscreen = false;
  if (s.fullscreen && s.surfaces_ready) {
    pk_dsp_fullscreen_toggle();
    left_fullscreen = !s.fullscreen;
  }
  bool was_active = s.active != 0;
  if (was_active) pk_dsp_active_set(0);

  HWND owner = s.message_box_owner;
  if (owner) SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  pk_inp_activate(0);
  int result = MessageBoxA(GetForegroundWindow(), text, caption,
                           style | MB_TOPMOST | MB_SETFOREGROUND | MB_SYSTEMMODAL);
  pk_inp_activate(1);
  if (owner) SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

  if (was_active) pk_dsp_active_set(1);
  if (left_fullscreen) pk_dsp_fullscreen_toggle();
  return result;
}

int pk_dsp_message_box(const char* text, const char* caption, UINT style) {
  PK_DSP_STATE& s = pk_dsp_state;
  bool suppressed = boxes_suppressed();
  bool logged = suppressed || (s.open && s.open->debug);
  if (logged) warning_append(text, caption);
  if (suppressed) return 1;
  return show_box(text, caption, style);
}

void pk_dsp_message_exit(const char* text, const char* caption) {
  warning_append(text, caption);
  // A box shown also reaches stderr (the platform's box does that).
  if (boxes_suppressed()) {
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "Error", text ? text : "");
    return;
  }
  show_box(text, caption, MB_ICONHAND);
}

int pk_dsp_message_box_debug(const char* file, long line, const char* text, const char* caption,
                             UINT style) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!text) text = "";
  if (!file) file = "";
  if (!pk_mem_running()) return pk_dsp_message_box(text, caption, style);
  size_t need = std::strlen(file) + std::strlen(text) + 32;
  if (need < 256) need = 256;
  if (!s.message_text || size_t(s.message_text_size) < need) {
    char* grown = static_cast<char*>(pk_mem_realloc(s.message_text, need));
    if (!grown) {
      if (s.message_text) pk_mem_free(s.message_text);
      s.message_text = nullptr;
      s.message_text_size = 0;
      return pk_dsp_message_box(text, caption, style);
    }
    s.message_text = grown;
    s.message_text_size = int32_t(need);
  }
  std::snprintf(s.message_text, size_t(s.message_text_size), "File %s, line %ld\n%s", file, line, text);
  return pk_dsp_message_box(s.message_text, caption, style);
}

int pk_dsp_fatal_error(const char* text) {
  PK_DSP_STATE& s = pk_dsp_state;
  pk_dsp_message_box(text, s.init ? s.init->title : nullptr, 0);
  if (s.main_window) PostMessageA(s.main_window, WM_CLOSE, 0, 0);
  return 0;
}
