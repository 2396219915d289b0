// Opens the display full screen without a 3D interface, presents a test
// picture through DirectDraw, takes a screenshot of the X screen and compares
// it pixel for pixel with the picture; then closes the display and checks
// that the desktop mode is back.
//
//   xvfb-run -a -s "-screen 0 640x480x24" ddraw_demo [screenshot.ppm [depth | window | 3d]]
//
// Exit code 0 when the screen shows exactly the picture, centred on black;
// 10 when it does not, 12 to 15 when a step before the comparison fails.
// With "window" the display opens in a window instead. With "3d" the display is opened for a 3D interface that was never
// installed: exit code 0 when the open fails with the default's report.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_str.h"
#include "display/pk_dsp.h"
#include "platform/ddraw.h"
#include "platform/win_kernel.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

static int g_boxes = 0;
static std::string g_first_box;
static int show_box(const char* text, const char* caption, unsigned) {
  std::fprintf(stderr, "box: %s: %s\n", caption ? caption : "", text ? text : "");
  if (g_boxes++ == 0) g_first_box = text ? text : "";
  return IDOK;
}

static LRESULT demo_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return pk_dsp_wnd_proc(window, message, wparam, lparam);
}

static void pump(void) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// The picture: colour bands and a grid, in the 16-bit screen format.
static uint16_t picture_pixel(int x, int y) {
  int r = (x * 31) / 319, g = (y * 63) / 239, b = ((x / 20 + y / 20) % 2) ? 31 : 4;
  if (x % 40 == 0 || y % 40 == 0) r = g = b = 0;
  if (x < 8 && y < 8) return 0xFFFF;
  return uint16_t((r << 11) | (g << 5) | b);
}

// How a 16-bit pixel of the picture looks on a 24-bit screen: a 16-bit mode
// shows each channel widened to 8 bits; a deeper mode keeps the top five
// bits the virtual screen's copy gives each channel.
static void expand(uint16_t p, int mode_depth, uint8_t rgb[3]) {
  int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  if (mode_depth == 16) {
    rgb[0] = uint8_t((r << 3) | (r >> 2));
    rgb[1] = uint8_t((g << 2) | (g >> 4));
    rgb[2] = uint8_t((b << 3) | (b >> 2));
  } else {
    rgb[0] = uint8_t(r << 3);
    rgb[1] = uint8_t((g << 2) & 0xF8);
    rgb[2] = uint8_t(b << 3);
  }
}

// The menu bar: the Display menu with its window-size submenu (its first
// item a placeholder), and a Language menu.
static const PF_MENU_TEMPLATE_ITEM kMenu[] = {
    {MF_POPUP, 0, "&Display"},
    {MF_POPUP, 0, "&Window size"},
    {MF_STRING | MF_END, 0, "-"},
    {MF_STRING, PK_DSP_CMD_FULLSCREEN, "&Fullscreen\tF4"},
    {MF_STRING | MF_END, PK_DSP_CMD_256_COLORS, "256 &Colors (Faster)"},
    {MF_POPUP | MF_END, 0, "&Options"},
    {MF_POPUP | MF_END, 0, "&Language"},
    {MF_STRING | MF_END, 0, "-"},
};

