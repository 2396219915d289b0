// The main window: its class, its creation and the display layer's window
// procedure (activation, painting, display changes, the full-screen keys,
// the Display and Language menu commands, the system commands).
#include <cstdio>

#include "display/pk_dsp.h"
#include "display/pk_img.h"
#include "platform/win_gdi.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

// Creates the main window and answers its messages for the display layer. pk_dsp_wnd_proc hands
// the longer cases to the on_ helpers, which work on the shared pk_dsp_state and often post a
// further message instead of acting at once. The fields minimised, fullscreen and saved_fullscreen
// belong together: the full-screen state is saved on the way out and compared on restore, with -1
// for nothing saved. Messages not answered outright go on to DefWindowProcA.
static const DWORD k_main_style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
// Put back when the window is minimised, since strip_frame_and_menu may have taken the caption and
// system menu away.
static const DWORD k_frame_styles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// window_rect must already hold the wanted outer rectangle; the real one is read back after
// creation. Returns 0 when the class or the window fails, leaving s.main_window as it was.
int pk_dsp_window_create(PK_DSP_INIT* init) {
  PK_DSP_STATE& s = pk_dsp_state;
  char icon_name[128];
  // The quotes become part of the name LoadImageA looks for, so the resource has to carry them in
  // its name too.
  std::snprintf(icon_name, sizeof(icon_name), "\"%s\"", init->icon_name ? init->icon_name : "");
  // 1.
  WNDCLASSA wc{};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
  wc.lpfnWndProc = init->window_proc;
  wc.hInstance = init->instance;
  wc.hIcon = static_cast<HICON>(LoadImageA(init->instance, icon_name, IMAGE_ICON, 0, 0, LR_SHARED));
  // With a class cursor Windows would set that shape again on mouse moves over the client area.
  // The cursor to use is kept in s.cursor instead.
  wc.hCursor = nullptr;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszMenuName = init->menu_name;
  wc.lpszClassName = init->class_name;
  if (!RegisterClassA(&wc)) return 0;
  // 2.
  HWND window = CreateWindowExA(0, init->class_name, init->title, k_main_style, s.window_rect.left,
                                s.window_rect.top, s.window_rect.right - s.window_rect.left,
                                s.window_rect.bottom - s.window_rect.top, nullptr, nullptr,
                                init->instance, nullptr);
  if (!window) return 0;
  s.main_window = window;
  // 3.
  SetWindowPos(window, s.fullscreen ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  GetWindowRect(window, &s.window_rect);
  GetClientRect(window, &s.client_rect);
  // The kept rectangle ends above the height reserved for the menu: 480 rows with a menu_height of
  // 20 are kept as 460.
  s.client_rect.bottom -= s.menu_height;
  // 4.
  s.cursor = init->cursor_name ? LoadCursorA(init->instance, init->cursor_name)
                               : LoadCursorA(nullptr, IDC_ARROW);
  init->main_window = window;
  // A splash that is already up has made itself the owner; splash_remove passes that on to the
  // main window later.
  if (!s.message_box_owner) s.message_box_owner = window;
  return 1;
}

// ---------------------------------------------------------------------------

// Full screen in 3D mode: no caption, no system menu, no menu bar.
static void strip_frame_and_menu() {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!s.fullscreen || !s.mode_3d) return;
  LONG style = GetWindowLongA(s.main_window, GWL_STYLE);
  SetWindowLongA(s.main_window, GWL_STYLE, style & ~static_cast<LONG>(WS_CAPTION | WS_SYSMENU));
  // Saved once only: after the first call the window has no menu, and reading it again would
  // replace the handle with null.
  if (!s.saved_menu) s.saved_menu = GetMenu(s.main_window);
  SetMenu(s.main_window, nullptr);
}

// Not a user's click: it makes the WM_LBUTTONDOWN case run after the messages already queued,
// which sets the layer active, strips the frame if needed and refreshes.
static void post_click(HWND window) { PostMessageA(window, WM_LBUTTONDOWN, 0, 0); }

// The depth the window-size commands look for.
static int window_size_depth() {
  PK_DSP_STATE& s = pk_dsp_state;
  // With 256 colours on, 3D asks for 16 bits and the rest for screen_depth. With it off, the
  // current mode's own depth is kept and only the size changes.
  if (s.colors256) return s.mode_3d ? 16 : s.screen_depth;
  if (s.current_mode >= 0 && s.current_mode < s.mode_count) return s.modes[s.current_mode].bpp;
  return s.screen_depth;
}

// Null without a list or with an index outside it, so callers have to test the result.
static const PK_VIDEO_MODE* current_mode() {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!s.modes || s.current_mode < 0 || s.current_mode >= s.mode_count) return nullptr;
  return &s.modes[s.current_mode];
}

