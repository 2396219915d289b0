// Display layer: main window, video modes, 3D interface, splash screen,
// message boxes, languages and menus.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/pk_bit.h"
#include "platform/win_base.h"
#include "platform/mmsystem.h"
#include "platform/win_user.h"

// ---------------------------------------------------------------------------
// Start-up record, window sizes, languages, video modes

// One entry of the application's window-size list; width 0 ends the list.
struct PK_DSP_WINDOW_SIZE {
  int16_t width;
  int16_t height;
  int16_t flags;
};
#define PK_DSP_SIZE_LOW_RES 1   // the low-resolution full-screen size
#define PK_DSP_SIZE_HIGH_RES 2  // the high-resolution full-screen size

// One language of the language list; every text is a memory-manager block
// (null when the file does not give it).
struct PK_LANGUAGE {
  char* name;
  char* abbreviation;
  char* fullscreen_text;  // menu text for switching to full screen
  char* window_text;      // menu text for switching to a window
  int32_t number;         // stored as [Application] Language
  int32_t characters;
};

struct PK_LANGUAGES {
  int32_t count;           // positions (NumLanguages)
  int32_t current;         // 0-based position of the current language
  int32_t multi_language;  // enables the Language submenu and saving the choice
  PK_LANGUAGE** languages; // count entries, null for a position left out
};

// The flags the display layer keeps up to date for the application. The
// timer thread reads some of them, hence atomic.
typedef std::atomic<int32_t> PK_DSP_FLAG;

// The application's display start-up record, kept by the display layer for
// the program's life.
struct PK_DSP_INIT {
  int32_t debug;  // names the display buffers; stops the Fullscreen=1 write
  const char* class_name;  // also the single-instance mutex's name
  const char* title;
  const char* menu_name;
  const char* spare_name;  // not read by the display layer
  const char* icon_name;
  const char* cursor_name;  // null: the standard arrow
  PK_DSP_WINDOW_SIZE* window_sizes;
  int16_t x, y;  // a negative value centres the window in that direction
  int16_t base_width, base_height;
  int16_t min_width, full_margin_x;
  int16_t min_height, full_margin_y;
  int32_t language_menu_parent;
  int32_t language_menu_position;
  PK_LANGUAGES* languages;
  void (*language_change)(void);
  int32_t display_menu_position;
  int32_t window_size_menu_position;
  int32_t video_mode_menu_position;  // 0: no video-mode submenu
  int32_t video_mode_item_offset;
  int32_t default_fullscreen;
  PK_DSP_FLAG* active;
  PK_DSP_FLAG* mode_set;
  PK_DSP_FLAG* fullscreen;
  PK_DSP_FLAG* low_res;
  PK_DSP_FLAG* high_res;
  HINSTANCE instance;
  const char* command_line;
  int32_t show_state;
  WNDPROC window_proc;  // forwards every message to pk_dsp_wnd_proc
  HWND main_window;     // written by the display layer (see pk_dsp_init)
};

// The main-window field after a start that found another instance still
// starting (it holds the mutex but has no window yet).
#define PK_DSP_OTHER_INSTANCE_STARTING ((HWND)(uintptr_t)1)

// One entry of the video-mode list.
struct PK_VIDEO_MODE {
  int32_t width;
  int32_t height;
  int16_t bpp;
  int32_t refresh;
  int32_t flags;  // PK_VIDEO_MODE_*
  int32_t card[3];
};
#define PK_VIDEO_MODE_X 1
#define PK_VIDEO_MODE_VGA 2
#define PK_VIDEO_MODE_UNUSABLE 4
#define PK_VIDEO_MODE_EXCLUSIVE 8

// The application's display-open record.
struct PK_DSP_OPEN {
  int32_t debug;
  PK_VIDEO_MODE* video_mode_out;
  PK_BITMAP* screen_out;
  void (*resize_callback)(void);
  int32_t keep_aspect;
  int32_t flags;  // PK_DSP_OPEN_*
  int32_t bpp;
};
#define PK_DSP_OPEN_3D 1
#define PK_DSP_OPEN_FIXED_SIZE 2
#define PK_DSP_OPEN_WINDOWED_ONLY 4
#define PK_DSP_OPEN_FULLSCREEN_ONLY 8

