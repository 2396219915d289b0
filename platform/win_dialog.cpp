// Modal dialog boxes from the program's dialog templates: a window of their
// own with its texts, icon and buttons drawn here in a built-in font, run by
// a message loop of their own until the dialog procedure ends them.
//
// Without a screen, or while message boxes are captured (and no test
// watches the dialog), the dialog's texts go to a message box instead, whose
// answer is the dialog's button.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/pf_dialog.h"
#include "platform/pf_window_internal.h"
#include "platform/win_msgbox.h"

namespace {

struct PF_FONT_GLYPH {
  int code, width, height, left, top, advance;
  size_t offset;
};
#include "platform/pf_dialog_font.inc"

const char* const kDialogClass = "#32770";
const char* const kItemClass = "PF_DIALOG_ITEM";

// Colours, 0xAARRGGBB.
const uint32_t kWhite = 0xFFFFFFFFu;
const uint32_t kFace = 0xFFF0F0F0u;
const uint32_t kText = 0xFF1E1E1Eu;
const uint32_t kEdge = 0xFFDFDFDFu;
const uint32_t kButton = 0xFFE1E1E1u;
const uint32_t kButtonEdge = 0xFFADADADu;
const uint32_t kDefaultEdge = 0xFF0078D7u;
const uint32_t kPressed = 0xFFCCE4F7u;
const uint32_t kPressedEdge = 0xFF005499u;

// ---- The font ------------------------------------------------------------------

const PF_FONT_GLYPH* glyph(unsigned char c) {
  static const auto table = [] {
    std::vector<const PF_FONT_GLYPH*> t(256, nullptr);
    for (const PF_FONT_GLYPH& g : k_glyphs) t[size_t(g.code)] = &g;
    return t;
  }();
  const PF_FONT_GLYPH* g = table[c];
  return g ? g : table['?'];
}

int text_width(const std::string& text, bool bold) {
  int width = 0;
  for (unsigned char c : text) width += glyph(c)->advance + (bold ? 1 : 0);
  return width;
}

// ---- Drawing ---------------------------------------------------------------------

struct Canvas {
  int width, height;
  std::vector<uint32_t> pixels;
  RECT clip;

  Canvas(int w, int h, uint32_t color) : width(w), height(h), pixels(size_t(w) * h, color), clip{0, 0, w, h} {}

  void blend(int x, int y, uint32_t color, int alpha) {
    if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom || alpha <= 0) return;
    uint32_t& p = pixels[size_t(y) * width + x];
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      int a = int(color >> shift & 255), b = int(p >> shift & 255);
      out |= uint32_t((a * alpha + b * (255 - alpha) + 127) / 255) << shift;
    }
    p = out;
  }
  void fill(int x, int y, int w, int h, uint32_t color) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) blend(i, j, color, 255);
  }
  void frame(int x, int y, int w, int h, uint32_t color, int thickness) {
    for (int k = 0; k < thickness; ++k) {
      fill(x + k, y + k, w - 2 * k, 1, color);
      fill(x + k, y + h - 1 - k, w - 2 * k, 1, color);
      fill(x + k, y + k, 1, h - 2 * k, color);
      fill(x + w - 1 - k, y + k, 1, h - 2 * k, color);
    }
  }
  // One line of text, its top at y.
  void text(int x, int y, const std::string& line, uint32_t color, bool bold) {
    for (unsigned char c : line) {
      const PF_FONT_GLYPH* g = glyph(c);
      for (int strike = 0; strike < (bold ? 2 : 1); ++strike) {
        for (int j = 0; j < g->height; ++j)
          for (int i = 0; i < g->width; ++i) {
            char level = k_levels[g->offset + size_t(j) * g->width + i];
            int v = level <= '9' ? level - '0' : level - 'a' + 10;
            blend(x + strike + g->left + i, y + k_font_ascent - g->top + j, color, v * 17);
          }
      }
      x += g->advance + (bold ? 1 : 0);
    }
  }
  void icon(int x, int y, const PF_ICON_IMAGE* image) {
    for (int j = 0; j < image->height; ++j)
      for (int i = 0; i < image->width; ++i) {
        uint32_t p = image->argb[size_t(j) * image->width + i];
        blend(x + i, y + j, p | 0xFF000000u, int(p >> 24));
      }
  }
};

