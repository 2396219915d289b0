// The shooter and what belongs to it: its frames, the five weapons' shots
// and icons, the menu cursor and the HUD.
#include <cmath>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

const Color k_dome = rgb(77, 160, 232), k_rim = rgb(35, 70, 87), k_base = rgb(150, 200, 240);

struct Pose {
  float lean = 0;              // -1 left .. 1 right
  float stretch_x = 1, stretch_y = 1;
  bool shadow = true;
  float thrust = 0;            // a glow under the base while moving
};

// The shooter on a 64 x 64 picture: a glossy blue dome on a pale blue disc,
// a white barrel pointing up the board.
void shooter(Sketch& s, const Pose& p, float cx = 32, float ground = 56, float size = 1) {
  const float sx = p.stretch_x * size, sy = p.stretch_y * size;
  if (p.shadow) shadow(s, cx + 2 * size, ground, 27 * size, 6 * size, 0.55f);
  if (p.thrust > 0) glow(s, cx, ground - 4 * sy, 26 * sx, rgb(140, 220, 255, 0.8f), p.thrust);
  // The disc, seen a little from above: its rim darker, its top pale.
  const float by = ground - 8 * sy;
  s.paint(cx - 28 * sx, by - 10 * sy, cx + 28 * sx, by + 10 * sy,
          [=](float x, float y) { return sd_ellipse(x, y, cx, by, 26 * sx, 8.5f * sy); },
          [=](float x, float y) {
            const float u = (x - cx) / (26 * sx), v = (y - by) / (8.5f * sy);
            const float rim = std::clamp((v + 0.1f) * 1.6f, 0.0f, 1.0f);
            const Color top = lit(k_base, u * 0.6f, -0.55f, 0.8f, 0.5f);
            return mix(top, mix(k_rim, rgb(60, 110, 160), 0.5f - 0.4f * u), rim);
          });
  // Lights round the disc's rim.
  for (int i = -2; i <= 2; ++i) {
    const float a = float(i) * 0.55f;
    glow(s, cx + std::sin(a) * 22 * sx, by + std::cos(a) * 6 * sy, 4.5f * sx, rgb(255, 230, 120), 0.9f);
    ball(s, cx + std::sin(a) * 22 * sx, by + std::cos(a) * 6 * sy, 1.7f * sx, 1.4f * sy, rgb(255, 245, 190), 0.9f);
  }
  // The dome leans with the move, a dark band round its foot.
  const float dx = p.lean * 5 * sx, dcx = cx + dx, dcy = by - 11 * sy;
  ball(s, dcx, dcy + 7 * sy, 17.5f * sx, 7 * sy, k_rim, 0.3f);
  ball(s, dcx, dcy, 17 * sx, 16 * sy, k_dome, 0.9f);
  // The barrel, white, pointing up and a little the way it leans.
  const V2 a{dcx + p.lean * 1 * sx, dcy - 6 * sy}, b{dcx + p.lean * 6 * sx, dcy - 27 * sy};
  tube(s, {a, b}, 7.5f * sx, 6 * sx, rgb(225, 232, 245), 0.7f);
  ball(s, b.x, b.y, 3.6f * sx, 2.4f * sy, rgb(250, 230, 120), 0.8f);
}

}  // namespace

picture::Canvas player(int sprite) {
  Sketch s(64, 64, 4);
  Pose p;
  if (sprite == 2) p.thrust = 0.7f;
  if (sprite == 3 || sprite == 4) {
    p.lean = sprite == 3 ? -1.0f : 1.0f;
    // Speed lines behind it.
    for (int i = 0; i < 3; ++i) {
      const float y = 36 + 7 * float(i), x0 = 32 - p.lean * (20 + 4 * float(i)), x1 = x0 - p.lean * 12;
      stroke(s, {{x0, y}, {x1, y}}, 2.4f, 0.8f, rgb(220, 240, 255, 0.7f));
    }
  }
  if (sprite >= 5) {
    // Through the jump: stretched at take-off, round at the top, squashed on landing.
    const float t = (float(sprite - 5) + 0.5f) / 8;
    const float k = std::cos(t * 3.14159265f);  // 1 .. -1
    p.stretch_y = 1 + 0.1f * k;
    p.stretch_x = 1 - 0.07f * k;
    p.shadow = false;
    shooter(s, p, 32, 60, 0.94f);
    return s.finish();
  }
  shooter(s, p);
  return s.finish();
}