// Reads a binary PPM (P6, maxval 255).
static bool read_ppm(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> *w >> *h >> maxval) || magic != "P6" || maxval != 255) return false;
  in.get();
  rgb->resize(size_t(*w) * size_t(*h) * 3);
  in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size()));
  return bool(in);
}

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string shot = argc > 1 ? argv[1] : "";
  fs::path dir = fs::temp_directory_path() / ("ddraw_demo-" + std::to_string(getpid()));
  fs::create_directories(dir / "appdata");
  fs::current_path(dir);
  setenv("XDG_DATA_HOME", (dir / "appdata").c_str(), 1);
  if (shot.empty()) shot = (dir / "screen.ppm").string();
  pf_set_message_box_capture(show_box);

  pk_error_init(nullptr);
  pk_list_init(nullptr);
  pk_str_init(nullptr);
  PK_IO_INIT io = {0, 0, nullptr, "demo.ini"};
  pk_io_init(&io);
  pk_io_init_settings("demo.ini", "DdrawDemo");
  // The last resolution used, as [Display] keeps it: a 16-bit mode of the
  // screen's size.
  bool no_table_3d = argc > 2 && std::strcmp(argv[2], "3d") == 0;
  bool windowed = argc > 2 && std::strcmp(argv[2], "window") == 0;
  int depth = argc > 2 && !no_table_3d && !windowed ? std::atoi(argv[2]) : 16;
  std::string settings = pk_io_ini_get_path();
  for (char& c : settings)
    if (c == '\\') c = '/';
  fs::create_directories(fs::path(settings).parent_path());
  DEVMODEA desktop{};
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop);
  std::ofstream(settings, std::ios::binary) << "[Display]\r\nResolution=" << desktop.dmPelsWidth << "x"
                                            << desktop.dmPelsHeight << "x" << depth << "\r\n";
  static const PF_RESOURCE resources[] = {
      {RT_MENU, "\"DEMOMENU\"", pk_dsp_language_menu_id(0), kMenu, sizeof(kMenu)},
  };
  pf_resources_register(resources, 1);

  static PK_DSP_WINDOW_SIZE sizes[] = {{320, 240, PK_DSP_SIZE_LOW_RES}, {640, 480, PK_DSP_SIZE_HIGH_RES}, {0, 0, 0}};
  static PK_DSP_FLAG active, mode_set, fullscreen, low_res, high_res;
  PK_DSP_INIT init{};
  init.class_name = "DdrawDemo";
  init.title = "DirectDraw demo";
  init.menu_name = "DEMOMENU";
  init.window_sizes = sizes;
  init.language_menu_parent = 1;
  init.x = -1;
  init.y = -1;
  init.base_width = 320;
  init.base_height = 240;
  init.min_width = 160;
  init.min_height = 120;
  init.default_fullscreen = 1;
  init.active = &active;
  init.mode_set = &mode_set;
  init.fullscreen = &fullscreen;
  init.low_res = &low_res;
  init.high_res = &high_res;
  init.instance = GetModuleHandleA(nullptr);
  init.command_line = "";
  init.window_proc = demo_proc;
  if (!pk_dsp_init(&init)) {
    std::fprintf(stderr, "display start-up failed\n");
    return 12;
  }
  // No 3D interface: frames go through DirectDraw.
  pk_dsp_3d_interface_set(nullptr);
  ShowWindow(init.main_window, SW_SHOW);

  PK_VIDEO_MODE mode{};
  PK_BITMAP screen{};
  PK_DSP_OPEN open = {0, &mode, &screen, nullptr, 0, PK_DSP_OPEN_FULLSCREEN_ONLY, 16};
  if (windowed) open.flags = PK_DSP_OPEN_WINDOWED_ONLY;
  if (no_table_3d) {
    open.flags |= PK_DSP_OPEN_3D;
    int opened = pk_dsp_open(&open);
    pk_dsp_close();
    std::printf("open %d, first report: %s\n", opened, g_first_box.c_str());
    return (!opened && g_first_box == "pk_dsp_3d_video_mode_set_default called before calling "
                                       "pk_dsp_3d_interface_set ()")
               ? 0
               : 10;
  }
  if (!pk_dsp_open(&open)) {
    std::fprintf(stderr, "display open failed\n");
    return 13;
  }
  std::printf("mode %dx%dx%d, virtual screen %dx%d at %d,%d\n", mode.width, mode.height, mode.bpp, screen.width,
              screen.height, screen.x, screen.y);
  if (pf_ddraw_display_held() == windowed || (!windowed && mode.bpp != depth) || screen.bpp != 16 ||
      !screen.pixels) {
    std::fprintf(stderr, "not the DirectDraw mode asked for\n");
    return 14;
  }

  for (int y = 0; y < screen.height; y++)
    for (int x = 0; x < screen.width; x++) {
      uint16_t p = picture_pixel(x, y);
      screen.pixels[(size_t(y) * size_t(screen.width) + size_t(x)) * 2] = uint8_t(p);
      screen.pixels[(size_t(y) * size_t(screen.width) + size_t(x)) * 2 + 1] = uint8_t(p >> 8);
    }
  for (int frame = 0; frame < 30; frame++) {
    pump();
    pk_dsp_display_update();
    Sleep(10);
  }

  std::string command = "import -window root -depth 8 ppm:" + shot;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (std::system(command.c_str()) != 0 || !read_ppm(shot, &w, &h, &rgb)) {
    std::fprintf(stderr, "no screenshot (%s)\n", command.c_str());
    return 15;
  }
  // The virtual screen sits where the last present put it: centred in the mode.
  const PK_BITMAP& shown = pk_dsp_state.screen;
  // In a window it is placed in the client area.
  POINT origin = {0, 0};
  if (windowed) ClientToScreen(init.main_window, &origin);
  long wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t want[3] = {0, 0, 0};
      int vx = x - origin.x - shown.x, vy = y - origin.y - shown.y;
      if (vx >= 0 && vy >= 0 && vx < shown.width && vy < shown.height)
        expand(picture_pixel(vx, vy), mode.bpp, want);
      const uint8_t* got = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      if (std::memcmp(got, want, 3) != 0) {
        if (wrong < 5)
          std::fprintf(stderr, "pixel %d,%d: %02x%02x%02x, expected %02x%02x%02x\n", x, y, got[0], got[1], got[2],
                       want[0], want[1], want[2]);
        wrong++;
      }
    }
  std::printf("screen %dx%d, %ld pixels differ\n", w, h, wrong);

  pk_dsp_close();
  pump();
  DEVMODEA after{};
  EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &after);
  bool restored = !pf_ddraw_display_held() && after.dmPelsWidth == desktop.dmPelsWidth &&
                  after.dmPelsHeight == desktop.dmPelsHeight && after.dmBitsPerPel == desktop.dmBitsPerPel;
  std::printf("desktop mode %s\n", restored ? "restored" : "NOT restored");
  DestroyWindow(init.main_window);
  pk_io_deinit();
  std::error_code ec;
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir, ec);
  bool screen_size = windowed || (w == mode.width && h == mode.height);
  return (wrong == 0 && screen_size && restored && g_boxes == 0) ? 0 : 10;
}