static void on_activate(HWND window, WPARAM wparam) {
  PK_DSP_STATE& s = pk_dsp_state;
  int state = static_cast<int>(wparam);
  // 1.
  if (s.minimised && state != WA_INACTIVE) {
    // The SC_RESTORE case does the whole return, including the active state and full screen, so
    // nothing is changed here.
    PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    return;
  }
  // 2.
  pk_dsp_active_set(state);
  // 3.
  if (!s.minimised && state == WA_INACTIVE) {
    // Losing activation minimises the program in a window as well as in full screen. The
    // SC_MINIMIZE case saves the full-screen state.
    PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return;
  }
  // 4.
  int was_minimised = s.minimised;
  s.minimised = state == WA_INACTIVE;
  if (s.minimised && !was_minimised && s.saved_fullscreen == -1) s.saved_fullscreen = s.fullscreen;
  // 5.
  SetPriorityClass(GetCurrentProcess(), state ? HIGH_PRIORITY_CLASS : IDLE_PRIORITY_CLASS);
  // 6.
  if (state && s.mode_set) {
    strip_frame_and_menu();
    // The palette goes in before the refresh, so the picture is redrawn with its own colours.
    if (s.colors256 && s.current_palette) pk_pal_set(s.current_palette);
    pk_dsp_refresh();
  }
}

static void on_display_change(WPARAM wparam, LPARAM lparam) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!s.mode_set) return;
  // A program that runs only in full screen steps aside instead of following the new desktop mode.
  if (pk_dsp_open_flags() & PK_DSP_OPEN_FULLSCREEN_ONLY) {
    PostMessageA(s.main_window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return;
  }
  int width = LOWORD(lparam);
  int height = HIWORD(lparam);
  int depth = static_cast<int>(wparam);
  const PK_VIDEO_MODE* mode = current_mode();
  // The layer's own mode switches can bring this message too; a report of the mode already current
  // must not start another switch.
  if (mode && mode->width == width && mode->height == height && mode->bpp == depth) return;
  int found = pk_dsp_video_mode_find(width, height, depth);
  if (found >= 0) pk_dsp_video_mode_switch(found);
}

// The Display and Language menu commands; false for an id this layer does
// not know (nothing is posted for those).
static bool on_command(HWND window, int id) {
  PK_DSP_STATE& s = pk_dsp_state;
  PK_DSP_INIT* init = s.init;
  switch (id) {
    case PK_DSP_CMD_LOW_RES:
      pk_dsp_fullscreen_low();
      break;
    case PK_DSP_CMD_HIGH_RES:
      pk_dsp_fullscreen_high();
      break;
    case PK_DSP_CMD_FULLSCREEN:
      // The same message that Alt+Enter brings, so the open-flag tests of the WM_SYSKEYUP case
      // hold for the menu as well.
      PostMessageA(window, WM_SYSKEYUP, VK_RETURN, 0);
      break;
    case PK_DSP_CMD_256_COLORS: {
      // Flipped first because the depth sought depends on it, and flipped back when the current
      // size does not exist in that depth.
      s.colors256 = !s.colors256;
      int depth;
      if (s.colors256) {
        depth = s.mode_3d ? 16 : s.screen_depth;
      } else {
        depth = (s.desktop_mode >= 0 && s.desktop_mode < s.mode_count) ? s.modes[s.desktop_mode].bpp
                                                                        : s.screen_depth;
      }
      const PK_VIDEO_MODE* mode = current_mode();
      int found = mode ? pk_dsp_video_mode_find(mode->width, mode->height, depth) : -1;
      if (found < 0) {
        s.colors256 = !s.colors256;
        pk_dsp_message_box("This resolution isn't supported!", nullptr, 0);
      } else {
        pk_dsp_video_mode_switch(found);
      }
      break;
    }
    case PK_DSP_CMD_DEFAULT_SIZE:
      if (!init) break;
      if (s.fullscreen) {
        // The resize takes differences, not sizes: a base width of 640 with a screen now 616 wide
        // passes 24.
        pk_dsp_virtual_buffer_resize(&s.screen, init->base_width - s.screen.width,
                                     init->base_height - s.screen.height, &s.full_rect);
      } else {
        // The base client size itself (the record's position plays no part).
        pk_dsp_window_place(s.window_rect.left, s.window_rect.top, init->base_width,
                            init->base_height, nullptr);
      }
      break;
    default:
      // These ids are ranges, and the id less the start of its range is the index. A known id
      // whose index has no entry still gives true, so the caller posts its click.
      if (id >= PK_DSP_CMD_WINDOW_SIZE && id < PK_DSP_CMD_WINDOW_SIZE + 100) {
        int n = id - PK_DSP_CMD_WINDOW_SIZE;
        if (!init || !init->window_sizes || n >= s.window_size_count) return true;
        const PK_DSP_WINDOW_SIZE& size = init->window_sizes[n];
        int found = pk_dsp_video_mode_find(size.width, size.height, window_size_depth());
        if (found >= 0) pk_dsp_video_mode_switch(found);
      } else if (id >= PK_DSP_CMD_VIDEO_MODE && id < PK_DSP_CMD_LANGUAGE) {
        int n = id - PK_DSP_CMD_VIDEO_MODE;
        // The index goes straight into the mode list, so the menu has to keep the list's order.
        if (init && init->video_mode_menu_position && n < s.mode_count) pk_dsp_video_mode_switch(n);
      } else if (id >= PK_DSP_CMD_LANGUAGE && id < PK_DSP_CMD_LANGUAGE + 100) {
        int n = id - PK_DSP_CMD_LANGUAGE;
        PK_LANGUAGES* list = init ? init->languages : nullptr;
        if (!list || !list->multi_language || n >= list->count || !list->languages[n]) return true;
        PK_LANGUAGE* current = pk_dsp_language_current(list);
        // Languages are compared by number, not by place in the list; choosing the one in use
        // loads nothing.
        if (current && current->number == list->languages[n]->number) return true;
        list->current = n;
        pk_dsp_language_menu_load(init);
      } else {
        return false;
      }
      break;
  }
  return true;
}