// Menu command ids of the display layer.
#define PK_DSP_CMD_LOW_RES 50001
#define PK_DSP_CMD_HIGH_RES 50002
#define PK_DSP_CMD_FULLSCREEN 50003
#define PK_DSP_CMD_256_COLORS 50004
#define PK_DSP_CMD_DEFAULT_SIZE 50005
#define PK_DSP_CMD_DEFAULT_MODE 50006
#define PK_DSP_CMD_WINDOW_SIZE 50100
#define PK_DSP_CMD_VIDEO_MODE 50201
#define PK_DSP_CMD_LANGUAGE 50300

// ---------------------------------------------------------------------------
// Display state, one instance, shared by the display layer's files.

struct PK_DSP_STATE {
  int32_t active;
  int32_t display_open;
  int32_t mode_set;
  int32_t surfaces_ready;
  int32_t fullscreen;
  int32_t colors256;  // modes looked for in the virtual screen's depth
  int32_t menu_redraw_pending;
  int32_t minimised;
  int32_t saved_fullscreen;  // -1: none
  int32_t mode_3d;
  int32_t exclusive_3d;  // the 3D init reported a hardware renderer
  int32_t menu_height;

  PK_VIDEO_MODE* modes;
  int16_t mode_count;
  int32_t mode_capacity;
  int16_t current_mode, desktop_mode, windowed_mode, fullscreen_mode;  // -1: none

  int16_t low_res_size, high_res_size;  // indexes into the window-size list
  int32_t window_size_count;

  RECT window_rect;
  RECT client_rect;  // less the menu height
  RECT full_rect;    // the virtual screen's rectangle in full screen

  int32_t saved_width, saved_height;  // [Display] Resolution
  int16_t saved_depth;
  int32_t skip_message_boxes;  // [Display] SkipMessageBox

  HMENU saved_menu;  // the menu bar's handle while the bar is removed
  HANDLE mutex;      // the single-instance mutex, or null
  HWND main_window;
  HINSTANCE instance;
  HCURSOR cursor;
  HWND message_box_owner;  // the first window made: splash or main window
  HWND splash_window;      // while the splash screen is shown
  void (*language_change)(void);

  PK_DSP_INIT* init;  // the application's records, kept by pointer
  PK_DSP_OPEN* open;

  PK_BITMAP screen;  // the virtual screen
  int32_t screen_depth;
  int32_t bytes_per_pixel;
  PK_PALETTE* current_palette;
  void (*resize_callback)(void);

  char* message_text;  // the message box's text buffer, freed by pk_dsp_deinit
  int32_t message_text_size;
};
#define PK_DSP_SCALE_LINE_SIZE 3000
#define PK_DSP_MODE_LIST_SIZE 100

extern PK_DSP_STATE pk_dsp_state;

// The open record's flags, 0 while no record is kept.
int32_t pk_dsp_open_flags(void);
// Writes a flag behind one of the start-up record's pointers (when set).
void pk_dsp_flag_write(PK_DSP_FLAG* flag, int32_t value);
// Sets the active state and the flag behind the record's active pointer.
void pk_dsp_active_set(int32_t value);

// ---------------------------------------------------------------------------
// Display start-up, main window and single instance

int pk_dsp_init(PK_DSP_INIT* init);
LRESULT pk_dsp_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void pk_dsp_quit(void);
void pk_dsp_priority_set(int state);
void pk_dsp_settings_load(void);
void pk_dsp_settings_save(void);
void pk_dsp_settings_fullscreen_set(void);
void pk_dsp_stop_instance(PK_DSP_INIT* init);
int pk_dsp_window_create(PK_DSP_INIT* init);
int pk_dsp_buffers_init(void);
void pk_dsp_deinit(void);

// ---------------------------------------------------------------------------
// Video modes, display open and the virtual screen buffer

int pk_dsp_open(PK_DSP_OPEN* open);
void pk_dsp_close(void);
int pk_dsp_video_mode_set(void);
int pk_dsp_video_mode_switch(int index);
void pk_dsp_video_mode_restore(void);
int pk_dsp_video_mode_find(int width, int height, int bpp);
int pk_dsp_fullscreen_toggle(void);
int pk_dsp_fullscreen_low(void);
int pk_dsp_fullscreen_high(void);
void pk_dsp_minimize(void);
void pk_dsp_window_place(int x, int y, int width, int height, RECT* rect);
void pk_dsp_on_move_size(void);
void pk_dsp_virtual_buffer_resize(PK_BITMAP* bitmap, int width_change, int height_change, RECT* rect);
void pk_dsp_video_mode_menu_update(int index);
void pk_dsp_menu_build(void);
void pk_dsp_menu_update(void);
void pk_dsp_menu_redraw(void);
void pk_dsp_present_now(void);

// ---------------------------------------------------------------------------
// 3D interface table and resize lists

