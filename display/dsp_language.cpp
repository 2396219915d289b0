// Languages: the language list file, the current language, the localised
// menu and the Language submenu.
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "platform/win_user.h"

// Positions the two-digit key names can address.
static const int k_max_positions = 99;

// The Windows language of the menu by list position.
static const WORD k_menu_languages[] = {
    MAKELANGID(9, 1),   // English
    MAKELANGID(12, 1),  // French
    MAKELANGID(10, 1),  // Spanish
    MAKELANGID(7, 1),   // German
    MAKELANGID(16, 1),  // Italian
    MAKELANGID(22, 2),  // Portuguese
    MAKELANGID(17, 1),  // Japanese
};

// Language items counted by the last build of the Language submenu.
static int s_language_items = 0;

WORD pk_dsp_language_menu_id(int position) {
  int count = static_cast<int>(sizeof(k_menu_languages) / sizeof(k_menu_languages[0]));
  return (position >= 0 && position < count) ? k_menu_languages[position] : k_menu_languages[0];
}

PK_LANGUAGE* pk_dsp_language_current(PK_LANGUAGES* list) {
  if (!list || list->current < 0 || list->current >= list->count) return nullptr;
  return list->languages[list->current];
}

static char* text_copy(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(pk_mem_malloc(length + 1));
  if (copy) std::memcpy(copy, text, length + 1);
  return copy;
}

static void language_read(PK_LANGUAGE* language, const char* section_name, const char* file) {
  char section[256];
  std::snprintf(section, sizeof(section), "%s", section_name);
  char text[256];
  if (!pk_io_ini_get_string(section, "Name", text, sizeof(text), file)) return;
  if (char* name = text_copy(text)) {
    pk_mem_free(language->name);
    language->name = name;
  }
  if (pk_io_ini_get_string(section, "Abbreviation", text, sizeof(text), file)) {
    language->abbreviation = text_copy(text);
  }
  if (pk_io_ini_get_string(section, "Fullscreen", text, sizeof(text), file)) {
    language->fullscreen_text = text_copy(text);
  }
  if (pk_io_ini_get_string(section, "Window", text, sizeof(text), file)) {
    language->window_text = text_copy(text);
  }
  int value = 0;
  language->number = pk_io_ini_get_int(section, "Number", &value, file) ? value : 0;
  value = 0;
  language->characters = pk_io_ini_get_int(section, "Characters", &value, file) ? value : 1;
}

PK_LANGUAGES* pk_dsp_language_load(const char* file) {
  if (!file || !pk_io_exists(file, 1)) return nullptr;
  pk_io_ini_set_mode(file, KEEP_OPEN);
  PK_LANGUAGES* list = nullptr;
  int count = 0;
  if (!pk_io_ini_get_int("Languages", "NumLanguages", &count, file) &&
      !pk_io_ini_get_int("Languages", "NbLanguages", &count, file)) {
    pk_io_ini_set_mode(file, KEEP_CLOSE);
    return nullptr;
  }
  // A count the key names cannot address (or none at all) is no list.
  if (count < 1 || count > k_max_positions) {
    pk_io_ini_set_mode(file, KEEP_CLOSE);
    return nullptr;
  }
  list = static_cast<PK_LANGUAGES*>(
      pk_mem_calloc(1, sizeof(PK_LANGUAGES) + static_cast<size_t>(count) * sizeof(PK_LANGUAGE*)));
  if (!list) {
    pk_io_ini_set_mode(file, KEEP_CLOSE);
    return nullptr;
  }
  list->languages = reinterpret_cast<PK_LANGUAGE**>(list + 1);
  list->count = count;
  int default_position = 0;
  pk_io_ini_get_int("Languages", "Default", &default_position, file);
  int multi = 0;
  pk_io_ini_get_int("Languages", "MultiLanguages", &multi, file);
  list->multi_language = multi;

  char key[32];
  char section[256];
  for (int n = 1; n <= count; ++n) {
    int included = 0;
    std::snprintf(key, sizeof(key), "Included_%02d", n);
    pk_io_ini_get_int("Languages", key, &included, file);
    if (!included) continue;
    std::snprintf(key, sizeof(key), "Language_%02d", n);
    if (pk_io_ini_get_string("Languages", key, section, sizeof(section), file)) {
      PK_LANGUAGE* language = static_cast<PK_LANGUAGE*>(pk_mem_calloc(1, sizeof(PK_LANGUAGE)));
      if (language) {
        language->name = text_copy(section);
        list->languages[n - 1] = language;
      }
    } else {
      char text[600];
      std::snprintf(text, sizeof(text), "Sorry, I can't find language %s in %s", key, file);
      pk_dsp_message_box(text, nullptr, 0);
    }
  }
  for (int n = 0; n < count; ++n) {
    PK_LANGUAGE* language = list->languages[n];
    if (language && language->name) language_read(language, language->name, file);
  }

  list->current = 0;
  if (default_position != 0) {
    if (default_position > 0 && default_position <= count && list->languages[default_position - 1]) {
      list->current = default_position - 1;
    } else {
      list->current = -1;
    }
  }
  // Never leave the current position on an empty one while a language exists.
  if (!pk_dsp_language_current(list)) {
    list->current = 0;
    for (int n = 0; n < count; ++n) {
      if (list->languages[n]) {
        list->current = n;
        break;
      }
    }
  }
  pk_io_ini_set_mode(file, KEEP_CLOSE);

  const char* settings = pk_io_ini_get_path();
  int number = 0;
  if (list->multi_language && settings &&
      pk_io_ini_get_int("Application", "Language", &number, settings)) {
    pk_dsp_language_select(list, number);
  }
  return list;
}

