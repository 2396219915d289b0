// Display start-up: single instance, display buffers, [Display] settings,
// priority, quit and the display layer's final clean-up.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_bit.h"
#include "display/pk_dsp.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"
#include "render3d/gen_wrap.h"

// The window style of the main window and of the outer-size computations.
static const DWORD k_main_style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// ---------------------------------------------------------------------------

void pk_dsp_stop_instance(PK_DSP_INIT* init) {
  if (!init || !init->command_line) return;
  // Work on a copy: the caller's command line stays as it was.
  size_t length = std::strlen(init->command_line);
  char* words = static_cast<char*>(pk_mem_malloc(length + 1));
  if (!words) return;
  std::memcpy(words, init->command_line, length + 1);
  int sleeps = 0;  // up to 11 sleeps in all
  char* save = nullptr;
  for (char* word = strtok_r(words, " \t", &save); word; word = strtok_r(nullptr, " \t", &save)) {
    if (strcasecmp(word, "-stop") != 0) continue;
    PostMessageA(init->main_window, WM_CLOSE, 0, 0);
    while (sleeps < 11) {
      Sleep(1000);
      ++sleeps;
      if (!IsWindow(init->main_window)) break;
    }
  }
  pk_mem_free(words);
}

int pk_dsp_buffers_init(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  PK_DSP_INIT* init = s.init;
  pk_bit_debug_set(init ? init->debug : 0, 0);
  s.modes = static_cast<PK_VIDEO_MODE*>(pk_mem_calloc(PK_DSP_MODE_LIST_SIZE, sizeof(PK_VIDEO_MODE)));
  if (!s.modes) return 0;
  if (init && init->debug) pk_mem_name(s.modes, "PK_DSP video mode list");
  s.mode_capacity = PK_DSP_MODE_LIST_SIZE;
  s.mode_count = 0;
  s.current_mode = s.desktop_mode = s.windowed_mode = s.fullscreen_mode = -1;
  if (!pk_pal_screen_init()) return 0;
  s.current_palette = pk_pal_screen_get();
  std::memset(&s.screen, 0, sizeof(s.screen));
  PK_RECT size{0, 0, static_cast<uint16_t>(init ? init->base_width : 0),
               static_cast<uint16_t>(init ? init->base_height : 0)};
  s.screen_depth = 8;
  s.bytes_per_pixel = 1;
  if (!pk_bit_alloc(&s.screen, &size, 8)) return 0;
  if (init && init->debug) pk_mem_name(s.screen.pixels, "PK_DSP virtual buffer.");
  pk_bit_screen_set(&s.screen, s.screen_depth);
  if (!pk_bit_line_buffer_init(PK_DSP_SCALE_LINE_SIZE)) return 0;
  s.resize_callback = nullptr;
  s.language_change = nullptr;
  return 1;
}

