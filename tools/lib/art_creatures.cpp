// The creatures of the board, seen from a little above the board as the
// camera sees them: bug segments by heading, spiders, scorpions, the ladybug
// and the ant.
#include <cmath>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

constexpr float PI = 3.14159265f;
const Color k_body = rgb(140, 70, 190), k_band = rgb(204, 166, 110), k_leg = rgb(40, 22, 48);

V2 add(V2 a, V2 b, float k = 1) { return {a.x + b.x * k, a.y + b.y * k}; }

// An eye: white, with its pupil looking along (lx, ly).
void eye(Sketch& s, float x, float y, float r, float lx, float ly) {
  ball(s, x, y, r, r * 1.1f, rgb(255, 255, 255), 0.6f);
  ball(s, x + lx * r * 0.4f, y + ly * r * 0.4f, r * 0.5f, r * 0.55f, rgb(20, 10, 30), 0.9f);
}

}  // namespace

picture::Canvas bug_segment(int sprite) {
  // The heading on the picture: up the board is up.
  V2 h{0, -1};
  switch (sprite) {
    case 31: h = {-0.86f, -0.5f}; break;
    case 32: h = {0.86f, -0.5f}; break;
    case 33: h = {0, 1}; break;
    case 34: h = {-0.86f, 0.5f}; break;
    case 35: h = {0.86f, 0.5f}; break;
    default: break;
  }
  const V2 side{-h.y, h.x};
  Sketch s(64, 64, 4);
  const V2 c{32, 33};
  shadow(s, 34, 52, 22, 7, 0.5f);
  // Three pairs of legs to the sides, each bent at the knee.
  for (int k = -1; k <= 1; ++k)
    for (int sd = -1; sd <= 1; sd += 2) {
      const V2 root = add(c, h, float(k) * 6), knee = add(add(root, side, float(sd) * 19), h, float(k) * 3 - 2);
      const V2 foot{knee.x + side.x * float(sd) * 4, 52 + float(k) * 1.5f};
      tube(s, {root, {knee.x, knee.y - 3}, foot}, 3.2f, 2.2f, k_leg, 0.3f);
    }
  ball(s, c.x, c.y, 19, 17, k_body, 0.7f);
  // The gold band across the body, square to the heading.
  s.paint(c.x - 20, c.y - 18, c.x + 20, c.y + 18,
          [=](float x, float y) {
            const float along = (x - c.x) * h.x + (y - c.y) * h.y;
            return std::max(sd_ellipse(x, y, c.x, c.y, 18.2f, 16.2f), std::fabs(along + 2) - 3.2f);
          },
          [=](float x, float y) {
            float nx, ny, nz;
            dome_normal((x - c.x) / 19, (y - c.y) / 17, nx, ny, nz);
            return lit(k_band, nx, ny, nz, 0.5f);
          });
  // The face toward the heading: antennae, and eyes unless it looks away.
  const V2 front = add(c, h, 13);
  for (int sd = -1; sd <= 1; sd += 2) {
    const V2 root = add(front, side, float(sd) * 4);
    const V2 tip = add(add(root, h, 12), side, float(sd) * 8);
    tube(s, {root, add(root, h, 6), tip}, 2.4f, 1.6f, rgb(70, 30, 30), 0.3f);
    ball(s, tip.x, tip.y, 2.8f, 2.8f, rgb(250, 200, 60), 0.8f);
  }
  if (h.y > -0.9f)
    for (int sd = -1; sd <= 1; sd += 2) {
      const V2 e = add(add(c, h, 10 + 2 * h.y), side, float(sd) * 6.5f);
      eye(s, e.x, e.y, 4.6f, h.x, h.y);
    }
  return s.finish();
}

