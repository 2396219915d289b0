// The sample animations: a bug chain crawling over the board under the night
// sky, as an FLC (8 bits over one palette chosen for its frames) and as an
// Ogg Theora clip.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "tools/lib/datagen.h"
#include "tools/lib/flc.h"
#include "tools/lib/gen_anims.h"
#include "tools/lib/ogv.h"
#include "tools/lib/picture.h"

namespace {

using picture::Canvas;
using picture::rgb;

constexpr float PI = 3.14159265f;

}  // namespace

namespace anims {

picture::Canvas crawl_frame(int width, int height, int frame, int frames) {
  Canvas c(width, height);
  const float horizon = height * 0.42f;
  c.vertical_gradient(rgb(24, 14, 56), rgb(110, 64, 118), 0, horizon);
  // A few stars and the moon.
  uint32_t seed = 11;
  for (int i = 0; i < width * height / 300 + 3; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float sx = static_cast<float>(seed % width);
    seed = seed * 1664525u + 1013904223u;
    const float sy = static_cast<float>(seed % static_cast<uint32_t>(horizon * 0.8f));
    c.ellipse(sx, sy, 0.6f, 0.6f, rgb(255, 250, 230, 0.8f));
  }
  c.sphere(width * 0.85f, height * 0.16f, height * 0.07f, rgb(250, 235, 200), 0.2f);
  // The board: a checker of two greens toward the horizon.
  const int cells = 8;
  for (int j = 0; j < cells; ++j) {
    const float y0 = horizon + (height - horizon) * j / cells, y1 = horizon + (height - horizon) * (j + 1) / cells;
    for (int i = 0; i < cells; ++i) {
      const float x0 = static_cast<float>(width) * i / cells, x1 = static_cast<float>(width) * (i + 1) / cells;
      const picture::Color base = (i + j) % 2 ? rgb(86, 150, 62) : rgb(58, 112, 44);
      c.polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}},
                picture::mix(base, rgb(70, 60, 110), 0.5f * (1 - static_cast<float>(j) / cells)));
    }
  }
  // A mushroom on the board.
  const float mx = width * 0.22f, my = height * 0.78f, ms = height * 0.09f;
  c.shadow(mx + ms * 0.3f, my + ms * 0.1f, ms * 1.2f, ms * 0.4f, 0.5f);
  c.polygon({{mx - ms * 0.35f, my}, {mx + ms * 0.35f, my}, {mx + ms * 0.3f, my - ms}, {mx - ms * 0.3f, my - ms}},
            rgb(234, 207, 193));
  c.shape(mx - ms * 1.2f, my - ms * 2, mx + ms * 1.2f, my - ms * 0.8f,
          [=](float x, float y) {
            const float dx = (x - mx) / (ms * 1.2f), dy = (y - (my - ms)) / ms;
            return dx * dx + dy * dy <= 1 && y <= my - ms * 0.85f;
          },
          [=](float x, float y) {
            const float nx = (x - mx) / (ms * 1.2f) + 0.45f, ny = (y - (my - ms)) / ms + 0.6f;
            return picture::mix(rgb(120, 20, 24), rgb(235, 60, 50), std::max(0.0f, 1 - 0.7f * (nx * nx + ny * ny)));
          });
  // The chain: violet segments with gold bands, an orange head, winding right.
  const float phase = 2 * PI * frame / frames;
  const int segments = 5;
  const float r = height * 0.075f;
  for (int k = segments - 1; k >= 0; --k) {
    const float t = static_cast<float>(frame) / frames;
    const float x = width * (0.3f + 0.5f * t) - k * r * 1.7f;
    const float y = height * 0.7f + std::sin(phase + k * 0.9f) * r * 0.8f;
    c.shadow(x + r * 0.3f, y + r * 0.9f, r * 1.1f, r * 0.35f, 0.5f);
    c.sphere(x, y, r, k == 0 ? rgb(250, 170, 40) : rgb(150, 70, 200), 0.7f);
    if (k == 0) {
      for (int e = -1; e <= 1; e += 2) c.ellipse(x + r * 0.35f, y + e * r * 0.35f, r * 0.2f, r * 0.22f, rgb(255, 255, 255));
    } else {
      c.line(x, y - r * 0.9f, x, y + r * 0.9f, r * 0.25f, rgb(204, 166, 110, 0.8f));
    }
  }
  return c;
}

