// The pictures of the screens around the game: the language flags, the
// language and help screens' backgrounds, and the attract mode's pictures
// (the title, a gallery of the creatures, a backdrop for the credits).
#include <cmath>
#include <functional>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

constexpr float PI = 3.14159265f;

// ---------------------------------------------------------------------------
// Flags: cloth filling the whole picture, its folds shaded in the one light.

using Cloth = std::function<Color(float u, float v)>;  // u, v in 0..1 across the flag

Color union_flag(float u, float v) {
  const Color blue = rgb(1, 33, 105), red = rgb(200, 16, 46), white = rgb(255, 255, 255);
  const float x = (u - 0.5f) * 2 * 1.7f, y = (v - 0.5f) * 2;  // the flag is about 1.7 wide
  const float d1 = std::fabs(x * 0.5f - y * 0.85f), d2 = std::fabs(x * 0.5f + y * 0.85f);
  Color c = blue;
  if (std::min(d1, d2) < 0.2f) c = white;
  // The red diagonals, off centre as on the flag.
  if ((d1 < 0.08f && (x * y > 0 ? y > x * 0.59f : y < x * 0.59f)) || (d2 < 0.08f && (x * y < 0 ? y > -x * 0.59f : y < -x * 0.59f)))
    c = red;
  if (std::fabs(x) < 0.33f || std::fabs(y) < 0.33f) c = white;
  if (std::fabs(x) < 0.2f || std::fabs(y) < 0.2f) c = red;
  return c;
}

Color stripes3(float t, Color a, Color b, Color c) { return t < 1.0f / 3 ? a : t < 2.0f / 3 ? b : c; }

Cloth cloth_of(const std::string& abbr) {
  if (abbr == "EN") return union_flag;
  if (abbr == "FR") return [](float u, float) { return stripes3(u, rgb(0, 38, 150), rgb(255, 255, 255), rgb(237, 41, 57)); };
  if (abbr == "DE") return [](float, float v) { return stripes3(v, rgb(20, 20, 20), rgb(221, 0, 0), rgb(255, 206, 0)); };
  if (abbr == "IT") return [](float u, float) { return stripes3(u, rgb(0, 146, 70), rgb(255, 255, 255), rgb(206, 43, 55)); };
  if (abbr == "ES")
    return [](float u, float v) {
      Color c = v < 0.25f || v > 0.75f ? rgb(170, 21, 27) : rgb(241, 191, 0);
      // A small shield on the yellow, toward the hoist.
      const float x = (u - 0.3f) / 0.08f, y = (v - 0.5f) / 0.13f;
      if (std::fabs(x) < 1 && y > -1 && y < 1 - 0.3f * x * x) c = std::fabs(x) < 0.8f && y > -0.8f && y < 0.8f - 0.3f * x * x ? rgb(190, 40, 40) : rgb(200, 160, 40);
      return c;
    };
  if (abbr == "PT")
    return [](float u, float v) {
      Color c = u < 0.4f ? rgb(0, 102, 0) : rgb(255, 0, 0);
      // The armillary sphere and the shield on the border of the colours.
      const float r = std::hypot((u - 0.4f) * 1.5f, v - 0.5f);
      if (r < 0.26f && r > 0.2f) c = rgb(255, 220, 0);
      const float x = (u - 0.4f) / 0.09f, y = (v - 0.5f) / 0.14f;
      if (std::fabs(x) < 1 && y > -1 && y < 1 - 0.4f * x * x) c = std::fabs(x) < 0.75f && y > -0.75f && y < 0.75f - 0.4f * x * x ? rgb(255, 255, 255) : rgb(220, 0, 0);
      return c;
    };
  return [](float, float) { return rgb(200, 200, 200); };
}

}  // namespace

picture::Canvas flag(const std::string& abbreviation) {
  const Cloth cloth = cloth_of(abbreviation);
  const int w = 112, h = 66;
  Sketch s(w, h, 4);
  s.fill([&](float x, float y) {
    const float u = x / float(w), v = y / float(h);
    // Folds run down the cloth and grow toward its free end.
    const float amp = 0.02f + 0.05f * u;
    const float phase = u * 2 * PI * 1.6f - v * 1.2f;
    const float slope = std::cos(phase) * amp * 2 * PI * 1.6f;  // d(height)/du
    Color c = cloth(std::clamp(u + 0.03f * std::sin(phase), 0.0f, 1.0f), std::clamp(v + std::sin(phase) * amp, 0.0f, 1.0f));
    const float nx = -slope * 0.5f, nz = 1;
    const float len = std::sqrt(nx * nx + nz * nz);
    c = lit(c, nx / len, -0.15f, nz / len, 0.35f);
    // Brighter overall: the cloth faces the light.
    c = mix(c, picture::scale(c, 1.25f), 0.5f);
    c.a = 1;
    return c;
  });
  // A thin shadow round the edge, so it reads as a piece of cloth.
  s.paint([](float, float) { return -1.0f; },
          [=](float x, float y) {
            const float e = std::min(std::min(x, y), std::min(float(w) - x, float(h) - y));
            return Color{0, 0, 0, std::clamp((2.5f - e) / 2.5f, 0.0f, 1.0f) * 0.45f};
          });
  return s.finish();
}

