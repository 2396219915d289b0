// Menus, the program's resource table, icons and cursors.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/pf_window_internal.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

struct pf_menu {
  struct Item {
    UINT flags = 0;  // MF_* state and kind bits
    UINT id = 0;
    std::string text;
    HMENU sub = nullptr;
  };
  bool destroyed = false;
  std::vector<Item> items;
};

struct pf_icon {
  const PF_ICON_IMAGE* image = nullptr;
};

struct pf_cursor {
  const PF_ICON_IMAGE* image = nullptr;  // null: the standard arrow
};

namespace {

// Menus stay allocated for the process, so a stale handle is only refused.
auto& g_menus = *new std::vector<std::unique_ptr<pf_menu>>;
const PF_RESOURCE* g_table = nullptr;
size_t g_table_count = 0;
auto& g_icons = *new std::vector<std::unique_ptr<pf_icon>>;
pf_cursor g_arrow;

pf_menu* menu_get(HMENU menu) {
  if (!menu) return nullptr;
  for (auto& m : g_menus)
    if (m.get() == menu) return m->destroyed ? nullptr : m.get();
  return nullptr;
}

HMENU menu_new() {
  g_menus.push_back(std::make_unique<pf_menu>());
  return g_menus.back().get();
}

// The item an MF_BYCOMMAND or MF_BYPOSITION reference names, and the menu
// holding it. By command the submenus are searched too.
pf_menu::Item* find_item(HMENU menu, UINT item, UINT flags, pf_menu** holder = nullptr) {
  pf_menu* m = menu_get(menu);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    if (holder) *holder = m;
    return &m->items[item];
  }
  for (auto& it : m->items) {
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      if (holder) *holder = m;
      return &it;
    }
    if (it.flags & MF_POPUP) {
      if (pf_menu::Item* found = find_item(it.sub, item, flags, holder)) return found;
    }
  }
  return nullptr;
}

pf_menu::Item make_item(UINT flags, uintptr_t id_or_submenu, LPCSTR text) {
  pf_menu::Item it;
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(id_or_submenu);
  else it.id = UINT(id_or_submenu & 0xFFFFu);
  if (text && !(flags & MF_SEPARATOR)) it.text = text;
  return it;
}

bool same_name(LPCSTR a, LPCSTR b) {
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return strcasecmp(a, b) == 0;
}

const PF_RESOURCE* find_resource(LPCSTR type, LPCSTR name, const WORD* language) {
  for (size_t i = 0; i < g_table_count; ++i) {
    const PF_RESOURCE& r = g_table[i];
    if (same_name(r.type, type) && same_name(r.name, name) && (!language || r.language == *language))
      return &r;
  }
  return nullptr;
}

// The template's items from `pos` to the one that ends this level.
const size_t kMaxTemplateItems = 4096;
HMENU build_level(const PF_MENU_TEMPLATE_ITEM* items, size_t* pos, int depth) {
  HMENU menu = menu_new();
  if (depth > 16) return menu;
  while (*pos < kMaxTemplateItems) {
    const PF_MENU_TEMPLATE_ITEM& t = items[(*pos)++];
    uintptr_t id = t.id;
    if (t.flags & MF_POPUP) id = reinterpret_cast<uintptr_t>(build_level(items, pos, depth + 1));
    menu->items.push_back(make_item(t.flags, id, t.text));
    if (t.flags & MF_END) break;
  }
  return menu;
}

void destroy_menu(pf_menu* m) {
  m->destroyed = true;
  for (auto& it : m->items)
    if (it.flags & MF_POPUP)
      if (pf_menu* sub = menu_get(it.sub)) destroy_menu(sub);
}

}  // namespace

// ---- Menus ---------------------------------------------------------------------

HMENU CreateMenu() { return menu_new(); }
HMENU CreatePopupMenu() { return menu_new(); }

BOOL DestroyMenu(HMENU menu) {
  pf_menu* m = menu_get(menu);
  if (!m) return FALSE;
  destroy_menu(m);
  return TRUE;
}

HMENU GetMenu(HWND window) {
  pf_window* w = pf_window_get(window);
  return w && menu_get(w->menu) ? w->menu : nullptr;
}

BOOL SetMenu(HWND window, HMENU menu) {
  pf_window* w = pf_window_get(window);
  if (!w || (menu && !menu_get(menu))) return FALSE;
  w->menu = menu;
  return TRUE;
}

BOOL DrawMenuBar(HWND window) { return pf_window_get(window) ? TRUE : FALSE; }

