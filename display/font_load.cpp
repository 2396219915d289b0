// Bitmap fonts: loading a font file, its pictures and animations.
//
// One error flag covers a load: once a File section fails, it and the later
// ones are skipped and the load ends with error 5. Cells are kept inside their
// pictures, so nothing a font file says can make a character reach outside
// its bitmap.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/font_internal.h"
#include "display/pk_anim.h"
#include "display/pk_img.h"

namespace {

constexpr int VALUE_SIZE = PK_FONT_TEXT_MAX + 1;
constexpr int MAX_LINES = 999;  // Line%03d
constexpr int MAX_SIDE = 32767;
constexpr int TABLE_STEP = 10;
constexpr uint32_t SPACE = 32;

const char* const PROPERTIES = "Font Properties";

// One load's state.
struct Load {
  PK_FONT* font;
  const char* file;
  char folder[PK_IO_PATH_MAX];
  int options;
  bool error;    // a File section failed: skip the rest, error 5 at the end
  bool missing;  // some characters were left out: error 5 at the end
};

bool get_string(const char* section, const char* key, char* value, const char* file) {
  pk_io_ini_get_string(section, key, value, VALUE_SIZE, file);
  return pk_io_ini_get_status(1) == 0;
}

bool get_int(const char* section, const char* key, int* value, const char* file) {
  pk_io_ini_get_int(section, key, value, file);
  return pk_io_ini_get_status(1) == 0;
}

bool side_ok(int v) { return v > 0 && v <= MAX_SIDE; }

void picture_path(const Load& load, const char* name, char* path, size_t size) {
  std::snprintf(path, size, "%s%s", load.folder, name);
}

void free_bitmap(PK_BITMAP* bitmap) {
  pk_bit_free(bitmap);
  pk_mem_free(bitmap);
}

// A picture no character took is freed.
void drop_unowned(PK_BITMAP* bitmap) {
  if (font_module.pending_owns) free_bitmap(bitmap);
  font_module.pending_owns = 0;
}

// Line n of a File section, converted to code points; a missing line sets
// the load's error flag.
bool read_line(Load& load, const char* section, int n, char* line) {
  char key[16];
  std::snprintf(key, sizeof key, "Line%03d", n);
  if (!get_string(section, key, line, load.file)) {
    load.error = true;
    return false;
  }
  font_convert(load.font, line);
  return true;
}

void add_line(Load& load, PK_BITMAP* bitmap, PK_RECT cell, const char* line, const char* picture) {
  int count = font_module.count;
  pk_font_size_check(load.file, picture, bitmap, line, count, &cell);
  int r = pk_font_chars_add(load.font, bitmap, &cell, font_module.codes, count, load.options, line);
  if (r & FONT_ADD_MEMORY) load.error = true;
  if (r & FONT_ADD_OUTSIDE) load.missing = true;
}

// Types 1 and 2: a picture of character cells, one row per line.
void load_grid(Load& load, const char* section, const char* name, int type, int lines) {
  PK_FONT* font = load.font;
  int width = font->cell_width, height = font->cell_height;
  if (type == 2) {
    if (!get_int(section, "Width", &width, load.file)) width = font->cell_width;
    if (!get_int(section, "Height", &height, load.file)) height = font->cell_height;
    if (!side_ok(width) || !side_ok(height)) {
      load.error = true;
      return;
    }
  }
  char path[PK_IO_PATH_MAX + VALUE_SIZE];
  picture_path(load, name, path, sizeof path);
  PK_BITMAP* bitmap = static_cast<PK_BITMAP*>(font_alloc(sizeof(PK_BITMAP), "PK_BITMAP font picture"));
  if (!bitmap || !pk_bit_load(bitmap, path, load.options & PK_FONT_LOAD_PALETTE)) {
    pk_mem_free(bitmap);
    load.error = true;
    return;
  }
  font_module.pending_owns = 1;
  for (int n = 1; n <= lines; n++) {
    char line[VALUE_SIZE];
    if (!read_line(load, section, n, line)) continue;
    int y = (n - 1) * height;
    if (y >= bitmap->height) {
      if (font_module.count > 0) load.missing = true;
      continue;
    }
    add_line(load, bitmap, PK_RECT{0, static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                   static_cast<uint16_t>(height)},
             line, path);
  }
  drop_unowned(bitmap);
}

// The smallest box holding every non-zero pixel of any frame; false when
// every frame is empty.
bool pk_font_frame_box(PK_ANIM* anim, PK_RECT* box) {
  pk_anim_rewind(anim);
  pk_anim_clear(anim);
  int w = anim->frame.width, h = anim->frame.height;
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int f = 0; f < anim->frame_count; f++) {
    pk_anim_next_frame(anim, 1);
    for (int y = 0; y < h; y++) {
      const uint8_t* row = anim->frame.pixels + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; x++) {
        if (!row[x]) continue;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (x1 < 0) return false;
  *box = PK_RECT{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0 + 1),
                 static_cast<uint16_t>(y1 - y0 + 1)};
  return true;
}

// The rectangle inside the frame; false when nothing of it is.
bool clip_to_frame(const PK_ANIM& anim, int x, int y, int w, int h, PK_RECT* rect) {
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  long x1 = static_cast<long>(x) + w, y1 = static_cast<long>(y) + h;
  if (x1 > anim.frame.width) x1 = anim.frame.width;
  if (y1 > anim.frame.height) y1 = anim.frame.height;
  if (x1 <= x0 || y1 <= y0) return false;
  *rect = PK_RECT{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0),
                  static_cast<uint16_t>(y1 - y0)};
  return true;
}

