// The first-run language screen: the offered languages with their flags
// over the screen's background, the cursor, and the choice confirmed.
#include <cstdio>
#include <cstring>

#include "display/pk_img.h"
#include "game/game.h"

namespace {

constexpr int LANGUAGE_SLOTS = 6;
constexpr int LANGUAGE_NAME_MAX = 19;
constexpr int NAME_CELL = 64;   // the names' font size
constexpr int TITLE_CELL = 32;  // the title's
constexpr int NAME_MARGIN = 8;  // kept free below the names when they shrink
constexpr int FLAG_WIDTH = 56, FLAG_HEIGHT = 33;
const char k_title[] = "Select a Language:";

struct LANGUAGE_ENTRY {
  char* name;  // null for a position not offered
  int32_t number;
  PK_BITMAP flag;
};

struct LANGUAGE_SCREEN {
  LANGUAGE_ENTRY entries[LANGUAGE_SLOTS];
  int32_t present;
  PK_BITMAP background;
  PK_FONT title_font, name_font, highlighted_font;
  int32_t fonts_loaded;
  int32_t chosen_number;
};
LANGUAGE_SCREEN g_screen;

void language_key(const char* key_format, int n, char* key, size_t size) {
  std::snprintf(key, size, key_format, n);
}

// The offered languages in order, the present ones first.
LANGUAGE_ENTRY* present_entry(int i) {
  int seen = 0;
  for (LANGUAGE_ENTRY& e : g_screen.entries) {
    if (!e.name) continue;
    if (seen++ == i) return &e;
  }
  return nullptr;
}

// The names' line height: the font's size, unless the lines would pass the
// bottom of the screen, when they share the lower half (a margin kept).
int name_cell(int screen_height) {
  const int present = g_screen.present > 0 ? g_screen.present : 1;
  const int room = screen_height - screen_height / 2 - NAME_MARGIN;
  if (NAME_CELL * present <= room) return NAME_CELL;
  const int cell = room / present;
  return cell > 1 ? cell : 1;
}

int16_t clamp16(int v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
uint16_t clamp_size(int v) { return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v); }

}  // namespace

int Language_Screen_Present(void) { return g_screen.present; }

void read_languages(void) {
  Free_Language_Screen();
  char* name = static_cast<char*>(Engine_Malloc(20, "language name in read_languages"));
  char* abbreviation = static_cast<char*>(Engine_Malloc(20, "language abbreviation in read_languages"));
  if (!name || !abbreviation) {
    Engine_Error("Not enough memory for buffer in read_languages()");
    if (name) Engine_Free(name);
    if (abbreviation) Engine_Free(abbreviation);
    return;
  }
  const char* list = Language_File;
  for (int n = 1; n <= LANGUAGE_SLOTS; n++) {
    LANGUAGE_ENTRY& e = g_screen.entries[n - 1];
    char key[32], section[80];
    int included = 0;
    language_key("Included_0%d", n, key, sizeof key);
    if (pk_io_ini_get_int("Languages", key, &included, list) <= 0 || included == 0) continue;
    language_key("Language_0%d", n, key, sizeof key);
    if (pk_io_ini_get_string("Languages", key, section, sizeof section, list) <= 0) continue;
    pk_io_ini_get_string(section, "Name", name, LANGUAGE_NAME_MAX + 1, list);
    pk_io_ini_get_string(section, "Abbreviation", abbreviation, 20, list);
    int number = 0;
    pk_io_ini_get_int(section, "Number", &number, list);
    char flag[80];
    std::snprintf(flag, sizeof flag, "gfx\\lngflags\\flag_%s.png", abbreviation);
    pk_bit_load(&e.flag, flag, 1);
    const size_t size = std::strlen(name) + 1;
    e.name = static_cast<char*>(Engine_Malloc(size, "language name"));
    if (!e.name) {
      Engine_Error("Cant allocate memory for game_messages");
      pk_bit_free(&e.flag);
      continue;
    }
    std::memcpy(e.name, name, size);
    e.number = number;
    g_screen.present++;
  }
  pk_bit_load(&g_screen.background, "gfx\\helpback.png", 1);
  Engine_Free(name);
  Engine_Free(abbreviation);
  // With nothing to choose from there is no screen to show.
  if (g_screen.present == 0) Language_Chosen = 1;
}

