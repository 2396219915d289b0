// Mushrooms of every kind and stage: domed, spotted caps on cream stems;
// each hit bites a piece off the cap; hard ones are stone; the bomb, the
// ladybug's and the ants' mushrooms carry marks of their own.
#include <cmath>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

enum class Mark { spots, stone, bomb, ladybug, ghost, ant };

struct Kind {
  int first, stages;
  Color cap, spot;
  Mark mark;
};

const Kind k_kinds[] = {
    {40, 2, rgb(150, 150, 150), rgb(110, 110, 115), Mark::stone},  // granite
    {42, 2, rgb(95, 90, 100), rgb(60, 56, 66), Mark::stone},       // basalt
    {44, 3, rgb(176, 140, 100), rgb(130, 100, 70), Mark::stone},   // sandstone
    {47, 3, rgb(196, 50, 44), rgb(245, 235, 215), Mark::spots},    // the red one of the splash
    {50, 3, rgb(236, 130, 40), rgb(255, 245, 220), Mark::spots},
    {53, 4, rgb(236, 196, 60), rgb(150, 90, 40), Mark::spots},
    {57, 4, rgb(100, 110, 220), rgb(220, 235, 255), Mark::spots},
    {61, 4, rgb(140, 86, 50), rgb(230, 200, 160), Mark::spots},
    {65, 1, rgb(40, 38, 46), rgb(250, 200, 40), Mark::bomb},
    {66, 1, rgb(220, 40, 36), rgb(25, 20, 25), Mark::ladybug},
    {67, 1, rgb(190, 120, 250), rgb(250, 230, 255), Mark::ghost},
    {110, 2, rgb(230, 160, 60), rgb(60, 30, 20), Mark::ant},
    {112, 2, rgb(60, 180, 170), rgb(20, 50, 50), Mark::ant},
    {114, 2, rgb(190, 140, 220), rgb(60, 30, 70), Mark::ant},
    {116, 2, rgb(160, 210, 70), rgb(40, 60, 20), Mark::ant},
    {118, 2, rgb(240, 130, 150), rgb(80, 30, 40), Mark::ant},
};

// Bites taken out of the cap, in the order the hits take them: all the cap
// beyond a scalloped edge of tooth marks, from the right, the left, the top.
struct Bite {
  float angle, reach;  // direction from the cap's middle (degrees, y down) and where the marks begin
};
const Bite k_bites[3] = {{-28, 14}, {196, 15}, {-96, 11}};

constexpr float CX = 32, CY = 33, RX = 28, RY = 25;

float bite_sdf(float x, float y, int i) {
  const float a = k_bites[i].angle * 3.14159265f / 180, dx = std::cos(a), dy = std::sin(a);
  const float px = x - CX, py = y - (CY - 7);
  const float along = px * dx + py * dy, across = -px * dy + py * dx;
  const float scallop = 2.6f * std::fabs(std::sin(across * 3.14159265f / 5.5f));
  return k_bites[i].reach + scallop - along;
}

// The cap: the top of a dome whose underside curves up a little.
float cap_sdf(float x, float y, int bites) {
  const float u = (x - CX) / RX;
  float d = std::max(sd_ellipse(x, y, CX, CY, RX, RY), y - (CY + 1 - 6 * u * u));
  for (int i = 0; i < bites; ++i) d = sd_cut(d, bite_sdf(x, y, i));
  return d;
}

}  // namespace

