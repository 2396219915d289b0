// The boards of the ten worlds: floor tiles (two tones with a texture of
// their own per world), the earth wall under the board's edge, and a sky
// behind each world.
#include <cmath>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

enum class Ground { grass, meadow, sand, ice, moss, lava, seabed, leaves, blossom, starstone };

struct World {
  Ground ground;
  Color light, dark;   // the checker's two tones
  Color grain;         // the texture's own colour
  Color decor;         // small things lying about (flowers, pebbles, shells...)
  Color wall_top, wall_bottom;
};

const World& world_of(int w) {
  static const World worlds[10] = {
      {Ground::grass, rgb(86, 145, 68), rgb(59, 105, 51), rgb(120, 180, 80), rgb(245, 240, 220), rgb(128, 96, 58), rgb(62, 42, 26)},
      {Ground::meadow, rgb(150, 150, 70), rgb(112, 116, 52), rgb(190, 175, 90), rgb(240, 120, 60), rgb(140, 96, 60), rgb(70, 40, 30)},
      {Ground::sand, rgb(222, 190, 124), rgb(196, 158, 96), rgb(240, 214, 160), rgb(150, 110, 70), rgb(196, 150, 96), rgb(130, 86, 50)},
      {Ground::ice, rgb(200, 230, 245), rgb(150, 196, 226), rgb(255, 255, 255), rgb(120, 170, 220), rgb(170, 200, 225), rgb(70, 100, 150)},
      {Ground::moss, rgb(92, 130, 60), rgb(62, 94, 48), rgb(140, 170, 80), rgb(150, 150, 140), rgb(100, 96, 88), rgb(44, 42, 40)},
      {Ground::lava, rgb(78, 62, 60), rgb(52, 42, 44), rgb(255, 120, 30), rgb(255, 200, 80), rgb(70, 56, 52), rgb(30, 20, 20)},
      {Ground::seabed, rgb(120, 190, 180), rgb(84, 150, 156), rgb(210, 245, 235), rgb(250, 170, 150), rgb(190, 170, 120), rgb(80, 90, 90)},
      {Ground::leaves, rgb(196, 120, 50), rgb(150, 80, 40), rgb(230, 170, 60), rgb(170, 40, 30), rgb(120, 80, 50), rgb(56, 36, 24)},
      {Ground::blossom, rgb(150, 190, 100), rgb(110, 156, 80), rgb(180, 215, 120), rgb(250, 170, 200), rgb(150, 110, 80), rgb(80, 56, 50)},
      {Ground::starstone, rgb(92, 80, 130), rgb(62, 52, 96), rgb(200, 190, 255), rgb(255, 240, 170), rgb(80, 70, 110), rgb(26, 20, 44)},
  };
  return worlds[(w - 1 + 10) % 10];
}