// One frame's rectangle as a new 8-bit bitmap that owns itself; its palette
// is a fresh copy when the animation's palette changed with this frame, else
// the last copy, shared. The caller holds a reference to the last copy.
PK_BITMAP* cut_frame(PK_ANIM& anim, const PK_RECT& rect, bool first, PK_PALETTE** current) {
  PK_BITMAP* bitmap = static_cast<PK_BITMAP*>(font_alloc(sizeof(PK_BITMAP), "PK_BITMAP font animation"));
  PK_RECT size{0, 0, rect.width, rect.height};
  if (!bitmap || !pk_bit_alloc(bitmap, &size, 8)) {
    pk_mem_free(bitmap);
    return nullptr;
  }
  for (int y = 0; y < rect.height; y++)
    std::memcpy(bitmap->pixels + static_cast<size_t>(y) * rect.width,
                anim.frame.pixels + static_cast<size_t>(rect.y + y) * anim.frame.width + rect.x, rect.width);
  if (first || anim.palette_changed || !*current) {
    pk_pal_free(*current);
    *current = pk_pal_alloc(anim.frame.palette, 256, PK_PALETTE_RGB);
    anim.palette_changed = 0;
    if (!*current) {
      free_bitmap(bitmap);
      return nullptr;
    }
  }
  (*current)->references++;
  bitmap->palette = *current;
  return bitmap;
}

// Types 4 to 7: animated characters, one band of the rectangle per line, one
// frame per frame of the animation.
void load_animation(Load& load, const char* section, const char* name, int type, int lines) {
  PK_FONT* font = load.font;
  if (lines < 1) {
    load.error = true;
    return;
  }
  char path[PK_IO_PATH_MAX + VALUE_SIZE];
  picture_path(load, name, path, sizeof path);
  PK_ANIM anim;
  if (!pk_anim_open(&anim, path, PK_ANIM_FLC)) {
    load.error = true;
    return;
  }
  PK_RECT rect{};
  bool ok;
  if (type == 4 || type == 6) {
    ok = clip_to_frame(anim, 0, 0, font->cell_width, font->cell_height * lines, &rect);
  } else {
    int x = 0, y = 0, w = 0, h = 0;
    get_int(section, "X", &x, load.file);
    get_int(section, "Y", &y, load.file);
    get_int(section, "Width", &w, load.file);
    get_int(section, "Height", &h, load.file);
    if (w < 0 || h < 0) ok = false;
    else if (w || h) ok = clip_to_frame(anim, x, y, w, h, &rect);
    else ok = pk_font_frame_box(&anim, &rect);
  }
  int band = ok ? rect.height / lines : 0;
  if (band == 0) {
    pk_anim_close(&anim);
    load.error = true;
    return;
  }
  PK_BITMAP whole{};
  whole.width = static_cast<int16_t>(rect.width);
  whole.height = static_cast<int16_t>(rect.height);
  for (int n = 1; n <= lines; n++) {
    char line[VALUE_SIZE];
    if (!read_line(load, section, n, line)) continue;
    PK_RECT cell{0, static_cast<int16_t>((n - 1) * band), rect.width, static_cast<uint16_t>(band)};
    pk_font_size_check(load.file, path, &whole, line, font_module.count, &cell);
    pk_anim_rewind(&anim);
    pk_anim_clear(&anim);
    PK_PALETTE* current = nullptr;
    for (int f = 0; f < anim.frame_count; f++) {
      pk_anim_next_frame(&anim, 1);
      PK_BITMAP* bitmap = cut_frame(anim, rect, f == 0, &current);
      if (!bitmap) {
        load.error = true;
        break;
      }
      font_module.pending_owns = 1;
      PK_RECT at = cell;
      int r = pk_font_chars_add(font, bitmap, &at, font_module.codes, font_module.count, load.options, line);
      drop_unowned(bitmap);
      if (r & FONT_ADD_MEMORY) load.error = true;
      if (r & FONT_ADD_OUTSIDE) load.missing = true;
    }
    pk_pal_free(current);
  }
  pk_anim_close(&anim);
}

