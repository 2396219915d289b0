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

// Draws at (x, y) and, near the tile's edges, once more a tile over, so
// that what crosses an edge goes on where the same tile repeats.
template <class Draw>
void wrapped(float n, float x, float y, float reach, Draw draw) {
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      const float px = x + float(i) * n, py = y + float(j) * n;
      if (px < -reach || py < -reach || px > n + reach || py > n + reach) continue;
      draw(px, py);
    }
}

// Blades of grass leaning up the board, in shades between the two tones.
void blades(Sketch& s, const World& wd, const Color& base, int count, uint32_t seed, float length) {
  Dice d(seed);
  const float n = float(s.width());
  for (int i = 0; i < count; ++i) {
    const float x = d.range(0, n), y = d.range(0, n), a = d.range(-2.2f, -0.95f), l = length * d.range(0.6f, 1.2f);
    const Color c = mix(scale(base, 0.7f), mix(base, wd.grain, 0.7f), d.next());
    wrapped(n, x, y, l, [&](float px, float py) {
      stroke(s, {{px, py}, {px + std::cos(a) * l * 0.5f, py + std::sin(a) * l * 0.5f}, {px + std::cos(a + 0.25f) * l, py + std::sin(a + 0.25f) * l}},
             2.4f, 0.6f, c);
    });
  }
}

// A fallen leaf at (x, y), turned by a, with its vein.
void leaf(Sketch& s, float x, float y, float r, float a, const Color& c) {
  const float ca = std::cos(a), sa = std::sin(a);
  s.paint(x - r - 1, y - r - 1, x + r + 1, y + r + 1,
          [=](float px, float py) {
            const float u = (px - x) * ca + (py - y) * sa, v = -(px - x) * sa + (py - y) * ca;
            return sd_ellipse(u, v * (1 + 0.5f * std::fabs(u) / r), 0, 0, r, r * 0.45f);
          },
          [=](float px, float py) {
            const float v = -(px - x) * sa + (py - y) * ca;
            return lit(c, -sa * v / (r * 0.45f) * 0.5f, ca * v / (r * 0.45f) * 0.5f, 0.85f, 0.2f);
          });
  stroke(s, {{x - ca * r, y - sa * r}, {x + ca * r * 1.2f, y + sa * r * 1.2f}}, 1.0f, 0.5f, scale(c, 0.6f));
}