static LRESULT on_syscommand(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  PK_DSP_STATE& s = pk_dsp_state;
  switch (wparam) {
    case SC_RESTORE:
    case SC_DRAGMOVE:
      pk_dsp_active_set(1);
      s.minimised = 0;
      // Minimising set fullscreen to 0, so a program that left full screen finds 1 saved here and
      // toggles back.
      if (s.fullscreen != s.saved_fullscreen ||
          ((pk_dsp_open_flags() & PK_DSP_OPEN_FULLSCREEN_ONLY) && !s.fullscreen)) {
        pk_dsp_fullscreen_toggle();
      }
      s.saved_fullscreen = -1;
      if (s.mode_set) pk_dsp_refresh();
      post_click(window);
      break;
    case SC_MINIMIZE: {
      pk_dsp_active_set(0);
      // Saved before the next line clears it, and only when nothing is saved yet: the Alt+Tab case
      // has saved its value before its toggle, and that value must survive.
      if (s.saved_fullscreen == -1) s.saved_fullscreen = s.fullscreen;
      s.fullscreen = 0;
      s.minimised = 1;
      LONG style = GetWindowLongA(window, GWL_STYLE);
      SetWindowLongA(window, GWL_STYLE, style | static_cast<LONG>(k_frame_styles));
      break;
    }
    case SC_MAXIMIZE:
      // Maximising means going to full screen here. Returning 0 keeps DefWindowProcA from
      // enlarging the window as well.
      pk_dsp_fullscreen_low();
      post_click(window);
      return 0;
    case SC_NEXTWINDOW:
    case SC_TASKLIST:
      // Returning without DefWindowProcA keeps the user from switching to another window or the
      // task list in these modes.
      if ((s.fullscreen && s.exclusive_3d) || (pk_dsp_open_flags() & PK_DSP_OPEN_FULLSCREEN_ONLY)) {
        return 1;
      }
      break;
    case SC_SCREENSAVE:
    case SC_MONITORPOWER:
      // Swallowed so that neither the screen saver nor the monitor's power saving starts over the
      // program.
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// True when the loop was refused (result 0).
static bool on_enter_menu_loop(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (s.mode_3d && s.exclusive_3d) {
    PostMessageA(window, WM_EXITMENULOOP, 0, 0);
    if (s.fullscreen) {
      ShowCursor(FALSE);
      post_click(window);
    }
    return true;
  }
  // Inactive while the menu or sizing loop runs. WM_MOVE and WM_SIZE call pk_dsp_on_move_size only
  // in this state, so moves by the user are taken in and those made while active are not.
  pk_dsp_active_set(0);
  if (!s.fullscreen) return false;
  const PK_VIDEO_MODE* mode = current_mode();
  // From 640 x 480 up, the menu is shown in the current mode, after a flip to the surface that GDI
  // draws on.
  if (mode && mode->width >= 640 && mode->height >= 480) {
    pk_dsp_flip_to_gdi();
    LONG style = GetWindowLongA(window, GWL_STYLE);
    SetWindowLongA(window, GWL_STYLE, style | static_cast<LONG>(WS_CAPTION));
    if (!GetMenu(window) && s.saved_menu) SetMenu(window, s.saved_menu);
    // Cleared first, so a value found after DrawMenuBar was set while the bar was being drawn.
    s.menu_redraw_pending = 0;
    DrawMenuBar(window);
    if (s.menu_redraw_pending) {
      pk_dsp_menu_redraw();
      s.menu_redraw_pending = 0;
    }
  } else if (s.desktop_mode >= 0 && s.desktop_mode < s.mode_count) {
    const PK_VIDEO_MODE& desktop = s.modes[s.desktop_mode];
    int found = pk_dsp_video_mode_find(desktop.width, desktop.height, window_size_depth());
    // Smaller modes change to the desktop's size, or to the desktop mode itself when that size
    // lacks the depth. The message is then posted again, so this function runs once more in the
    // new mode.
    pk_dsp_video_mode_switch(found >= 0 ? found : s.desktop_mode);
    s.menu_redraw_pending = 1;
    PostMessageA(window, message, wparam, lparam);
  }
  return false;
}

LRESULT pk_dsp_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  PK_DSP_STATE& s = pk_dsp_state;
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_MOVE:
      if (!s.active) pk_dsp_on_move_size();
      break;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED && wparam != SIZE_MAXIMIZED && !s.active) pk_dsp_on_move_size();
      break;
    case WM_ACTIVATE:
      // The high word of wparam is nonzero for a minimised window, so this lets through only the
      // three plain activation states of a window that is not minimised.
      if (wparam <= WA_CLICKACTIVE) on_activate(window, wparam);
      break;
    case WM_PAINT:
      if (s.active) {
        PAINTSTRUCT paint;
        // Begin and end validate the window even when nothing is drawn between them; otherwise
        // WM_PAINT would come again and again.
        BeginPaint(window, &paint);
        if (s.mode_set && !s.fullscreen && s.splash_window) pk_dsp_display_update();
        EndPaint(window, &paint);
        return 1;
      }
      break;
    case WM_DISPLAYCHANGE:
      on_display_change(wparam, lparam);
      break;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
      if (s.active && s.mode_set && (s.fullscreen || s.splash_window)) return 0;
      break;
    case WM_KEYDOWN:
      switch (wparam) {
        case '1':
        case '2':
        case '3':
        case '4':
          if (s.fullscreen) {
            static const int change_w[4] = {-12, 12, 0, 0};
            static const int change_h[4] = {0, 0, -12, 12};
            // Key '3' gives index 2, a change of 0 in width and -12 in height.
            int k = static_cast<int>(wparam - '1');
            pk_dsp_virtual_buffer_resize(&s.screen, change_w[k], change_h[k], &s.full_rect);
          }
          break;
        case VK_F4:
          PostMessageA(window, WM_SYSKEYUP, VK_RETURN, 0);
          post_click(window);
          break;
        case VK_F9:
          pk_dsp_snapshot();
          break;
        default:
          break;
      }
      break;
    case WM_SYSKEYUP:
      if (wparam == VK_TAB) {
        if (s.fullscreen && !s.minimised) {
          PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
          // Has to come before the toggle, which changes s.fullscreen; the SC_MINIMIZE posted
          // above is handled only later.
          if (s.saved_fullscreen == -1) s.saved_fullscreen = s.fullscreen;
          s.minimised = 1;
          pk_dsp_fullscreen_toggle();
        }
      } else if (wparam == VK_RETURN) {
        int flags = pk_dsp_open_flags();
        // A minimised program toggles whatever its flags; otherwise the display must be open and
        // not tied to one kind of screen.
        if (s.minimised ||
            (s.open && !(flags & (PK_DSP_OPEN_WINDOWED_ONLY | PK_DSP_OPEN_FULLSCREEN_ONLY)))) {
          pk_dsp_fullscreen_toggle();
        }
      }
      break;
    case WM_COMMAND:
      if (on_command(window, LOWORD(wparam))) post_click(window);
      break;
    case WM_SYSCOMMAND:
      return on_syscommand(window, message, wparam, lparam);
    case WM_LBUTTONDOWN:
      // Serves real clicks and those from post_click. While minimised it does nothing, so a late
      // posted click cannot bring the program back.
      if (!s.minimised) {
        pk_dsp_active_set(1);
        s.minimised = 0;
        if ((pk_dsp_open_flags() & PK_DSP_OPEN_FULLSCREEN_ONLY) && !s.fullscreen) {
          pk_dsp_fullscreen_toggle();
        }
        strip_frame_and_menu();
        if (s.mode_set) pk_dsp_refresh();
        pk_dsp_active_set(1);
      }
      break;
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      if (on_enter_menu_loop(window, message, wparam, lparam)) return 0;
      break;
    case WM_QUERYNEWPALETTE:
      pk_dsp_palette_realize();
      break;
    case WM_PALETTECHANGED:
      // The window that caused the change gets this message too; realising again in answer to its
      // own change could go on without end.
      if (reinterpret_cast<HWND>(wparam) != window) pk_dsp_palette_realize();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}