void load_section(Load& load, int index) {
  char section[24], name[VALUE_SIZE];
  std::snprintf(section, sizeof section, load.font->version == 2 ? "File%06d" : "File%03d", index);
  int type = 0, lines = 0;
  bool ok = get_string(section, "Name", name, load.file);
  ok = get_int(section, "Type", &type, load.file) && ok;
  if (!get_int(section, "NumLines", &lines, load.file) && !get_int(section, "NbLines", &lines, load.file))
    ok = false;
  if (!ok || lines > MAX_LINES) {
    load.error = true;
    return;
  }
  switch (type) {
    case 1:
    case 2: load_grid(load, section, name, type, lines); break;
    case 4:
    case 5:
    case 6:
    case 7: load_animation(load, section, name, type, lines); break;
    default: load.error = true; break;
  }
}

// A font without a space gains one: half a cell wide, on a blank bitmap of
// the cell's size.
void add_space(Load& load) {
  PK_FONT* font = load.font;
  if (pk_font_char_find(font, SPACE)) return;
  int bpp = 32;  // no character to match: blank is transparent at 32 bits
  for (int i = 0; i < font_module.load_count; i++) {
    const PK_CHAR* c = font->table[i].character;
    if (c && c->frame_count && c->frames[0].bitmap) {
      bpp = c->frames[0].bitmap->bpp;
      break;
    }
  }
  PK_RECT cell{0, 0, font->cell_width, font->cell_height};
  PK_CHAR_DATA* frame =
      static_cast<PK_CHAR_DATA*>(font_alloc(sizeof(PK_CHAR_DATA), "PK_CHAR_DATA Space Character"));
  PK_BITMAP* bitmap = static_cast<PK_BITMAP*>(font_alloc(sizeof(PK_BITMAP), "PK_BITMAP Space Character"));
  PK_FONT_ENTRY* entry = nullptr;
  if (frame && bitmap && pk_bit_alloc(bitmap, &cell, bpp))
    entry = font_entry_new(font, SPACE, nullptr, "PK_CHAR Space Character");
  if (!entry) {
    if (!frame || !bitmap || !bitmap->pixels) font_report(PK_FONT_MSG_MEMORY);
    pk_mem_free(frame);
    if (bitmap) free_bitmap(bitmap);
    load.error = true;
    return;
  }
  if (font->palette) {
    bitmap->palette = font->palette;
    font->palette->references++;
  }
  frame->owns_bitmap = 1;
  frame->bitmap = bitmap;
  frame->cell = cell;
  frame->box_across = frame->box_down = PK_RECT{0, 0, static_cast<uint16_t>(font->cell_width / 2), font->cell_height};
  entry->character->frames = frame;
  entry->character->frame_count = 1;
}

// Each MapSrc character the font lacks becomes an alias of the MapDst
// character at the same position, when the font has that one.
void add_aliases(Load& load) {
  PK_FONT* font = load.font;
  char source[VALUE_SIZE], target[VALUE_SIZE];
  pk_io_ini_set_mode(load.file, QUIET_KEY_ON);
  pk_io_ini_set_mode(load.file, QUIET_SECTION_ON);
  bool both = get_string("Character Properties", "MapSrc", source, load.file);
  both = get_string("Character Properties", "MapDst", target, load.file) && both;
  pk_io_ini_set_mode(load.file, QUIET_SECTION_OFF);
  pk_io_ini_set_mode(load.file, QUIET_KEY_OFF);
  if (!both) return;
  int n = font_convert(font, source);
  uint32_t* from = static_cast<uint32_t*>(font_alloc((static_cast<size_t>(n) + 1) * sizeof(uint32_t), nullptr));
  if (!from) {
    font_report(PK_FONT_MSG_MEMORY);
    return;
  }
  std::memcpy(from, font_module.codes, static_cast<size_t>(n) * sizeof(uint32_t));
  int m = font_convert(font, target);
  for (int i = 0; i < n && i < m; i++) {
    if (pk_font_char_find(font, from[i])) continue;
    int to = pk_font_char_find(font, font_module.codes[i]);
    if (!to) continue;
    if (!font_entry_new(font, from[i], font->table[to - 1].character, nullptr)) break;
  }
  pk_mem_free(from);
}

