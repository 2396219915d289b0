// The start-up splash screen: a picture with an optional line of text in a
// borderless window centred on the screen.
#include <cstdlib>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "display/pk_img.h"
#include "platform/win_gdi.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

// Loads the picture named in an ini section and shows it in a topmost window until it is switched
// off. pk_dsp_splash_on builds things in a fixed order: the picture, the window, the device bitmap
// made from both, then the text. WM_PAINT leads to pk_dsp_splash_paint, which either blits the
// device bitmap to the window or copies the pixels into the shared screen bitmap. The state sits
// in file statics, so one splash exists at a time and splash_remove releases it. A set splash_info
// also tells that a 24- or 32-bit picture has its red and blue exchanged.
static const char* const kSplashClass = "Splash Screen";
static const DWORD kSplashStyle = WS_POPUP | WS_VISIBLE | WS_DLGFRAME;

// Borrowed from the last pk_dsp_splash_on and possibly null. It has to stay valid until
// pk_dsp_splash_off, which reads show_state through it.
static PK_DSP_INIT* splash_init;
// Null pixels mean that no splash is loaded; the paint and copy routines test for that.
static PK_BITMAP splash_bitmap;
static HWND splash_window;
static int16_t splash_x, splash_y, splash_width, splash_height;  // kept position, outer size
static HBITMAP splash_dib;
static bool splash_dib_ready;
static HPALETTE splash_palette;
static LOGPALETTE* splash_palette_buffer;
static BITMAPINFO* splash_info;
static char* splash_text;
static int splash_text_x, splash_text_y;
static COLORREF splash_text_color;
// Nonzero sends the paint to the window even in full screen or 3D. splash_remove does not reset
// it.
static int splash_force_paint;
// The class stays registered after the window goes, so a second splash skips the registration.
static bool splash_class_registered;