picture::Canvas shot(int weapon) {
  switch (weapon) {
    case 0:
    case 1: {
      // A bolt: a white-hot core in a coloured glow.
      const Color c = weapon == 0 ? rgb(255, 240, 120) : rgb(120, 240, 255);
      Sketch s(16, 64, 4);
      s.paint([](float x, float y) { return sd_capsule(x, y, {8, 8}, {8, 58}, 7, 5); },
              [c](float x, float y) {
                Color o = c;
                o.a = 0.55f * (1 - std::fabs(x - 8) / 8) * std::clamp((64 - y) / 20, 0.3f, 1.0f);
                return o;
              });
      s.paint([](float x, float y) { return sd_capsule(x, y, {8, 6}, {8, 54}, 3.2f, 1.5f); },
              [c](float, float y) { return mix(Color{1, 1, 1, 1}, c, std::clamp((y - 6) / 48, 0.0f, 1.0f)); });
      return s.finish();
    }
    case 2: {
      // The spread: green sparks.
      Sketch s(32, 32, 4);
      glow(s, 16, 16, 16, rgb(120, 255, 120), 1);
      ball(s, 16, 16, 7, 7, rgb(170, 255, 150), 1);
      return s.finish();
    }
    case 3: {
      // The fan: magenta darts.
      Sketch s(16, 32, 4);
      glow(s, 8, 16, 12, rgb(255, 110, 230), 0.8f);
      s.paint([](float x, float y) { return sd_polygon(x, y, {{8, 2}, {13, 18}, {8, 30}, {3, 18}}); },
              [](float x, float) { return lit(rgb(255, 120, 230), (x - 8) / 6, -0.4f, 0.8f, 0.9f); });
      return s.finish();
    }
    default: {
      // The flame: a fireball.
      Sketch s(64, 64, 4);
      glow(s, 32, 34, 31, rgb(255, 120, 20), 1);
      s.paint([](float x, float y) { return sd_circle(x, y, 32, 36, 17) + 5 * (noise(x / 6, y / 6, 3) - 0.5f); },
              [](float x, float y) {
                const float d = std::hypot(x - 30, y - 32) / 20;
                return mix(rgb(255, 250, 200), rgb(255, 110, 20), std::clamp(d, 0.0f, 1.0f));
              });
      return s.finish();
    }
  }
}

picture::Canvas weapon_icon(int weapon) {
  Sketch s(64, 64, 4);
  // A glass bubble...
  s.paint([](float x, float y) { return sd_circle(x, y, 32, 32, 29); },
          [](float x, float y) {
            float nx, ny, nz;
            dome_normal((x - 32) / 29, (y - 32) / 29, nx, ny, nz);
            Color c = lit(rgb(40, 60, 120), nx, ny, nz, 0.0f);
            c.a = 0.55f + 0.4f * (1 - nz);
            return c;
          });
  // ...holding the weapon's mark.
  auto bolt = [&s](float x, float y, float len, const Color& c) {
    glow(s, x, y, len * 0.7f, c, 0.6f);
    s.paint(x - 4, y - len / 2 - 4, x + 4, y + len / 2 + 4,
            [=](float px, float py) { return sd_capsule(px, py, {x, y - len / 2}, {x, y + len / 2}, 2.8f, 1.6f); },
            [=](float, float py) { return mix(Color{1, 1, 1, 1}, c, std::clamp((py - y + len / 2) / len, 0.0f, 1.0f)); });
  };
  switch (weapon) {
    case 0: bolt(32, 32, 28, rgb(255, 240, 120)); break;
    case 1: bolt(24, 32, 26, rgb(120, 240, 255)), bolt(40, 32, 26, rgb(120, 240, 255)); break;
    case 2:
      for (auto [x, y] : {std::pair{20.0f, 36.0f}, {32.0f, 24.0f}, {44.0f, 36.0f}}) {
        glow(s, x, y, 10, rgb(120, 255, 120), 0.8f);
        ball(s, x, y, 5, 5, rgb(170, 255, 150), 1);
      }
      break;
    case 3:
      for (int k = -1; k <= 1; ++k) {
        const float a = float(k) * 0.62f, x = 32 + std::sin(a) * 13, y = 40 - std::cos(a) * 13;
        glow(s, x, y, 12, rgb(255, 110, 230), 0.6f);
        s.paint(x - 14, y - 14, x + 14, y + 14,
                [=](float px, float py) {
                  const float c = std::cos(a), sn = std::sin(a);
                  const float u = (px - x) * c + (py - y) * sn, v = -(px - x) * sn + (py - y) * c;
                  return sd_polygon(u, v, {{0, -13}, {5.5f, 1}, {0, 11}, {-5.5f, 1}});
                },
                [=](float px, float) { return lit(rgb(255, 130, 230), (px - x) / 6, -0.4f, 0.8f, 0.9f); });
      }
      break;
    default:
      glow(s, 32, 36, 22, rgb(255, 120, 20), 1);
      s.paint([](float x, float y) {
                return sd_union(sd_circle(x, y, 32, 40, 12), sd_polygon(x, y, {{22, 38}, {30, 12}, {34, 24}, {40, 14}, {43, 38}}));
              },
              [](float, float y) { return mix(rgb(255, 250, 190), rgb(255, 100, 20), std::clamp((52 - y) / 40, 0.0f, 1.0f)); });
      break;
  }
  // The bubble's highlight, over everything.
  s.paint([](float x, float y) { return sd_ellipse(x, y, 22, 17, 10, 6); },
          [](float, float y) { return rgb(255, 255, 255, 0.55f * std::clamp((23 - y) / 12, 0.0f, 1.0f)); });
  return s.finish();
}

