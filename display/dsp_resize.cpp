// The resize lists: application rectangles and float points kept scaled to
// the virtual screen's size, from their values at the base size.
#include <cstdio>

#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"

// Each entry pairs a pointer to the caller's record with a private copy of its base-size values,
// and rescaling writes base times scale into the record. The add, modify and remove logic is
// written once as templates, with Kind supplying the list, record type and copying for rectangles
// and points. The lists must be created before anything is added, and they own the entries but not
// the records, which must stay alive until removed.
struct RectEntry {
  PK_RECT* rect;
  PK_RECT base;
};
struct PointEntry {
  PK_POINT_FLOAT* point;
  float base_x, base_y;
};

static PK_LIST* g_rects = nullptr;
static PK_LIST* g_points = nullptr;

// Repeated calls are harmless, as existing lists are kept. If the second creation fails, the first
// list stays and the next call tries only the missing one.
int pk_dsp_resize_lists_create(void) {
  if (!g_rects && !pk_list_create(&g_rects)) return 0;
  if (!g_points && !pk_list_create(&g_points)) return 0;
  return 1;
}

// The scale of the virtual screen to the base size; false while either size
// is unknown.
static bool scale_get(float* sx, float* sy) {
  // A 1280x960 screen over a 640x480 base gives 2.0 on both axes. Refusing zero sizes also keeps
  // base_from_current from dividing by zero.
  const PK_DSP_INIT* init = pk_dsp_state.init;
  const PK_BITMAP& v = pk_dsp_state.screen;
  if (!init || init->base_width <= 0 || init->base_height <= 0 || v.width == 0 || v.height == 0)
    return false;
  *sx = float(v.width) / float(init->base_width);
  *sy = float(v.height) / float(init->base_height);
  return true;
}

static int open_debug(void) { return pk_dsp_state.open && pk_dsp_state.open->debug; }

static void rescale(RectEntry* e, float sx, float sy) {
  // Values are cut towards zero, so a base x of 101 at scale 1.25 gives 126. Starting from the
  // base each time keeps these losses from adding up over many resizes.
  e->rect->x = int16_t(double(e->base.x) * double(sx));
  e->rect->width = uint16_t(double(sx) * double(e->base.width));
  e->rect->y = int16_t(double(e->base.y) * double(sy));
  e->rect->height = uint16_t(double(sy) * double(e->base.height));
}

static void rescale(PointEntry* e, float sx, float sy) {
  e->point->x = sx * e->base_x;
  e->point->y = sy * e->base_y;
}

// ---- Shared add / modify / remove over both kinds --------------------------------

template <typename Entry>
struct Kind;
template <>
struct Kind<RectEntry> {
  typedef PK_RECT Record;
  // A reference is returned so that list_free can clear the global pointer itself.
  static PK_LIST*& list() { return g_rects; }
  static Record* record(RectEntry* e) { return e->rect; }
  static void keep(RectEntry* e, Record* r) {
    e->rect = r;
    e->base = *r;
  }
  static void base_from_current(RectEntry* e, float sx, float sy) {
    // This is the inverse of rescale: x = 300 at scale 1.5 gives base 200. The cut loses
    // fractions, so 301 also gives 200 and returns as 300 at the next rescale.
    e->base.x = int16_t(double(e->rect->x) / double(sx));
    e->base.y = int16_t(double(e->rect->y) / double(sy));
    e->base.width = uint16_t(double(e->rect->width) / double(sx));
    e->base.height = uint16_t(double(e->rect->height) / double(sy));
  }
};
template <>
struct Kind<PointEntry> {
  typedef PK_POINT_FLOAT Record;
  static PK_LIST*& list() { return g_points; }
  static Record* record(PointEntry* e) { return e->point; }
  static void keep(PointEntry* e, Record* p) {
    e->point = p;
    e->base_x = p->x;
    e->base_y = p->y;
  }
  static void base_from_current(PointEntry* e, float sx, float sy) {
    e->base_x = e->point->x / sx;
    e->base_y = e->point->y / sy;
  }
};

// Entries are matched by the record's address, not its contents, so a moved or copied rectangle is
// not found.
template <typename Entry>
static Entry* entry_of(const typename Kind<Entry>::Record* record) {
  PK_LIST* list = Kind<Entry>::list();
  if (!list || !record) return nullptr;
  for (PK_LIST_NODE* n = list->head; n; n = n->next) {
    Entry* e = static_cast<Entry*>(n->data);
    if (e && Kind<Entry>::record(e) == record) return e;
  }
  return nullptr;
}

template <typename Entry>
static Entry* add(typename Kind<Entry>::Record* record, const char* label) {
  PK_LIST* list = Kind<Entry>::list();
  if (!list || !record) return nullptr;
  Entry* e = static_cast<Entry*>(pk_mem_malloc(sizeof(Entry)));
  if (!e) return nullptr;
  if (open_debug()) pk_mem_name(e, label);
  // The record's values at this moment are taken as base-size values, and the record is then
  // scaled in place. Duplicates are not looked for here.
  Kind<Entry>::keep(e, record);
  float sx, sy;
  if (scale_get(&sx, &sy)) rescale(e, sx, sy);
  if (!pk_list_append(list, e)) {
    pk_mem_free(e);
    return nullptr;
  }
  return e;
}

