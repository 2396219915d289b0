// The About box: the program's title, version, licence and copyright lines
// in the current language, and the memory the program has in use.
#include <cstdio>
#include <cstring>

#include "game/game.h"

static const char k_texts_file[] = "data\\texts.txt";

void About_Format(char* out, size_t size, const char* format, char conversion, const char* value) {
  if (!size) return;
  size_t n = 0;
  bool substituted = false;
  auto put = [&](const char* text, size_t length) {
    for (size_t i = 0; i < length && n + 1 < size; ++i) out[n++] = text[i];
  };
  // The texts come from a data file: only the one expected conversion is
  // filled in, so a stray '%' can neither read arguments nor overrun.
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      put("%", 1);
      ++p;
    } else if (p[0] == '%' && p[1] == conversion && !substituted) {
      put(value, std::strlen(value));
      substituted = true;
      ++p;
    } else {
      put(p, 1);
    }
  }
  out[n] = 0;
}

static void read_text(const char* section, const char* key, char* buffer) {
  buffer[0] = 0;
  pk_io_ini_get_string(section, key, buffer, ABOUT_TEXT_SIZE, k_texts_file);
}

static void fill_texts(HWND dialog) {
  char title[ABOUT_TEXT_SIZE], text[ABOUT_TEXT_SIZE], format[ABOUT_TEXT_SIZE];
  const PK_LANGUAGE* language = pk_dsp_language_current(Dsp_Init.languages);
  char section[ABOUT_TEXT_SIZE];
  std::snprintf(section, sizeof section, "AboutBox_%s",
                language && language->abbreviation ? language->abbreviation : "");

  read_text("Application", "Title", title);
  read_text(section, "Title", format);
  About_Format(text, sizeof text, format, 's', title);
  SetWindowTextA(dialog, text);
  SetDlgItemTextA(dialog, ABOUT_TITLE, title);
  read_text("Application", "Version", text);
  SetDlgItemTextA(dialog, ABOUT_VERSION, text);
  static const struct {
    int item;
    const char* key;
  } k_lines[] = {
      {ABOUT_LICENSE, "License"},
      {ABOUT_COPYRIGHT1, "Copyright1"},
      {ABOUT_COPYRIGHT2, "Copyright2"},
      {ABOUT_RESERVED, "Reserved"},
  };
  for (const auto& line : k_lines) {
    read_text(section, line.key, text);
    SetDlgItemTextA(dialog, line.item, text);
  }
  char used[16];
  std::snprintf(used, sizeof used, "%d", static_cast<int>(pk_mem_get_used()));
  read_text(section, "Memory", format);
  About_Format(text, sizeof text, format, 'd', used);
  SetDlgItemTextA(dialog, ABOUT_MEMORY, text);
}

// Centred on the main window, never off the top or left of the screen.
static void centre(HWND dialog) {
  RECT main_rect, dialog_rect;
  if (!GetWindowRect(Dsp_Init.main_window, &main_rect) || !GetWindowRect(dialog, &dialog_rect)) return;
  const int main_width = main_rect.right - main_rect.left, main_height = main_rect.bottom - main_rect.top;
  const int width = dialog_rect.right - dialog_rect.left, height = dialog_rect.bottom - dialog_rect.top;
  int left = main_rect.left + (main_width / 2 - width / 2);
  int top = main_rect.top + (main_height / 2 - height / 2);
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR About_Box_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      fill_texts(dialog);
      centre(dialog);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 1);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}
