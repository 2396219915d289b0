// Display open and close, placing the main window, the virtual screen's
// resizing and the Display menu.
#include <cstdio>
#include <cstring>

#include "core/pk_mem.h"
#include "display/dsp_surface.h"
#include "input/pk_inp.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

// Everything here works on the shared pk_dsp_state. Opening picks a depth and a video mode, sets
// it, then brings the window style and menus in line with it. Size changes pass through three
// functions: pk_dsp_window_place sizes the virtual screen and moves the window,
// pk_dsp_on_move_size reads the client area back, and pk_dsp_virtual_buffer_resize reallocates the
// pixels and passes the new size on. The menu is built once from the size list and mode table, and
// later updates rely on the item count stored by that build.
static int g_in_placement = 0;  // set while the window is re-placed for the aspect ratio

static bool mode_valid(int index) { return pk_dsp_mode_valid(index); }
// Without an init record the base size falls back to the screen's own size, so fixed-size and
// aspect calculations ask for no change, while the minimum sizes and margins below fall back to 0
// and so set no limit.
static int base_w(void) { return pk_dsp_state.init ? pk_dsp_state.init->base_width : pk_dsp_state.screen.width; }
static int base_h(void) { return pk_dsp_state.init ? pk_dsp_state.init->base_height : pk_dsp_state.screen.height; }
static int min_w(void) { return pk_dsp_state.init ? pk_dsp_state.init->min_width : 0; }
static int min_h(void) { return pk_dsp_state.init ? pk_dsp_state.init->min_height : 0; }
static int margin_x(void) { return pk_dsp_state.init ? pk_dsp_state.init->full_margin_x : 0; }
static int margin_y(void) { return pk_dsp_state.init ? pk_dsp_state.init->full_margin_y : 0; }

// ---- Open and close ---------------------------------------------------------------------

static void depth_set(int bpp) {
  // Depths other than 8, 16, 24 and 32 return with the state untouched. The depth fields are
  // written last, so a failed allocation also leaves the old depth and block in force.
  PK_DSP_STATE& st = pk_dsp_state;
  int bytes = bpp == 8 ? 1 : bpp == 16 ? 2 : bpp == 24 ? 3 : bpp == 32 ? 4 : 0;
  if (!bytes) return;
  // Going to 16 bits tries to convert the existing picture first. If that leaves the bitmap at 16
  // bits, the zeroed block below is skipped and the picture is kept.
  if (bpp == 16 && st.screen.pixels && st.screen.bpp != 16) pk_bit_convert(&st.screen, 16);
  // A screen left at another depth gets a zeroed block of its new one, so
  // that its pixels always fill width x height x bytes per pixel.
  if (st.screen.bpp != bpp) {
    // A 640x480 screen at 24 bits needs 640 * 480 * 3 = 921600 bytes. An empty screen still asks
    // for one byte, so that a null result can only mean failure.
    size_t size = size_t(st.screen.width) * size_t(st.screen.height) * size_t(bytes);
    auto* pixels = static_cast<uint8_t*>(pk_mem_realloc(st.screen.pixels, size ? size : 1));
    if (!pixels) return;
    memset(pixels, 0, size);
    st.screen.pixels = pixels;
    st.screen.bpp = int16_t(bpp);
  }
  st.screen_depth = bpp;
  st.bytes_per_pixel = bytes;
  pk_bit_screen_set(&st.screen, bpp);
}

// The full-screen mode at open: the saved resolution or the base size, at
// the larger of the record's depth and the saved one.
static void fullscreen_mode_choose(const PK_DSP_OPEN* open) {
  PK_DSP_STATE& st = pk_dsp_state;
  int depth = open->bpp > st.saved_depth ? open->bpp : st.saved_depth;
  int w = st.saved_width, h = st.saved_height;
  if (open->flags & PK_DSP_OPEN_FIXED_SIZE) {
    // A fixed-size display keeps the saved resolution only if it beats the base in width, height
    // and depth together. With a 640x480 base and 800x600 at 16 bits saved, a record of 8 bits
    // keeps 800x600, but a record of 16 bits falls back to 640x480.
    bool saved_larger = st.saved_width > base_w() && st.saved_height > base_h() && st.saved_depth > open->bpp;
    if (!saved_larger) {
      w = base_w();
      h = base_h();
    }
  }
  // When no mode matches, both mode indices keep their earlier values and the open carries on with
  // those.
  int found = pk_dsp_video_mode_find(w, h, depth);
  if (found >= 0) {
    st.current_mode = int16_t(found);
    st.fullscreen_mode = int16_t(found);
  }
}