// Small things lying on a tile, placed by a fixed sequence: flowers,
// pebbles, shells, leaves, crystals; never over the tile's edge.
void scatter(Sketch& s, const World& wd, int count, uint32_t seed, float size) {
  Dice d(seed);
  const float n = float(s.width());
  for (int i = 0; i < count; ++i) {
    const float x = d.range(0.12f, 0.88f) * n, y = d.range(0.12f, 0.88f) * n;
    const float r = size * d.range(0.7f, 1.3f);
    switch (wd.ground) {
      case Ground::grass:
      case Ground::meadow:
      case Ground::blossom:
        // A little flower: petals around a golden heart.
        for (int p = 0; p < 5; ++p) {
          const float a = float(p) * 1.2566f + d.next();
          ball(s, x + std::cos(a) * r * 0.55f, y + std::sin(a) * r * 0.55f, r * 0.45f, r * 0.38f, wd.decor, 0.2f);
        }
        ball(s, x, y, r * 0.3f, r * 0.3f, rgb(250, 200, 60), 0.4f);
        break;
      case Ground::leaves:
        s.paint(x - r * 1.4f, y - r, x + r * 1.4f, y + r,
                [=](float px, float py) { return sd_ellipse(px, py, x, y, r * 1.3f, r * 0.6f); },
                [=](float px, float) { return mix(wd.decor, scale(wd.decor, 0.6f), (px - x + r) / (2 * r)); });
        stroke(s, {{x - r * 1.2f, y}, {x + r * 1.2f, y}}, 0.8f, 0.4f, rgb(90, 30, 20, 0.7f));
        break;
      case Ground::starstone:
        glow(s, x, y, r * 1.6f, wd.decor, 0.7f);
        ball(s, x, y, r * 0.3f, r * 0.3f, rgb(255, 255, 230), 0.9f);
        break;
      case Ground::lava:
        glow(s, x, y, r * 1.5f, rgb(255, 150, 40), 0.6f);
        break;
      default:
        shadow(s, x + r * 0.3f, y + r * 0.35f, r * 1.1f, r * 0.7f, 0.35f);
        ball(s, x, y, r * 0.9f, r * 0.7f, wd.decor, 0.35f);
        break;
    }
  }
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

picture::Canvas floor_tile(int world, char letter) {
  const World& wd = world_of(world);
  const int k = letter - 'A';            // 0..7
  const bool dark = k % 2 == 1;          // A light, B dark, C light, ...
  const int variant = k / 2;             // 0 plain, 1 strewn, 2 worn, 3 marked
  const int n = 128;
  const uint32_t seed = uint32_t(world * 31 + k * 7);
  Sketch s(n, n, 2);
  const Color base = dark ? wd.dark : wd.light;
  const float p = 8;  // noise cells per tile; the noise repeats, so tiles meet without seams
  s.fill([&](float x, float y) {
    const float u = x / float(n) * p, v = y / float(n) * p;
    const float f = fbm(u, v, seed % 3, 4, int(p));
    float t = f;
    Color c = base;
    switch (wd.ground) {
      case Ground::grass:
      case Ground::meadow:
      case Ground::blossom: {
        // Blades: fine streaks across the mottle.
        const float blade = fbm(u * 4, v * 1.3f, 7, 3, int(p * 4));
        t = 0.6f * f + 0.4f * blade;
        c = mix(scale(base, 0.82f), mix(base, wd.grain, 0.45f), t);
        break;
      }
      case Ground::sand: {
        const float ripple = 0.5f + 0.5f * std::sin((v + 0.35f * f * p) * 6.2832f / 2);
        c = mix(scale(base, 0.9f), mix(base, wd.grain, 0.5f), 0.5f * ripple + 0.5f * f);
        break;
      }
      case Ground::ice: {
        const float frost = fbm(u * 2, v * 2, 11, 3, int(p * 2));
        c = mix(scale(base, 0.9f), wd.grain, 0.35f * frost + 0.1f * f);
        break;
      }
      case Ground::moss: {
        const float clump = std::clamp((fbm(u * 1.5f, v * 1.5f, 5, 4, int(p * 1.5f)) - 0.42f) * 4, 0.0f, 1.0f);
        c = mix(scale(base, 0.75f), mix(base, wd.grain, 0.4f), clump * 0.8f + 0.2f * f);
        break;
      }
      case Ground::lava: {
        // Dark rock with glowing seams where the noise crosses its middle.
        const float seam = 1 - std::clamp(std::fabs(fbm(u, v, 9, 4, int(p)) - 0.5f) * 14, 0.0f, 1.0f);
        c = mix(scale(base, 0.8f + 0.3f * f), wd.grain, seam * (dark ? 0.55f : 0.8f));
        break;
      }
      case Ground::seabed: {
        // Rippled light on the sand, as under shallow water.
        const float w1 = std::fabs(std::sin((u + 0.6f * f * p) * 3.1416f / 2));
        const float caustic = std::pow(1 - w1, 6.0f);
        c = mix(mix(scale(base, 0.88f), base, f), wd.grain, caustic * 0.5f);
        break;
      }
      case Ground::leaves: {
        const float patch = fbm(u * 2, v * 2, 13, 3, int(p * 2));
        c = mix(scale(base, 0.75f), mix(base, wd.grain, 0.5f), patch);
        break;
      }
      case Ground::starstone: {
        const float vein = 1 - std::clamp(std::fabs(fbm(u, v, 17, 4, int(p)) - 0.5f) * 10, 0.0f, 1.0f);
        c = mix(mix(scale(base, 0.8f), base, f), wd.grain, vein * 0.35f);
        break;
      }
    }
    if (variant == 2) c = mix(c, mix(wd.wall_top, base, 0.5f), 0.35f + 0.2f * f);  // worn: earth shows through
    // A soft bevel: lit along the upper left edges, shaded along the lower right.
    const float ex = x / float(n), ey = y / float(n);
    const float bevel = 0.07f;
    float b = 0;
    if (ex < bevel) b += (bevel - ex) / bevel * 0.10f;
    if (ey < bevel) b += (bevel - ey) / bevel * 0.10f;
    if (ex > 1 - bevel) b -= (ex - 1 + bevel) / bevel * 0.14f;
    if (ey > 1 - bevel) b -= (ey - 1 + bevel) / bevel * 0.14f;
    c = b > 0 ? mix(c, Color{1, 1, 1, 1}, b) : scale(c, 1 + b);
    c.a = 1;
    return c;
  });
  if (variant == 1) scatter(s, wd, 4, seed + 1, 4.5f);
  if (variant == 3) {
    // A larger mark of its own: a stone, a puddle, a crystal.
    const float cx = lerp(40, 88, float(seed % 5) / 4), cy = lerp(44, 84, float(seed % 3) / 2);
    if (wd.ground == Ground::lava || wd.ground == Ground::starstone) {
      glow(s, cx, cy, 26, wd.grain, 0.5f);
      ball(s, cx, cy, 9, 7, mix(wd.grain, Color{1, 1, 1, 1}, 0.3f), 0.8f);
    } else if (wd.ground == Ground::ice || wd.ground == Ground::seabed) {
      s.paint(cx - 24, cy - 14, cx + 24, cy + 14, [=](float x, float y) { return sd_ellipse(x, y, cx, cy, 22, 12); },
              [&](float x, float y) {
                float nx, ny, nz;
                dome_normal((x - cx) / 22, (y - cy) / 12, nx, ny, nz);
                Color c = lit(mix(wd.dark, wd.grain, 0.3f), -nx * 0.3f, -ny * 0.3f, 1, 0.9f);
                c.a = 0.75f;
                return c;
              });
    } else {
      shadow(s, cx + 5, cy + 6, 17, 9, 0.5f);
      ball(s, cx, cy, 14, 10, mix(wd.decor, rgb(140, 134, 124), wd.ground == Ground::moss ? 0.0f : 0.8f), 0.3f);
    }
  }
  return s.finish();
}

picture::Canvas wall(int world) {
  // Shown 12 units across and 5 down: the strata are drawn in those units
  // over the 32 x 256 picture.
  const World& wd = world_of(world);
  Sketch s(32, 256, 2);
  const float ux = 12.0f / 32, uy = 5.0f / 256;
  s.fill([&](float x, float y) {
    const float wx = x * ux, wy = y * uy;  // world units
    const float layer = std::sin(wy * 5.5f + fbm(wx * 0.5f, wy, 3, 3, 6) * 2.0f);
    Color c = mix(wd.wall_top, wd.wall_bottom, std::clamp(wy / 5, 0.0f, 1.0f));
    c = scale(c, 0.9f + 0.12f * layer + 0.1f * (fbm(wx * 2, wy * 2, 4, 3, 24) - 0.5f));
    // The board's top edge catches the light.
    if (wy < 0.35f) c = mix(c, Color{1, 1, 1, 1}, 0.25f * (1 - wy / 0.35f));
    c.a = 1;
    return c;
  });
  // Stones in the earth.
  Dice d{uint32_t(world)};
  for (int i = 0; i < 5; ++i) {
    const float cx = d.range(2, 30), cy = d.range(60, 240);
    const float rx = d.range(2.5f, 4.5f), ry = rx * 12.0f / 32 * 256 / 5 * 0.08f;
    ball(s, cx, cy, rx, ry, mix(wd.wall_top, rgb(160, 150, 140), 0.6f), 0.15f);
  }
  return s.finish();
}

picture::Canvas sky(int world) {
  const int w = 640, h = 480;
  Sketch s(w, h, 1);
  const Color tops[10] = {rgb(16, 10, 48),  rgb(60, 40, 100), rgb(60, 130, 210), rgb(6, 20, 40),  rgb(12, 18, 16),
                          rgb(40, 6, 8),    rgb(30, 90, 160), rgb(70, 40, 80),   rgb(120, 170, 230), rgb(4, 2, 14)};
  const Color lows[10] = {rgb(120, 70, 120), rgb(250, 140, 80), rgb(250, 230, 190), rgb(30, 80, 90),  rgb(40, 60, 44),
                          rgb(200, 60, 20),  rgb(190, 230, 240), rgb(240, 150, 70), rgb(250, 210, 230), rgb(60, 30, 90)};
  const Color top = tops[(world - 1) % 10], low = lows[(world - 1) % 10];
  s.fill([&](float, float y) { return mix(top, low, std::clamp(y / 300, 0.0f, 1.0f)); });
  if (world == 1 || world == 4 || world == 10) {
    Dice d{uint32_t(world * 13)};
    for (int i = 0; i < 110; ++i) {
      const float x = d.range(0, w), y = d.range(0, 260), r = d.range(0.5f, 1.6f);
      glow(s, x, y, r * 2.5f, rgb(255, 250, 230), d.range(0.5f, 1.0f));
    }
  }
  // Far hills in the world's own haze.
  for (int layer = 0; layer < 3; ++layer) {
    const float base = 300 + 45 * float(layer);
    const Color hill = mix(low, mix(top, rgb(0, 0, 0), 0.4f), 0.45f + 0.2f * float(layer));
    s.paint(0, base - 80, float(w), float(h),
            [=](float x, float y) {
              const float top_y = base - 40 * fbm(x / 140 + float(layer * 3), 0.5f, uint32_t(world * 7 + layer), 3) -
                                  12 * std::sin(x / 90 + float(world + layer));
              return top_y - y;
            },
            [=](float, float) { return hill; });
  }
  return s.finish();
}

}  // namespace art
