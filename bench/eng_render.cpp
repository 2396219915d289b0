// Render_World of a 40 x 40 board of flat textured cells with 300 sprites at
// 640 x 480, beside a bare OpenGL loop that sends the same textured polygons
// in the same order (positions, cuts and colours worked out once beforehand),
// in the same run and context. Each frame ends with glFinish, so both include
// the driver's rasterising: the bare loop is the driver's bound, the
// difference the engine's own work. The machine's other
// load shows in single runs: compare medians of interleaved repetitions.
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a bench_eng_render
//     --benchmark_repetitions=8 --benchmark_enable_random_interleaving=true
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "display/pk_bit.h"
#include "display/pk_dsp.h"
#include "platform/win_user.h"
#include "render3d/engine.h"
#include "render3d/gen_wrap.h"

namespace {

constexpr int W = 640, H = 480, kCells = 40, kSprites = 300;
constexpr double kCameraX = 240, kCameraY = 38, kCameraZ = kCells * 12 + 4;
bool g_ready = false;

GLuint make_texture(uint32_t a, uint32_t b) {
  std::vector<uint32_t> texels(32 * 32);
  for (int i = 0; i < 32 * 32; i++) texels[size_t(i)] = ((i % 32) / 8 + i / 256) % 2 ? a : b;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  return name;
}

template <typename T>
T* table(size_t count) {
  return static_cast<T*>(std::calloc(count, sizeof(T)));
}

bool start() {
  if (g_ready) return true;
  WNDCLASSA wc{};
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "eng_render_bench";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, "eng_render_bench", "bench", WS_OVERLAPPED, 0, 0, W, H, nullptr,
                                nullptr, nullptr, nullptr);
  if (!window) return false;
  ShowWindow(window, SW_SHOW);
  PK_RECT view = {0, 0, W, H};
  const char *renderer, *vendor;
  gen_wrap_init(window, &view, &renderer, &vendor);
  if (!gen_wrap_context_ready()) return false;

  ENGINE_SETTINGS& s = Engine_Settings;
  s.World_Width = s.World_Depth = kCells;
  Set_Viewport(H - 1, W - 1);
  Set_White_Light();
  Cell_Lighting = Object_Lighting = 1;
  Fade_Distance = 50;
  world = table<Cell_Record>(kCells * kCells);
  tiles_obj = table<Tiles_Obj_Record>(kCells * kCells);
  tiles = table<Tile_Record>(MAX_TILES);
  objects = table<Object_Record>(MAX_OBJECTS);
  bitmap_index = table<Bitmap_Record>(MAX_BITMAPS);
  sprite_bitmap_index = table<Sprite_Bitmap_Record>(MAX_SPRITE_BITMAPS);
  cua = table<int32_t>(CUA_SIZE / 4);
  row_lenght_table = table<uint8_t>(ROW_LENGHT_TABLE_SIZE);
  Fill_Row_Lenght_Table(row_lenght_table);

  bitmap_index[1].texture = make_texture(0xFF30A040, 0xFF208030);
  bitmap_index[2].texture = make_texture(0xFF40B050, 0xFF309040);
  sprite_bitmap_index[1].texture = make_texture(0xFF2020E0, 0x00000000);
  for (int t = 1; t <= 2; t++) {
    tiles[t].defined = 1;
    for (int16_t& b : tiles[t].bitmap) b = -1;
    tiles[t].bitmap[TILE_UP] = int16_t(t);
  }
  for (int i = 0; i < kCells * kCells; i++) {
    Clear_Cell(&world[i]);
    world[i].tile = int16_t(1 + (i + i / kCells) % 2);
    world[i].tint = int8_t(i % 3 ? 0 : 9);
  }
  // Sprites over the 14 rows nearest the camera, linked into their cells.
  for (int n = 1; n <= kSprites; n++) {
    Object_Record& o = objects[n];
    o.sprite_bitmap = 1;
    o.width = o.placed_width = 8;
    o.height = 10;
    o.brightness = 15;
    o.x = 6 + (n * 37) % (kCells * 12 - 12);
    o.z = (kCells - 14) * 12 + (n * 53) % (13 * 12);
    o.cell_z = int16_t(int(o.z) / 12);
    o.cell_x = int16_t(int(o.x - 4) / 12);
    for (int c = o.cell_x; c <= o.cell_x + 1 && c < kCells; c++) {
      Tiles_Obj_Record& list = tiles_obj[o.cell_z * kCells + c];
      if (list.count < TILES_OBJ_MAX) list.object[list.count++] = int16_t(n);
    }
  }
  Last_Object = kSprites;
  // Software drivers run slowly for the first seconds of a process (threads,
  // shader and buffer start-up); both loops share this warm-up.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
       std::chrono::steady_clock::now() < end;) {
    Render_World(kCameraX, kCameraY, kCameraZ, 0);
    glFinish();
  }
  return g_ready = true;
}

