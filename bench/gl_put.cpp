// 500 sprites a frame put through the 3D interface (copy route, clipping,
// state and bind cache) beside a bare OpenGL loop drawing the same textured
// quads, in the same run and context. Each frame ends with glFinish.
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a bench_gl_put
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstring>

#include "display/pk_bit.h"
#include "display/pk_dsp.h"
#include "platform/win_user.h"
#include "render3d/gen_wrap.h"

namespace {

constexpr int W = 640, H = 480, kSprites = 500, kPictures = 8, kSide = 16;
PK_BITMAP g_pictures[kPictures];
bool g_ready = false;

bool start() {
  if (g_ready) return true;
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "gl_put_bench";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "gl_put_bench", "bench", WS_OVERLAPPED, 0, 0, W, H, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window) return false;
  ShowWindow(window, SW_SHOW);
  PK_RECT view = {0, 0, W, H};
  const char *renderer, *vendor;
  gen_wrap_init(window, &view, &renderer, &vendor);
  if (!gen_wrap_context_ready()) return false;
  pk_dsp_state.mode_3d = 1;
  pk_bit_3d_ops_set(gen_wrap_bit_put, gen_wrap_bit_free);
  pk_bit_copy_hooks_set(1, pk_bit_copy_3d, pk_bit_copy_transp_3d);
  for (int i = 0; i < kPictures; i++) {
    PK_RECT size = {0, 0, kSide, kSide};
    pk_bit_alloc(&g_pictures[i], &size, 32);
    memset(g_pictures[i].pixels, 40 + i * 25, kSide * kSide * 4);
  }
  return g_ready = true;
}

PK_RECT place(int i) {
  return PK_RECT{int16_t((i * 37) % (W - kSide)), int16_t((i * 53) % (H - kSide)), kSide, kSide};
}

void BM_PutThroughInterface(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no OpenGL window");
  for (auto _ : state) {
    for (int i = 0; i < kSprites; i++) {
      PK_RECT dest = place(i);
      pk_bit_copy_transp(&gen_wrap_screen_bitmap, &g_pictures[i % kPictures], &dest, nullptr, 0);
    }
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_PutThroughInterface)->Unit(benchmark::kMicrosecond);

void BM_BareQuads(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no OpenGL window");
  // The textures the interface made, drawn with the same state changes.
  GLuint names[kPictures];
  for (int i = 0; i < kPictures; i++) {
    PK_RECT dest = place(i);
    pk_bit_copy(&gen_wrap_screen_bitmap, &g_pictures[i], &dest, nullptr, 0);
    glGenTextures(1, &names[i]);
    glBindTexture(GL_TEXTURE_2D, names[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 g_pictures[i].pixels);
  }
  for (auto _ : state) {
    for (int i = 0; i < kSprites; i++) {
      PK_RECT d = place(i);
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, names[i % kPictures]);
      glAlphaFunc(GL_NOTEQUAL, 0);
      glEnable(GL_ALPHA_TEST);
      glEnable(GL_BLEND);
      glColor4f(1, 1, 1, 1);
      glBegin(GL_TRIANGLE_STRIP);
      glTexCoord2f(0, 0);
      glVertex2f(d.x, d.y);
      glTexCoord2f(0, 1);
      glVertex2f(d.x, d.y + kSide);
      glTexCoord2f(1, 0);
      glVertex2f(d.x + kSide, d.y);
      glTexCoord2f(1, 1);
      glVertex2f(d.x + kSide, d.y + kSide);
      glEnd();
      glDisable(GL_BLEND);
      glDisable(GL_ALPHA_TEST);
      glDisable(GL_TEXTURE_2D);
    }
    glFinish();
  }
  glDeleteTextures(kPictures, names);
  state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_BareQuads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