picture::Canvas cursor() {
  // A little bug head looking left (the menu draws it mirrored, looking at the line).
  Sketch s(64, 64, 4);
  for (int k = -1; k <= 1; k += 2) tube(s, {{30, 32 + 6.0f * float(k)}, {14, 22 + 18.0f * float(k)}, {6, 18 + 22.0f * float(k)}}, 3, 2, rgb(60, 30, 20));
  ball(s, 36, 32, 22, 21, rgb(250, 170, 40), 0.8f);
  for (int k = -1; k <= 1; k += 2) {
    ball(s, 22, 30 + 8.0f * float(k), 6, 7, rgb(255, 255, 255), 0.5f);
    ball(s, 19, 31 + 8.0f * float(k), 3, 3.6f, rgb(20, 10, 30), 0.8f);
  }
  return s.finish();
}

picture::Canvas hud(int sprite) {
  if (sprite == 295) {  // a life: the shooter, small
    Sketch s(64, 64, 4);
    shooter(s, Pose{0, 1, 1, false, 0}, 32, 62, 1);
    return s.finish();
  }
  if (sprite == 294) {  // the weapon slot: an empty bubble
    Sketch s(64, 64, 4);
    s.paint([](float x, float y) { return std::fabs(sd_circle(x, y, 32, 32, 28)) - 1.5f; },
            [](float, float) { return rgb(200, 220, 255, 0.5f); });
    return s.finish();
  }
  // Panels of dark glass, each with its mark at the left.
  const int w = sprite == 298 ? 256 : 128, h = 64;
  Sketch s(w, h, 2);
  s.paint([=](float x, float y) { return sd_box(x, y, float(w) / 2, 32, float(w) / 2 - 2, 28, 22); },
          [=](float, float y) {
            Color c = mix(rgb(60, 40, 90), rgb(20, 12, 36), y / 64);
            c.a = 0.62f;
            return c;
          });
  s.paint([=](float x, float y) { return std::fabs(sd_box(x, y, float(w) / 2, 32, float(w) / 2 - 3, 27, 21)) - 1.2f; },
          [](float, float y) { return rgb(230, 190, 100, 0.35f + 0.4f * (1 - y / 64)); });
  if (sprite == 298) {  // score: a gold star
    std::vector<V2> star;
    for (int i = 0; i < 10; ++i) {
      const float a = float(i) * 3.14159265f / 5 - 3.14159265f / 2, r = i % 2 ? 10.0f : 23.0f;
      star.push_back({32 + r * std::cos(a), 34 + r * std::sin(a)});
    }
    s.paint([star](float x, float y) { return sd_polygon(x, y, star) - 1.5f; },
            [](float x, float y) { return lit(rgb(240, 180, 60), (x - 32) / 30, (y - 34) / 30, 0.8f, 0.8f); });
  } else if (sprite == 297) {  // jumps: two gold chevrons pointing up
    for (int i = 0; i < 2; ++i) {
      const float y = 30 + 16 * float(i);
      s.paint(8, y - 20, 56, y + 14,
              [=](float x, float py) { return sd_polygon(x, py, {{32, y - 18}, {52, y + 2}, {44, y + 9}, {32, y - 3}, {20, y + 9}, {12, y + 2}}); },
              [=](float x, float py) { return lit(mix(rgb(255, 214, 90), rgb(214, 132, 30), float(i) * 0.5f), (x - 32) / 24, (py - y) / 14 - 0.3f, 0.8f, 0.8f); });
    }
  }
  return s.finish();
}

}  // namespace art