// Sorts the table once loading is over and finds the default character.
void finish_table(PK_FONT* font) {
  int used = font_module.load_count;
  if (used == 0) {
    pk_mem_free(font->table);
    font->table = nullptr;
  } else if (used < font->count) {
    auto* table = static_cast<PK_FONT_ENTRY*>(pk_mem_realloc(font->table, static_cast<size_t>(used) * sizeof(PK_FONT_ENTRY)));
    if (table) font->table = table;
  }
  font->count = used;
  if (font->table) std::qsort(font->table, static_cast<size_t>(used), sizeof(PK_FONT_ENTRY), pk_font_code_compare);
  int space = pk_font_char_find(font, SPACE);
  font->default_index = space ? space : (used ? 1 : 0);
}

}  // namespace

PK_FONT_ENTRY* font_entry_new(PK_FONT* font, uint32_t code, PK_CHAR* alias, const char* label) {
  if (font_module.load_count >= font->count) {
    size_t grown = static_cast<size_t>(font->count) + TABLE_STEP;
    auto* table = static_cast<PK_FONT_ENTRY*>(pk_mem_realloc(font->table, grown * sizeof(PK_FONT_ENTRY)));
    if (!table) {
      font_report(PK_FONT_MSG_MEMORY);
      return nullptr;
    }
    std::memset(table + font->count, 0, TABLE_STEP * sizeof(PK_FONT_ENTRY));
    font->table = table;
    font->count = static_cast<int32_t>(grown);
  }
  PK_CHAR* character = alias;
  if (!character) {
    character = static_cast<PK_CHAR*>(font_alloc(sizeof(PK_CHAR), label));
    if (!character) {
      font_report(PK_FONT_MSG_MEMORY);
      return nullptr;
    }
  }
  PK_FONT_ENTRY* entry = &font->table[font_module.load_count++];
  entry->code = code;
  entry->owned = alias ? 0 : 1;
  entry->character = character;
  return entry;
}

int pk_font_chars_add(PK_FONT* font, PK_BITMAP* bitmap, PK_RECT* cell, const uint32_t* codes, int count,
                      int options, const char* line) {
  int result = 0;
  int x = cell->x;
  for (int i = 0; i < count; i++, x += cell->width) {
    uint32_t code = codes[i];
    // The cell, inside the picture.
    int x0 = x < 0 ? 0 : x, y0 = cell->y < 0 ? 0 : cell->y;
    int x1 = x + cell->width, y1 = cell->y + cell->height;
    if (x1 > bitmap->width) x1 = bitmap->width;
    if (y1 > bitmap->height) y1 = bitmap->height;
    if (x1 <= x0 || y1 <= y0) {
      result |= FONT_ADD_OUTSIDE;
      continue;
    }
    PK_RECT at{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0),
               static_cast<uint16_t>(y1 - y0)};

    PK_FONT_ENTRY* entry;
    int index = pk_font_char_find(font, code);
    if (!index) {
      entry = font_entry_new(font, code, nullptr, nullptr);
      if (!entry) return result | FONT_ADD_MEMORY;
    } else if (options & PK_FONT_LOAD_FRAMES) {
      entry = &font->table[index - 1];
    } else {
      if (code >= 256) pk_error_set_text("%04x", code);
      else pk_error_set_text("%c", static_cast<int>(code));
      font_report(PK_FONT_MSG_DUPLICATE);
      result |= FONT_ADD_REPORTED;
      continue;
    }
    PK_CHAR* character = entry->character;
    PK_CHAR_DATA* frames = nullptr;
    if (character->frame_count < 0xFFFF)
      frames = static_cast<PK_CHAR_DATA*>(
          pk_mem_realloc(character->frames, (character->frame_count + 1u) * sizeof(PK_CHAR_DATA)));
    if (!frames) {
      pk_error_set_text("%s", line ? line : "");
      font_report(PK_FONT_MSG_FRAME_MEMORY);
      return result | FONT_ADD_MEMORY;
    }
    character->frames = frames;
    PK_CHAR_DATA& frame = frames[character->frame_count++];
    std::memset(&frame, 0, sizeof frame);
    frame.bitmap = bitmap;
    frame.owns_bitmap = font_module.pending_owns;
    font_module.pending_owns = 0;
    frame.cell = at;
    frame.box_across = frame.box_down = at;
    if (options & PK_FONT_LOAD_CROP) {
      if (code == SPACE) {
        frame.box_across = frame.box_down = PK_RECT{at.x, at.y, static_cast<uint16_t>(at.width / 2), at.height};
      } else if (pk_bit_box_set(bitmap, &at)) {
        // A blank cell has no tight box: it keeps its cell.
        const PK_RECT& b = bitmap->box;
        if (b.x >= at.x && b.y >= at.y && b.x + b.width <= at.x + at.width && b.y + b.height <= at.y + at.height) {
          frame.box_across = bitmap->box_across;
          frame.box_down = bitmap->box_down;
        }
      }
    }
    if (!font->palette && bitmap->palette) {
      font->palette = bitmap->palette;
      font->palette->references++;
    }
  }
  cell->x = static_cast<int16_t>(x > MAX_SIDE ? MAX_SIDE : x);
  return result;
}

