// The help screen: a page of text in the current language over a picture,
// both named by the language's help file.
#include <cstring>

#include "display/pk_img.h"
#include "game/game.h"

HELP_SCREEN Help_Screen;

// The tick count compared as a difference, so that the page keeps working
// when the count wraps around after 49.7 days.
static bool reached(DWORD time) { return static_cast<int32_t>(Layers.GetTickCount() - time) >= 0; }

int Help_Get_String(const char* file_name, const char* section, const char* key, char* buffer, int size) {
  buffer[0] = 0;
  pk_io_ini_get_string(section, key, buffer, size, file_name);
  return !pk_io_ini_get_status(1);
}

int Help_Get_Int(const char* file_name, const char* section, const char* key) {
  int value = 0;
  pk_io_ini_get_int(section, key, &value, file_name);
  return value;
}

char* Help_Copy_Line(const char* text) {
  size_t size = std::strlen(text) + 1;
  char* line = static_cast<char*>(pk_mem_malloc(size));
  if (line) std::memcpy(line, text, size);
  return line;
}

int Help_Screen_Open(HELP_SCREEN* help, const char* file_name) {
  if (help->open & 1) return 1;
  if (!reached(help->next_allowed)) return 0;
  Help_Screen_Close(help);
  Help_Screen_Load(help, file_name);
  return 1;
}

void Help_Screen_Reload(HELP_SCREEN* help, const char* file_name) {
  if (!(help->open & 1)) return;
  Help_Screen_Unload(help);
  help->next_allowed = Layers.GetTickCount();
  Help_Screen_Load(help, file_name);
}

void Help_Screen_Load(HELP_SCREEN* help, const char* file_name) {
  if (!reached(help->next_allowed)) return;
  const PK_RECT target = help->target;
  std::memset(help, 0, sizeof *help);
  help->target = target;

  const bool kept = pk_io_ini_set_mode(file_name, KEEP_OPEN) != 0;
  char text[HELP_TEXT_SIZE];
  Help_Get_String(file_name, "Help", "Background", text, sizeof text);
  if (pk_bit_load(&help->background, text, 1) && target.width && target.height &&
      (help->background.width != target.width || help->background.height != target.height)) {
    pk_bit_resize(&help->background, &target, nullptr);
  }
  Help_Get_String(file_name, "Help", "Font", text, sizeof text);
  pk_font_load(&help->font, text, PK_FONT_LOAD_PALETTE | PK_FONT_LOAD_CROP);
  help->text_x = static_cast<int16_t>(Help_Get_Int(file_name, "Help", "Text_X"));
  help->text_y = static_cast<int16_t>(Help_Get_Int(file_name, "Help", "Text_Y"));
  help->timeout = Help_Get_Int(file_name, "Help", "Timeout");

  // The count comes from the file: a negative one means no lines, and one
  // beyond what a screen can show is held there.
  int count = Help_Get_Int(file_name, "Text", "NumberOfLines");
  if (count < 0) count = 0;
  if (count > HELP_LINES_MAX) count = HELP_LINES_MAX;
  if (count > 0) help->lines = static_cast<char**>(pk_mem_calloc(size_t(count), sizeof(char*)));
  if (help->lines) {
    // Each read of the kept-open file takes the next "Text" key.
    while (help->line_count < count && Help_Get_String(file_name, "Text", "Text", text, sizeof text)) {
      help->lines[help->line_count++] = Help_Copy_Line(text);
    }
  }
  if (kept) pk_io_ini_set_mode(file_name, KEEP_CLOSE);
  help->next_allowed = Layers.GetTickCount() + static_cast<DWORD>(help->timeout);
  help->open = HELP_LOADED;
}

void Help_Screen_Draw(HELP_SCREEN* help, PK_BITMAP* screen) {
  if (help->open & 1) Help_Screen_Paint(help, screen, &help->font);
}

void Help_Screen_Paint(HELP_SCREEN* help, PK_BITMAP* screen, PK_FONT* font) {
  // After its first draw in 3D mode the picture lives in its texture and the
  // pixel pointer is only a marker: the picture is there all the same.
  if (help->background.pixels) pk_bit_copy(screen, &help->background, nullptr, nullptr, PK_COPY_SCALE);
  if (font->cell_width) {
    const int width = screen->width - help->text_x;
    PK_RECT area = {help->text_x, help->text_y, static_cast<uint16_t>(width > 0 ? width : 0), font->cell_height};
    for (int i = 0; i < help->line_count; ++i) {
      // A line is text, never a format.
      if (help->lines[i] && help->lines[i][0]) {
        pk_font_print(font, screen, &area, PK_FONT_PROPORTIONAL | PK_FONT_KEYED, "%s", help->lines[i]);
      }
      area.y = static_cast<int16_t>(area.y + font->cell_height + 1);
    }
  }
  help->open = HELP_PAINTED;
}

void Help_Screen_Close(HELP_SCREEN* help) {
  if (help->open & 1) Help_Screen_Unload(help);
}

void Help_Screen_Unload(HELP_SCREEN* help) {
  if (help->background.pixels) pk_bit_free(&help->background);
  if (help->second.pixels) pk_bit_free(&help->second);
  pk_font_free(&help->font);
  for (int i = 0; i < help->line_count; ++i) pk_mem_free(help->lines[i]);
  if (help->lines) pk_mem_free(help->lines);
  help->lines = nullptr;
  help->line_count = 0;
  help->next_allowed = Layers.GetTickCount() + static_cast<DWORD>(help->timeout / 2);
  help->open = 0;
}