// The fifteen operations of a 3D implementation, in table order. Those
// without a result of their own give 0 or what their implementation returns.
struct PK_DSP_3D_INTERFACE {
  // Flags of the renderer (PK_DSP_3D_EXCLUSIVE); the texts stay the table's.
  int (*init)(HWND window, PK_RECT* rect, const char** renderer, const char** vendor);
  int (*deinit)(void);
  int (*video_mode_set)(PK_VIDEO_MODE* mode, int fullscreen);
  int (*resize)(PK_RECT* rect);
  int (*flush)(void);
  int (*bit_put)(PK_BITMAP* bitmap, PK_RECT* dest_rect, PK_RECT* source_rect, int16_t flags);
  int (*bit_save)(const char* file_name, PK_RECT* rect);
  int (*bit_free)(PK_BITMAP* bitmap);
  int (*screen_clear)(void);
  int (*display_update)(void);
  int (*draw_pixel)(PK_BITMAP* bitmap, int x, int y, uint32_t color);
  int (*draw_line)(PK_BITMAP* bitmap, int x1, int y1, int x2, int y2, uint32_t color);
  int (*draw_rectangle)(PK_BITMAP* bitmap, PK_RECT* rect, uint32_t color);
  int (*draw_circle)(PK_BITMAP* bitmap, int x, int y, int radius, uint32_t color);
  uint32_t (*get_pixel)(PK_BITMAP* bitmap, int x, int y);
};
#define PK_DSP_3D_EXCLUSIVE 8  // init: the renderer is exclusive (hardware)

// Two floats that the resize lists keep scaled to the virtual screen.
struct PK_POINT_FLOAT {
  float x, y;
};
#define PK_DSP_MODIFY_BASE 1  // modify: the values given are at the base size

void pk_dsp_3d_interface_set(PK_DSP_3D_INTERFACE* table);
// The installed operations (defaults where none was given).
const PK_DSP_3D_INTERFACE* pk_dsp_3d_get(void);
void pk_dsp_3d_enter(void);
void pk_dsp_3d_leave(void);
void pk_dsp_3d_card_identify(void);
// The texts the 3D init gave (null before it ran).
const char* pk_dsp_3d_renderer(void);
const char* pk_dsp_3d_vendor(void);
int pk_bit_draw_pixel(PK_BITMAP* bitmap, int x, int y, uint32_t color);
int pk_bit_draw_line(PK_BITMAP* bitmap, int x1, int y1, int x2, int y2, uint32_t color);
int pk_bit_draw_rectangle(PK_BITMAP* bitmap, PK_RECT* rect, uint32_t color);
int pk_bit_draw_circle(PK_BITMAP* bitmap, int x, int y, int radius, uint32_t color);
uint32_t pk_bit_get_pixel(PK_BITMAP* bitmap, int x, int y);

int pk_dsp_rect_add(PK_RECT* rect);
int pk_dsp_rect_modify(PK_RECT* rect, int flags);
int pk_dsp_rect_remove(PK_RECT* rect);
int pk_dsp_point_float_add(PK_POINT_FLOAT* point);
int pk_dsp_point_float_modify(PK_POINT_FLOAT* point, int flags);
int pk_dsp_point_float_remove(PK_POINT_FLOAT* point);
void pk_dsp_rect_rescale_all(void);
void pk_dsp_point_float_rescale_all(void);
int pk_dsp_rect_add_debug(const char* file, int line, PK_RECT* rect);
int pk_dsp_rect_modify_debug(const char* file, int line, PK_RECT* rect, int flags);
int16_t pk_dsp_rect_remove_debug(const char* file, int line, PK_RECT* rect);
int pk_dsp_point_float_add_debug(const char* file, int line, PK_POINT_FLOAT* point);
int pk_dsp_point_float_modify_debug(const char* file, int line, PK_POINT_FLOAT* point, int flags);
int16_t pk_dsp_point_float_remove_debug(const char* file, int line, PK_POINT_FLOAT* point);
// Creates the rectangle and float-point resize lists; 1 or 0.
int pk_dsp_resize_lists_create(void);
void pk_dsp_rect_list_free(void);
void pk_dsp_point_float_list_free(void);

// ---------------------------------------------------------------------------
// DirectDraw surface driver and present