// Leaves the flip chain showing the virtual screen: a few presents, each
// followed by copies to the back surface, within a second at most.
static void flip_chain_warm_up(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  // The unsigned subtraction in the loop gives the right elapsed time even if the tick counter
  // wraps between the two readings.
  DWORD start = GetTickCount();
  for (int pass = 0; pass < 4 && GetTickCount() - start < 1000; pass++) {
    pk_dsp_present_now();
    pk_dsp_copy_to_back(&st.screen, 0);
  }
}

int pk_dsp_open(PK_DSP_OPEN* open) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!open) return 0;
  st.display_open = 1;
  // The record's address is kept, not a copy, so the caller must keep it alive: the placing,
  // resizing and closing code all read it through st.open.
  st.open = open;
  st.resize_callback = open->resize_callback;
  pk_bit_debug_set(st.init ? st.init->debug : 0, open->debug);
  depth_set(open->bpp);
  // Both output records are cleared before the mode is set, so they hold zeros, not old data, if
  // nothing fills them in.
  if (open->video_mode_out) memset(open->video_mode_out, 0, sizeof(PK_VIDEO_MODE));
  if (open->screen_out) memset(open->screen_out, 0, sizeof(PK_BITMAP));

  // Full screen is entered when it is already selected and not forbidden, or when the record
  // demands it; the demand wins if both restricting flags are set. With neither flag and full
  // screen off, the current mode is left as it is.
  if ((st.fullscreen == 1 && !(open->flags & PK_DSP_OPEN_WINDOWED_ONLY)) ||
      (open->flags & PK_DSP_OPEN_FULLSCREEN_ONLY)) {
    st.fullscreen = 1;
    fullscreen_mode_choose(open);
  } else if (open->flags & PK_DSP_OPEN_WINDOWED_ONLY) {
    if (mode_valid(st.windowed_mode)) st.current_mode = st.windowed_mode;
    st.fullscreen = 0;
  }
  // A mode shallower than the record asks for is swapped for one of the same resolution at the
  // record's depth. If there is none, the shallower mode stays.
  if (mode_valid(st.current_mode) && st.modes[st.current_mode].bpp < open->bpp) {
    int found = pk_dsp_video_mode_find(st.modes[st.current_mode].width, st.modes[st.current_mode].height,
                                       open->bpp);
    if (found >= 0) st.current_mode = int16_t(found);
  }

  // The result is only returned at the end: apart from the warm-up, the steps below run even when
  // setting the mode failed.
  int result = pk_dsp_video_mode_set();
  if (st.splash_window) pk_dsp_splash_paint(st.splash_window);
  if ((st.fullscreen && st.exclusive_3d) || (open->flags & PK_DSP_OPEN_FULLSCREEN_ONLY))
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
  pk_inp_activate(1);
  pk_dsp_language_menu_load(st.init);
  // In 3D mode the virtual screen is drawn by the 3D interface only; its
  // pixel block stays allocated all the same, so that the application's copy
  // of the record never holds a freed pointer.
  if (result && st.fullscreen && !st.mode_3d) flip_chain_warm_up();

  if (st.fullscreen) {
    // The mode is remembered after it has been set, separately for full screen and window, so that
    // a later windowed-only open can go back to the windowed one.
    st.fullscreen_mode = st.current_mode;
    pk_dsp_style_change(0, WS_CAPTION | WS_SYSMENU);
    pk_dsp_menu_bar_remove();
  } else {
    st.windowed_mode = st.current_mode;
  }
  pk_dsp_video_mode_menu_update(st.current_mode);
  if ((open->flags & (PK_DSP_OPEN_3D | PK_DSP_OPEN_WINDOWED_ONLY | PK_DSP_OPEN_FULLSCREEN_ONLY)) && st.init) {
    // The saved menu is tried first, because GetMenu finds nothing on a window whose bar has been
    // taken off, as happens just above in full screen.
    HMENU menu = st.saved_menu ? st.saved_menu : (st.main_window ? GetMenu(st.main_window) : nullptr);
    if (menu) EnableMenuItem(menu, UINT(st.init->display_menu_position), MF_BYPOSITION | MF_GRAYED);
  }
  return result;
}