picture::Canvas mushroom(int sprite) {
  const Kind* kind = &k_kinds[0];
  for (const Kind& k : k_kinds)
    if (sprite >= k.first && sprite < k.first + k.stages) kind = &k;
  const int stage = sprite - kind->first;
  const bool stone = kind->mark == Mark::stone;
  const float alpha = kind->mark == Mark::ghost ? 0.72f : 1.0f;
  Sketch s(64, 64, 4);
  shadow(s, 35, 58, 24, 5, 0.5f);
  if (kind->mark == Mark::ghost) glow(s, 32, 34, 32, rgb(200, 140, 255), 0.6f);
  // The stem, a little thicker at its foot, shaded across; dark under the cap.
  const Color stem = stone ? mix(kind->cap, rgb(200, 195, 185), 0.5f) : rgb(234, 212, 190, alpha);
  s.paint(14, 26, 50, 60, [](float x, float y) { return std::max(sd_box(x, y, 32, 45, 7.5f + (y - 30) * 0.1f, 13, 5), 30 - y); },
          [=](float x, float y) {
            const float half = 7.5f + (y - 30) * 0.1f;
            const float across = std::clamp((x - 32) / half, -1.0f, 1.0f);
            Color c = lit(stem, across, 0, std::sqrt(1 - across * across), 0.2f);
            if (stone) c = scale(c, 0.85f + 0.3f * fbm(x / 3, y / 3, 5, 3));
            return mix(c, scale(c, 0.5f), std::clamp((38 - y) / 7, 0.0f, 1.0f));
          });
  const int bites = stone ? 0 : stage;
  // The cap.
  s.paint(CX - RX - 1, CY - RY - 1, CX + RX + 1, CY + 4, [=](float x, float y) { return cap_sdf(x, y, bites); },
          [=](float x, float y) {
            float nx, ny, nz;
            dome_normal((x - CX) / RX, (y - CY) / RY, nx, ny, nz);
            Color base = kind->cap;
            if (stone) base = scale(base, 0.8f + 0.4f * fbm(x / 4, y / 4, uint32_t(sprite), 4));
            if (kind->mark == Mark::ghost) base.a = alpha;
            Color c = lit(base, nx, ny, nz, stone ? 0.15f : 0.55f);
            // Along a bite's edge the pale flesh shows, then the cut's shade.
            for (int i = 0; i < bites; ++i) {
              const float d = bite_sdf(x, y, i);
              if (d < 1.6f) c = mix(rgb(250, 238, 215), rgb(215, 190, 160), d / 1.6f);
              else if (d < 3.2f) c = mix(rgb(215, 190, 160), c, (d - 1.6f) / 1.6f);
            }
            return c;
          });
  // Marks on the cap, clipped to it.
  auto on_cap = [&](float cx, float cy, float rx, float ry, Color col) {
    s.paint(cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1,
            [=](float x, float y) { return std::max(sd_ellipse(x, y, cx, cy, rx, ry), cap_sdf(x, y, bites) + 3.5f); },
            [=](float x, float y) {
              float nx, ny, nz;
              dome_normal((x - CX) / RX, (y - CY) / RY, nx, ny, nz);
              return lit(col, nx, ny, nz, 0.4f);
            });
  };
  switch (kind->mark) {
    case Mark::spots:
      for (auto [x, y, r] : {std::tuple{20.0f, 19.0f, 4.6f}, {36.0f, 13.0f, 4.2f}, {47.0f, 24.0f, 3.6f}, {30.0f, 27.0f, 3.4f},
                             {12.0f, 29.0f, 2.6f}, {27.0f, 10.0f, 2.4f}})
        on_cap(x, y, r * 1.2f, r, kind->spot);
      break;
    case Mark::stone:
      // Cracks and chips from the hits it shrugged off.
      for (int i = 0; i < stage + 1; ++i) {
        Dice d{uint32_t(sprite * 7 + i)};
        std::vector<V2> crack{{d.range(14, 50), d.range(12, 20)}};
        for (int j = 0; j < 3; ++j) crack.push_back({crack.back().x + d.range(-6, 6), crack.back().y + d.range(3, 6)});
        stroke(s, crack, 1.6f, 0.8f, rgb(40, 36, 40, 0.75f));
      }
      for (auto [x, y] : {std::pair{18.0f, 22.0f}, {42.0f, 16.0f}, {30.0f, 28.0f}}) on_cap(x, y, 2.5f, 2, kind->spot);
      break;
    case Mark::bomb: {
      // A yellow band of warning, and a lit fuse.
      s.paint(4, 20, 60, 32, [](float x, float y) { return std::max(cap_sdf(x, y, 0), std::fabs(y - 25 + 0.004f * (x - 32) * (x - 32)) - 3); },
              [](float x, float y) {
                float nx, ny, nz;
                dome_normal((x - CX) / RX, (y - CY) / RY, nx, ny, nz);
                return lit(rgb(250, 200, 40), nx, ny, nz, 0.4f);
              });
      tube(s, {{32, 11}, {35, 5}, {40, 3}}, 3, 2.4f, rgb(120, 100, 80));
      glow(s, 41, 3, 8, rgb(255, 220, 100), 1);
      ball(s, 41, 3, 2.2f, 2.2f, rgb(255, 255, 220), 1);
      break;
    }
    case Mark::ladybug:
      stroke(s, {{32, 10}, {32, 32}}, 1.6f, 1.6f, rgb(20, 16, 20, 0.85f));
      for (auto [x, y, r] : {std::tuple{21.0f, 19.0f, 4.0f}, {43.0f, 19.0f, 4.0f}, {15.0f, 28.0f, 3.0f}, {49.0f, 28.0f, 3.0f},
                             {26.0f, 28.0f, 3.0f}, {38.0f, 28.0f, 3.0f}})
        on_cap(x, y, r, r * 0.9f, kind->spot);
      break;
    case Mark::ghost:
      for (auto [x, y] : {std::pair{22.0f, 20.0f}, {40.0f, 16.0f}}) on_cap(x, y, 3.5f, 3, kind->spot);
      break;
    case Mark::ant:
      // An ant on the cap: three beads in a row with legs.
      for (int sd = -1; sd <= 1; sd += 2)
        for (int i = 0; i < 3; ++i)
          stroke(s, {{28 + 5 * float(i), 20}, {25 + 6 * float(i), 20 + float(sd) * 5}}, 1.2f, 1.0f, kind->spot);
      on_cap(24, 20, 3.2f, 2.8f, kind->spot);
      on_cap(31, 20, 3.0f, 2.4f, kind->spot);
      on_cap(39, 20, 4.6f, 3.4f, kind->spot);
      break;
  }
  return s.finish();
}

}  // namespace art
