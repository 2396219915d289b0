// The 3D interface table, entering and leaving 3D mode, the 3D card codes
// and the public drawing entries.
#include <cctype>
#include <cstring>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"

// ---- Defaults: each says it ran too early -----------------------------------------

static int too_early(const char* name) {
  // The size of this array includes its terminating null: 50 bytes for 49 characters. That is what
  // makes the arithmetic below come out right.
  static const char kTail[] = " called before calling pk_dsp_3d_interface_set ()";
  char text[96];
  size_t n = strlen(name);
  // A name can use at most 96 - 50 = 46 characters. A longer one is cut short, so the tail, which
  // names the missing call, is kept whole.
  if (n > sizeof(text) - sizeof(kTail)) n = sizeof(text) - sizeof(kTail);
  memcpy(text, name, n);
  // Copying the full array brings the null with it, so the text needs no separate terminator.
  memcpy(text + n, kTail, sizeof(kTail));
  return pk_dsp_message_box(text, nullptr, 0);
}

// A result of 0 has no PK_DSP_3D_EXCLUSIVE bit, so pk_dsp_3d_enter takes the non-exclusive branch.
// The two name pointers are left as they were.
static int init_default(HWND, PK_RECT*, const char**, const char**) {
  too_early("pk_dsp_3d_init_default");
  return 0;
}
// Unlike the defaults that return 0, this one hands back the message box's own result.
static int deinit_default(void) { return too_early("pk_dsp_3d_deinit_default"); }
static int video_mode_set_default(PK_VIDEO_MODE*, int) {
  too_early("pk_dsp_3d_video_mode_set_default");
  return 0;
}
static int resize_default(PK_RECT*) {
  too_early("pk_dsp_3d_resize_default");
  return 0;
}
static int flush_default(void) { return too_early("pk_dsp_3d_flush_default"); }
static int put_default(PK_BITMAP*, PK_RECT*, PK_RECT*, int16_t) {
  too_early("pk_bit_3d_put");
  return 0;
}
static int save_default(const char*, PK_RECT*) {
  too_early("pk_bit_3d_save");
  return 0;
}
static int free_default(PK_BITMAP*) {
  too_early("pk_bit_3d_free_default");
  return 0;
}
static int screen_clear_default(void) { return too_early("pk_dsp_3d_screen_clear_default"); }
static int display_update_default(void) { return too_early("pk_dsp_3d_display_update_default"); }
static int draw_pixel_default(PK_BITMAP*, int, int, uint32_t) {
  return too_early("pk_bit_3d_draw_pixel_default");
}
static int draw_line_default(PK_BITMAP*, int, int, int, int, uint32_t) {
  return too_early("pk_bit_3d__draw_line_default");
}
static int draw_rectangle_default(PK_BITMAP*, PK_RECT*, uint32_t) {
  return too_early("pk_bit_3d__draw_rectangle_default");
}
static int draw_circle_default(PK_BITMAP*, int, int, int, uint32_t) {
  return too_early("pk_bit_3d__draw_circle_default");
}
static uint32_t get_pixel_default(PK_BITMAP*, int, int) {
  too_early("pk_bit_3d_get_pixel_default");
  return 0;
}

// The entries are matched to the table by position. Several share the signature int(void), such as
// flush, screen_clear and display_update, so swapping two of those would still compile and call
// the wrong one.
static const PK_DSP_3D_INTERFACE kDefaults = {
    init_default,       deinit_default,         video_mode_set_default, resize_default,
    flush_default,      put_default,            save_default,           free_default,
    screen_clear_default, display_update_default, draw_pixel_default,   draw_line_default,
    draw_rectangle_default, draw_circle_default, get_pixel_default,
};

// The installed operations: a copy, so later changes to the caller's table
// do nothing.
static PK_DSP_3D_INTERFACE g_ops = kDefaults;
// This and the vendor name are filled in by the installed init through the addresses passed in
// pk_dsp_3d_enter. Only the pointer is kept, so the renderer must keep the text alive while it can
// still be read here.
static const char* g_renderer = nullptr;
static const char* g_vendor = nullptr;