picture::Canvas spider(int sprite) {
  const int k = sprite - 70;  // 0 small, 1 middle, 2 big
  const Color body[3] = {rgb(150, 90, 50), rgb(90, 100, 130), rgb(50, 40, 60)};
  const Color mark[3] = {rgb(230, 190, 110), rgb(220, 230, 240), rgb(230, 40, 40)};
  Sketch s(128, 64, 4);
  shadow(s, 66, 56, 48, 7, 0.5f);
  // Eight legs, four a side, up over the knee and down to the board.
  const Color leg = mix(body[k], rgb(0, 0, 0), 0.45f);
  for (int i = 0; i < 4; ++i)
    for (int sd = -1; sd <= 1; sd += 2) {
      const float spread = float(i) - 1.5f;
      const V2 root{64 + float(sd) * 10, 33 + spread * 3};
      const V2 knee{64 + float(sd) * (32 + 4 * std::fabs(spread)), 8 + 3 * float(i)};
      const V2 foot{64 + float(sd) * (47 + 6 * (1.5f - std::fabs(spread))), 57 - 2 * std::fabs(spread)};
      tube(s, {root, knee}, 6, 4.4f, leg, 0.35f);
      tube(s, {knee, foot}, 4.4f, 2.2f, leg, 0.35f);
      ball(s, knee.x, knee.y, 3.2f, 3.2f, mix(leg, mark[k], 0.3f), 0.5f);
    }
  ball(s, 64, 24, 24, 19, body[k], 0.75f);  // the abdomen, behind
  s.paint(46, 10, 82, 40, [](float x, float y) { return sd_polygon(x, y, {{64, 12}, {71, 20}, {67, 24}, {72, 31}, {64, 37}, {56, 31}, {61, 24}, {57, 20}}); },
          [&](float x, float y) { return lit(mark[k], (x - 64) / 26, (y - 24) / 20, 0.8f, 0.5f); });
  ball(s, 64, 43, 15, 12, mix(body[k], rgb(0, 0, 0), 0.2f), 0.6f);  // the head, in front
  for (int sd = -1; sd <= 1; sd += 2) {
    ball(s, 64 + float(sd) * 5, 42, 3.6f, 3.8f, rgb(240, 60, 60), 0.9f);
    ball(s, 64 + float(sd) * 10, 39, 2.3f, 2.5f, rgb(240, 60, 60), 0.9f);
    tube(s, {{64 + float(sd) * 3, 51}, {64 + float(sd) * 5, 58}}, 3.6f, 2.2f, rgb(30, 20, 20));
  }
  return s.finish();
}

picture::Canvas scorpion(int sprite) {
  const int k = sprite - 75;
  const Color shell[4] = {rgb(220, 180, 90), rgb(230, 130, 50), rgb(180, 50, 40), rgb(90, 60, 120)};
  const Color c = shell[k];
  Sketch s(64, 64, 4);
  shadow(s, 33, 56, 24, 6, 0.5f);
  // Legs, four a side.
  for (int i = 0; i < 4; ++i)
    for (int sd = -1; sd <= 1; sd += 2) {
      const float y = 24 + 5 * float(i);
      tube(s, {{32 + float(sd) * 6, y}, {32 + float(sd) * 16, y - 4}, {32 + float(sd) * 21, y + 8}}, 2.6f, 1.8f,
           mix(c, rgb(0, 0, 0), 0.4f));
    }
  // Pincers reaching forward (down the picture, toward the camera).
  for (int sd = -1; sd <= 1; sd += 2) {
    tube(s, {{32 + float(sd) * 7, 38}, {32 + float(sd) * 18, 42}, {32 + float(sd) * 17, 50}}, 4.5f, 4, c, 0.5f);
    ball(s, 32 + float(sd) * 15, 53, 6, 5, c, 0.7f);
    stroke(s, {{32 + float(sd) * 13, 56}, {32 + float(sd) * 10, 58}}, 2.5f, 1.5f, mix(c, rgb(0, 0, 0), 0.5f));
  }
  // The body in plates, head nearest.
  for (int i = 0; i < 4; ++i) ball(s, 32, 20 + 6 * float(i), 11 - float(i), 6, mix(c, rgb(0, 0, 0), 0.1f * float(3 - i)), 0.6f);
  ball(s, 32, 42, 9, 7, c, 0.7f);
  for (int sd = -1; sd <= 1; sd += 2) ball(s, 32 + float(sd) * 3.5f, 41, 2, 2, rgb(20, 10, 20), 0.9f);
  // The tail curls up over the back, the sting over the head.
  std::vector<V2> tail;
  for (int i = 0; i <= 6; ++i) {
    const float a = PI * (0.5f + 0.9f * float(i) / 6);
    tail.push_back({32 + 13 * std::cos(a) * 0.4f, 16 - 12 * std::sin(a) + 2});
  }
  tube(s, tail, 8, 5, c, 0.6f);
  const V2 end = tail.back();
  s.paint(end.x - 6, end.y - 2, end.x + 6, end.y + 12,
          [=](float x, float y) { return sd_polygon(x, y, {{end.x - 3, end.y}, {end.x + 3, end.y}, {end.x + 1, end.y + 10}}); },
          [](float, float) { return rgb(40, 20, 20); });
  return s.finish();
}

