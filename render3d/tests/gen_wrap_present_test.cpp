// The display opened full screen for the OpenGL interface presents its frames
// through OpenGL, and its close writes the OpenGL layer's [System] keys.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "display/pk_img.h"
#include "display/tests/dsp_init_fixture.h"
#include "platform/win_user.h"
#include "render3d/gen_info.h"
#include "render3d/gen_wrap.h"
#include "platform/wgl.h"
#include "render3d/tests/gen_wrap_fixture.h"

namespace {

class GenWrapPresent : public DspTest {};

TEST_F(GenWrapPresent, FullScreenFramesGoThroughOpenGL) {
  gen_info_new_run();  // the logs go to this test's folder
  const DEVMODEA desktop = {sizeof(DEVMODEA), 0, 32, 640, 480, 0, 60};
  const DEVMODEA modes[] = {desktop, {sizeof(DEVMODEA), 0, 16, 640, 480, 0, 60}};
  pf_display_settings_override(&desktop, modes, 2);

  PK_DSP_STATE& st = pk_dsp_state;
  static PK_DSP_INIT init{};
  init.class_name = "GlPresentTest";
  init.title = "Present";
  init.base_width = 640;
  init.base_height = 480;
  init.min_width = 320;
  init.min_height = 240;
  init.command_line = "";
  st.init = &init;
  HWND window = gltest::gl_window();
  ASSERT_NE(window, nullptr);
  st.main_window = window;
  init.main_window = window;
  st.modes = static_cast<PK_VIDEO_MODE*>(pk_mem_calloc(2, sizeof(PK_VIDEO_MODE)));
  st.modes[0] = {640, 480, 32, 60, 0, {}};
  st.modes[1] = {640, 480, 16, 60, 0, {}};
  st.mode_count = 2;
  st.mode_capacity = 2;
  st.desktop_mode = st.current_mode = st.windowed_mode = 0;
  st.screen.width = 640;
  st.screen.height = 480;
  st.screen.bpp = 8;
  st.screen.pixels = static_cast<uint8_t*>(pk_mem_calloc(640 * 480, 1));
  pk_bit_screen_set(&st.screen, 8);
  ASSERT_EQ(pk_dsp_resize_lists_create(), 1);
  pk_dsp_3d_interface_set(gen_wrap_get_interface());

  PK_VIDEO_MODE mode{};
  PK_BITMAP screen{};
  PK_DSP_OPEN open = {0, &mode, &screen, nullptr, 0, PK_DSP_OPEN_3D | PK_DSP_OPEN_FULLSCREEN_ONLY, 16};
  ASSERT_EQ(pk_dsp_open(&open), 1);
  EXPECT_EQ(st.mode_3d, 1);
  EXPECT_TRUE(gen_wrap_context_ready());

  // A frame: a picture put on the screen, then presented.
  const uint32_t current_before = gen_wrap_texture_bytes_current();
  PK_BITMAP picture;
  PK_RECT size = {0, 0, 64, 64};
  ASSERT_TRUE(pk_bit_alloc(&picture, &size, 24));
  for (int i = 0; i < 64 * 64; i++) {
    picture.pixels[i * 3] = uint8_t(i % 64 * 4);
    picture.pixels[i * 3 + 1] = uint8_t(i / 64 * 4);
    picture.pixels[i * 3 + 2] = 99;
  }
  PK_RECT dest = {100, 50, 64, 64};
  pk_bit_copy(&st.screen, &picture, &dest, nullptr, 0);
  // A snapshot asked for in 3D mode is taken from the frame the present shows.
  ASSERT_EQ(pk_bit_save(&st.screen, "Snap0001.tga", nullptr, 0), 1);
  pk_dsp_display_update();

  std::string tga;
  if (PK_IO_FILE* f = pk_io_fopen("Snap0001.tga", "rb")) {
    char chunk[4096];
    size_t n;
    while ((n = pk_io_fread(chunk, 1, sizeof(chunk), f)) > 0) tga.append(chunk, n);
    pk_io_fclose(f);
  }
  ASSERT_EQ(tga.size(), 18u + 640u * 480u * 3u);
  auto shown = [&](int x, int y) {  // B, G, R bytes, rows from the bottom
    return reinterpret_cast<const uint8_t*>(tga.data()) + 18 + (size_t(479 - y) * 640 + x) * 3;
  };
  int wrong = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      const uint8_t* p = shown(100 + x, 50 + y);
      if (p[2] != x * 4 || p[1] != y * 4 || p[0] != 99) wrong++;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(shown(10, 10)[0], 0) << "outside the picture stays black";
  // The present cleared the next frame.
  uint8_t next[4] = {1, 1, 1, 1};
  glReadPixels(110, 479 - 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, next);
  EXPECT_EQ(next[0] | next[1] | next[2], 0);
  pk_bit_free(&picture);

  const std::string vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  pk_dsp_close();
  EXPECT_EQ(st.mode_3d, 0);
  std::string settings = read_settings();
  EXPECT_NE(settings.find("Vendor=" + vendor + "\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("Renderer=" + renderer + "\r\n"), std::string::npos) << settings;
  // At the game's end the window, and with it the context, may be gone
  // before the layer ends: the strings seen at start are written then.
  wglMakeCurrent(nullptr, nullptr);
  gen_wrap_deinit();
  settings = read_settings();
  EXPECT_NE(settings.find("Vendor=" + vendor + "\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("Renderer=" + renderer + "\r\n"), std::string::npos) << settings;
  // The 64 x 64 picture, made 32-bit, was counted; its free gave it back.
  EXPECT_GE(gen_wrap_texture_bytes_max(), 64u * 64u * 4u);
  EXPECT_EQ(gen_wrap_texture_bytes_current(), current_before);
  EXPECT_NE(settings.find("TextureRamMax=" + std::to_string(gen_wrap_texture_bytes_max())), std::string::npos)
      << settings;
  EXPECT_NE(settings.find("TextureRamCurrent=" + std::to_string(current_before)), std::string::npos)
      << settings;

  pf_display_settings_override(nullptr, nullptr, 0);
  pk_dsp_3d_interface_set(nullptr);
  pk_bit_copy_hooks_set(0, nullptr, nullptr);
}

}  // namespace