// The text broken at blanks into lines no wider than the width (a word
// wider than that stands alone, cut by the clipping).
std::vector<std::string> wrap(const std::string& text, int width, bool bold) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find(' ', i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && text_width(longer, bold) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    i = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// ---- Dialog records ----------------------------------------------------------------

struct Dialog {
  const PF_DIALOG_TEMPLATE* layout = nullptr;
  std::vector<uint32_t> picture;
  int pressed = 0;         // the button held down, 0 for none
  bool inside = false;     // the mouse is over it
  bool cancel_asked = false;  // the window was closed from outside
};
auto& g_dialogs = *new std::map<HWND, Dialog>;
pf_dialog_watch g_watch = nullptr;
void* g_watch_user = nullptr;

Dialog* dialog_of(HWND window) {
  auto it = g_dialogs.find(window);
  return it == g_dialogs.end() ? nullptr : &it->second;
}

std::string item_text(HWND dialog, int id) {
  char text[512];
  return GetDlgItemTextA(dialog, id, text, sizeof text) ? std::string(text) : std::string();
}

const PF_DIALOG_ITEM* button_at(const Dialog& d, int x, int y) {
  for (int i = 0; i < d.layout->item_count; ++i) {
    const PF_DIALOG_ITEM& it = d.layout->items[i];
    if ((it.kind == PF_DIALOG_BUTTON || it.kind == PF_DIALOG_DEFAULT_BUTTON) && x >= it.x && y >= it.y &&
        x < it.x + it.width && y < it.y + it.height)
      return &it;
  }
  return nullptr;
}

int default_button(const Dialog& d) {
  for (int i = 0; i < d.layout->item_count; ++i)
    if (d.layout->items[i].kind == PF_DIALOG_DEFAULT_BUTTON) return d.layout->items[i].id;
  return IDOK;
}

// Items numbered -1 have no window: their text is the template's.
const int kStatic = -1;

std::string shown_text(HWND dialog, const PF_DIALOG_ITEM& it) {
  return it.id != kStatic ? item_text(dialog, it.id) : it.text ? it.text : "";
}

void draw_item(Canvas& c, const Dialog& d, HWND dialog, const PF_DIALOG_ITEM& it) {
  const std::string text = shown_text(dialog, it);
  c.clip = RECT{it.x, it.y, it.x + it.width, it.y + it.height};
  switch (it.kind) {
    case PF_DIALOG_TEXT:
    case PF_DIALOG_TITLE: {
      const bool bold = it.kind == PF_DIALOG_TITLE;
      int y = it.y;
      for (const std::string& line : wrap(text, it.width, bold)) {
        c.text(it.x, y, line, kText, bold);
        y += k_font_line;
      }
      break;
    }
    case PF_DIALOG_BUTTON:
    case PF_DIALOG_DEFAULT_BUTTON: {
      const bool down = d.pressed == it.id && d.inside;
      c.fill(it.x, it.y, it.width, it.height, down ? kPressed : kButton);
      if (down) c.frame(it.x, it.y, it.width, it.height, kPressedEdge, 1);
      else if (it.kind == PF_DIALOG_DEFAULT_BUTTON) c.frame(it.x, it.y, it.width, it.height, kDefaultEdge, 2);
      else c.frame(it.x, it.y, it.width, it.height, kButtonEdge, 1);
      c.text(it.x + (it.width - text_width(text, false)) / 2, it.y + (it.height - k_font_line) / 2, text, kText,
             false);
      break;
    }
    case PF_DIALOG_ICON: {
      HRSRC r = FindResourceA(nullptr, it.text, RT_ICON);
      if (auto* image = static_cast<const PF_ICON_IMAGE*>(LockResource(LoadResource(nullptr, r)))) {
        if (image->argb) c.icon(it.x, it.y, image);
      }
      break;
    }
    case PF_DIALOG_LINE:
      c.fill(it.x, it.y, it.width, 1, kEdge);
      break;
    case PF_DIALOG_PANEL:
      c.fill(it.x, it.y, it.width, it.height, kFace);
      c.fill(it.x, it.y, it.width, 1, kEdge);
      break;
    default:
      break;
  }
}

void paint(HWND dialog, Dialog& d) {
  const PF_DIALOG_TEMPLATE* t = d.layout;
  Canvas c(std::max(1, t->width), std::max(1, t->height), kWhite);
  // Bands first, so that what stands on them is drawn over them.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < t->item_count; ++i)
      if ((t->items[i].kind == PF_DIALOG_PANEL) == (pass == 0)) draw_item(c, d, dialog, t->items[i]);
  d.picture = c.pixels;
  SDL_Surface* target = pf_window_draw_surface(dialog);
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(d.picture.data(), c.width, c.height, 32, c.width * 4,
                                                           SDL_PIXELFORMAT_ARGB8888);
  if (target && source) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    pf_window_present_surface(dialog);
  }
  if (source) SDL_FreeSurface(source);
}