void BM_RenderWorld(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no OpenGL window");
  for (auto _ : state) {
    Render_World(kCameraX, kCameraY, kCameraZ, 0);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderWorld)->Unit(benchmark::kMillisecond);

// One polygon of the bare loop: texture, colour, then per corner.
struct Quad {
  GLuint texture;
  float rgb[3];
  float v[4][5];  // screen x, y, depth w, s, t
};

// The polygons the engine sends, in its order: far rows first, each row's
// columns outside in, each cell's face followed by the sprites standing on
// it, each sprite cut to its cell's columns as the engine cuts it (and left
// out where nothing of it is left), with the same light colours, so the driver
// sees the same texture changes and pixels.
std::vector<Quad> bare_quads() {
  const ENGINE_SETTINGS& s = Engine_Settings;
  std::vector<Quad> quads;
  auto ix = [&](double dx, double d) { return s.Screen_Centre_X + int(dx * s.Scale_X / d); };
  auto sx = [&](double dx, double d) { return float(ix(dx, d)); };
  auto sy = [&](double dy, double d) { return float(s.Screen_Centre_Y - int(dy * s.Scale_Y / d)); };
  auto colour = [](Quad& q, int tint, int brightness) {
    Light_Code_Color(Make_Light_Code(tint, brightness), q.rgb);
  };
  // Cuts [a, b] to [lo, hi], moving the texture edges with it.
  auto cut = [](float& a, float& b, float& ta, float& tb, float lo, float hi) {
    float span = b - a, tspan = tb - ta, na = std::max(a, lo), nb = std::min(b, hi);
    float nta = ta + tspan * (na - a) / span, ntb = ta + tspan * (nb - a) / span;
    a = na, b = nb, ta = nta, tb = ntb;
  };
  auto cell = [&](int row, int col, double far_d, double near_d) {
    if (col < 0 || col >= kCells) return;
    double l = col * 12.0 - kCameraX, r = l + 12;
    const Cell_Record& c = world[row * kCells + col];
    Quad q{bitmap_index[c.tile].texture, {}, {}};
    colour(q, c.tint, c.brightness);
    float corners[4][5] = {{sx(l, near_d), sy(-kCameraY, near_d), float(near_d), 0, 1},
                           {sx(l, far_d), sy(-kCameraY, far_d), float(far_d), 0, 0},
                           {sx(r, far_d), sy(-kCameraY, far_d), float(far_d), 1, 0},
                           {sx(r, near_d), sy(-kCameraY, near_d), float(near_d), 1, 1}};
    std::copy(&corners[0][0], &corners[0][0] + 20, &q.v[0][0]);
    quads.push_back(q);
    const Tiles_Obj_Record& list = tiles_obj[row * kCells + col];
    for (int i = 0; i < list.count; i++) {
      const Object_Record& o = objects[list.object[i]];
      double d = kCameraZ - o.z;
      int w = int(o.width * s.Scale_X / d), h = int(o.height * s.Scale_Y / d);
      float x0 = sx(o.x - kCameraX, d) - float(w / 2), y0 = sy(o.y - kCameraY, d) - float(h);
      float x1 = x0 + float(w), y1 = y0 + float(h);
      float clip_l = float(std::max(0, ix(l, d))), clip_r = float(std::min(s.Screen_Max_X, ix(r, d)));
      if (x0 >= clip_r || x1 < clip_l || float(s.Screen_Max_Y) < y0 || y1 < 0) continue;
      float s0 = 0, s1 = 0.99f, t0 = 0, t1 = 0.99f;
      cut(x0, x1, s0, s1, clip_l, clip_r);
      cut(y0, y1, t0, t1, 0, float(s.Screen_Max_Y));
      Quad sprite{sprite_bitmap_index[o.sprite_bitmap].texture, {}, {}};
      colour(sprite, o.tint, o.brightness);
      float v[4][5] = {{x0, y0, float(d), s0, t0}, {x1, y0, float(d), s1, t0},
                       {x1, y1, float(d), s1, t1}, {x0, y1, float(d), s0, t1}};
      std::copy(&v[0][0], &v[0][0] + 20, &sprite.v[0][0]);
      quads.push_back(sprite);
    }
  };
  int camera_row = int(kCameraZ / 12), camera_col = int(kCameraX / 12);
  for (int row = camera_row - s.View_Depth; row <= camera_row; row++) {
    double far_d = kCameraZ - row * 12.0, near_d = std::max(5.0, kCameraZ - (row + 1) * 12.0);
    if (far_d < 5 || row >= kCells || row < 0) continue;
    int n = row_lenght_table[camera_row - row];
    for (int col = camera_col - n; col <= camera_col - 1; col++) cell(row, col, far_d, near_d);
    for (int col = camera_col + n; col >= camera_col; col--) cell(row, col, far_d, near_d);
  }
  return quads;
}

void BM_BareGlLoop(benchmark::State& state) {
  if (!start()) return state.SkipWithError("no OpenGL window");
  std::vector<Quad> quads = bare_quads();
  const ENGINE_SETTINGS& s = Engine_Settings;
  for (auto _ : state) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const Quad& q : quads) {
      glBindTexture(GL_TEXTURE_2D, q.texture);
      glColor4f(q.rgb[0], q.rgb[1], q.rgb[2], 1);
      glBegin(GL_POLYGON);
      for (const auto& v : q.v) {
        float w = v[2] * 0.0256f;
        glTexCoord2f(v[3], v[4]);
        glVertex4f(w * (2 * v[0] / s.Screen_Max_X - 1), w * (1 - 2 * v[1] / s.Screen_Max_Y),
                   w * (v[2] / 2560 - 1), w);
      }
      glEnd();
    }
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["polygons"] = double(quads.size());
}
BENCHMARK(BM_BareGlLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