void Free_Language_Screen(void) {
  for (LANGUAGE_ENTRY& e : g_screen.entries) {
    if (e.name) Engine_Free(e.name);
    e.name = nullptr;
    e.number = 0;
    pk_bit_free(&e.flag);
  }
  g_screen.present = 0;
  pk_bit_free(&g_screen.background);
  if (g_screen.fonts_loaded) {
    pk_font_free(&g_screen.title_font);
    pk_font_free(&g_screen.name_font);
    pk_font_free(&g_screen.highlighted_font);
  }
  g_screen.fonts_loaded = 0;
}

void Language_Screen(void) {
  if (g_screen.present <= 0) {
    Language_Chosen = 1;
    return;
  }
  const int width = Screen_Bitmap.width, height = Screen_Bitmap.height;
  PK_RECT target = {0, 0, clamp_size(width), clamp_size(height)};
  // 1.
  if (!g_screen.fonts_loaded) {
    pk_font_load(&g_screen.title_font, "font\\langfont32.fnt", 0);
    pk_font_load(&g_screen.name_font, "font\\langfont64.fnt", 0);
    pk_font_load(&g_screen.highlighted_font, "font\\langfont_highlighted.fnt", 0);
    g_screen.fonts_loaded = 1;
    if (pk_bit_has_pixels(&g_screen.background) &&
        (g_screen.background.width != width || g_screen.background.height != height))
      pk_bit_resize(&g_screen.background, &target, nullptr);
  }
  // 2.
  pk_bit_copy(&Screen_Bitmap, &g_screen.background, &target, nullptr, PK_COPY_CENTER);
  // 3.
  const int title_length = int(std::strlen(k_title));
  PK_RECT title = {clamp16((width - TITLE_CELL * title_length - TITLE_CELL) / 2), clamp16(height / 2 - 128),
                   clamp_size(TITLE_CELL * (title_length + 1)), TITLE_CELL};
  pk_font_print(&g_screen.title_font, &Screen_Bitmap, &title, PK_FONT_FIT, "%s", k_title);
  // 4.
  if (Layers.pk_inp_released(208)) Menu_Cursor++;
  if (Layers.pk_inp_released(200)) Menu_Cursor--;
  if (Menu_Cursor < 0) Menu_Cursor = g_screen.present - 1;
  if (Menu_Cursor > g_screen.present - 1) Menu_Cursor = 0;
  // 5.
  const int cell = name_cell(height);
  for (int i = 0; i < g_screen.present; i++) {
    LANGUAGE_ENTRY* e = present_entry(i);
    if (!e) break;
    const int length = int(std::strlen(e->name));
    const int x = (width - cell * length) / 2, y = height / 2 + cell * i;
    PK_RECT line = {clamp16(x), clamp16(y), clamp_size(cell * length), clamp_size(cell)};
    if (i == Menu_Cursor) {
      const int flag_w = FLAG_WIDTH * cell / NAME_CELL, flag_h = FLAG_HEIGHT * cell / NAME_CELL;
      const int flag_y = y + 16 * cell / NAME_CELL;
      PK_RECT left = {clamp16(x - 71 * cell / NAME_CELL), clamp16(flag_y), clamp_size(flag_w), clamp_size(flag_h)};
      PK_RECT right = {clamp16(x + cell * length + 16 * cell / NAME_CELL), clamp16(flag_y), clamp_size(flag_w),
                       clamp_size(flag_h)};
      // Once drawn, a picture's pixels live in its texture.
      if (e->flag.width > 0) {
        pk_bit_copy(&Screen_Bitmap, &e->flag, &left, nullptr, PK_COPY_SCALE);
        pk_bit_copy(&Screen_Bitmap, &e->flag, &right, nullptr, PK_COPY_SCALE);
      }
      pk_font_print(&g_screen.highlighted_font, &Screen_Bitmap, &line, PK_FONT_FIT, "%s", e->name);
      g_screen.chosen_number = e->number;
    } else {
      pk_font_print(&g_screen.name_font, &Screen_Bitmap, &line, PK_FONT_FIT, "%s", e->name);
    }
  }
  // 6.
  if (Layers.pk_inp_released(28) || Layers.pk_inp_released(57) || Layers.pk_inp_released(17)) {
    const int number = g_screen.chosen_number;
    Free_Language_Screen();
    pk_dsp_language_select(Dsp_Init.languages, number);
    Load_Language_Texts();
    Language_Chosen = 1;
    if (const char* settings = pk_io_ini_get_path()) pk_io_ini_set_int("Application", "Language", number, settings);
    Menu_Cursor = 0;
  }
}