void command(HWND dialog, int id) {
  pf_window* w = pf_window_get(dialog);
  if (w && w->dialog_proc)
    w->dialog_proc(dialog, WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT dialog_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Dialog* d = dialog_of(window);
  pf_window* w = pf_window_get(window);
  if (!d || !w || !w->dialog_proc) return DefWindowProcA(window, message, wparam, lparam);
  const int x = int(int16_t(LOWORD(lparam))), y = int(int16_t(HIWORD(lparam)));
  switch (message) {
    case WM_PAINT:
      paint(window, *d);
      w->needs_paint = false;
      return 0;
    case WM_LBUTTONDOWN:
      if (const PF_DIALOG_ITEM* it = button_at(*d, x, y)) {
        d->pressed = it->id;
        d->inside = true;
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (d->pressed) {
        const PF_DIALOG_ITEM* it = button_at(*d, x, y);
        bool inside = it && it->id == d->pressed;
        if (inside != d->inside) InvalidateRect(window, nullptr, FALSE);
        d->inside = inside;
      }
      return 0;
    case WM_LBUTTONUP: {
      // A button acts when it is let go over itself.
      const PF_DIALOG_ITEM* it = button_at(*d, x, y);
      const int pressed = d->pressed;
      d->pressed = 0;
      InvalidateRect(window, nullptr, FALSE);
      if (pressed && it && it->id == pressed) command(window, pressed);
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_RETURN || wparam == VK_SPACE) command(window, default_button(*d));
      else if (wparam == VK_ESCAPE) command(window, IDCANCEL);
      return 0;
    case WM_CLOSE:
      command(window, IDCANCEL);
      return 0;
    default:
      break;
  }
  if (w->dialog_proc(window, message, wparam, lparam)) return TRUE;
  return DefWindowProcA(window, message, wparam, lparam);
}

void register_classes() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSA wc{};
  wc.lpfnWndProc = dialog_window_proc;
  wc.lpszClassName = kDialogClass;
  RegisterClassA(&wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = kItemClass;
  RegisterClassA(&wc);
  registered = true;
}

bool is_input(UINT message) {
  return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) || (message >= WM_MOUSEMOVE && message <= 0x020E);
}

bool of_dialog(HWND window, HWND dialog) {
  pf_window* w = pf_window_get(window);
  return window == dialog || (w && w->parent == dialog);
}

// A close of the dialog's window from outside (the desktop's close box)
// comes as an SDL event: the window messages of a close wait while a modal
// loop runs.
void close_watch(const SDL_Event* e, void* user) {
  if (e->type != SDL_WINDOWEVENT || e->window.event != SDL_WINDOWEVENT_CLOSE) return;
  HWND dialog = static_cast<HWND>(user);
  SDL_Window* sdl = pf_window_sdl(dialog);
  if (sdl && e->window.windowID == SDL_GetWindowID(sdl))
    if (Dialog* d = dialog_of(dialog)) d->cancel_asked = true;
}

// The dialog's own loop; false when a quit message ended it.
bool run_window(HWND dialog, HWND parent) {
  pf_window* w = pf_window_get(dialog);
  pf_modal_enter();
  pf_event_hook_add(close_watch, dialog);
  if (SDL_Window* owner = pf_window_sdl(parent)) SDL_SetWindowModalFor(w->sdl, owner);
  ShowWindow(dialog, SW_SHOW);
  SDL_RaiseWindow(w->sdl);
  bool quit = false;
  while (!w->dialog_ended) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit is for the program's own loop, after the dialog.
        PostQuitMessage(int(msg.wParam));
        quit = true;
        break;
      }
      // The other windows are disabled while the dialog runs.
      if (is_input(msg.message) && !of_dialog(msg.hwnd, dialog)) continue;
      DispatchMessageA(&msg);
      continue;
    }
    Dialog* d = dialog_of(dialog);
    if (d && d->cancel_asked) {
      d->cancel_asked = false;
      command(dialog, IDCANCEL);
      continue;
    }
    if (g_watch) g_watch(dialog, g_watch_user);
    // A close from outside comes without a message: it is looked for again
    // after a while.
    if (!w->dialog_ended) MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  pf_event_hook_remove(close_watch, dialog);
  ShowWindow(dialog, SW_HIDE);
  pf_modal_leave();
  return !quit;
}