// Falling back for a null entry keeps the slots of g_ops callable, which is why the callers here
// never test them.
template <typename F>
static void take(F& slot, F given, F fallback) {
  slot = given ? given : fallback;
}

// A table may be partial: an entry left null gets its default back, even if an earlier call had
// installed something there. A null table therefore resets everything.
void pk_dsp_3d_interface_set(PK_DSP_3D_INTERFACE* table) {
  PK_DSP_3D_INTERFACE none = {};
  const PK_DSP_3D_INTERFACE& t = table ? *table : none;
  take(g_ops.init, t.init, kDefaults.init);
  take(g_ops.deinit, t.deinit, kDefaults.deinit);
  take(g_ops.video_mode_set, t.video_mode_set, kDefaults.video_mode_set);
  take(g_ops.resize, t.resize, kDefaults.resize);
  take(g_ops.flush, t.flush, kDefaults.flush);
  take(g_ops.bit_put, t.bit_put, kDefaults.bit_put);
  take(g_ops.bit_save, t.bit_save, kDefaults.bit_save);
  take(g_ops.bit_free, t.bit_free, kDefaults.bit_free);
  take(g_ops.screen_clear, t.screen_clear, kDefaults.screen_clear);
  take(g_ops.display_update, t.display_update, kDefaults.display_update);
  take(g_ops.draw_pixel, t.draw_pixel, kDefaults.draw_pixel);
  take(g_ops.draw_line, t.draw_line, kDefaults.draw_line);
  take(g_ops.draw_rectangle, t.draw_rectangle, kDefaults.draw_rectangle);
  take(g_ops.draw_circle, t.draw_circle, kDefaults.draw_circle);
  take(g_ops.get_pixel, t.get_pixel, kDefaults.get_pixel);
  // The bitmap module reaches put and free through slots of its own.
  pk_bit_3d_ops_set(g_ops.bit_put, g_ops.bit_free);
}

// The pointer refers to the live table, so it stays valid and shows the operations of a later
// pk_dsp_3d_interface_set.
const PK_DSP_3D_INTERFACE* pk_dsp_3d_get(void) { return &g_ops; }
const char* pk_dsp_3d_renderer(void) { return g_renderer; }
const char* pk_dsp_3d_vendor(void) { return g_vendor; }

// ---- Entering and leaving 3D mode -----------------------------------------------

void pk_dsp_3d_enter(void) {
  PK_DSP_STATE& st = pk_dsp_state;
  // Entering twice does not run init again, but the bitmap hooks below are installed on each call.
  if (!st.mode_3d) {
    PK_RECT rect = {0, 0, uint16_t(st.screen.width), uint16_t(st.screen.height)};
    // Outside full screen, or with no valid mode index, the rectangle stays at the origin.
    if (st.fullscreen && st.current_mode >= 0 && st.current_mode < st.mode_count) {
      const PK_VIDEO_MODE& m = st.modes[st.current_mode];
      // Centres the virtual screen in the mode: a 640x480 screen in a 1024x768 mode starts at x =
      // 192, y = 144.
      rect.x = int16_t((m.width - st.screen.width) / 2);
      rect.y = int16_t((m.height - st.screen.height) / 2);
    }
    int result = g_ops.init(st.main_window, &rect, &g_renderer, &g_vendor);
    // The mode counts as entered whatever init returned; the result only decides whether it is
    // exclusive.
    st.mode_3d = 1;
    if (result & PK_DSP_3D_EXCLUSIVE) {
      st.exclusive_3d = 1;
      if (st.open && st.open->video_mode_out) {
        st.open->video_mode_out->flags |= PK_VIDEO_MODE_EXCLUSIVE;
        // This has to follow init, which supplies the renderer name that the lookup reads.
        pk_dsp_3d_card_identify();
      }
    } else {
      st.exclusive_3d = 0;
    }
  }
  pk_bit_3d_ops_set(g_ops.bit_put, g_ops.bit_free);
  pk_bit_copy_hooks_set(1, pk_bit_copy_3d, pk_bit_copy_transp_3d);
}

