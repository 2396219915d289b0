// Shared by the OpenGL tests: one OpenGL main window for the process (the
// context lives as long as the process), the 3D copy route switched on, and a
// read-back of the back buffer.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/pk_bit.h"
#include "display/pk_dsp.h"
#include "platform/win_user.h"
#include "render3d/gen_info.h"
#include "render3d/gen_tex.h"
#include "render3d/gen_wrap.h"
#include "render3d/tests/gen_info_fixture.h"

namespace gltest {

// The frame the tests draw: the bottom-left part of the window.
constexpr int W = 320, H = 240;

// The process's one OpenGL window (640 x 480).
inline HWND gl_window() {
  static HWND window = [] {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "gen_wrap_test";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "gen_wrap_test", "gl", WS_OVERLAPPED, 0, 0, 640, 480, nullptr, nullptr,
                             nullptr, nullptr);
    ShowWindow(w, SW_SHOW);
    return w;
  }();
  return window;
}

// RGBA bytes of the back buffer, rows from the top.
inline std::vector<uint32_t> read_frame() {
  glFinish();
  std::vector<uint32_t> gl(size_t(W) * H), top(size_t(W) * H);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) top[size_t(y) * W + x] = gl[size_t(H - 1 - y) * W + x] | 0xFF000000u;
  return top;
}

// 0xAABBGGRR words as the frame holds them.
inline uint32_t rgb(int r, int g, int b) {
  return 0xFF000000u | uint32_t(b & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(r & 255);
}

class GlTest : public gentest::GenTest {
 protected:
  void SetUp() override {
    GenTest::SetUp();
    gen_info_new_run();  // the logs go to this test's folder
    HWND window = gl_window();
    ASSERT_NE(window, nullptr);
    PK_RECT view = {0, 0, W, H};
    if (!gen_wrap_context_ready()) {
      const char *renderer = nullptr, *vendor = nullptr;
      init_result = gen_wrap_init(window, &view, &renderer, &vendor);
    }
    ASSERT_TRUE(gen_wrap_context_ready());
    gen_wrap_resize(&view);
    gen_tex_init();
    pk_dsp_state.mode_3d = 1;
    pk_bit_3d_ops_set(gen_wrap_bit_put, gen_wrap_bit_free);
    pk_bit_copy_hooks_set(1, pk_bit_copy_3d, pk_bit_copy_transp_3d);
    pk_bit_transparency_set(0);
    gen_tex_size_max_set(256);
    gen_wrap_screen_clear();
  }
  void TearDown() override {
    pk_bit_copy_hooks_set(0, nullptr, nullptr);
    pk_dsp_state.mode_3d = 0;
    gen_tex_size_max_set(256);
    GenTest::TearDown();
  }
  static inline int init_result = -1;
};

}  // namespace gltest