// The texts in a message box; its answer is the dialog's button.
void run_box(HWND dialog, HWND parent, const Dialog& d) {
  std::string text;
  for (int i = 0; i < d.layout->item_count; ++i) {
    const PF_DIALOG_ITEM& it = d.layout->items[i];
    if (it.kind != PF_DIALOG_TEXT && it.kind != PF_DIALOG_TITLE) continue;
    const std::string line = shown_text(dialog, it);
    if (line.empty()) continue;
    if (!text.empty()) text += '\n';
    text += line;
  }
  char caption[256];
  GetWindowTextA(dialog, caption, sizeof caption);
  int answer = MessageBoxA(parent, text.c_str(), caption, MB_OK);
  command(dialog, answer == IDCANCEL ? IDCANCEL : default_button(d));
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC proc,
                        LPARAM init_param) {
  HRSRC r = FindResourceA(nullptr, template_name, RT_DIALOG);
  auto* t = static_cast<const PF_DIALOG_TEMPLATE*>(LockResource(LoadResource(nullptr, r)));
  if (!t || !proc) return -1;
  register_classes();
  RECT owner{0, 0, 0, 0};
  GetWindowRect(parent, &owner);
  HWND dialog = CreateWindowExA(0, kDialogClass, t->caption ? t->caption : "", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                owner.left, owner.top, t->width, t->height, parent, nullptr, instance, nullptr);
  pf_window* w = pf_window_get(dialog);
  if (!w) return -1;
  // An owned window gets no desktop window of its own from CreateWindowExA.
  if (pf_video_init() == 1) {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR;
    SDL_Window* owner_sdl = pf_window_sdl(parent);
    if (owner_sdl && (SDL_GetWindowFlags(owner_sdl) & SDL_WINDOW_FULLSCREEN)) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    w->sdl = SDL_CreateWindow(w->title.c_str(), owner.left, owner.top, std::max(1, t->width),
                              std::max(1, t->height), flags);
  }
  g_dialogs[dialog].layout = t;
  w->dialog_proc = proc;
  for (int i = 0; i < t->item_count; ++i) {
    const PF_DIALOG_ITEM& it = t->items[i];
    if (it.id == kStatic) continue;
    HWND item = GetDlgItem(dialog, it.id);
    SetWindowPos(item, nullptr, it.x, it.y, it.width, it.height, SWP_NOZORDER);
    SetWindowTextA(item, it.text && it.kind != PF_DIALOG_ICON ? it.text : "");
  }
  proc(dialog, WM_INITDIALOG, 0, init_param);
  bool ended_by_quit = false;
  if (!w->dialog_ended) {
    if (w->sdl && (g_watch || !pf_get_message_box_capture())) ended_by_quit = !run_window(dialog, parent);
    else run_box(dialog, parent, g_dialogs[dialog]);
  }
  INT_PTR result = w->dialog_ended ? w->dialog_result : ended_by_quit ? 0 : IDOK;
  g_dialogs.erase(dialog);
  DestroyWindow(dialog);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  pf_window* d = pf_window_get(dialog);
  if (!d || !d->dialog_proc) return FALSE;
  d->dialog_ended = true;
  d->dialog_result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  pf_window* d = pf_window_get(dialog);
  if (!d || !d->dialog_proc) return nullptr;
  auto it = d->dialog_items.find(id);
  if (it != d->dialog_items.end() && pf_window_get(it->second)) return it->second;
  register_classes();
  HWND item = CreateWindowExA(0, kItemClass, "", WS_CHILD, 0, 0, 0, 0, dialog, nullptr, d->instance, nullptr);
  if (pf_window* w = pf_window_get(item)) w->dialog_id = id;
  d->dialog_items[id] = item;
  return item;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  if (!SetWindowTextA(GetDlgItem(dialog, id), text)) return FALSE;
  InvalidateRect(dialog, nullptr, FALSE);
  return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  return UINT(GetWindowTextA(GetDlgItem(dialog, id), text, size));
}

void pf_dialog_set_watch(pf_dialog_watch watch, void* user) {
  g_watch = watch;
  g_watch_user = user;
}

BOOL pf_dialog_item_rect(HWND dialog, int id, RECT* rect) {
  pf_window* d = pf_window_get(dialog);
  if (!d || !rect) return FALSE;
  auto it = d->dialog_items.find(id);
  pf_window* item = it == d->dialog_items.end() ? nullptr : pf_window_get(it->second);
  if (!item) return FALSE;
  *rect = RECT{item->x, item->y, item->x + item->width, item->y + item->height};
  return TRUE;
}

bool pf_dialog_picture(HWND dialog, std::vector<uint32_t>* pixels, int* width, int* height) {
  Dialog* d = dialog_of(dialog);
  if (!d || d->picture.empty()) return false;
  *pixels = d->picture;
  *width = std::max(1, d->layout->width);
  *height = std::max(1, d->layout->height);
  return true;
}