// 24- and 32-bit pictures hold R, G, B; the device-independent bitmap wants
// B, G, R.
static void swap_red_blue(PK_BITMAP* bitmap) {
  int bytes = bitmap->bpp == 24 ? 3 : 4;
  if ((bitmap->bpp != 24 && bitmap->bpp != 32) || !pk_bit_has_pixels(bitmap)) return;
  // The pixels are walked as one run without row padding: 4 x 2 pixels at 24 bits are 24 bytes. A
  // second call restores the first order.
  size_t count = size_t(bitmap->width) * size_t(bitmap->height);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = bitmap->pixels + i * size_t(bytes);
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

// Takes a null block, so a caller may name an allocation before testing it.
static void name_block(void* block, const char* name) {
  if (block && splash_init && splash_init->debug) pk_mem_name(block, name);
}

// Everything the splash made, and the window.
static void splash_remove() {
  // The shared state must not keep the handle of a destroyed window, so message boxes get the main
  // window back as their owner here.
  if (splash_window) {
    DestroyWindow(splash_window);
    splash_window = nullptr;
    pk_dsp_state.splash_window = nullptr;
    pk_dsp_state.message_box_owner = pk_dsp_state.main_window;
  }
  if (splash_dib) DeleteObject(splash_dib);
  splash_dib = nullptr;
  splash_dib_ready = false;
  if (splash_palette) DeleteObject(splash_palette);
  splash_palette = nullptr;
  if (splash_palette_buffer) pk_mem_free(splash_palette_buffer);
  splash_palette_buffer = nullptr;
  if (splash_info) pk_mem_free(splash_info);
  splash_info = nullptr;
  if (splash_text) pk_mem_free(splash_text);
  splash_text = nullptr;
  pk_bit_free(&splash_bitmap);
  std::memset(&splash_bitmap, 0, sizeof(splash_bitmap));
}

// The picture widened to a multiple of 4 pixels, so the bitmap's rows stay
// 4-byte aligned.
static bool widen_to_multiple_of_4() {
  if (splash_bitmap.width % 4 == 0) return true;
  PK_BITMAP wide;
  // Adding 3 and clearing the low two bits rounds up: 637 gives 640 & ~3, which is 640.
  PK_RECT rect{0, 0, uint16_t((splash_bitmap.width + 3) & ~3), uint16_t(splash_bitmap.height)};
  if (!pk_bit_alloc(&wide, &rect, splash_bitmap.bpp)) return false;
  // Both bitmaps share the palette for a moment, so the new holder is counted before the old
  // bitmap is freed.
  wide.palette = splash_bitmap.palette;
  if (wide.palette) ++wide.palette->references;
  pk_bit_copy(&wide, &splash_bitmap, nullptr, nullptr, PK_COPY_SOFTWARE);
  pk_bit_free(&splash_bitmap);
  // The struct copy hands the new pixels to the static, which is why wide itself is not freed.
  splash_bitmap = wide;
  return true;
}

// The bitmap info, the palette (8-bit pictures) and the device bitmap.
static void make_device_bitmap() {
  // Has room for 256 colours whatever the depth. When it fails, the pixels keep their red, green,
  // blue order and there is neither device bitmap nor text.
  splash_info = static_cast<BITMAPINFO*>(pk_mem_calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
  if (!splash_info) return;
  name_block(splash_info, "PK_DSP splashon bitmapinfo buffer");
  BITMAPINFOHEADER& h = splash_info->bmiHeader;
  h.biSize = PF_BITMAPINFOHEADER_SIZE;
  h.biWidth = splash_bitmap.width;
  h.biHeight = -splash_bitmap.height;  // rows top to bottom
  h.biPlanes = 1;
  h.biBitCount = WORD(splash_bitmap.bpp);
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(splash_bitmap.width) * DWORD(splash_bitmap.height);

  if (splash_bitmap.bpp == 8) {
    splash_palette_buffer = static_cast<LOGPALETTE*>(
        pk_mem_calloc(1, sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY)));
    name_block(splash_palette_buffer, "PK_DSP splashon hppal buffer");
    const PK_PALETTE* pal = splash_bitmap.palette;
    // Entries are 4 bytes apart with alpha and 3 without: entry 10 starts at byte 40 or 30.
    int stride = pal && pal->type == PK_PALETTE_RGBA ? 4 : 3;
    if (splash_palette_buffer) {
      splash_palette_buffer->palVersion = 0x300;
      splash_palette_buffer->palNumEntries = 256;
    }
    // Slots past the palette's count come out black. The logical palette takes red first, the
    // bitmap's colour table blue first.
    for (int i = 0; i < 256; ++i) {
      uint8_t r = 0, g = 0, b = 0;
      if (pal && pal->entries && i < pal->count) {
        r = pal->entries[i * stride];
        g = pal->entries[i * stride + 1];
        b = pal->entries[i * stride + 2];
      }
      if (splash_palette_buffer) splash_palette_buffer->palPalEntry[i] = PALETTEENTRY{r, g, b, 0};
      splash_info->bmiColors[i] = RGBQUAD{b, g, r, 0};
    }
    if (splash_palette_buffer) splash_palette = CreatePalette(splash_palette_buffer);
  } else {
    swap_red_blue(&splash_bitmap);
  }

  HDC dc = GetDC(splash_window);
  // CreateDIBitmap turns the pixels into device colours through the palette in the device context,
  // so the palette has to be realised before that call.
  if (splash_palette) {
    SelectPalette(dc, splash_palette, FALSE);
    RealizePalette(dc);
  }
  splash_dib = CreateDIBitmap(dc, &splash_info->bmiHeader, CBM_INIT, splash_bitmap.pixels,
                              splash_info, DIB_RGB_COLORS);
  splash_dib_ready = splash_dib != nullptr;
  ReleaseDC(splash_window, dc);
}

// Returns 1 with the window up, 0 without a splash. An earlier splash is removed first, so a
// failed call leaves none on the screen.
int pk_dsp_splash_on(const char* ini_file, const char* section, PK_DSP_INIT* init) {
  splash_remove();
  splash_init = init;

  char name[MAX_PATH];
  if (!pk_io_ini_get_string(section, "Bitmap", name, sizeof(name), ini_file) || !name[0]) return 0;
  if (!pk_bit_load(&splash_bitmap, name, PK_LOAD_PALETTE)) {
    std::memset(&splash_bitmap, 0, sizeof(splash_bitmap));
    return 0;
  }
  // Has to come before the window is sized, since the client width is taken from the widened
  // picture.
  if (!widen_to_multiple_of_4()) {
    splash_remove();
    return 0;
  }

  if (!splash_class_registered) {
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    wc.lpfnWndProc = pk_dsp_splash_wnd_proc;
    wc.hInstance = init ? init->instance : nullptr;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kSplashClass;
    if (!RegisterClassA(&wc)) {
      splash_remove();
      return 0;
    }
    splash_class_registered = true;
  }

  // The rectangle grows outwards from the client size to include the frame, so left and top may
  // turn negative and only the differences are used.
  RECT outer{0, 0, splash_bitmap.width, splash_bitmap.height};
  AdjustWindowRect(&outer, kSplashStyle, FALSE);
  splash_width = int16_t(outer.right - outer.left);
  splash_height = int16_t(outer.bottom - outer.top);
  // Centres the outer size: a 646-wide window on a 1024-wide screen starts at 378 >> 1 = 189.
  splash_x = int16_t((GetSystemMetrics(SM_CXSCREEN) - splash_width) >> 1);
  splash_y = int16_t((GetSystemMetrics(SM_CYSCREEN) - splash_height) >> 1);
  splash_window = CreateWindowExA(0, kSplashClass, "", kSplashStyle, splash_x, splash_y, splash_width,
                                  splash_height, nullptr, nullptr, init ? init->instance : nullptr,
                                  nullptr);
  if (!splash_window) {
    splash_remove();
    return 0;
  }

  // Needs the window's device context, hence the place after its creation. A failure here does not
  // stop the splash: the window stays and the result is still 1.
  make_device_bitmap();
  if (splash_info) {
    char text[256];
    if (pk_io_ini_get_string(section, "Text", text, sizeof(text), ini_file) && text[0]) {
      splash_text = static_cast<char*>(pk_mem_malloc(std::strlen(text) + 1));
      if (splash_text) {
        std::strcpy(splash_text, text);
        name_block(splash_text, "PK_DSP splashon text buffer");
      }
      int x = 0, y = 0, r = 0, g = 0, b = 0;
      pk_io_ini_get_int(section, "PosX", &x, ini_file);
      pk_io_ini_get_int(section, "PosY", &y, ini_file);
      pk_io_ini_get_int(section, "ColorR", &r, ini_file);
      pk_io_ini_get_int(section, "ColorG", &g, ini_file);
      pk_io_ini_get_int(section, "ColorB", &b, ini_file);
      splash_text_x = x;
      splash_text_y = y;
      // RGB keeps the low byte of each value, so 256 counts as 0.
      splash_text_color = RGB(r, g, b);
    }
  }

  SetWindowPos(splash_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ShowWindow(splash_window, SW_SHOW);
  // Sends WM_PAINT directly instead of waiting for a message loop, so the bitmap and the text have
  // to be ready by now.
  UpdateWindow(splash_window);
  pk_dsp_state.splash_window = splash_window;
  // An owned window stays above its owner, so a message box is not hidden behind the topmost
  // splash.
  pk_dsp_state.message_box_owner = splash_window;
  ShowCursor(FALSE);
  SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
  return 1;
}

// Recentres the splash for the current mode, then draws by one of two routes. Without a valid
// current mode the kept position is used.
void pk_dsp_splash_paint(HWND window) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!splash_bitmap.pixels) return;
  int x = splash_x, y = splash_y;
  if (s.modes && s.current_mode >= 0 && s.current_mode < s.mode_count) {
    const PK_VIDEO_MODE& mode = s.modes[s.current_mode];
    x = (mode.width - splash_bitmap.width) / 2;
    y = (mode.height - splash_bitmap.height) / 2;
    // The kept position was centred by outer size and this one by picture size, so they differ by
    // half the frame even in the same mode. A 640-wide picture in a 646-wide window at 1024 gives
    // 192 against 189; the tolerance of 20 avoids a needless move.
    if (std::abs(x - splash_x) > 20 || std::abs(y - splash_y) > 20) {
      splash_x = int16_t(x);
      splash_y = int16_t(y);
      if (splash_window)
        SetWindowPos(splash_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  if ((!s.fullscreen && !s.mode_3d) || splash_force_paint) {
    if (!splash_dib_ready || !window) return;
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, splash_dib);
    if (splash_palette) {
      SelectPalette(dc, splash_palette, FALSE);
      RealizePalette(dc);
    }
    BitBlt(dc, 0, 0, splash_bitmap.width, splash_bitmap.height, memory, 0, 0, SRCCOPY);
    // The device bitmap has to be out of the memory context before that is deleted, so that
    // splash_remove can delete the bitmap later.
    SelectObject(memory, old);
    DeleteDC(memory);
    // Drawn after the blit, which would otherwise cover it. The screen route below shows no text.
    if (splash_text) {
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, splash_text_color);
      TextOutA(dc, splash_text_x, splash_text_y, splash_text, int(std::strlen(splash_text)));
    }
    ReleaseDC(window, dc);
    return;
  }

  // Full screen or 3D: the picture goes onto the screen. Its pixels are kept
  // in the device bitmap's order and exchanged only for the copy, so every
  // paint shows the same colours.
  // (They were exchanged when the bitmap info was made.)
  if (splash_info) swap_red_blue(&splash_bitmap);
  // The position is negative for a picture larger than the mode: 800 wide in 640 gives -80.
  PK_RECT dest{int16_t(x), int16_t(y), uint16_t(splash_bitmap.width), uint16_t(splash_bitmap.height)};
  pk_bit_copy(&s.screen, &splash_bitmap, &dest, nullptr, 0);
  if (splash_info) swap_red_blue(&splash_bitmap);
  pk_dsp_display_update();
}

LRESULT pk_dsp_splash_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      if (pk_dsp_state.fullscreen) return 0;
      // The paint draws through GetDC, which leaves the window's update region as it was.
      // DefWindowProcA validates it afterwards; without that WM_PAINT would keep coming.
      pk_dsp_splash_paint(window);
      break;
    case WM_NCPAINT:
      if (pk_dsp_state.fullscreen) return 0;
      break;
    default: break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void pk_dsp_splash_off(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  // The window goes even when its bitmap could not be made.
  splash_remove();
  // splash_remove leaves splash_init alone, so it can still be read here.
  PK_DSP_INIT* init = splash_init ? splash_init : s.init;
  if (s.main_window) ShowWindow(s.main_window, init ? init->show_state : SW_SHOWNORMAL);
  ShowCursor(FALSE);
  if (s.fullscreen) {
    // The full-screen paint put the picture into the shared screen bitmap, where it would stay
    // after the window is gone.
    if (s.screen.pixels) pk_bit_fill(&s.screen, nullptr, 0);
    pk_dsp_refresh();
  }
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
}

void pk_dsp_splash_force_paint(int on) { splash_force_paint = on; }

// Returns 0 only when there is no picture or no target. A result of 1 does not prove that the
// picture was drawn: a failed allocation or conversion also ends with 1.
int pk_dsp_splash_to_screen(PK_BITMAP* screen, const PK_PALETTE** palette) {
  if (palette) *palette = nullptr;
  if (!splash_bitmap.pixels || !screen) return 0;
  if (!pk_bit_has_pixels(&splash_bitmap) || !pk_bit_has_pixels(screen)) return 1;
  pk_bit_fill(screen, nullptr, 0);
  // The picture is copied and the copy converted, so the picture itself keeps
  // the depth and byte order its window paint needs.
  PK_BITMAP copy;
  PK_RECT size{0, 0, uint16_t(splash_bitmap.width), uint16_t(splash_bitmap.height)};
  if (!pk_bit_alloc(&copy, &size, splash_bitmap.bpp)) return 1;
  // Bytes in a row without padding: two 4-bit pixels share a byte, so 5 pixels take 3 bytes. Other
  // depths round up to whole bytes, 15 bits taking 2.
  size_t row = splash_bitmap.bpp == PK_BIT_BPP4 ? (size_t(splash_bitmap.width) + 1) / 2
                                                : size_t(splash_bitmap.width) * size_t((splash_bitmap.bpp + 7) / 8);
  std::memcpy(copy.pixels, splash_bitmap.pixels, row * size_t(splash_bitmap.height));
  if (splash_bitmap.palette) {
    copy.palette = splash_bitmap.palette;
    ++copy.palette->references;
  }
  // Read before the conversion, while the copy still has the picture's depth. No reference is
  // added for the caller, so the pointer is good only while the splash holds its palette.
  if (copy.bpp == 8 && palette) *palette = copy.palette;
  if (splash_info) swap_red_blue(&copy);
  if (copy.bpp != screen->bpp) pk_bit_convert(&copy, screen->bpp);
  if (copy.bpp == screen->bpp) pk_bit_copy(screen, &copy, nullptr, nullptr, PK_COPY_CENTER);
  pk_bit_free(&copy);
  return 1;
}

