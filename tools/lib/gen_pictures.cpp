// The game's pictures drawn by code: the splash screen (a bug chain winding
// over a board of mushrooms seen in perspective, under the title) and a few
// small pictures in every format the readers take.
#include <cmath>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"
#include "tools/lib/picture.h"

namespace {

using picture::Canvas;
using picture::Color;
using picture::Point;
using picture::rgb;

// The board: world x -1..1 left to right, z 0 (near) .. 1 (far), seen from
// above its near edge.
struct Board {
  float cx, horizon, scale;
  Point at(float x, float z) const {
    const float d = 1.0f + 2.2f * z;  // depth from the eye
    return {cx + x * scale / d, horizon + scale * 0.55f / d};
  }
  float size_at(float z) const { return scale / (1.0f + 2.2f * z); }
};

void draw_board(Canvas& c, const Board& b) {
  const int cells = 12;
  for (int j = cells - 1; j >= 0; --j)
    for (int i = 0; i < cells; ++i) {
      const float x0 = -1 + 2.0f * i / cells, x1 = -1 + 2.0f * (i + 1) / cells;
      const float z0 = static_cast<float>(j) / cells, z1 = static_cast<float>(j + 1) / cells;
      const Color light = rgb(86, 150, 62), dark = rgb(58, 112, 44);
      Color base = (i + j) % 2 ? light : dark;
      // Farther cells fade into the evening haze.
      base = picture::mix(base, rgb(70, 60, 110), 0.55f * z0);
      c.polygon({b.at(x0, z0), b.at(x1, z0), b.at(x1, z1), b.at(x0, z1)}, [=](float x, float) {
        // A little side light across each cell.
        const Point l = b.at(x0, z0), r = b.at(x1, z0);
        const float t = (x - l.x) / std::max(1.0f, r.x - l.x);
        return picture::scale(base, 0.92f + 0.12f * t);
      });
    }
  // The board's front edge, lit from above.
  const Point fl = b.at(-1, 0), fr = b.at(1, 0);
  c.polygon({fl, fr, {fr.x, fr.y + 14}, {fl.x, fl.y + 14}}, [](float, float y) {
    return picture::mix(rgb(120, 84, 48), rgb(60, 38, 22), std::fmod(y, 14.0f) / 14.0f);
  });
}

void draw_mushroom(Canvas& c, const Board& b, float x, float z) {
  const Point p = b.at(x, z);
  const float s = b.size_at(z) * 0.055f;
  c.shadow(p.x + s * 0.4f, p.y + s * 0.15f, s * 1.3f, s * 0.45f, 0.5f);
  // Stem: a pale rounded column, shaded across.
  c.polygon({{p.x - s * 0.35f, p.y}, {p.x + s * 0.35f, p.y}, {p.x + s * 0.3f, p.y - s * 1.1f}, {p.x - s * 0.3f, p.y - s * 1.1f}},
            [=](float x2, float) {
              const float t = (x2 - (p.x - s * 0.35f)) / (s * 0.7f);
              return picture::mix(rgb(250, 240, 215), rgb(170, 150, 120), t);
            });
  c.ellipse(p.x, p.y, s * 0.35f, s * 0.12f, rgb(190, 170, 140));
  // Cap: the top half of a shaded ellipse with white spots.
  const float cy = p.y - s * 1.05f;
  c.shape(p.x - s * 1.2f, cy - s, p.x + s * 1.2f, cy + s * 0.25f,
          [=](float x2, float y2) {
            const float dx = (x2 - p.x) / (s * 1.2f), dy = (y2 - cy) / s;
            return dx * dx + dy * dy <= 1 && y2 <= cy + s * 0.2f;
          },
          [=](float x2, float y2) {
            const float nx = (x2 - p.x) / (s * 1.2f), ny = (y2 - cy) / s;
            const float light = std::max(0.0f, 1.0f - 0.7f * ((nx + 0.45f) * (nx + 0.45f) + (ny + 0.6f) * (ny + 0.6f)));
            return picture::mix(rgb(120, 20, 24), rgb(235, 60, 50), light);
          });
  const float spots[][3] = {{-0.5f, -0.45f, 0.2f}, {0.25f, -0.65f, 0.17f}, {0.6f, -0.2f, 0.14f}, {-0.1f, -0.15f, 0.12f}};
  for (const auto& sp : spots) c.ellipse(p.x + sp[0] * s, cy + sp[1] * s, sp[2] * s * 1.2f, sp[2] * s, rgb(250, 245, 235, 0.92f));
}

void draw_bug_segment(Canvas& c, const Board& b, float x, float z, bool head, float dir) {
  const Point p = b.at(x, z);
  const float r = b.size_at(z) * 0.065f;
  c.shadow(p.x + r * 0.3f, p.y + r * 0.1f, r * 1.2f, r * 0.45f, 0.55f);
  const float cy = p.y - r * 0.9f;
  // Little legs below each segment.
  for (int k = -1; k <= 1; k += 2) {
    c.line(p.x + k * r * 0.5f, cy + r * 0.4f, p.x + k * r * 1.05f, p.y + r * 0.05f, std::max(1.2f, r * 0.12f), rgb(40, 20, 50));
  }
  c.sphere(p.x, cy, r, head ? rgb(250, 170, 40) : rgb(150, 70, 200), 0.7f);
  // A band across every body segment.
  if (!head) {
    c.shape(p.x - r, cy - r * 0.15f, p.x + r, cy + r * 0.15f,
            [=](float x2, float y2) {
              const float dx = (x2 - p.x) / r, dy = (y2 - cy) / r;
              return dx * dx + dy * dy <= 0.96f && std::fabs(dy) < 0.12f;
            },
            [](float, float) { return rgb(250, 220, 80, 0.75f); });
    return;
  }
  // Eyes looking the way the chain goes, and antennae.
  for (int k = -1; k <= 1; k += 2) {
    const float ex = p.x + (k * 0.38f + dir * 0.2f) * r, ey = cy - r * 0.2f;
    c.ellipse(ex, ey, r * 0.26f, r * 0.3f, rgb(255, 255, 255));
    c.ellipse(ex + dir * r * 0.08f, ey + r * 0.05f, r * 0.13f, r * 0.16f, rgb(20, 10, 30));
    c.line(p.x + k * r * 0.3f, cy - r * 0.8f, p.x + k * r * 0.75f + dir * r * 0.3f, cy - r * 1.6f, std::max(1.2f, r * 0.1f),
           rgb(60, 30, 20));
    c.sphere(p.x + k * r * 0.75f + dir * r * 0.3f, cy - r * 1.6f, std::max(1.5f, r * 0.16f), rgb(250, 200, 60), 0.8f);
  }
}

void draw_shooter(Canvas& c, const Board& b, float x) {
  const Point p = b.at(x, 0.04f);
  const float s = b.size_at(0.04f) * 0.06f;
  // The shot: a glowing streak up the board.
  const Point top = b.at(x, 0.45f);
  for (int k = 3; k >= 1; --k) c.line(p.x, p.y - s * 2.2f, top.x, top.y, s * 0.18f * k, rgb(255, 250, 170, 0.25f * (4 - k)));
  c.shadow(p.x + s * 0.3f, p.y + s * 0.1f, s * 1.6f, s * 0.5f, 0.6f);
  c.ellipse(p.x, p.y - s * 0.2f, s * 1.4f, s * 0.5f, [=](float x2, float) {
    return picture::mix(rgb(90, 160, 230), rgb(20, 50, 110), (x2 - (p.x - s * 1.4f)) / (s * 2.8f));
  });
  c.sphere(p.x, p.y - s * 0.9f, s * 0.9f, rgb(80, 170, 255), 0.9f);
  c.line(p.x, p.y - s * 1.2f, p.x, p.y - s * 2.3f, s * 0.35f, rgb(200, 210, 230));
}

// Block capitals drawn with round strokes, on a grid of 4 x 6 units.
void draw_title(Canvas& c, const std::string& text, float x, float y, float unit) {
  struct Stroke {
    float x0, y0, x1, y1;
  };
  auto strokes = [](char ch) -> std::vector<Stroke> {
    switch (ch) {
      case 'V': return {{0, 0, 2, 6}, {2, 6, 4, 0}};
      case 'E': return {{0, 0, 0, 6}, {0, 0, 4, 0}, {0, 3, 3, 3}, {0, 6, 4, 6}};
      case 'R': return {{0, 6, 0, 0}, {0, 0, 3, 0}, {3, 0, 4, 1}, {4, 1, 4, 2}, {4, 2, 3, 3}, {3, 3, 0, 3}, {1.5f, 3, 4, 6}};
      case 'M': return {{0, 6, 0, 0}, {0, 0, 2, 3.5f}, {2, 3.5f, 4, 0}, {4, 0, 4, 6}};
      case 'O': return {{1, 0, 3, 0}, {3, 0, 4, 1}, {4, 1, 4, 5}, {4, 5, 3, 6}, {3, 6, 1, 6}, {1, 6, 0, 5}, {0, 5, 0, 1}, {0, 1, 1, 0}};
      case 'A': return {{0, 6, 2, 0}, {2, 0, 4, 6}, {0.8f, 3.8f, 3.2f, 3.8f}};
      default: return {};
    }
  };
  const float advance = unit * 5.2f;
  // Three passes: a dark outline, the letter, a highlight along its top.
  for (int pass = 0; pass < 3; ++pass) {
    float px = x;
    for (char ch : text) {
      for (const Stroke& s : strokes(ch)) {
        const float ox = pass == 2 ? -unit * 0.12f : 0, oy = pass == 2 ? -unit * 0.16f : 0;
        const float w = pass == 0 ? unit * 1.5f : pass == 1 ? unit * 1.0f : unit * 0.35f;
        const Color col = pass == 0 ? rgb(30, 10, 40) : pass == 1 ? rgb(250, 190, 40) : rgb(255, 245, 200, 0.8f);
        c.line(px + s.x0 * unit + ox, y + s.y0 * unit + oy, px + s.x1 * unit + ox, y + s.y1 * unit + oy, w, col);
      }
      px += advance;
    }
  }
}

Canvas splash() {
  Canvas c(640, 480);
  c.vertical_gradient(rgb(16, 10, 48), rgb(120, 70, 120), 0, 250);
  // Stars in the evening sky, from a fixed sequence.
  uint32_t seed = 7;
  for (int i = 0; i < 90; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float sx = static_cast<float>(seed % 640);
    seed = seed * 1664525u + 1013904223u;
    const float sy = static_cast<float>(seed % 170);
    const float r = 0.6f + (seed >> 28) / 12.0f;
    c.ellipse(sx, sy, r, r, rgb(255, 250, 230, 0.5f + (seed >> 29) / 16.0f));
  }
  c.sphere(590, 150, 24, rgb(250, 235, 200), 0.2f);  // the moon
  // Dark ground beneath the board.
  c.polygon({{0, 250}, {640, 250}, {640, 480}, {0, 480}}, [](float, float y) {
    return picture::mix(rgb(40, 30, 60), rgb(12, 8, 20), (y - 250) / 230);
  });

  const Board b{320, 170, 430};
  draw_board(c, b);
  const float mushrooms[][2] = {{-0.7f, 0.85f}, {0.45f, 0.9f}, {-0.2f, 0.7f}, {0.8f, 0.62f}, {-0.85f, 0.45f},
                                {0.15f, 0.5f},  {0.6f, 0.35f}, {-0.5f, 0.3f}, {0.9f, 0.15f}, {-0.75f, 0.12f}};
  // Far to near, so that nearer things cover farther ones.
  for (const auto& m : mushrooms) draw_mushroom(c, b, m[0], m[1]);
  // The chain winds along a curve from the far right toward the middle.
  const int segments = 9;
  for (int i = segments - 1; i >= 0; --i) {
    const float t = static_cast<float>(i) / segments;
    const float x = 0.75f - 1.1f * t + 0.12f * std::sin(t * 7);
    const float z = 0.62f - 0.36f * t + 0.05f * std::cos(t * 7);
    draw_bug_segment(c, b, x, z, i == segments - 1, -1);
  }
  draw_shooter(c, b, 0.05f);
  draw_title(c, "VERMORA", 118, 34, 11);
  return c;
}

// A small test picture: a shaded ball on a gradient, with a soft edge.
Canvas sample(int w, int h, bool alpha) {
  Canvas c(w, h, alpha ? Color{0, 0, 0, 0} : rgb(20, 30, 60));
  if (!alpha) c.vertical_gradient(rgb(30, 40, 90), rgb(200, 120, 60));
  c.sphere(w * 0.5f, h * 0.5f, std::min(w, h) * 0.4f, rgb(90, 200, 120));
  return c;
}

}  // namespace

namespace datagen {

void gen_pictures(const std::string& out) {
  write_file(out, "gfx/splash.png", picture::png_encode(splash(), false));
  // Pictures in each format the readers take, for trying them by hand.
  write_file(out, "gfx/samples/ball.png", picture::png_encode(sample(64, 64, true), true));
  write_file(out, "gfx/samples/ball.tga", picture::tga_encode(sample(64, 48, false), false));
  write_file(out, "gfx/samples/ball.pcx", picture::pcx_encode(sample(63, 47, false)));
}

}  // namespace datagen