void pk_dsp_close(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  // The flag is read before it is cleared: it also says whether the screen
  // saver was switched off at open.
  bool fullscreen_only = st.open && (st.open->flags & PK_DSP_OPEN_FULLSCREEN_ONLY);
  // Taken before the restore, so that the screen saver decision below rests on the state at entry.
  bool exclusive = st.fullscreen && st.exclusive_3d;
  if (fullscreen_only) st.open->flags &= ~PK_DSP_OPEN_FULLSCREEN_ONLY;
  st.display_open = 0;
  // The restore saves [Display] for the mode that was set, so that state is
  // cleared after it.
  int was_set = st.mode_set;
  // With this flag clear, pk_dsp_on_move_size returns at once, so window size changes during the
  // restore do not resize the virtual screen.
  st.surfaces_ready = 0;
  if (st.init) pk_dsp_flag_write(st.init->mode_set, 0);
  st.mode_set = was_set;
  pk_dsp_video_mode_restore();
  st.mode_set = 0;
  if (exclusive || fullscreen_only) SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0);
  // The handle is cleared after closing, so a second close does not close it again.
  if (st.mutex) {
    CloseHandle(st.mutex);
    st.mutex = nullptr;
  }
}

// ---- Placing the window -------------------------------------------------------------------

void pk_dsp_window_place(int x, int y, int width, int height, RECT* rect) {
  // The width and height are for the client area; x and y give the outer top-left corner and count
  // only in a window. A fixed-size display replaces the requested size with the base size.
  PK_DSP_STATE& st = pk_dsp_state;
  if (st.open) {
    if (st.open->flags & PK_DSP_OPEN_FIXED_SIZE) {
      width = base_w();
      height = base_h();
    }
    if (st.open->keep_aspect && base_w() > 0 && base_h() > 0) {
      // The side that changes more is kept and the other follows from the base ratio. From 640x480
      // with a 640x480 base, a request for 800x500 changes by 160 and 20, so the width stays and
      // the height becomes 800 * 480 / 640 = 600. Equal changes let the width decide.
      int dw = width - st.screen.width, dh = height - st.screen.height;
      if (dw < 0) dw = -dw;
      if (dh < 0) dh = -dh;
      if (dw < dh) width = height * base_w() / base_h();
      else height = width * base_h() / base_w();
    }
  }
  HWND window = st.main_window;
  RECT placed;
  if (st.fullscreen && mode_valid(st.current_mode)) {
    const PK_VIDEO_MODE& m = st.modes[st.current_mode];
    placed = RECT{0, 0, m.width, m.height};
    // In full screen the window covers the whole mode and only the virtual screen takes the
    // requested size, cut to fit the mode. A 640-wide screen asked for 1024 in an 800-wide mode
    // grows by 160, not 384.
    int cw = width - st.screen.width, ch = height - st.screen.height;
    if (st.screen.width + cw > m.width) cw = m.width - st.screen.width;
    if (st.screen.height + ch > m.height) ch = m.height - st.screen.height;
    pk_dsp_virtual_buffer_resize(&st.screen, cw, ch, nullptr);
    if (window) {
      DWORD style = DWORD(GetWindowLongA(window, GWL_STYLE));
      if (style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
        pk_dsp_style_change(WS_BORDER, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
      // The style is read again because the change above may have altered it. For 3D the caption
      // and menu bar go as well, leaving the whole window as client area.
      style = DWORD(GetWindowLongA(window, GWL_STYLE));
      if ((st.mode_3d || (pk_dsp_open_flags() & PK_DSP_OPEN_3D)) && (style & WS_CAPTION)) {
        pk_dsp_style_change(0, WS_MAXIMIZE | WS_CAPTION | WS_SYSMENU | WS_MAXIMIZEBOX);
        pk_dsp_menu_bar_remove();
      }
    }
  } else {
    // The resize takes differences, not sizes, so the current size is subtracted after the minimum
    // has been applied.
    pk_dsp_virtual_buffer_resize(&st.screen, (width > min_w() ? width : min_w()) - st.screen.width,
                                 (height > min_h() ? height : min_h()) - st.screen.height, nullptr);
    if (!st.minimised) pk_dsp_style_change(WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, 0);
    // The same rectangle is adjusted with and without a menu, and the difference in height is that
    // of one menu row; the frame parts cancel out.
    RECT probe = {0, 0, 100, 100};
    AdjustWindowRect(&probe, 0, TRUE);
    RECT none = {0, 0, 100, 100};
    AdjustWindowRect(&none, 0, FALSE);
    st.menu_height = (probe.bottom - probe.top) - (none.bottom - none.top);
    placed = RECT{0, 0, width, height};
    // An existing window is measured with its real styles and menu. Before there is one, the usual
    // styles and a menu are assumed, so the result can be used to create it.
    if (window) {
      AdjustWindowRectEx(&placed, DWORD(GetWindowLongA(window, GWL_STYLE)), GetMenu(window) != nullptr,
                         DWORD(GetWindowLongA(window, GWL_EXSTYLE)));
    } else {
      AdjustWindowRectEx(&placed, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, TRUE, 0);
    }
    // Adjusting pushes the left and top edges below zero by the frame's thickness. Shifting the
    // rectangle back keeps its size: -8..648 becomes 0..656, and x then places the outer edge.
    if (placed.left < 0) {
      placed.right -= placed.left;
      placed.left = 0;
    }
    if (placed.top < 0) {
      placed.bottom -= placed.top;
      placed.top = 0;
    }
    placed.left += x;
    placed.right += x;
    placed.top += y;
    placed.bottom += y;
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The outer size is taken before the corner is moved, then cut to the work area and added
    // back, so that clamping the corner does not stretch the window.
    LONG pw = placed.right - placed.left, ph = placed.bottom - placed.top;
    if (placed.left < work.left) placed.left = work.left;
    else if (placed.left > work.right) placed.left = 0;
    if (placed.top < work.top) placed.top = work.top;
    else if (placed.top > work.bottom) placed.top = 0;
    if (pw > work.right - work.left) pw = work.right - work.left;
    if (ph > work.bottom - work.top) ph = work.bottom - work.top;
    placed.right = placed.left + pw;
    placed.bottom = placed.top + ph;
  }
  // With a rect the window is not moved and the caller just gets the rectangle, but the virtual
  // screen and possibly the window style have already been changed above.
  if (rect) {
    *rect = placed;
    return;
  }
  if (window) {
    SetWindowPos(window, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                 SWP_NOZORDER);
    if (!st.minimised) {
      DrawMenuBar(window);
      // Windows caches the frame's measurements, so after a style change SWP_FRAMECHANGED is
      // needed to have them worked out again.
      SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
  }
  if (st.fullscreen && st.mode_set) pk_dsp_present_now();
  pk_dsp_on_move_size();
}

void pk_dsp_on_move_size(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  // The placement flag stops endless recursion, since pk_dsp_window_place ends by calling this
  // function. A minimised window is skipped because its client area says nothing about the wanted
  // size.
  if (g_in_placement || st.minimised || !st.surfaces_ready || !st.main_window) return;
  HWND window = st.main_window;
  if (st.fullscreen) {
    // In full screen the window is pinned back to the mode's rectangle and the virtual screen
    // keeps its size.
    if (mode_valid(st.current_mode))
      SetWindowPos(window, nullptr, 0, 0, st.modes[st.current_mode].width, st.modes[st.current_mode].height,
                   SWP_NOACTIVATE | SWP_NOZORDER);
    pk_dsp_refresh();
    return;
  }
  GetWindowRect(window, &st.window_rect);
  GetClientRect(window, &st.client_rect);
  int cw = st.client_rect.right - st.client_rect.left;
  int ch = st.client_rect.bottom - st.client_rect.top;
  if (cw >= min_w() && ch >= min_h()) {
    // Equal ratios give exactly equal quotients, as with 640x480 and 1280x960, so a window already
    // in proportion is not placed again. The height test comes first to avoid dividing by zero.
    if (st.open && st.open->keep_aspect && ch > 0 && base_h() > 0 &&
        double(cw) / double(ch) != double(base_w()) / double(base_h())) {
      g_in_placement = 1;
      pk_dsp_window_place(st.window_rect.left, st.window_rect.top, cw, ch, nullptr);
      g_in_placement = 0;
      // The placement has changed the client area, so it is read again before the virtual screen
      // is matched to it.
      GetClientRect(window, &st.client_rect);
      cw = st.client_rect.right - st.client_rect.left;
      ch = st.client_rect.bottom - st.client_rect.top;
    }
    pk_dsp_virtual_buffer_resize(&st.screen, cw - st.screen.width, ch - st.screen.height, nullptr);
    pk_dsp_present_now();
  } else {
    // Here the flag stays clear, so the call that ends the placement runs this function again with
    // the enlarged window.
    pk_dsp_window_place(st.window_rect.left, st.window_rect.top, min_w(), min_h(), nullptr);
    pk_dsp_present_now();
  }
}

// ---- The virtual screen -------------------------------------------------------------------

static void centre(PK_BITMAP* b, RECT* rect) {
  const PK_DSP_STATE& st = pk_dsp_state;
  // In a window the bitmap sits at the client area's origin and the caller's rect is left
  // untouched.
  if (!st.fullscreen || !mode_valid(st.current_mode)) {
    b->x = 0;
    b->y = 0;
    return;
  }
  const PK_VIDEO_MODE& m = st.modes[st.current_mode];
  // The space left after the margin is halved: a 640-wide bitmap in an 800-wide mode with no
  // margin lands at x = (800 - 640) / 2 = 80.
  b->x = int16_t((m.width - margin_x() - b->width) >> 1);
  b->y = int16_t((m.height - margin_y() - b->height) >> 1);
  if (rect) *rect = RECT{b->x, b->y, b->x + b->width, b->y + b->height};
}

void pk_dsp_virtual_buffer_resize(PK_BITMAP* bitmap, int width_change, int height_change, RECT* rect) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!bitmap) return;
  // With exclusive 3D the call does nothing at all, not even centring.
  if (st.mode_3d && st.exclusive_3d) return;
  if (pk_dsp_open_flags() & PK_DSP_OPEN_FIXED_SIZE) {
    width_change = base_w() - bitmap->width;
    height_change = base_h() - bitmap->height;
  }
  // Centring comes before the early return, so a call with no size change still refreshes the
  // position.
  centre(bitmap, rect);
  if (width_change == 0 && height_change == 0) return;

  // The new geometry is built in a copy, so the caller's bitmap keeps its old size and pixel
  // pointer until the new block exists.
  PK_BITMAP b = *bitmap;
  int limit_w = bitmap->width + width_change, limit_h = bitmap->height + height_change;
  // Without a valid mode the limit is 32767, the largest value the 16-bit size fields can hold.
  int mode_w = 32767, mode_h = 32767;
  if (mode_valid(st.current_mode)) {
    mode_w = st.modes[st.current_mode].width - margin_x();
    mode_h = st.modes[st.current_mode].height - margin_y();
  }
  // Each axis is accepted or refused on its own, and a refused one keeps its old size; nothing is
  // clamped here. Moving the origin by half the change keeps the bitmap centred: growing from 640
  // to 800 in a 1024-wide mode takes x from 192 to 112.
  if (limit_w >= min_w() && limit_w <= mode_w) {
    b.width = int16_t(limit_w);
    if (st.fullscreen) b.x = int16_t(b.x - (width_change >> 1));
  }
  if (limit_h >= min_h() && limit_h <= mode_h) {
    b.height = int16_t(limit_h);
    if (st.fullscreen) b.y = int16_t(b.y - (height_change >> 1));
  }
  if (st.fullscreen && rect) *rect = RECT{b.x, b.y, b.x + b.width, b.y + b.height};
  if (b.width == bitmap->width && b.height == bitmap->height) return;
  if (st.open && st.open->keep_aspect && base_w() > 0 && base_h() > 0) {
    int dw = b.width - bitmap->width, dh = b.height - bitmap->height;
    if (dw < 0) dw = -dw;
    if (dh < 0) dh = -dh;
    // The derived side may undo the change altogether, hence the second comparison. The
    // half-change shifts above no longer fit the corrected size, so the position is worked out
    // afresh.
    if (dw < dh) b.width = int16_t(b.height * base_w() / base_h());
    else b.height = int16_t(b.width * base_h() / base_w());
    if (b.width == bitmap->width && b.height == bitmap->height) return;
    if (st.fullscreen) centre(&b, rect);
  }

  size_t size = size_t(b.height) * size_t(st.bytes_per_pixel) * size_t(b.width);
  uint8_t* pixels = static_cast<uint8_t*>(pk_mem_realloc(bitmap->pixels, size ? size : 1));
  if (!pixels) {
    pk_dsp_fatal_error("Sorry, I can't allocate enough memory! Please close other applications and try again");
    return;
  }
  if (st.open && st.open->debug) pk_mem_name(pixels, "PK_DSP resize virtual buffer");
  // The block may have moved, so the new pointer must be taken over. It is cleared because rows of
  // the old width would not line up with the new one.
  b.pixels = pixels;
  memset(pixels, 0, size);
  *bitmap = b;
  // Other holders of the record are brought up to date before anyone is notified; a stale copy
  // would still point to the old block.
  if (bitmap != &st.screen) st.screen = b;
  if (st.open && st.open->screen_out) *st.open->screen_out = b;
  // Rectangles are rescaled before the callback, so the application already sees them at the new
  // size. The float points are not rescaled here.
  pk_dsp_rect_rescale_all();
  if (st.mode_3d) {
    PK_RECT r = {b.x, b.y, uint16_t(b.width), uint16_t(b.height)};
    pk_dsp_3d_get()->resize(&r);
  }
  // The callback can draw into the new screen, since the refresh that shows it comes afterwards.
  if (st.display_open && st.resize_callback) st.resize_callback();
  if (st.mode_set) pk_dsp_refresh();
}

// ---- The Display menu ---------------------------------------------------------------------

// The depth the window-size items are looked for in.
static int size_depth(void) {
  const PK_DSP_STATE& st = pk_dsp_state;
  if (st.colors256) return st.mode_3d ? 16 : st.screen_depth;
  return mode_valid(st.current_mode) ? st.modes[st.current_mode].bpp : st.screen_depth;
}

static HMENU display_menu(void) {
  const PK_DSP_STATE& st = pk_dsp_state;
  if (!st.init) return nullptr;
  HMENU bar = st.saved_menu ? st.saved_menu : (st.main_window ? GetMenu(st.main_window) : nullptr);
  return bar ? GetSubMenu(bar, st.init->display_menu_position) : nullptr;
}

// The window sizes, at most this many (the list ends at width 0).
static const int kMaxSizes = 64;

static bool size_usable(const PK_DSP_WINDOW_SIZE& s) {
  const PK_DSP_STATE& st = pk_dsp_state;
  // Sizes below 640x480 on either side are offered only in full screen, even if a matching mode
  // exists.
  return pk_dsp_video_mode_find(s.width, s.height, size_depth()) >= 0 &&
         ((s.width >= 640 && s.height >= 480) || st.fullscreen);
}

static bool size_current(const PK_DSP_WINDOW_SIZE& s) {
  const PK_DSP_STATE& st = pk_dsp_state;
  return mode_valid(st.current_mode) && st.modes[st.current_mode].width == s.width &&
         st.modes[st.current_mode].height == s.height;
}

void pk_dsp_menu_build(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!st.init) return;
  HMENU display = display_menu();
  HMENU sizes_menu = display ? GetSubMenu(display, st.init->window_size_menu_position) : nullptr;
  // One item at position 0 is removed and the sizes are appended after the rest. A second build on
  // the same menu would add them all again.
  if (sizes_menu) RemoveMenu(sizes_menu, 0, MF_BYPOSITION);
  const PK_DSP_WINDOW_SIZE* sizes = st.init->window_sizes;
  bool ticked = false;
  int n = 0;
  char text[64];
  // The list is walked even without a menu, because the low and high resolution indices and the
  // count are needed elsewhere. The command number is the base plus n, so the index can be
  // recovered from it.
  for (; sizes && n < kMaxSizes && sizes[n].width != 0; n++) {
    const PK_DSP_WINDOW_SIZE& s = sizes[n];
    if (s.flags & PK_DSP_SIZE_LOW_RES) st.low_res_size = int16_t(n);
    if (s.flags & PK_DSP_SIZE_HIGH_RES) st.high_res_size = int16_t(n);
    if (!sizes_menu) continue;
    UINT flags = MF_STRING;
    if (!size_usable(s)) flags |= MF_GRAYED | MF_DISABLED;
    if (size_current(s)) {
      flags |= MF_CHECKED;
      ticked = true;
    }
    snprintf(text, sizeof(text), "%dx%d", s.width, s.height);
    AppendMenuA(sizes_menu, flags, PK_DSP_CMD_WINDOW_SIZE + n, text);
  }
  st.window_size_count = n;
  // When no listed size matches the current mode, that mode gets its own ticked entry, so the menu
  // still shows what is in use.
  if (sizes_menu && !ticked && mode_valid(st.current_mode)) {
    AppendMenuA(sizes_menu, MF_SEPARATOR, 0, nullptr);
    snprintf(text, sizeof(text), "%dx%d (Default)", st.modes[st.current_mode].width,
             st.modes[st.current_mode].height);
    AppendMenuA(sizes_menu, MF_STRING | MF_CHECKED, PK_DSP_CMD_DEFAULT_MODE, text);
  }
  if (st.init->video_mode_menu_position) {
    HMENU bar = st.saved_menu ? st.saved_menu : (st.main_window ? GetMenu(st.main_window) : nullptr);
    HMENU modes_menu = bar ? GetSubMenu(bar, st.init->video_mode_menu_position) : nullptr;
    for (int i = 0; modes_menu && i < st.mode_count; i++) {
      const PK_VIDEO_MODE& m = st.modes[i];
      const char* kind = (m.flags & PK_VIDEO_MODE_VGA) ? " (Standard VGA)" : (m.flags & PK_VIDEO_MODE_X) ? " (Mode X)" : "";
      snprintf(text, sizeof(text), "%dx%dx%d, %dHz%s", m.width, m.height, m.bpp, m.refresh, kind);
      UINT flags = MF_STRING;
      if (i == st.current_mode) flags |= MF_CHECKED;
      if (m.flags & PK_VIDEO_MODE_UNUSABLE) flags |= MF_GRAYED | MF_DISABLED;
      AppendMenuA(modes_menu, flags, PK_DSP_CMD_VIDEO_MODE + i, text);
    }
  }
  // This follows the menu texts above, which still need the VGA flag for their label; doing it
  // earlier would label those modes as Mode X.
  for (int i = 0; i < st.mode_count; i++)
    if (st.modes[i].flags & PK_VIDEO_MODE_VGA) st.modes[i].flags = PK_VIDEO_MODE_X | (st.modes[i].flags & ~PK_VIDEO_MODE_VGA);
  // While windowed, the high resolution size is prepared as the mode for a later switch to full
  // screen.
  if (!st.fullscreen && sizes && st.high_res_size >= 0 && st.high_res_size < n) {
    const PK_DSP_WINDOW_SIZE& high = sizes[st.high_res_size];
    int found = pk_dsp_video_mode_find(high.width, high.height, st.screen_depth);
    if (found >= 0) {
      st.fullscreen_mode = int16_t(found);
      st.full_rect = RECT{0, 0, st.modes[found].width, st.modes[found].height};
    }
  }
  pk_dsp_menu_update();
}