namespace {

// ---------------------------------------------------------------------------
// Scenes on a board seen in perspective, as the splash picture shows it.

struct Board {
  float cx, horizon, scale;
  V2 at(float x, float z) const {
    const float d = 1.0f + 2.2f * z;  // depth from the eye
    return {cx + x * scale / d, horizon + scale * 0.55f / d};
  }
  float size_at(float z) const { return scale / (1.0f + 2.2f * z); }
};

void night_sky(Sketch& s, float ground) {
  const float w = float(s.width());
  s.fill([=](float, float y) { return mix(rgb(16, 10, 48), rgb(120, 70, 120), std::clamp(y / ground, 0.0f, 1.0f)); });
  Dice d(7);
  for (int i = 0; i < 120; ++i) {
    const float x = d.range(0, w), y = d.range(0, ground * 0.8f), r = d.range(0.5f, 1.6f);
    glow(s, x, y, r * 2.6f, rgb(255, 250, 230), d.range(0.4f, 1.0f));
  }
}

void board(Sketch& s, const Board& b, int cells, float far) {
  for (int j = cells - 1; j >= 0; --j)
    for (int i = 0; i < cells; ++i) {
      const float x0 = -1 + 2.0f * float(i) / float(cells), x1 = -1 + 2.0f * float(i + 1) / float(cells);
      const float z0 = far * float(j) / float(cells), z1 = far * float(j + 1) / float(cells);
      Color base = (i + j) % 2 ? rgb(86, 150, 62) : rgb(58, 112, 44);
      base = mix(base, rgb(70, 60, 110), 0.45f * z0);
      const V2 p[4] = {b.at(x0, z0), b.at(x1, z0), b.at(x1, z1), b.at(x0, z1)};
      s.paint(std::min(p[0].x, p[3].x) - 1, p[3].y - 1, std::max(p[1].x, p[2].x) + 1, p[0].y + 1,
              [=](float x, float y) { return sd_polygon(x, y, {p[0], p[1], p[2], p[3]}); },
              [=](float x, float) { return picture::scale(base, 0.92f + 0.12f * (x - p[0].x) / std::max(1.0f, p[1].x - p[0].x)); });
    }
  const V2 fl = b.at(-1, 0), fr = b.at(1, 0);
  s.paint(fl.x, fl.y, fr.x, fl.y + 14, [=](float x, float y) { return sd_polygon(x, y, {fl, fr, {fr.x, fr.y + 14}, {fl.x, fl.y + 14}}); },
          [=](float, float y) { return mix(rgb(120, 84, 48), rgb(60, 38, 22), (y - fl.y) / 14); });
}

// A sprite standing on the board at (x, z): `size` world-ish units tall,
// its picture drawn larger for the screen.
void stand(Sketch& s, const Board& b, float x, float z, float size, const picture::Canvas& pic) {
  const V2 p = b.at(x, z);
  const float h = b.size_at(z) * size, w = h * float(pic.width()) / float(pic.height());
  stamp(s, pic, p.x - w / 2, p.y - h, w, h);
}

picture::Canvas big(const std::function<picture::Canvas()>& draw, int scale) {
  Detail d(scale);
  return draw();
}

}  // namespace

picture::Canvas language_screen() {
  // Calm in the middle, where the title, the names and the flags go; the
  // board's edge and a few mushrooms along the bottom.
  const int w = 640, h = 480;
  Sketch s(w, h, 1);
  night_sky(s, 380);
  glow(s, 90, 80, 60, rgb(250, 235, 200), 0.3f);
  ball(s, 90, 80, 22, 22, rgb(250, 235, 200), 0.2f);
  const Board b{320, 236, 380};
  board(s, b, 12, 0.5f);
  const picture::Canvas shroom = big([] { return mushroom(47); }, 2), bomb = big([] { return mushroom(57); }, 2);
  for (auto [x, z, k] : {std::tuple{-0.72f, 0.3f, 0}, {-0.55f, 0.08f, 1}, {0.62f, 0.22f, 0}, {0.85f, 0.04f, 1}, {-0.92f, 0.02f, 0}})
    stand(s, b, x, z, 0.3f, k ? bomb : shroom);
  // A dark veil over the middle, so the words stand out.
  s.paint([](float, float) { return -1.0f; }, [=](float x, float y) {
    const float u = (x - float(w) / 2) / (float(w) * 0.42f), v = (y - float(h) * 0.55f) / (float(h) * 0.42f);
    return Color{0.04f, 0.02f, 0.08f, 0.45f * std::exp(-(u * u + v * v) * 1.5f)};
  });
  return s.finish();
}