template <typename Entry>
static int modify(typename Kind<Entry>::Record* record, int flags) {
  Entry* e = entry_of<Entry>(record);
  if (!e) return 0;
  // The record's present values become the base, which stands if the scale is unknown.
  Kind<Entry>::keep(e, record);
  float sx, sy;
  if (scale_get(&sx, &sy)) {
    // With the flag the caller has written base-size values and the record is scaled from them.
    // Without it the values fit the current screen, so the record stays and the base is worked
    // back from it.
    if (flags & PK_DSP_MODIFY_BASE) rescale(e, sx, sy);
    else Kind<Entry>::base_from_current(e, sx, sy);
  }
  return 1;
}

template <typename Entry>
static int remove(typename Kind<Entry>::Record* record) {
  Entry* e = entry_of<Entry>(record);
  if (!e) return 0;
  // The entry leaves the list before it is freed, so that no node points to freed memory. The
  // caller's record keeps its last scaled values.
  pk_list_remove(Kind<Entry>::list(), e);
  pk_mem_free(e);
  return 1;
}

template <typename Entry>
static void rescale_all(void) {
  PK_LIST* list = Kind<Entry>::list();
  float sx, sy;
  if (!list || !scale_get(&sx, &sy)) return;
  for (PK_LIST_NODE* n = list->head; n; n = n->next)
    if (n->data) rescale(static_cast<Entry*>(n->data), sx, sy);
}

template <typename Entry>
static void list_free(void) {
  PK_LIST*& list = Kind<Entry>::list();
  if (!list) return;
  while (void* e = pk_list_pop_front(list)) pk_mem_free(e);
  pk_list_destroy(list);
  list = nullptr;
}

// ---- The entries ---------------------------------------------------------------------

int pk_dsp_rect_add(PK_RECT* rect) { return add<RectEntry>(rect, "pk_dsp_rect_add") ? 1 : 0; }
int pk_dsp_rect_modify(PK_RECT* rect, int flags) { return modify<RectEntry>(rect, flags); }
int pk_dsp_rect_remove(PK_RECT* rect) { return remove<RectEntry>(rect); }
// pk_dsp_virtual_buffer_resize calls this after each change of size; the points have their own
// call.
void pk_dsp_rect_rescale_all(void) { rescale_all<RectEntry>(); }
void pk_dsp_rect_list_free(void) { list_free<RectEntry>(); }

int pk_dsp_point_float_add(PK_POINT_FLOAT* point) {
  return add<PointEntry>(point, "pk_dsp_point_float_add") ? 1 : 0;
}
int pk_dsp_point_float_modify(PK_POINT_FLOAT* point, int flags) {
  return modify<PointEntry>(point, flags);
}
int pk_dsp_point_float_remove(PK_POINT_FLOAT* point) { return remove<PointEntry>(point); }
void pk_dsp_point_float_rescale_all(void) { rescale_all<PointEntry>(); }
void pk_dsp_point_float_list_free(void) { list_free<PointEntry>(); }

// ---- Debug variants: the caller's file and line name the entry --------------------

static void warn(const char* format, const char* file, int line, const char* caption) {
  // The format must take one string and one integer, in that order.
  snprintf(pk_error_text, sizeof(pk_error_text), format, file ? file : "", line);
  pk_dsp_message_box(pk_error_text, caption, 0);
}

template <typename Entry>
static int add_debug(const char* file, int line, typename Kind<Entry>::Record* record,
                     const char* what, const char* caption) {
  // Duplicates are looked for only while the open record's debug flag is set; otherwise the add
  // goes ahead.
  if (open_debug() && entry_of<Entry>(record)) {
    char format[96];
    // The doubled percent signs survive this first formatting as %s and %d, which warn then fills
    // with the file and line.
    snprintf(format, sizeof(format), "Warning: %s already added to the resize list. file %%s, line %%d",
             what);
    warn(format, file, line, caption);
    return 0;
  }
  Entry* e = add<Entry>(record, caption);
  if (!e) return 0;
  pk_mem_name_file_line(e, caption, file, line);
  return 1;
}

template <typename Entry>
static int modify_debug(const char* file, int line, typename Kind<Entry>::Record* record, int flags,
                        const char* what, const char* caption) {
  // Unlike the duplicate test when adding, this check runs whether or not debug is on.
  if (!entry_of<Entry>(record)) {
    char format[96];
    snprintf(format, sizeof(format), "Warning: %s not in the resize list. file %%s, line %%d", what);
    warn(format, file, line, caption);
    return 0;
  }
  return modify<Entry>(record, flags);
}

int pk_dsp_rect_add_debug(const char* file, int line, PK_RECT* rect) {
  return add_debug<RectEntry>(file, line, rect, "Rectangle", "in pk_dsp_rect_add ()");
}
int pk_dsp_rect_modify_debug(const char* file, int line, PK_RECT* rect, int flags) {
  return modify_debug<RectEntry>(file, line, rect, flags, "Rectangle", "in pk_dsp_rect_modify ()");
}
// The file and line are ignored, and a missing rectangle gives 0 without a warning.
int16_t pk_dsp_rect_remove_debug(const char*, int, PK_RECT* rect) {
  return int16_t(pk_dsp_rect_remove(rect));
}
int pk_dsp_point_float_add_debug(const char* file, int line, PK_POINT_FLOAT* point) {
  return add_debug<PointEntry>(file, line, point, "Point_float", "in pk_dsp_point_float_add ()");
}
int pk_dsp_point_float_modify_debug(const char* file, int line, PK_POINT_FLOAT* point, int flags) {
  return modify_debug<PointEntry>(file, line, point, flags, "Point_float",
                                  "in pk_dsp_point_float_modify ()");
}
int16_t pk_dsp_point_float_remove_debug(const char*, int, PK_POINT_FLOAT* point) {
  return int16_t(pk_dsp_point_float_remove(point));
}