void pk_dsp_menu_update(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!st.init) return;
  HMENU bar = st.saved_menu ? st.saved_menu : (st.main_window ? GetMenu(st.main_window) : nullptr);
  if (!bar) return;
  CheckMenuItem(bar, PK_DSP_CMD_256_COLORS, MF_BYCOMMAND | (st.colors256 ? MF_CHECKED : MF_UNCHECKED));
  PK_LANGUAGE* language = pk_dsp_language_current(st.init->languages);
  // The label names the state the command leads to, so full screen shows the window text.
  const char* label = language ? (st.fullscreen ? language->window_text : language->fullscreen_text) : nullptr;
  if (label) {
    char text[128];
    snprintf(text, sizeof(text), "%s\tF4", label);
    // The command number is passed again as the new item's number; ModifyMenuA would otherwise
    // give the item a different one and later lookups would miss it.
    ModifyMenuA(bar, PK_DSP_CMD_FULLSCREEN, MF_BYCOMMAND | MF_STRING, PK_DSP_CMD_FULLSCREEN, text);
  }
  const PK_DSP_WINDOW_SIZE* sizes = st.init->window_sizes;
  for (int n = 0; sizes && n < st.window_size_count && n < kMaxSizes && sizes[n].width != 0; n++) {
    UINT id = UINT(PK_DSP_CMD_WINDOW_SIZE + n);
    EnableMenuItem(bar, id, MF_BYCOMMAND | (size_usable(sizes[n]) ? MF_ENABLED : (MF_GRAYED | MF_DISABLED)));
    CheckMenuItem(bar, id, MF_BYCOMMAND | (size_current(sizes[n]) ? MF_CHECKED : MF_UNCHECKED));
  }
  if (pk_dsp_open_flags() & (PK_DSP_OPEN_3D | PK_DSP_OPEN_WINDOWED_ONLY | PK_DSP_OPEN_FULLSCREEN_ONLY))
    EnableMenuItem(bar, UINT(st.init->display_menu_position), MF_BYPOSITION | MF_GRAYED);
}