// A palette of 255 colours for the frames (median cut: the box with the
// widest range of colours is halved at its median until there are enough),
// entry 0 black, and every pixel of the frames as its nearest entry.
Indexed quantize(const std::vector<std::vector<uint8_t>>& rgb_frames) {
  using Rgb = std::array<uint8_t, 3>;
  std::map<Rgb, int> counts;
  for (const auto& f : rgb_frames)
    for (size_t i = 0; i + 2 < f.size(); i += 3) counts[{f[i], f[i + 1], f[i + 2]}]++;
  std::vector<std::vector<Rgb>> boxes(1);
  for (const auto& [colour, n] : counts) boxes[0].push_back(colour);
  auto spread = [](const std::vector<Rgb>& b, int* channel) {
    int best = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (const Rgb& c : b) lo = std::min<int>(lo, c[ch]), hi = std::max<int>(hi, c[ch]);
      if (hi - lo > best) best = hi - lo, *channel = ch;
    }
    return best;
  };
  while (boxes.size() < 255) {
    int pick = -1, widest = 0, channel = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      int ch = 0;
      int s = boxes[i].size() > 1 ? spread(boxes[i], &ch) : 0;
      if (s > widest) widest = s, pick = static_cast<int>(i), channel = ch;
    }
    if (pick < 0) break;
    std::vector<Rgb>& b = boxes[static_cast<size_t>(pick)];
    std::sort(b.begin(), b.end(), [channel](const Rgb& x, const Rgb& y) { return x[channel] < y[channel]; });
    std::vector<Rgb> upper(b.begin() + static_cast<long>(b.size() / 2), b.end());
    b.resize(b.size() / 2);
    boxes.push_back(upper);
  }
  Indexed out;
  out.palette.assign(768, 0);
  for (size_t i = 0; i < boxes.size(); ++i) {
    long sum[3] = {0, 0, 0}, n = 0;
    for (const Rgb& c : boxes[i]) {
      long w = counts[c];
      for (int ch = 0; ch < 3; ++ch) sum[ch] += c[ch] * w;
      n += w;
    }
    for (int ch = 0; ch < 3; ++ch) out.palette[(i + 1) * 3 + ch] = static_cast<uint8_t>((sum[ch] + n / 2) / n);
  }
  std::map<Rgb, uint8_t> nearest;
  for (const auto& [colour, n] : counts) {
    int best = 1, best_d = 1 << 30;
    for (int e = 1; e <= static_cast<int>(boxes.size()); ++e) {
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) {
        int v = colour[ch] - out.palette[e * 3 + ch];
        d += v * v;
      }
      if (d < best_d) best_d = d, best = e;
    }
    nearest[colour] = static_cast<uint8_t>(best);
  }
  for (const auto& f : rgb_frames) {
    std::vector<uint8_t> idx(f.size() / 3);
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = nearest[{f[i * 3], f[i * 3 + 1], f[i * 3 + 2]}];
    out.frames.push_back(std::move(idx));
  }
  return out;
}

}  // namespace anims

namespace datagen {

void gen_anims(const std::string& out) {
  // FLC: 64 x 48, 12 frames at 80 ms.
  {
    std::vector<std::vector<uint8_t>> rgb;
    for (int f = 0; f < 12; ++f) rgb.push_back(anims::crawl_frame(64, 48, f, 12).rgb8());
    const anims::Indexed idx = anims::quantize(rgb);
    write_file(out, "gfx/anim/crawl.flc", flc::encode(64, 48, 80, idx.palette.data(), idx.frames));
  }
  // Theora: 100 x 74 in a coded frame of 112 x 80, one second at 25 frames a
  // second.
  {
    std::vector<std::vector<uint8_t>> rgb;
    for (int f = 0; f < 25; ++f) rgb.push_back(anims::crawl_frame(100, 74, f, 25).rgb8());
    ogv::Clip clip;
    clip.width = 100;
    clip.height = 74;
    clip.offset_x = 4;
    clip.offset_y = 2;
    write_file(out, "gfx/anim/crawl.ogv", ogv::encode(clip, rgb));
  }
}

}  // namespace datagen