int pk_dsp_init(PK_DSP_INIT* init) {
  PK_DSP_STATE& s = pk_dsp_state;
  // 1. The single-instance mutex. Only "already exists" means another
  // instance; any other failure leaves this one without the guard.
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, init->class_name);
  DWORD error = GetLastError();
  bool other_instance = false;
  if (error == ERROR_ALREADY_EXISTS) {
    if (mutex) CloseHandle(mutex);
    mutex = nullptr;
    other_instance = true;
  } else if (!mutex || error != ERROR_SUCCESS) {
    char text[96];
    std::snprintf(text, sizeof(text), "pk_dsp_init: no single-instance lock (error %u)\r\n",
                  static_cast<unsigned>(error));
    OutputDebugStringA(text);
    if (mutex) CloseHandle(mutex);
    mutex = nullptr;
  }
  // 2. A running instance's window: hand over to it.
  if (HWND other = FindWindowA(init->class_name, nullptr)) {
    HWND popup = GetLastActivePopup(other);
    BringWindowToTop(other);
    if (popup && popup != other) BringWindowToTop(popup);
    if (IsIconic(other)) {
      PostMessageA(other, WM_SYSCOMMAND, SC_RESTORE, 0);
    } else {
      SetForegroundWindow(other);
    }
    init->main_window = other;
    pk_dsp_stop_instance(init);
    if (mutex) CloseHandle(mutex);
    return 0;
  }
  // 3. Another instance is still starting.
  if (other_instance) {
    init->main_window = PK_DSP_OTHER_INSTANCE_STARTING;
    return 0;
  }
  s.mutex = mutex;
  // 4. Keep the record.
  s.init = init;
  s.instance = init->instance;
  s.window_size_count = 0;
  if (init->window_sizes) {
    while (init->window_sizes[s.window_size_count].width != 0) ++s.window_size_count;
  }
  // 5.-7.
  if (!pk_dsp_buffers_init()) return 0;
  pk_sys_display_modes_enumerate();
  pk_dsp_settings_load();
  pk_dsp_settings_fullscreen_set();
  // 8.
  if (!pk_dsp_window_create(init)) return 0;
  // 9.
  if (!pk_dsp_ddraw_init() && !pk_dsp_ddraw_init()) {
    if (!pk_sys_display_modes_enumerate()) return 0;
  }
  // 10.
  if (!pk_dsp_resize_lists_create()) return 0;
  // 11.
  s.language_change = init->language_change;
  pk_dsp_language_menu_load(init);
  // 12.
  if (s.high_res_size >= 0 && s.high_res_size < s.window_size_count) {
    const PK_DSP_WINDOW_SIZE& high = init->window_sizes[s.high_res_size];
    int depth;
    if (s.colors256) {
      depth = s.mode_3d ? 16 : s.screen_depth;
    } else {
      depth = s.current_mode >= 0 ? s.modes[s.current_mode].bpp : s.screen_depth;
    }
    int found = pk_dsp_video_mode_find(high.width, high.height, depth);
    if (found >= 0) s.fullscreen_mode = static_cast<int16_t>(found);
  }
  // 13.
  pk_dsp_3d_interface_set(gen_wrap_get_interface());
  // 14.
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  return 1;
}

void pk_dsp_quit(void) {
  pk_dsp_active_set(0);
  PostMessageA(pk_dsp_state.main_window, WM_CLOSE, 0, 0);
}

void pk_dsp_priority_set(int state) {
  if (state == 1) {
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    pk_dsp_active_set(1);
  } else {
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    pk_dsp_active_set(0);
  }
}

// ---------------------------------------------------------------------------
// [Display] settings