int pk_dsp_language_select(PK_LANGUAGES* list, int number) {
  if (!list) return 0;
  for (int n = 0; n < list->count; ++n) {
    if (list->languages[n] && list->languages[n]->number == number) {
      list->current = n;
      return 1;
    }
  }
  return 0;
}

void pk_dsp_language_save(PK_LANGUAGES* list) {
  const char* settings = pk_io_ini_get_path();
  PK_LANGUAGE* current = pk_dsp_language_current(list);
  if (!list || !list->multi_language || !current || !settings) return;
  pk_io_ini_set_int("Application", "Language", current->number, settings);
}

int pk_dsp_language_free(PK_LANGUAGES* list) {
  if (!list) return 0;
  for (int n = 0; n < list->count; ++n) {
    PK_LANGUAGE* language = list->languages[n];
    if (!language) continue;
    pk_mem_free(language->name);
    pk_mem_free(language->abbreviation);
    pk_mem_free(language->fullscreen_text);
    pk_mem_free(language->window_text);
    pk_mem_free(language);
  }
  pk_mem_free(list);
  if (pk_dsp_state.init && pk_dsp_state.init->languages == list) pk_dsp_state.init->languages = nullptr;
  return 1;
}

// ---------------------------------------------------------------------------
// The localised menu

namespace {
struct MENU_SEARCH {
  WORD language;
  bool found;
};
}  // namespace

BOOL pk_dsp_enum_menu_language(HMODULE module, LPCSTR type, LPCSTR name, WORD language,
                               LONG_PTR param) {
  MENU_SEARCH* search = reinterpret_cast<MENU_SEARCH*>(param);
  if (type != RT_MENU || language != search->language) return TRUE;
  HRSRC resource = FindResourceExA(module, type, name, language);
  HGLOBAL data = resource ? LoadResource(module, resource) : nullptr;
  const void* menu_template = data ? LockResource(data) : nullptr;
  if (!menu_template) return TRUE;
  HMENU menu = LoadMenuIndirectA(menu_template);
  if (!menu) return TRUE;
  PK_DSP_STATE& s = pk_dsp_state;
  HMENU old = GetMenu(s.main_window);
  // A removed menu bar lives on as the saved menu: it is replaced too, so the
  // saved handle never outlives its menu.
  if (s.saved_menu && s.saved_menu != old) DestroyMenu(s.saved_menu);
  if (old) DestroyMenu(old);
  if (s.saved_menu) s.saved_menu = menu;
  SetMenu(s.main_window, menu);
  search->found = true;
  return FALSE;
}

void pk_dsp_language_menu_load(PK_DSP_INIT* init) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!init) return;
  char name[128];
  std::snprintf(name, sizeof(name), "\"%s\"", init->menu_name ? init->menu_name : "");
  PK_LANGUAGES* list = init->languages;
  MENU_SEARCH search{pk_dsp_language_menu_id(list ? list->current : 0), false};
  EnumResourceLanguagesA(init->instance, RT_MENU, name, pk_dsp_enum_menu_language,
                         reinterpret_cast<LONG_PTR>(&search));
  if (!search.found) {
    pk_dsp_message_box("Menu not found in the resource", nullptr, 0);
    return;
  }
  if (s.saved_menu) SetMenu(s.main_window, s.saved_menu);
  pk_dsp_menu_build();
  pk_dsp_language_menu_build();
  if (s.language_change && s.display_open) s.language_change();
  if (s.mode_3d) {
    s.saved_menu = GetMenu(s.main_window);
    if (s.fullscreen) SetMenu(s.main_window, nullptr);
  }
}

void pk_dsp_language_menu_build(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  PK_DSP_INIT* init = s.init;
  if (!init) return;
  HMENU bar = GetMenu(s.main_window);
  if (!bar) bar = s.saved_menu;
  HMENU parent = bar ? GetSubMenu(bar, init->language_menu_parent) : nullptr;
  if (!parent) return;
  PK_LANGUAGES* list = init->languages;
  if (!list || !list->multi_language || list->count == 1) {
    DeleteMenu(parent, static_cast<UINT>(init->language_menu_position), MF_BYPOSITION);
    return;
  }
  HMENU sub = GetSubMenu(parent, init->language_menu_position);
  if (!sub) return;
  if (s_language_items) {
    for (int position = s_language_items; position >= 0; --position) {
      RemoveMenu(sub, static_cast<UINT>(position), MF_BYPOSITION);
    }
    s_language_items = 0;
  }
  PK_LANGUAGE* current = pk_dsp_language_current(list);
  for (int n = 0; n < list->count; ++n) {
    ++s_language_items;
    PK_LANGUAGE* language = list->languages[n];
    if (!language) continue;
    UINT flags = MF_STRING;
    if (current && language->number == current->number) flags |= MF_CHECKED;
    AppendMenuA(sub, flags, static_cast<uintptr_t>(PK_DSP_CMD_LANGUAGE + n),
                language->name ? language->name : "");
  }
}