void pk_dsp_3d_leave(void) {
  // Makes a repeated leave harmless, so deinit runs once for each init.
  if (!pk_dsp_state.mode_3d) return;
  g_ops.deinit();
  pk_dsp_state.mode_3d = 0;
}

// ---- 3D card codes ---------------------------------------------------------------

struct CardCodes {
  // Must be in upper case, because it is searched for in an upper-cased copy of the renderer name.
  const char* text;
  int32_t code[3];
};
// The first match wins, so a specific name must stand before a general one: "NVIDIA GeForce 256"
// matches "GEFORCE 256" and gets 33, where "NVIDIA" placed earlier would have given 32.
static const CardCodes kCards[] = {
    {"VOODOO2", {3, 4, 16}},   {"VOODOO3", {4, 8, 16}},      {"VOODOO4", {5, 16, 16}},
    {"VOODOO5", {6, 16, 32}},  {"BANSHEE", {1, 8, 16}},      {"TNT", {32, 16, 32}},
    {"GEFORCE 256", {33, 16, 32}}, {"NVIDIA", {32, 16, 32}}, {"RAGE 128", {61, 16, 32}},
};

void pk_dsp_3d_card_identify(void) {
  PK_DSP_OPEN* open = pk_dsp_state.open;
  if (!open || !open->video_mode_out) return;
  PK_VIDEO_MODE* out = open->video_mode_out;
  // Cleared before the remaining exits, so a missing or unknown renderer does not keep the codes
  // of an earlier card.
  out->card[0] = 0;
  out->card[1] = 0;
  if (!g_renderer) return;
  size_t n = strlen(g_renderer);
  char* upper = static_cast<char*>(pk_mem_malloc(n + 1));
  if (!upper) return;
  if (pk_dsp_state.init && pk_dsp_state.init->debug) pk_mem_name(upper, "PK_DSP 3D card identification");
  // Running to i <= n copies the terminator too. The cast matters because toupper is undefined for
  // negative values, which a plain char above 127 can be.
  for (size_t i = 0; i <= n; i++) upper[i] = char(toupper(static_cast<unsigned char>(g_renderer[i])));
  for (const CardCodes& c : kCards) {
    if (strstr(upper, c.text)) {
      // The size comes from the destination, so card must not grow beyond the three codes of a
      // table row.
      memcpy(out->card, c.code, sizeof(out->card));
      break;
    }
  }
  pk_mem_free(upper);
}

// ---- Public drawing entries ------------------------------------------------------

int pk_bit_draw_pixel(PK_BITMAP* bitmap, int x, int y, uint32_t color) {
  // This and the entries below forward without checking their arguments; bounds and null bitmaps
  // are left to the installed operation. Before one is installed, the default shows its message
  // instead.
  return g_ops.draw_pixel(bitmap, x, y, color);
}
int pk_bit_draw_line(PK_BITMAP* bitmap, int x1, int y1, int x2, int y2, uint32_t color) {
  return g_ops.draw_line(bitmap, x1, y1, x2, y2, color);
}
int pk_bit_draw_rectangle(PK_BITMAP* bitmap, PK_RECT* rect, uint32_t color) {
  return g_ops.draw_rectangle(bitmap, rect, color);
}
int pk_bit_draw_circle(PK_BITMAP* bitmap, int x, int y, int radius, uint32_t color) {
  return g_ops.draw_circle(bitmap, x, y, radius, color);
}
uint32_t pk_bit_get_pixel(PK_BITMAP* bitmap, int x, int y) { return g_ops.get_pixel(bitmap, x, y); }