void pk_dsp_settings_load(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  PK_DSP_INIT* init = s.init;
  const char* file = pk_io_ini_get_path();
  char text[256];
  // 1.
  int w = 0, h = 0, d = 0;
  if (file && pk_io_ini_get_string("Display", "Resolution", text, sizeof(text), file) &&
      std::sscanf(text, "%dx%dx%d", &w, &h, &d) == 3) {
    s.saved_width = w;
    s.saved_height = h;
    s.saved_depth = static_cast<int16_t>(d);
  }
  // 2.
  RECT menu_rect{0, 0, init->base_width, init->base_height};
  AdjustWindowRect(&menu_rect, 0, TRUE);
  s.menu_height = (menu_rect.bottom - menu_rect.top) - init->base_height;
  RECT outer{0, 0, init->base_width, init->base_height};
  AdjustWindowRect(&outer, k_main_style, TRUE);
  long outer_w = outer.right - outer.left;
  long outer_h = outer.bottom - outer.top;
  // 3. A negative start position centres the window (arithmetic shift).
  long x = init->x;
  long y = init->y;
  if (x < 0) x = (GetSystemMetrics(SM_CXSCREEN) - outer_w) >> 1;
  if (y < 0) y = (GetSystemMetrics(SM_CYSCREEN) - outer_h) >> 1;
  char fallback[96];
  std::snprintf(fallback, sizeof(fallback), "%ld,%ld,%ld,%ld", x, y,
                static_cast<long>(init->base_width), static_cast<long>(init->base_height));
  // 4.
  if (!file || !pk_io_ini_get_string("Display", "WindowPosition", text, sizeof(text), file)) {
    std::snprintf(text, sizeof(text), "%s", fallback);
  }
  s.fullscreen = 0;
  long px, py, pw, ph;
  if (std::sscanf(text, "%ld,%ld,%ld,%ld", &px, &py, &pw, &ph) == 4) {
    pk_dsp_window_place(static_cast<int>(px), static_cast<int>(py), static_cast<int>(pw),
                        static_cast<int>(ph), &s.window_rect);
  }
  // 5.
  int value = 0;
  if (file && pk_io_ini_get_int("Display", "Fullscreen", &value, file)) {
    s.fullscreen = value;
  } else {
    s.fullscreen = init->default_fullscreen;
  }
  // 6.
  if (!file || !pk_io_ini_get_string("Display", "FullPosition", text, sizeof(text), file)) {
    std::snprintf(text, sizeof(text), "%s", fallback);
  }
  if (std::sscanf(text, "%ld,%ld,%ld,%ld", &px, &py, &pw, &ph) == 4) {
    s.full_rect = RECT{static_cast<LONG>(px), static_cast<LONG>(py), static_cast<LONG>(px + pw),
                       static_cast<LONG>(py + ph)};
  }
  // 7.
  if (file) {
    pk_io_ini_set_mode(file, QUIET_KEY_ON);
    value = 0;
    pk_io_ini_get_int("Display", "SkipMessageBox", &value, file);
    s.skip_message_boxes = value;
    pk_io_ini_set_mode(file, QUIET_KEY_OFF);
  }
}

void pk_dsp_settings_fullscreen_set(void) {
  PK_DSP_INIT* init = pk_dsp_state.init;
  const char* file = pk_io_ini_get_path();
  if (!init || init->debug || !file) return;
  pk_io_ini_set_int("Display", "Fullscreen", 1, file);
}

void pk_dsp_settings_save(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  const char* file = pk_io_ini_get_path();
  if (!file) return;
  char text[96];
  pk_io_ini_set_int("Display", "Fullscreen", s.fullscreen, file);
  if (s.modes && s.current_mode >= 0 && s.current_mode < s.mode_count) {
    const PK_VIDEO_MODE& mode = s.modes[s.current_mode];
    std::snprintf(text, sizeof(text), "%dx%dx%d", mode.width, mode.height, mode.bpp);
    pk_io_ini_set_string("Display", "Resolution", text, file);
  }
  std::snprintf(text, sizeof(text), "%d,%d,%d,%d", static_cast<int>(s.window_rect.left),
                static_cast<int>(s.window_rect.top),
                static_cast<int>(s.client_rect.right - s.client_rect.left),
                static_cast<int>(s.client_rect.bottom - s.client_rect.top));
  pk_io_ini_set_string("Display", "WindowPosition", text, file);
  std::snprintf(text, sizeof(text), "%d,%d,%d,%d", static_cast<int>(s.full_rect.left),
                static_cast<int>(s.full_rect.top),
                static_cast<int>(s.full_rect.right - s.full_rect.left),
                static_cast<int>(s.full_rect.bottom - s.full_rect.top));
  pk_io_ini_set_string("Display", "FullPosition", text, file);
}

// ---------------------------------------------------------------------------

void pk_dsp_deinit(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  pk_bit_free(&s.screen);
  pk_bit_line_buffer_free();
  pk_dsp_rect_list_free();
  pk_dsp_point_float_list_free();
  pk_pal_grayscale_free();
  if (s.message_text) {
    pk_mem_free(s.message_text);
    s.message_text = nullptr;
    s.message_text_size = 0;
  }
  pk_pal_screen_free();
  s.current_palette = nullptr;
}