void pk_dsp_display_update(void);
int pk_dsp_ddraw_init(void);
void pk_dsp_ddraw_release(void);
int pk_dsp_refresh(void);
int pk_dsp_surface_restore(void);
int pk_dsp_copy_to_back(PK_BITMAP* bitmap, int option);
int pk_dsp_window_redraw(void);
// Flips DirectDraw to the GDI surface when a DirectDraw object exists.
void pk_dsp_flip_to_gdi(void);
// Sets the DirectDraw palette on the primary surface when one exists.
void pk_dsp_palette_realize(void);
void pk_dsp_mask_shift(uint32_t mask, int* shift, int* width);
int pk_dsp_mask_bits(uint32_t mask);
int pk_bit_swap_rb(PK_BITMAP* bitmap);
// The 8-bit palette apply that keeps the ten system colours at each end.
void pk_dsp_palette_apply_static(const PK_PALETTE* palette);
// The present hook of the current mode (null: none); 1 presented.
typedef int (*PK_DSP_PRESENT_FN)(void);
PK_DSP_PRESENT_FN pk_dsp_present_get(void);

// ---------------------------------------------------------------------------
// Languages and localised menus

PK_LANGUAGES* pk_dsp_language_load(const char* file_name);
int pk_dsp_language_select(PK_LANGUAGES* list, int number);
void pk_dsp_language_save(PK_LANGUAGES* list);
int pk_dsp_language_free(PK_LANGUAGES* list);
void pk_dsp_language_menu_load(PK_DSP_INIT* init);
void pk_dsp_language_menu_build(void);
BOOL pk_dsp_enum_menu_language(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR param);
// The current language of a list, or null.
PK_LANGUAGE* pk_dsp_language_current(PK_LANGUAGES* list);
// The Windows language id of the menu for a list position (English for a
// position the menus do not know).
WORD pk_dsp_language_menu_id(int position);

// ---------------------------------------------------------------------------
// Multimedia timer and system checks

// The application's system record, filled by pk_sys_init.
struct PK_SYS_INFO {
  int32_t report_errors;
  int32_t directx_version;  // major version in the high byte (0x500 = 5.0); 0 = none
  int32_t platform;         // PK_SYS_PLATFORM_*
};
#define PK_SYS_PLATFORM_NONE 0
#define PK_SYS_PLATFORM_9X 1
#define PK_SYS_PLATFORM_NT4 2
#define PK_SYS_PLATFORM_2000 3

// 1 when the system is supported, else 0 after a message box.
int pk_sys_init(PK_SYS_INFO* info);
// Gives the user's StickyKeys and FilterKeys settings back.
void pk_sys_deinit(void);
void pk_sys_directx_version_get(int32_t* version, int32_t* platform);
// Starts the periodic timer; the timer's id, 0 on failure (after the fatal
// message).
UINT pk_dsp_timer_init(LPTIMECALLBACK callback, UINT delay_ms);
// Kills the timer whose id the word holds (nothing when 0) and clears it.
void pk_dsp_timer_deinit(UINT* timer_id);
// Fills the video-mode list from the system's display settings; 1 when the
// desktop mode is in it.
int pk_sys_display_modes_enumerate(void);
int pk_sys_display_mode_exists(int width, int height, int depth);

// ---------------------------------------------------------------------------
// Splash screen and message boxes

int pk_dsp_message_box_debug(const char* file, long line, const char* text, const char* caption,
                             UINT style);
#define PK_DSP_MESSAGE_BOX(text, caption, style) \
  pk_dsp_message_box_debug(__FILE__, __LINE__, (text), (caption), (style))
// A box captioned with the application's title, then WM_CLOSE to the main
// window; returns 0.
int pk_dsp_fatal_error(const char* text);
// 1 when the splash is shown.
int pk_dsp_splash_on(const char* ini_file, const char* section, PK_DSP_INIT* init);
void pk_dsp_splash_off(void);
void pk_dsp_splash_paint(HWND window);
LRESULT pk_dsp_splash_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Forces painting into the splash window (set during a 3D mode set).
void pk_dsp_splash_force_paint(int on);
// Full-screen refresh while the splash picture is loaded: clears the screen
// bitmap and copies the picture into it, centred, at the screen's depth. The
// palette to apply is the picture's for an 8-bit picture, else null. 0 when
// no splash picture is loaded.
int pk_dsp_splash_to_screen(PK_BITMAP* screen, const PK_PALETTE** palette);

// The message box of the whole program. Returns the box's result, or 1 when
// no box was shown.
int pk_dsp_message_box(const char* text, const char* caption, UINT style);
// The message of a failure that ends the program: its line goes to
// Warning.txt and to stderr, and a box shows it where one can.
void pk_dsp_message_exit(const char* text, const char* caption);