void pk_dsp_video_mode_menu_update(int index) {
  PK_DSP_STATE& st = pk_dsp_state;
  if (!st.init || !st.init->video_mode_menu_position || !mode_valid(index)) return;
  HMENU bar = st.saved_menu ? st.saved_menu : (st.main_window ? GetMenu(st.main_window) : nullptr);
  HMENU modes_menu = bar ? GetSubMenu(bar, st.init->video_mode_menu_position) : nullptr;
  int offset = st.init->video_mode_item_offset;
  // The old tick goes before the new one is set. pk_dsp_open passes the current mode itself, and
  // in the other order that item would end up without a tick.
  if (modes_menu && mode_valid(st.current_mode))
    CheckMenuItem(modes_menu, UINT(st.current_mode + offset), MF_BYPOSITION | MF_UNCHECKED);
  if (modes_menu) CheckMenuItem(modes_menu, UINT(index + offset), MF_BYPOSITION | MF_CHECKED);
  const PK_VIDEO_MODE& m = st.modes[index];
  st.colors256 = m.bpp == (st.mode_3d ? 16 : st.screen_depth);
  // This matches size_usable, which does not offer such small sizes in a window. The caller's mode
  // index is not stored here.
  if (m.width < 640 || m.height < 480) st.fullscreen = 1;
  for (int i = 0; modes_menu && i < st.mode_count; i++)
    if (st.modes[i].bpp < st.screen_depth)
      EnableMenuItem(modes_menu, UINT(i + offset), MF_BYPOSITION | MF_GRAYED);
}

void pk_dsp_menu_redraw(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  // A full-screen display has had its menu bar taken off, so there is nothing to redraw.
  if (st.fullscreen || !st.main_window) return;
  pk_dsp_flip_to_gdi();
  DrawMenuBar(st.main_window);
  pk_dsp_window_redraw();
}