picture::Canvas help_screen() {
  // A page of dark glass over the night board, its frame in gold.
  const int w = 640, h = 480;
  Sketch s(w, h, 1);
  night_sky(s, 360);
  const Board b{320, 220, 420};
  board(s, b, 12, 0.6f);
  const picture::Canvas shroom = big([] { return mushroom(47); }, 2);
  for (auto [x, z] : {std::pair{-0.92f, 0.1f}, {0.92f, 0.08f}, {-0.8f, 0.4f}, {0.75f, 0.45f}}) stand(s, b, x, z, 0.28f, shroom);
  s.paint([](float x, float y) { return sd_box(x, y, 320, 232, 296, 212, 18); },
          [](float, float y) { return mix(rgb(34, 20, 60, 0.86f), rgb(16, 10, 30, 0.9f), y / 480); });
  s.paint([](float x, float y) { return std::fabs(sd_box(x, y, 320, 232, 292, 208, 15)) - 1.6f; },
          [](float, float y) { return mix(rgb(250, 210, 110), rgb(200, 130, 40), y / 480); });
  return s.finish();
}

picture::Canvas attract_picture(const std::string& name) {
  const int w = 640, h = 480;
  Sketch s(w, h, 1);
  if (name == "title") {
    // The title over the board, the chain winding toward the shooter below it.
    night_sky(s, 250);
    glow(s, 560, 120, 60, rgb(250, 235, 200), 0.3f);
    ball(s, 560, 120, 22, 22, rgb(250, 235, 200), 0.2f);
    const Board b{320, 190, 440};
    board(s, b, 12, 1.0f);
    const picture::Canvas shroom = big([] { return mushroom(47); }, 2);
    for (auto [x, z] : {std::pair{-0.7f, 0.85f}, {0.5f, 0.9f}, {-0.2f, 0.65f}, {0.8f, 0.6f}, {-0.88f, 0.4f}, {0.6f, 0.3f},
                        {-0.55f, 0.18f}, {0.9f, 0.1f}})
      stand(s, b, x, z, 0.26f, shroom);
    const picture::Canvas seg = big([] { return bug_segment(34); }, 2);
    for (int i = 8; i >= 0; --i) {
      const float t = float(i) / 9;
      stand(s, b, 0.7f - 1.1f * t + 0.12f * std::sin(t * 7), 0.6f - 0.3f * t, 0.22f, seg);
    }
    stand(s, b, 0.05f, 0.02f, 0.3f, big([] { return player(1); }, 2));
    gold_text(s, "VERMORA", 320 - 7 * 11 * 5.4f / 2 + 5, 40, 11);
  } else if (name == "gallery") {
    // The creatures of the game on the board, nothing written.
    night_sky(s, 220);
    const Board b{320, 170, 470};
    board(s, b, 12, 1.0f);
    struct Who {
      float x, z, size;
      picture::Canvas pic;
    };
    const Who row[] = {
        {-0.58f, 0.5f, 0.3f, big([] { return scorpion(77); }, 2)},
        {0.0f, 0.52f, 0.28f, big([] { return mushroom(65); }, 2)},
        {0.58f, 0.5f, 0.3f, big([] { return scorpion(75); }, 2)},
        {-0.6f, 0.27f, 0.26f, big([] { return spider(72); }, 2)},
        {0.02f, 0.28f, 0.24f, big([] { return ladybug(); }, 2)},
        {0.62f, 0.26f, 0.2f, big([] { return ant(); }, 2)},
        {-0.45f, 0.05f, 0.24f, big([] { return mushroom(66); }, 2)},
        {0.45f, 0.05f, 0.24f, big([] { return mushroom(110); }, 2)},
    };
    // The chain along the back, its head toward the shooter's side.
    const picture::Canvas seg = big([] { return bug_segment(34); }, 2);
    for (int i = 7; i >= 0; --i) stand(s, b, -0.6f + 0.16f * float(i), 0.8f, 0.24f, seg);
    for (const Who& who : row) stand(s, b, who.x, who.z, who.size, who.pic);
    stand(s, b, 0.16f, -0.02f, 0.22f, big([] { return player(1); }, 2));
  } else {
    // The credits' backdrop: a quiet night with the moon over the board's
    // edge, mushrooms at the sides and room for the words in the middle.
    night_sky(s, 420);
    glow(s, 320, 120, 120, rgb(250, 235, 200), 0.25f);
    ball(s, 320, 120, 46, 46, rgb(250, 235, 200), 0.15f);
    const Board b{320, 272, 300};
    board(s, b, 12, 0.35f);
    const picture::Canvas shroom = big([] { return mushroom(47); }, 2), blue = big([] { return mushroom(57); }, 2);
    for (auto [x, z, k] : {std::tuple{-0.9f, 0.2f, 0}, {-0.7f, 0.05f, 1}, {0.75f, 0.12f, 0}, {0.95f, 0.25f, 1}}) stand(s, b, x, z, 0.36f, k ? blue : shroom);
    s.paint([](float, float) { return -1.0f; }, [](float x, float y) {
      const float u = (x - 320) / 230, v = (y - 240) / 260;
      return Color{0.03f, 0.02f, 0.07f, 0.5f * std::exp(-(u * u + v * v) * 1.2f)};
    });
  }
  return s.finish();
}

}  // namespace art