HMENU GetSubMenu(HMENU menu, int position) {
  pf_menu* m = menu_get(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
  const pf_menu::Item& it = m->items[size_t(position)];
  return (it.flags & MF_POPUP) && menu_get(it.sub) ? it.sub : nullptr;
}

int GetMenuItemCount(HMENU menu) {
  pf_menu* m = menu_get(menu);
  return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  pf_menu* m = menu_get(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return UINT(-1);
  const pf_menu::Item& it = m->items[size_t(position)];
  return (it.flags & MF_POPUP) ? UINT(-1) : it.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  pf_menu::Item* it = find_item(menu, item, flags);
  return it ? it->flags : UINT(-1);
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags) {
  pf_menu::Item* it = find_item(menu, item, flags);
  if (!it) return 0;
  int n = int(it->text.size());
  if (text && size > 0) {
    n = std::min(n, size - 1);
    std::memcpy(text, it->text.data(), size_t(n));
    text[n] = 0;
  }
  return n;
}

BOOL AppendMenuA(HMENU menu, UINT flags, uintptr_t id_or_submenu, LPCSTR text) {
  pf_menu* m = menu_get(menu);
  if (!m) return FALSE;
  m->items.push_back(make_item(flags, id_or_submenu, text));
  return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, uintptr_t id_or_submenu, LPCSTR text) {
  pf_menu* holder = nullptr;
  pf_menu::Item* it = find_item(menu, position, flags, &holder);
  if (!it) return AppendMenuA(menu, flags, id_or_submenu, text);
  size_t index = size_t(it - holder->items.data());
  holder->items.insert(holder->items.begin() + long(index), make_item(flags, id_or_submenu, text));
  return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, uintptr_t id_or_submenu, LPCSTR text) {
  pf_menu::Item* it = find_item(menu, position, flags);
  if (!it) return FALSE;
  *it = make_item(flags, id_or_submenu, text);
  return TRUE;
}

static BOOL remove_item(HMENU menu, UINT position, UINT flags, bool destroy) {
  pf_menu* holder = nullptr;
  pf_menu::Item* it = find_item(menu, position, flags, &holder);
  if (!it) return FALSE;
  if (destroy && (it->flags & MF_POPUP)) DestroyMenu(it->sub);
  holder->items.erase(holder->items.begin() + (it - holder->items.data()));
  return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return remove_item(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return remove_item(menu, position, flags, true); }

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  pf_menu::Item* it = find_item(menu, item, check);
  if (!it) return DWORD(-1);
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~UINT(MF_CHECKED)) | (check & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  pf_menu::Item* it = find_item(menu, item, enable);
  if (!it) return -1;
  BOOL old = BOOL(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

HMENU LoadMenuIndirectA(const void* menu_template) {
  if (!menu_template) return nullptr;
  size_t pos = 0;
  return build_level(static_cast<const PF_MENU_TEMPLATE_ITEM*>(menu_template), &pos, 0);
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
  const PF_RESOURCE* r = find_resource(RT_MENU, name, nullptr);
  return r ? LoadMenuIndirectA(r->data) : nullptr;
}

// ---- Resources -------------------------------------------------------------------

void pf_resources_register(const PF_RESOURCE* table, size_t count) {
  g_table = table;
  g_table_count = table ? count : 0;
}

BOOL EnumResourceLanguagesA(HMODULE module, LPCSTR type, LPCSTR name, ENUMRESLANGPROCA proc,
                            LONG_PTR param) {
  if (!proc) return FALSE;
  bool any = false;
  for (size_t i = 0; i < g_table_count; ++i) {
    const PF_RESOURCE& r = g_table[i];
    if (!same_name(r.type, type) || !same_name(r.name, name)) continue;
    any = true;
    if (!proc(module, type, name, r.language, param)) return FALSE;  // stopped by the caller
  }
  if (!any) SetLastError(ERROR_FILE_NOT_FOUND);
  return any ? TRUE : FALSE;
}

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type) {
  return reinterpret_cast<HRSRC>(const_cast<PF_RESOURCE*>(find_resource(type, name, nullptr)));
}

HRSRC FindResourceExA(HMODULE, LPCSTR type, LPCSTR name, WORD language) {
  return reinterpret_cast<HRSRC>(const_cast<PF_RESOURCE*>(find_resource(type, name, &language)));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  return resource ? const_cast<void*>(reinterpret_cast<const PF_RESOURCE*>(resource)->data) : nullptr;
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const PF_RESOURCE*>(resource)->size : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  const PF_RESOURCE* r = find_resource(RT_STRING, MAKEINTRESOURCEA(id), nullptr);
  if (!r || !r->data) return 0;
  const char* text = static_cast<const char*>(r->data);
  int n = int(std::min(std::strlen(text), size_t(size - 1)));
  std::memcpy(buffer, text, size_t(n));
  buffer[n] = 0;
  return n;
}

// ---- Icons and cursors -------------------------------------------------------------

static HICON load_icon(LPCSTR name) {
  const PF_RESOURCE* r = find_resource(RT_ICON, name, nullptr);
  if (!r) r = find_resource(RT_GROUP_ICON, name, nullptr);
  if (!r || !r->data) return nullptr;
  auto* image = static_cast<const PF_ICON_IMAGE*>(r->data);
  // Icons are shared: one handle per resource.
  for (auto& icon : g_icons)
    if (icon->image == image) return icon.get();
  g_icons.push_back(std::make_unique<pf_icon>());
  g_icons.back()->image = image;
  return g_icons.back().get();
}

HICON LoadIconA(HINSTANCE, LPCSTR name) { return name ? load_icon(name) : nullptr; }

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!instance || name == IDC_ARROW) return &g_arrow;
  const PF_RESOURCE* r = find_resource(RT_CURSOR, name, nullptr);
  if (!r) return nullptr;
  static auto& cursors = *new std::vector<std::unique_ptr<pf_cursor>>;
  for (auto& c : cursors)
    if (c->image == r->data) return c.get();
  cursors.push_back(std::make_unique<pf_cursor>());
  cursors.back()->image = static_cast<const PF_ICON_IMAGE*>(r->data);
  return cursors.back().get();
}

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT) {
  if (type == IMAGE_ICON) return LoadIconA(instance, name);
  if (type == IMAGE_CURSOR) return LoadCursorA(instance, name);
  return nullptr;
}

static HCURSOR g_cursor = &g_arrow;

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  return old;
}

void pf_icon_apply(SDL_Window* window, HICON icon) {
  if (!window || !icon || !icon->image || !icon->image->argb) return;
  const PF_ICON_IMAGE* im = icon->image;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(im->argb), im->width,
                                                      im->height, 32, im->width * 4,
                                                      SDL_PIXELFORMAT_ARGB8888);
  if (!s) return;
  SDL_SetWindowIcon(window, s);
  SDL_FreeSurface(s);
}
