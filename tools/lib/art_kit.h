// The drawing kit of the game's pictures: a sketch drawn at several times
// its final size and box-filtered down, shapes given as signed distances
// (negative inside), and the one light of every picture, from the upper left.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lib/picture.h"

namespace art {

using picture::Color;
using picture::mix;
using picture::rgb;
using picture::scale;

struct V2 {
  float x, y;
};

class Sketch {
 public:
  // width x height final pixels, drawn at `oversample` working pixels each;
  // the finished picture is Detail::scale() times larger than that.
  Sketch(int width, int height, int oversample = 4);
  int width() const { return w_; }
  int height() const { return h_; }

  // Paints over the box x0..x1, y0..y1 (final pixels) wherever sdf(x, y) is
  // below 0, with shade(x, y); the edge is smoothed over one working pixel.
  template <class Sdf, class Shade>
  void paint(float x0, float y0, float x1, float y1, Sdf sdf, Shade shade) {
    const int ix0 = std::max(0, int(std::floor(x0 * k_))), iy0 = std::max(0, int(std::floor(y0 * k_)));
    const int ix1 = std::min(w_ * k_ - 1, int(std::ceil(x1 * k_))), iy1 = std::min(h_ * k_ - 1, int(std::ceil(y1 * k_)));
    const float inv = 1.0f / float(k_);
    for (int iy = iy0; iy <= iy1; ++iy)
      for (int ix = ix0; ix <= ix1; ++ix) {
        const float x = (float(ix) + 0.5f) * inv, y = (float(iy) + 0.5f) * inv;
        const float cov = std::clamp(0.5f - sdf(x, y) * float(k_), 0.0f, 1.0f);
        if (cov > 0) put(ix, iy, shade(x, y), cov);
      }
  }
  // The same over the whole picture.
  template <class Sdf, class Shade>
  void paint(Sdf sdf, Shade shade) {
    paint(0, 0, float(w_), float(h_), sdf, shade);
  }
  // A colour per pixel over the whole picture, covering it.
  template <class Shade>
  void fill(Shade shade) {
    paint([](float, float) { return -1.0f; }, shade);
  }

  // Blends one working pixel ("over"), coverage 0..1.
  void put(int ix, int iy, const Color& c, float coverage);
  // Multiplies the opacity of every pixel by mask(x, y) (0..1).
  template <class Mask>
  void mask(Mask m) {
    const float inv = 1.0f / float(k_);
    for (int iy = 0; iy < h_ * k_; ++iy)
      for (int ix = 0; ix < w_ * k_; ++ix) {
        const float f = std::clamp(m((float(ix) + 0.5f) * inv, (float(iy) + 0.5f) * inv), 0.0f, 1.0f);
        float* p = &px_[(size_t(iy) * size_t(w_ * k_) + size_t(ix)) * 4];
        for (int c = 0; c < 4; ++c) p[c] *= f;
      }
  }
  // The final picture, each pixel the mean of its working pixels.
  picture::Canvas finish() const;

 private:
  int w_, h_, k_, out_;
  std::vector<float> px_;  // premultiplied RGBA at working size
};

// While one lives, the sketches of its thread finish `scale` times larger
// than their size (a sprite drawn big for a picture of the screens).
class Detail {
 public:
  explicit Detail(int scale);
  ~Detail();
  Detail(const Detail&) = delete;
  Detail& operator=(const Detail&) = delete;
  static int scale();

 private:
  int saved_;
};

// Draws a finished picture into the box x, y, w, h of the sketch, smoothly
// resampled.
void stamp(Sketch& s, const picture::Canvas& c, float x, float y, float w, float h);

// Distances (final pixels; negative inside).
inline float sd_circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
inline float sd_ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float u = (x - cx) / rx, v = (y - cy) / ry;
  const float l = std::sqrt(u * u + v * v);
  // Scaled by the gradient, so the edge stays one pixel soft on flat ellipses.
  const float gx = u / rx, gy = v / ry, g = std::sqrt(gx * gx + gy * gy);
  return l > 1e-6f && g > 1e-9f ? (l - 1) * l / g : -std::min(rx, ry);
}
// A segment from a (radius ra) to b (radius rb), round at both ends.
float sd_capsule(float x, float y, V2 a, V2 b, float ra, float rb);
float sd_box(float x, float y, float cx, float cy, float hw, float hh, float round = 0);
float sd_polygon(float x, float y, const std::vector<V2>& pts);
inline float sd_union(float a, float b) { return std::min(a, b); }
inline float sd_cut(float a, float b) { return std::max(a, -b); }
inline float sd_smooth_union(float a, float b, float k) {
  const float h = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
  return b + (a - b) * h - k * h * (1 - h);
}

// The light: a surface of colour `base` with normal (nx, ny, nz) (toward
// the viewer is +z), diffuse from the upper left and a highlight of
// strength `gloss`.
Color lit(const Color& base, float nx, float ny, float nz, float gloss);
// The normal of a dome over an ellipse at normalised (u, v) (|u, v| <= 1).
inline void dome_normal(float u, float v, float& nx, float& ny, float& nz) {
  const float r2 = std::min(1.0f, u * u + v * v);
  nx = u, ny = v, nz = std::sqrt(1 - r2);
}

// Smooth value noise in 0..1 and a sum of octaves of it; with a period
// (lattice cells, 0 for none) it repeats, for pictures that tile.
float noise(float x, float y, uint32_t seed, int period = 0);
float fbm(float x, float y, uint32_t seed, int octaves = 4, int period = 0);
// A fixed sequence of numbers in 0..1 (a linear congruential generator).
class Dice {
 public:
  explicit Dice(uint32_t seed) : s_(seed * 2654435761u + 12345u) {}
  float next() {
    s_ = s_ * 1664525u + 1013904223u;
    return float(s_ >> 8) / float(1u << 24);
  }
  float range(float a, float b) { return a + (b - a) * next(); }

 private:
  uint32_t s_;
};

// Shapes in the one light.
// A glossy ellipsoid.
void ball(Sketch& s, float cx, float cy, float rx, float ry, const Color& base, float gloss = 0.6f);
// A soft dark patch on the ground.
void shadow(Sketch& s, float cx, float cy, float rx, float ry, float strength);
// A glow fading from its centre out to radius r.
void glow(Sketch& s, float cx, float cy, float r, const Color& c, float strength = 1.0f);
// A stroke along points, width w0 at the first point to w1 at the last.
void stroke(Sketch& s, const std::vector<V2>& pts, float w0, float w1, const Color& c);
// A shaded round tube along points (a leg, an antenna, a tail).
void tube(Sketch& s, const std::vector<V2>& pts, float w0, float w1, const Color& c, float gloss = 0.3f);

// Capitals, digits and signs in the title's thick gold letters, one letter
// 4 x 6 units (unit final pixels), left to right from (x, y), top left.
void gold_text(Sketch& s, const std::string& text, float x, float y, float unit);

// A picture resampled to a new size (area-weighted; enlarging repeats pixels).
picture::Canvas resample(const picture::Canvas& c, int width, int height);

// Runs job(0) .. job(count - 1), several at once; each job writes only its
// own results, so the outcome does not depend on the order they run in.
void in_parallel(size_t count, const std::function<void(size_t)>& job);

}  // namespace art