picture::Canvas ladybug() {
  Sketch s(64, 64, 4);
  shadow(s, 34, 54, 24, 6, 0.5f);
  for (int i = 0; i < 3; ++i)
    for (int sd = -1; sd <= 1; sd += 2)
      tube(s, {{24 + 9 * float(i), 44}, {20 + 10 * float(i) + float(sd) * 2, 55}}, 2.5f, 2, rgb(20, 15, 20));
  ball(s, 14, 38, 10, 9, rgb(30, 25, 35), 0.7f);  // the head, looking left
  eye(s, 10, 35, 3, -1, 0);
  ball(s, 36, 34, 22, 17, rgb(225, 40, 35), 0.9f);
  stroke(s, {{36, 17}, {38, 50}}, 1.6f, 1.6f, rgb(30, 20, 20, 0.8f));
  for (auto [x, y, r] : {std::tuple{27.0f, 28.0f, 4.5f}, {46.0f, 27.0f, 4.0f}, {30.0f, 42.0f, 4.0f}, {47.0f, 40.0f, 4.5f}})
    ball(s, x, y, r, r * 0.9f, rgb(25, 20, 25), 0.4f);
  return s.finish();
}

picture::Canvas ant() {
  Sketch s(128, 64, 4);
  const Color c = rgb(120, 45, 30);
  shadow(s, 66, 56, 46, 6, 0.5f);
  // Six legs from the middle of the body.
  for (int i = 0; i < 3; ++i) {
    const float x = 56 + 9 * float(i);
    tube(s, {{x, 38}, {x - 14 + 10 * float(i), 28}, {x - 22 + 14 * float(i), 56}}, 3, 2, mix(c, rgb(0, 0, 0), 0.5f));
    tube(s, {{x, 40}, {x + 6 - 3 * float(i), 46}, {x + 2 - 6 * float(i), 58}}, 3, 2, mix(c, rgb(0, 0, 0), 0.6f));
  }
  ball(s, 96, 36, 24, 15, c, 0.8f);  // the gaster
  ball(s, 64, 38, 12, 9, c, 0.7f);   // the thorax
  ball(s, 34, 32, 14, 12, c, 0.7f);  // the head, looking left
  eye(s, 27, 28, 3.5f, -1, 0);
  for (int sd = 0; sd < 2; ++sd)
    tube(s, {{30, 22}, {20 - 4 * float(sd), 8 + 4 * float(sd)}, {6, 14 + 6 * float(sd)}}, 2.4f, 1.6f, mix(c, rgb(0, 0, 0), 0.5f));
  tube(s, {{22, 38}, {14, 42}}, 3, 2, rgb(40, 20, 15));  // jaws
  return s.finish();
}

}  // namespace art