void pk_font_size_check(const char* font_file, const char* picture, const PK_BITMAP* bitmap, const char* line,
                        int count, const PK_RECT* cell) {
  if (!font_reporting()) return;
  long width = static_cast<long>(count) * cell->width;
  if (bitmap->width >= width && bitmap->height >= cell->height) return;
  pk_error_set_text("Bitmap %s [%s] is %dx%d, and characters \"%s\" are %ldx%d", font_file, picture,
                    bitmap->width, bitmap->height, line, width, cell->height);
  font_report(PK_FONT_MSG_BITMAP_SMALL);
}

int pk_font_load(PK_FONT* font, const char* name, int options) {
  if (!font) {
    font_report(PK_FONT_MSG_NULL_FONT);
    return 0;
  }
  std::memset(font, 0, sizeof *font);
  if (!name || !pk_io_exists(name, 3)) {
    pk_error_set_text("%s", name ? name : "");
    font_report(PK_FONT_MSG_NO_FILE);
    return 0;
  }
  Load load{font, name, {}, options, false, false};
  if (pk_io_fgetdir(name, load.folder, sizeof load.folder) < 0) load.folder[0] = 0;
  bool kept = pk_io_ini_set_mode(name, KEEP_OPEN) != 0;
  auto close = [&] {
    if (kept) pk_io_ini_set_mode(name, KEEP_CLOSE);
  };

  char value[VALUE_SIZE];
  bool named = get_string(PROPERTIES, "Name", value, name);
  if (named) {
    size_t n = std::strlen(value);
    font->name = static_cast<char*>(font_alloc(n + 1, nullptr));
    if (!font->name) {
      font_report(PK_FONT_MSG_MEMORY);
      close();
      return 0;
    }
    std::memcpy(font->name, value, n + 1);
  }
  int version = 1, width = 0, height = 0, files = 0;
  pk_io_ini_set_mode(name, QUIET_KEY_ON);
  bool versioned = get_int(PROPERTIES, "Version", &version, name);
  pk_io_ini_set_mode(name, QUIET_KEY_OFF);
  font->version = named && versioned && (version == 1 || version == 2) ? version : 1;
  bool sized = get_int(PROPERTIES, "Width", &width, name);
  sized = get_int(PROPERTIES, "Height", &height, name) && sized;
  bool counted = get_int(PROPERTIES, "NumFiles", &files, name) || get_int(PROPERTIES, "NbFiles", &files, name);
  pk_io_ini_set_mode(name, QUIET_KEY_ON);
  bool paletted = get_string(PROPERTIES, "Palette", value, name);
  pk_io_ini_set_mode(name, QUIET_KEY_OFF);
  if (!named || !sized || !counted || !side_ok(width) || !side_ok(height)) {
    pk_error_set_text("%s", name);
    font_report(PK_FONT_MSG_FORMAT);
    close();
    return 0;
  }
  if (paletted && value[0]) {
    char path[PK_IO_PATH_MAX + VALUE_SIZE];
    picture_path(load, value, path, sizeof path);
    font->palette = pk_pal_load(path);
    if (!font->palette) {
      pk_error_set_text("%s", path);
      font_report(PK_FONT_MSG_PALETTE);
      close();
      return 0;
    }
  }
  font->cell_width = static_cast<uint16_t>(width);
  font->cell_height = static_cast<uint16_t>(height);

  font_module.load_count = 0;
  font_module.pending_owns = 0;
  for (int i = 1; i <= files && !load.error; i++) load_section(load, i);
  add_space(load);
  add_aliases(load);
  if (load.error || load.missing) font_report(PK_FONT_MSG_MISSING_CHARS);
  close();
  finish_table(font);
  font_module.load_count = -1;
  return 1;
}