// Small things lying on a tile: flowers, pebbles, shells, leaves, crystals.
void scatter(Sketch& s, const World& wd, int count, uint32_t seed, float size) {
  Dice d(seed);
  const float n = float(s.width());
  for (int i = 0; i < count; ++i) {
    const float x = d.range(0.15f, 0.85f) * n, y = d.range(0.15f, 0.85f) * n;
    const float r = size * d.range(0.75f, 1.25f);
    switch (wd.ground) {
      case Ground::grass:
      case Ground::meadow:
      case Ground::blossom: {
        // A little flower: petals around a golden heart, on a dab of shade.
        shadow(s, x + r * 0.3f, y + r * 0.4f, r * 1.2f, r * 0.9f, 0.35f);
        const float turn = d.next();
        for (int p = 0; p < 5; ++p) {
          const float a = float(p) * 1.2566f + turn;
          ball(s, x + std::cos(a) * r * 0.55f, y + std::sin(a) * r * 0.55f, r * 0.48f, r * 0.4f, wd.decor, 0.25f);
        }
        ball(s, x, y, r * 0.32f, r * 0.32f, rgb(250, 200, 60), 0.5f);
        break;
      }
      case Ground::leaves: leaf(s, x, y, r * 1.3f, d.range(0, 6.28f), mix(wd.decor, rgb(230, 170, 40), d.next())); break;
      case Ground::starstone:
        glow(s, x, y, r * 1.8f, wd.decor, 0.8f);
        ball(s, x, y, r * 0.3f, r * 0.3f, rgb(255, 255, 230), 0.9f);
        break;
      case Ground::lava:
        glow(s, x, y, r * 1.6f, rgb(255, 150, 40), 0.7f);
        ball(s, x, y, r * 0.35f, r * 0.3f, rgb(255, 230, 150), 0.6f);
        break;
      case Ground::seabed:
        // A shell: a fan of ribs.
        shadow(s, x + r * 0.3f, y + r * 0.4f, r * 1.1f, r * 0.8f, 0.4f);
        s.paint(x - r - 1, y - r - 1, x + r + 1, y + r + 1,
                [=](float px, float py) { return std::max(sd_circle(px, py, x, y + r * 0.4f, r), py - y - r * 0.5f); },
                [=](float px, float py) {
                  const float rib = 0.5f + 0.5f * std::cos(std::atan2(py - y - r * 0.4f, px - x) * 14);
                  return lit(mix(wd.decor, rgb(255, 240, 230), 0.3f * rib), (px - x) / r * 0.5f, -0.4f, 0.8f, 0.4f);
                });
        break;
      case Ground::ice:
        // A frost star.
        for (int k = 0; k < 3; ++k) {
          const float a = float(k) * 1.0472f + d.next();
          stroke(s, {{x - std::cos(a) * r, y - std::sin(a) * r}, {x + std::cos(a) * r, y + std::sin(a) * r}}, 1.2f, 1.2f,
                 rgb(255, 255, 255, 0.8f));
        }
        glow(s, x, y, r, rgb(255, 255, 255), 0.6f);
        break;
      default:
        shadow(s, x + r * 0.3f, y + r * 0.35f, r * 1.1f, r * 0.7f, 0.4f);
        ball(s, x, y, r * 0.9f, r * 0.7f, mix(wd.decor, rgb(140, 134, 124), d.next() * 0.5f), 0.35f);
        break;
    }
  }
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The ground's own texture over the base, at (u, v) in noise cells (p of
// them across the tile, repeating), f the tile's mottle there.
Color texture(const World& wd, const Color& base, bool dark, float u, float v, float f, int p) {
  switch (wd.ground) {
    case Ground::grass:
    case Ground::meadow:
    case Ground::blossom:
      return mix(scale(base, 0.8f), mix(base, wd.grain, 0.35f), f);
    case Ground::sand: {
      const float ripple = 0.5f + 0.5f * std::sin((v * 1.3f + 0.5f * f * float(p)) * 3.1416f);
      const float grain = noise(u * 12, v * 12, 21, p * 12);
      return mix(mix(scale(base, 0.88f), mix(base, wd.grain, 0.5f), 0.55f * ripple + 0.45f * f), scale(base, 0.8f),
                 grain > 0.8f ? 0.5f : 0.0f);
    }
    case Ground::ice: {
      const float frost = fbm(u * 2, v * 2, 11, 3, p * 2);
      const float crack = 1 - std::clamp(std::fabs(fbm(u * 0.7f, v * 0.7f, 31, 3, p) - 0.5f) * 40, 0.0f, 1.0f);
      return mix(mix(scale(base, 0.92f), wd.grain, 0.4f * frost + 0.1f * f), rgb(255, 255, 255), crack * 0.7f);
    }
    case Ground::moss: {
      const float clump = std::clamp((fbm(u * 1.5f, v * 1.5f, 5, 4, p * 3 / 2) - 0.42f) * 4, 0.0f, 1.0f);
      const float fuzz = noise(u * 10, v * 10, 9, p * 10);
      return mix(scale(base, 0.7f), mix(base, wd.grain, 0.35f + 0.2f * fuzz), clump * 0.85f + 0.15f * f);
    }
    case Ground::lava: {
      // Dark rock with glowing seams where the noise crosses its middle.
      const float seam = 1 - std::clamp(std::fabs(fbm(u, v, 9, 4, p) - 0.5f) * 14, 0.0f, 1.0f);
      return mix(scale(base, 0.8f + 0.3f * f), wd.grain, seam * (dark ? 0.55f : 0.8f));
    }
    case Ground::seabed: {
      // Rippled light on the sand, as under shallow water.
      const float w1 = std::fabs(std::sin((u + 0.6f * f * float(p)) * 3.1416f / 2));
      const float w2 = std::fabs(std::sin((v * 0.8f + 0.5f * fbm(u, v, 8, 3, p) * float(p)) * 3.1416f / 2));
      const float caustic = std::pow(1 - w1, 6.0f) + std::pow(1 - w2, 6.0f);
      return mix(mix(scale(base, 0.88f), base, f), wd.grain, std::min(1.0f, caustic) * 0.45f);
    }
    case Ground::leaves: {
      const float patch = fbm(u * 2, v * 2, 13, 3, p * 2);
      return mix(scale(base, 0.6f), mix(base, wd.grain, 0.3f), patch);
    }
    case Ground::starstone: {
      // Flagstones with glowing veins.
      const float vein = 1 - std::clamp(std::fabs(fbm(u, v, 17, 4, p) - 0.5f) * 16, 0.0f, 1.0f);
      const float su = std::fabs(std::fmod(u / float(p) * 2 + 4, 1.0f) - 0.5f), sv = std::fabs(std::fmod(v / float(p) * 2 + 4, 1.0f) - 0.5f);
      const float joint = std::clamp((std::max(su, sv) - 0.47f) * 40, 0.0f, 1.0f);
      return mix(mix(mix(scale(base, 0.8f), base, f), wd.grain, vein * 0.45f), scale(base, 0.4f), joint);
    }
  }
  return base;
}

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
  const int p = 8;  // noise cells per tile; the noise repeats, so tiles meet without seams
  s.fill([&](float x, float y) {
    const float u = x / float(n) * float(p), v = y / float(n) * float(p);
    const float f = fbm(u, v, seed % 3, 4, p);
    Color c = texture(wd, base, dark, u, v, f, p);
    // Worn: the earth shows through along a trodden patch.
    if (variant == 2) c = mix(c, mix(wd.wall_top, base, 0.45f), std::clamp((fbm(u * 0.5f, v * 0.5f, 40, 3, p / 2) - 0.35f) * 2.5f, 0.0f, 0.85f));
    c.a = 1;
    return c;
  });
  const bool grassy = wd.ground == Ground::grass || wd.ground == Ground::meadow || wd.ground == Ground::blossom;
  if (grassy) blades(s, wd, variant == 2 ? mix(base, wd.wall_top, 0.4f) : base, variant == 2 ? 160 : 420, seed + 5, 9);
  if (wd.ground == Ground::leaves) {
    Dice d{seed + 9};
    for (int i = 0; i < 26; ++i) {
      const float x = d.range(0, float(n)), y = d.range(0, float(n)), a = d.range(0, 6.28f);
      const Color c = mix(wd.light, mix(wd.dark, wd.decor, d.next()), d.next());
      wrapped(float(n), x, y, 10, [&](float px, float py) { leaf(s, px, py, 7, a, c); });
    }
  }
  if (wd.ground == Ground::moss) {
    Dice d{seed + 11};
    for (int i = 0; i < 30; ++i) {
      const float x = d.range(0, float(n)), y = d.range(0, float(n)), r = d.range(2, 4.5f);
      wrapped(float(n), x, y, 5, [&](float px, float py) { ball(s, px, py, r, r * 0.85f, mix(base, wd.grain, 0.5f), 0.1f); });
    }
  }
  if (wd.ground == Ground::blossom) scatter(s, wd, 9, seed + 3, 3.0f);
  if (variant == 1) scatter(s, wd, 3, seed + 1, 10.0f);
  if (variant == 3) {
    // A larger mark of its own: a stone, a puddle, a crystal.
    const float cx = lerp(44, 84, float(seed % 5) / 4), cy = lerp(46, 80, float(seed % 3) / 2);
    if (wd.ground == Ground::lava || wd.ground == Ground::starstone) {
      glow(s, cx, cy, 30, wd.grain, 0.6f);
      s.paint(cx - 12, cy - 16, cx + 12, cy + 10, [=](float x, float y) { return sd_polygon(x, y, {{cx - 8, cy + 6}, {cx - 4, cy - 14}, {cx + 3, cy - 8}, {cx + 9, cy + 6}}); },
              [&](float x, float) { return lit(mix(wd.grain, Color{1, 1, 1, 1}, 0.35f), x < cx - 2 ? -0.6f : 0.5f, -0.3f, 0.75f, 0.9f); });
    } else if (wd.ground == Ground::ice || wd.ground == Ground::seabed) {
      s.paint(cx - 26, cy - 16, cx + 26, cy + 16, [=](float x, float y) { return sd_ellipse(x, y, cx, cy, 24, 13); },
              [&](float x, float y) {
                float nx, ny, nz;
                dome_normal((x - cx) / 24, (y - cy) / 13, nx, ny, nz);
                Color c = lit(mix(wd.dark, wd.grain, 0.25f), -nx * 0.3f, -ny * 0.3f, 1, 0.9f);
                c.a = 0.7f;
                return c;
              });
    } else {
      // A flat stone, and a second small one beside it.
      const Color stone = mix(wd.decor, rgb(140, 134, 124), wd.ground == Ground::moss ? 0.2f : 0.85f);
      shadow(s, cx + 7, cy + 8, 26, 14, 0.55f);
      ball(s, cx, cy, 21, 14, stone, 0.3f);
      shadow(s, cx + 26, cy - 12, 9, 5, 0.5f);
      ball(s, cx + 23, cy - 15, 7, 5, scale(stone, 0.9f), 0.3f);
      if (wd.ground == Ground::moss || wd.ground == Ground::grass)
        s.paint(cx - 21, cy - 15, cx + 21, cy, [=](float x, float y) { return std::max(sd_ellipse(x, y, cx, cy, 20, 13), y - cy + 5 + 3 * noise(x / 3, 0, 3)); },
                [&](float, float) { return mix(wd.dark, wd.grain, 0.4f); });
    }
  }
  // A soft bevel: lit along the upper left edges, shaded along the lower right.
  s.paint([](float, float) { return -1.0f; },
          [](float x, float y) {
            const float ex = x / float(n), ey = y / float(n), bevel = 0.06f;
            float b = 0;
            if (ex < bevel) b += (bevel - ex) / bevel * 0.18f;
            if (ey < bevel) b += (bevel - ey) / bevel * 0.18f;
            if (ex > 1 - bevel) b -= (ex - 1 + bevel) / bevel * 0.25f;
            if (ey > 1 - bevel) b -= (ey - 1 + bevel) / bevel * 0.25f;
            return b > 0 ? Color{1, 1, 1, b} : Color{0, 0, 0, -b};
          });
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

namespace {

constexpr int SKY_W = 640, SKY_H = 480;

void stars(Sketch& s, uint32_t seed, int count, float bottom) {
  Dice d(seed);
  for (int i = 0; i < count; ++i) {
    const float x = d.range(0, SKY_W), y = d.range(0, bottom), r = d.range(0.5f, 1.7f);
    glow(s, x, y, r * 2.6f, rgb(255, 250, 230), d.range(0.45f, 1.0f) * (1 - 0.6f * y / bottom));
  }
}

// A ridge of hills or mountains: its top at height `top` give or take
// `rise`, jagged by `rough`, filled with `fill(x, y, depth into the ridge)`.
template <class Fill>
void ridge(Sketch& s, float top, float rise, float rough, uint32_t seed, Fill fill) {
  auto edge = [=](float x) {
    return top - rise * fbm(x / 170, 0.5f, seed, 3) - rough * (fbm(x / 22, 3.5f, seed + 1, 3) - 0.5f);
  };
  s.paint(0, top - rise - rough, float(SKY_W), float(SKY_H), [=](float x, float y) { return edge(x) - y; },
          [=](float x, float y) { return fill(x, y, y - edge(x)); });
}

// Soft clouds where the noise is high enough, lit from above.
void clouds(Sketch& s, float y0, float y1, float cover, uint32_t seed, const Color& light, const Color& shade) {
  s.paint(0, y0, float(SKY_W), y1, [](float, float) { return -1.0f; },
          [=](float x, float y) {
            const float t = (y - y0) / (y1 - y0);
            const float f = fbm(x / 120, y / 40, seed, 5) - (1 - cover) - 0.25f * std::fabs(t - 0.5f);
            const float a = std::clamp(f * 4, 0.0f, 0.9f);
            Color c = mix(light, shade, std::clamp(0.5f + (fbm(x / 120, (y + 8) / 40, seed, 5) - f) * 3, 0.0f, 1.0f));
            c.a = a;
            return c;
          });
}

// A round tree against the sky: a trunk and a crown of lit balls.
void tree(Sketch& s, float x, float ground, float size, const Color& crown, uint32_t seed) {
  tube(s, {{x, ground}, {x + size * 0.05f, ground - size * 0.8f}}, size * 0.14f, size * 0.08f, rgb(60, 40, 30), 0.1f);
  Dice d(seed);
  for (int i = 0; i < 7; ++i)
    ball(s, x + d.range(-0.45f, 0.45f) * size, ground - size * (0.9f + d.range(-0.2f, 0.35f)), size * d.range(0.28f, 0.4f),
         size * d.range(0.25f, 0.35f), mix(crown, rgb(255, 255, 255), d.range(0, 0.15f)), 0.15f);
}

}  // namespace

picture::Canvas sky(int world) {
  Sketch s(SKY_W, SKY_H, 1);
  // A sun: a flat bright disc in its glow.
  auto sun = [&](float x, float y, float r, Color c, float halo) {
    glow(s, x, y, r * 5, c, halo);
    s.paint(x - r - 1, y - r - 1, x + r + 1, y + r + 1, [=](float px, float py) { return sd_circle(px, py, x, y, r); },
            [=](float, float) { return mix(c, rgb(255, 255, 255), 0.5f); });
  };
  auto gradient = [&](Color top, Color low, float y1) {
    s.fill([=](float, float y) { return mix(top, low, std::clamp(y / y1, 0.0f, 1.0f)); });
  };
  auto hills = [&](float top, float rise, Color near, Color far, uint32_t seed, int layers) {
    for (int i = 0; i < layers; ++i) {
      const float t = float(i) / float(std::max(1, layers - 1));
      const Color c = mix(far, near, t);
      ridge(s, top + 40 * float(i), rise, 6, seed + uint32_t(i) * 7,
            [=](float, float, float depth) { return mix(mix(c, rgb(255, 255, 255), 0.06f), c, std::clamp(depth / 30, 0.0f, 1.0f)); });
    }
  };
  switch ((world - 1) % 10 + 1) {
    case 1:  // a night over the meadow, as the splash
      gradient(rgb(16, 10, 48), rgb(120, 70, 120), 300);
      stars(s, 7, 140, 280);
      glow(s, 540, 110, 70, rgb(250, 235, 200), 0.35f);
      ball(s, 540, 110, 28, 28, rgb(250, 235, 200), 0.2f);
      hills(300, 50, rgb(28, 24, 44), rgb(84, 56, 100), 3, 3);
      break;
    case 2:  // dusk: the sun going down behind the hills
      gradient(rgb(60, 40, 110), rgb(255, 150, 80), 330);
      sun(220, 318, 44, rgb(255, 200, 120), 0.6f);
      clouds(s, 120, 260, 0.45f, 5, rgb(255, 180, 150), rgb(120, 70, 120));
      hills(320, 40, rgb(60, 36, 50), rgb(150, 86, 90), 8, 3);
      break;
    case 3:  // the desert at noon: dunes under a white sun
      gradient(rgb(50, 120, 210), rgb(250, 236, 200), 330);
      sun(480, 90, 24, rgb(255, 255, 220), 0.8f);
      for (int i = 0; i < 3; ++i) {
        const Color sand = mix(rgb(236, 200, 140), rgb(200, 140, 80), float(i) / 2);
        ridge(s, 310 + 45 * float(i), 60, 0, 20 + uint32_t(i),
              [=](float x, float, float depth) {
                const float lit_side = 0.5f + 0.5f * std::sin(x / 60 + float(i));
                return mix(mix(sand, rgb(255, 240, 210), 0.3f * lit_side), scale(sand, 0.8f), std::clamp(depth / 60, 0.0f, 1.0f));
              });
      }
      break;
    case 4: {  // the ice: a polar night with an aurora over white peaks
      gradient(rgb(4, 14, 34), rgb(30, 70, 90), 330);
      stars(s, 44, 120, 300);
      s.paint([](float, float) { return -1.0f; }, [](float x, float y) {
        const float band = 140 + 50 * std::sin(x / 110) + 20 * std::sin(x / 37);
        const float d = (y - band) / 50;
        const float curtain = 0.5f + 0.5f * std::sin(x / 9 + 3 * std::sin(x / 70));
        Color c = mix(rgb(80, 255, 170), rgb(170, 90, 255), std::clamp((band - y) / 90 + 0.5f, 0.0f, 1.0f));
        c.a = std::exp(-d * d) * (0.35f + 0.35f * curtain) * (y < band ? 1.0f : std::exp(-d * 2));
        return c;
      });
      for (int i = 0; i < 2; ++i) {
        // Peaks: a row of rough triangles, snow down their tops.
        const float base = 330 + 40 * float(i), rise = 150 - 50 * float(i), seed = 45 + float(i);
        auto smooth = [=](float x) {
          const float t = x / (170 - 40 * float(i)) + seed;
          const float tri = 1 - std::fabs((t - std::floor(t)) * 2 - 1);
          return base - rise * std::pow(tri, 1.4f) * (0.6f + 0.4f * noise(t, seed, 47));
        };
        auto peak = [=](float x) { return smooth(x) - 12 * (fbm(x / 18, seed, 48, 3) - 0.5f); };
        const Color rock = i == 0 ? rgb(110, 140, 175) : rgb(80, 110, 150);
        s.paint(0, base - rise - 10, 640, 480, [=](float x, float y) { return peak(x) - y; },
                [=](float x, float y) {
                  const float depth = y - peak(x);
                  const float snow = depth < 22 + 30 * fbm(x / 25, y / 25, 49, 3) ? 1.0f : 0.0f;
                  const float side = smooth(x + 2) > smooth(x - 2) ? 0.9f : 0.25f;  // lit on the left slopes
                  const Color body = mix(mix(rock, rgb(190, 215, 240), 0.4f * side), scale(rock, 0.6f), std::clamp(depth / 160, 0.0f, 1.0f));
                  return mix(body, mix(rgb(200, 220, 240), rgb(255, 255, 255), side), snow);
                });
      }
      break;
    }
    case 5: {  // the moss cave: rock all round, crystals glowing in it
      gradient(rgb(10, 16, 12), rgb(40, 64, 46), 400);
      s.paint([](float x, float y) {
                // Stalactites hang from the roof.
                const float tooth = 60 + 90 * std::pow(std::fabs(std::sin(x / 38 + 0.7f * std::sin(x / 13))), 6.0f);
                return y - (tooth + 20 * fbm(x / 30, 0, 52, 3));
              },
              [](float x, float y) { return mix(rgb(40, 44, 40), rgb(16, 18, 16), std::clamp(y / 160, 0.0f, 1.0f) * fbm(x / 40, y / 40, 53, 3) * 1.4f); });
      Dice d{55};
      for (int i = 0; i < 9; ++i) {
        const float x = d.range(20, 620), y = d.range(250, 360), r = d.range(8, 18);
        glow(s, x, y, r * 4, rgb(120, 255, 200), 0.45f);
        s.paint(x - r, y - 2.5f * r, x + r, y + r, [=](float px, float py) { return sd_polygon(px, py, {{x - r * 0.5f, y + r * 0.5f}, {x, y - 2.2f * r}, {x + r * 0.5f, y + r * 0.5f}}); },
                [=](float px, float) { return lit(rgb(140, 255, 210), px < x ? -0.7f : 0.6f, -0.3f, 0.7f, 0.9f); });
      }
      hills(350, 30, rgb(22, 30, 24), rgb(44, 60, 48), 56, 2);
      break;
    }
    case 6: {  // the lava fields: a volcano glowing under smoke
      gradient(rgb(30, 6, 8), rgb(230, 80, 20), 360);
      clouds(s, 40, 220, 0.55f, 61, rgb(120, 60, 50), rgb(30, 16, 18));
      s.paint([](float x, float y) { return std::max(std::fabs(x - 360) * 0.9f - (y - 150), 150 - y) - 8 * fbm(x / 20, y / 20, 62, 3); },
              [](float x, float y) {
                const float streak = std::pow(std::max(0.0f, std::sin((x - 360) / (y - 140 + 10) * 9)), 20.0f) * std::clamp((260 - y) / 110, 0.0f, 1.0f);
                return mix(mix(rgb(60, 24, 20), rgb(20, 8, 8), std::clamp((y - 150) / 250, 0.0f, 1.0f)), rgb(255, 140, 30), streak);
              });
      glow(s, 360, 150, 70, rgb(255, 180, 60), 0.9f);
      hills(350, 35, rgb(20, 8, 8), rgb(70, 24, 16), 63, 2);
      break;
    }
    case 7: {  // the sea: waves to the horizon and the sun's glitter on them
      gradient(rgb(30, 90, 170), rgb(200, 235, 245), 270);
      clouds(s, 60, 200, 0.4f, 71, rgb(255, 255, 255), rgb(170, 190, 215));
      sun(200, 150, 22, rgb(255, 250, 220), 0.6f);
      s.paint([](float, float y) { return 270 - y; },
              [](float x, float y) {
                const float d = (y - 270) / 210;
                const float wave = 0.5f + 0.5f * std::sin(x / (6 + 30 * d) + y * (0.9f - 0.6f * d) + 3 * fbm(x / 50, y / 15, 72, 2));
                const float glitter = std::exp(-std::pow((x - 200) / (30 + 120 * d), 2.0f)) * std::pow(wave, 8.0f);
                return mix(mix(mix(rgb(110, 170, 200), rgb(20, 70, 120), d), rgb(170, 215, 235), 0.25f * wave), rgb(255, 255, 230), glitter);
              });
      break;
    }
    case 8: {  // the autumn wood at sunset
      gradient(rgb(70, 40, 90), rgb(250, 160, 70), 320);
      glow(s, 420, 300, 140, rgb(255, 200, 110), 0.6f);
      hills(300, 40, rgb(80, 40, 40), rgb(150, 80, 70), 81, 2);
      Dice d{82};
      for (int i = 0; i < 12; ++i) {
        const float x = d.range(-20, 660), g = d.range(380, 460);
        tree(s, x, g, d.range(70, 120), mix(rgb(200, 90, 30), rgb(240, 170, 50), d.next()), 83 + uint32_t(i));
      }
      break;
    }
    case 9: {  // a spring morning: blossom trees on green hills
      gradient(rgb(120, 170, 235), rgb(255, 225, 235), 330);
      clouds(s, 50, 230, 0.45f, 91, rgb(255, 255, 255), rgb(215, 200, 230));
      hills(300, 45, rgb(110, 170, 90), rgb(170, 200, 170), 92, 3);
      Dice d{93};
      for (int i = 0; i < 9; ++i) {
        const float x = d.range(0, 640), g = d.range(370, 440);
        tree(s, x, g, d.range(50, 90), mix(rgb(250, 170, 200), rgb(255, 230, 240), d.next()), 94 + uint32_t(i));
      }
      break;
    }
    default: {  // beyond the sky: a galaxy and a ringed planet
      gradient(rgb(4, 2, 14), rgb(50, 24, 80), 480);
      s.paint([](float, float) { return -1.0f; }, [](float x, float y) {
        const float dx = (x - 380) / 260, dy = (y - 170) / 90;
        const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
        const float arm = 0.5f + 0.5f * std::cos(2 * a - 5 * r);
        Color c = mix(rgb(255, 220, 250), rgb(120, 90, 255), std::clamp(r, 0.0f, 1.0f));
        c.a = std::exp(-r * 2.2f) * (0.35f + 0.6f * arm) * (0.6f + 0.4f * fbm(x / 20, y / 20, 101, 3));
        return c;
      });
      stars(s, 102, 260, 480);
      ball(s, 130, 300, 60, 60, rgb(200, 120, 90), 0.3f);
      s.paint([](float x, float y) {
                const float u = (x - 130) / 120, v = (y - 300) / 22;
                const float r = std::sqrt(u * u + v * v);
                const bool behind = y < 300 && std::hypot(x - 130, y - 300) < 60;
                return behind ? 1.0f : std::fabs(r - 0.8f) * 22 - 4;
              },
              [](float, float) { return rgb(240, 210, 170, 0.8f); });
      break;
    }
  }
  return s.finish();
}

}  // namespace art
