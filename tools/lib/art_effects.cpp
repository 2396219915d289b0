// Effects: bursts in the colour of what exploded, and the puffs of the
// flame's trail.
#include <cmath>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

constexpr float PI = 3.14159265f;

// What exploded, by effect sprite: 120 the shooter (and bomb fragments),
// 130..132 the spiders, 133..136 the scorpions, 137 the ant and ladybug,
// 138 a bug segment, 139 a chain's head.
Color colour_of(int sprite) {
  switch (sprite) {
    case 130: return rgb(190, 120, 70);
    case 131: return rgb(140, 160, 210);
    case 132: return rgb(230, 60, 60);
    case 133: return rgb(240, 200, 100);
    case 134: return rgb(250, 150, 60);
    case 135: return rgb(220, 70, 50);
    case 136: return rgb(160, 110, 220);
    case 137: return rgb(230, 60, 40);
    case 138: return rgb(170, 90, 230);
    case 139: return rgb(250, 170, 40);
    default: return rgb(110, 190, 255);
  }
}

}  // namespace

picture::Canvas explosion(int sprite) {
  const Color c = colour_of(sprite);
  Sketch s(64, 64, 4);
  Dice d{uint32_t(sprite)};
  glow(s, 32, 32, 32, c, 0.9f);
  // A ragged star of flame, hot at its heart.
  std::vector<V2> star;
  const int points = 11;
  for (int i = 0; i < points * 2; ++i) {
    const float a = float(i) * PI / float(points) + d.range(-0.1f, 0.1f);
    const float r = i % 2 ? d.range(9, 13) : d.range(20, 28);
    star.push_back({32 + r * std::cos(a), 32 + r * std::sin(a)});
  }
  s.paint([&](float x, float y) { return sd_polygon(x, y, star); },
          [&](float x, float y) {
            const float t = std::clamp(std::hypot(x - 31, y - 31) / 24, 0.0f, 1.0f);
            return t < 0.45f ? mix(rgb(255, 255, 235), mix(c, Color{1, 1, 1, 1}, 0.5f), t / 0.45f)
                             : mix(mix(c, Color{1, 1, 1, 1}, 0.5f), c, (t - 0.45f) / 0.55f);
          });
  // Pieces flying out, lit like everything else.
  for (int i = 0; i < 7; ++i) {
    const float a = d.range(0, 2 * PI), r = d.range(18, 27);
    ball(s, 32 + r * std::cos(a), 32 + r * std::sin(a), d.range(2, 3.5f), d.range(2, 3.5f), c, 0.8f);
  }
  return s.finish();
}

picture::Canvas flame(int sprite) {
  const int k = sprite - 125;
  Sketch s(32, 32, 4);
  Dice d{uint32_t(sprite * 3)};
  glow(s, 16, 18, 16, rgb(255, 120, 30), 0.9f);
  const float lean = d.range(-3, 3);
  s.paint([&](float x, float y) {
            // A tongue of flame, pointed at the top.
            const float t = std::clamp((26 - y) / 22, 0.0f, 1.0f);
            const float w = 8 * std::sqrt(1 - t) * (1 + 0.2f * float(k % 2));
            const float tongue = std::max(std::fabs(x - 16 - lean * t) - w, std::max(y - 22, 4 - y));
            return sd_smooth_union(tongue, sd_circle(x, y, 16, 21, 7 + 0.8f * float(k % 3)), 3) + 1.5f * (noise(x / 3, y / 3, uint32_t(k)) - 0.5f);
          },
          [&](float x, float y) {
            const float t = std::clamp((28 - y) / 24 + std::fabs(x - 16) / 20, 0.0f, 1.0f);
            return mix(rgb(255, 250, 200), rgb(255, 90, 10), t);
          });
  return s.finish();
}

}  // namespace art
