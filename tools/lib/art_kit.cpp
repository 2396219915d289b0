// The drawing kit: working pixels, distances, the light, noise and the
// shapes every picture is made of.
#include "tools/lib/art_kit.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace art {

namespace {
thread_local int t_detail = 1;
}

Detail::Detail(int scale) : saved_(t_detail) { t_detail = scale; }
Detail::~Detail() { t_detail = saved_; }
int Detail::scale() { return t_detail; }

Sketch::Sketch(int width, int height, int oversample)
    : w_(width),
      h_(height),
      k_(oversample * t_detail),
      out_(t_detail),
      px_(size_t(width) * size_t(height) * size_t(k_) * size_t(k_) * 4, 0.0f) {}

void Sketch::put(int ix, int iy, const Color& c, float coverage) {
  if (ix < 0 || iy < 0 || ix >= w_ * k_ || iy >= h_ * k_) return;
  const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
  if (a <= 0) return;
  float* p = &px_[(size_t(iy) * size_t(w_ * k_) + size_t(ix)) * 4];
  const float keep = 1 - a;
  p[0] = std::clamp(c.r, 0.0f, 1.0f) * a + p[0] * keep;
  p[1] = std::clamp(c.g, 0.0f, 1.0f) * a + p[1] * keep;
  p[2] = std::clamp(c.b, 0.0f, 1.0f) * a + p[2] * keep;
  p[3] = a + p[3] * keep;
}

picture::Canvas Sketch::finish() const {
  const int ow = w_ * out_, oh = h_ * out_, k = k_ / out_;
  picture::Canvas out(ow, oh, Color{0, 0, 0, 0});
  const int row = w_ * k_;
  const float n = float(k * k);
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      float sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
          const float* p = &px_[(size_t(y * k + j) * size_t(row) + size_t(x * k + i)) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      const float a = sum[3] / n;
      if (a <= 0) continue;
      out.blend(x, y, Color{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], a}, 1.0f);
    }
  return out;
}

void stamp(Sketch& s, const picture::Canvas& c, float x, float y, float w, float h) {
  const float sx = float(c.width()) / w, sy = float(c.height()) / h;
  s.paint(x, y, x + w, y + h, [=](float px, float py) { return sd_box(px, py, x + w / 2, y + h / 2, w / 2, h / 2); },
          [&](float px, float py) {
            // Bilinear, weighting colours by their opacity.
            const float fx = std::clamp((px - x) * sx - 0.5f, 0.0f, float(c.width() - 1));
            const float fy = std::clamp((py - y) * sy - 0.5f, 0.0f, float(c.height() - 1));
            const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, c.width() - 1), y1 = std::min(y0 + 1, c.height() - 1);
            const float tx = fx - float(x0), ty = fy - float(y0);
            float sum[4] = {0, 0, 0, 0};
            const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
            const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
            for (int j = 0; j < 2; ++j)
              for (int i = 0; i < 2; ++i) {
                const Color p = c.get(xs[i], ys[j]);
                const float wgt = wx[i] * wy[j];
                sum[0] += p.r * p.a * wgt, sum[1] += p.g * p.a * wgt, sum[2] += p.b * p.a * wgt, sum[3] += p.a * wgt;
              }
            return sum[3] > 0 ? Color{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3]} : Color{0, 0, 0, 0};
          });
}

float sd_capsule(float x, float y, V2 a, V2 b, float ra, float rb) {
  const float vx = b.x - a.x, vy = b.y - a.y;
  const float len2 = vx * vx + vy * vy;
  const float t = len2 > 0 ? std::clamp(((x - a.x) * vx + (y - a.y) * vy) / len2, 0.0f, 1.0f) : 0.0f;
  return std::hypot(x - (a.x + t * vx), y - (a.y + t * vy)) - (ra + (rb - ra) * t);
}

float sd_box(float x, float y, float cx, float cy, float hw, float hh, float round) {
  const float qx = std::fabs(x - cx) - hw + round, qy = std::fabs(y - cy) - hh + round;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - round;
}

float sd_polygon(float x, float y, const std::vector<V2>& v) {
  float d = (x - v[0].x) * (x - v[0].x) + (y - v[0].y) * (y - v[0].y);
  float sign = 1;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    const float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
    const float wx = x - v[i].x, wy = y - v[i].y;
    const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    const float bx = wx - ex * t, by = wy - ey * t;
    d = std::min(d, bx * bx + by * by);
    const bool c1 = y >= v[i].y, c2 = y < v[j].y, c3 = ex * wy > ey * wx;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
  }
  return sign * std::sqrt(d);
}

Color lit(const Color& base, float nx, float ny, float nz, float gloss) {
  const float lx = -0.5f, ly = -0.6f, lz = 0.62f;
  const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
  const float spec = std::pow(std::max(0.0f, 2 * diffuse * nz - lz), 24.0f) * gloss;
  Color c = picture::scale(base, 0.25f + 0.85f * diffuse);
  c = mix(c, Color{1, 1, 1, 1}, std::min(1.0f, spec));
  c.a = base.a;
  return c;
}

namespace {

float hash(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFFFF) / float(0xFFFFFF);
}

}  // namespace

float noise(float x, float y, uint32_t seed, int period) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = int(fx), iy = int(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
  auto wrap = [period](int v) { return period > 0 ? ((v % period) + period) % period : v; };
  const int x0 = wrap(ix), x1 = wrap(ix + 1), y0 = wrap(iy), y1 = wrap(iy + 1);
  const float a = hash(x0, y0, seed), b = hash(x1, y0, seed);
  const float c = hash(x0, y1, seed), d = hash(x1, y1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float fbm(float x, float y, uint32_t seed, int octaves, int period) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += noise(x, y, seed + uint32_t(i) * 101u, period) * amp;
    norm += amp;
    // Octaves of a repeating noise double exactly, so they repeat too.
    const float f = period > 0 ? 2.0f : 2.03f;
    x *= f, y *= f, amp *= 0.5f, period *= 2;
  }
  return sum / norm;
}

void ball(Sketch& s, float cx, float cy, float rx, float ry, const Color& base, float gloss) {
  s.paint(cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1,
          [=](float x, float y) { return sd_ellipse(x, y, cx, cy, rx, ry); },
          [=](float x, float y) {
            float nx, ny, nz;
            dome_normal((x - cx) / rx, (y - cy) / ry, nx, ny, nz);
            return lit(base, nx, ny, nz, gloss);
          });
}

void shadow(Sketch& s, float cx, float cy, float rx, float ry, float strength) {
  s.paint(cx - rx, cy - ry, cx + rx, cy + ry, [=](float x, float y) { return sd_ellipse(x, y, cx, cy, rx, ry); },
          [=](float x, float y) {
            const float u = (x - cx) / rx, v = (y - cy) / ry;
            const float d = std::min(1.0f, std::sqrt(u * u + v * v));
            return Color{0.05f, 0.03f, 0.08f, strength * (1 - d) * (1 - d)};
          });
}

void glow(Sketch& s, float cx, float cy, float r, const Color& c, float strength) {
  s.paint(cx - r, cy - r, cx + r, cy + r, [=](float x, float y) { return sd_circle(x, y, cx, cy, r); },
          [=](float x, float y) {
            const float d = std::min(1.0f, std::hypot(x - cx, y - cy) / r);
            Color o = c;
            o.a = c.a * strength * (1 - d) * (1 - d);
            return o;
          });
}

namespace {

// Each segment of a line of points, with the radii at its two ends.
template <class Each>
void segments(const std::vector<V2>& pts, float w0, float w1, Each each) {
  if (pts.size() < 2) return;
  const float n = float(pts.size() - 1);
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    each(pts[i], pts[i + 1], (w0 + (w1 - w0) * float(i) / n) / 2, (w0 + (w1 - w0) * float(i + 1) / n) / 2);
}

template <class Shade>
void segment(Sketch& s, V2 a, V2 b, float ra, float rb, Shade shade) {
  const float m = std::max(ra, rb) + 1;
  s.paint(std::min(a.x, b.x) - m, std::min(a.y, b.y) - m, std::max(a.x, b.x) + m, std::max(a.y, b.y) + m,
          [=](float x, float y) { return sd_capsule(x, y, a, b, ra, rb); }, shade);
}

}  // namespace

void stroke(Sketch& s, const std::vector<V2>& pts, float w0, float w1, const Color& c) {
  segments(pts, w0, w1, [&](V2 a, V2 b, float ra, float rb) { segment(s, a, b, ra, rb, [c](float, float) { return c; }); });
}

void tube(Sketch& s, const std::vector<V2>& pts, float w0, float w1, const Color& c, float gloss) {
  segments(pts, w0, w1, [&](V2 a, V2 b, float ra, float rb) {
    const float vx = b.x - a.x, vy = b.y - a.y, len = std::max(1e-4f, std::hypot(vx, vy));
    const float px = -vy / len, py = vx / len;  // across the tube
    segment(s, a, b, ra, rb, [=](float x, float y) {
      const float t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / (len * len), 0.0f, 1.0f);
      const float r = std::max(1e-3f, ra + (rb - ra) * t);
      const float across = std::clamp(((x - a.x) * px + (y - a.y) * py) / r, -1.0f, 1.0f);
      return lit(c, across * px, across * py, std::sqrt(1 - across * across), gloss);
    });
  });
}

picture::Canvas resample(const picture::Canvas& src, int width, int height) {
  picture::Canvas out(width, height, Color{0, 0, 0, 0});
  const float sx = float(src.width()) / float(width), sy = float(src.height()) / float(height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The source area under this pixel, at least one source pixel across.
      const float fx0 = float(x) * sx, fy0 = float(y) * sy;
      const float fx1 = std::max(fx0 + 1, float(x + 1) * sx), fy1 = std::max(fy0 + 1, float(y + 1) * sy);
      float sum[4] = {0, 0, 0, 0}, wsum = 0;
      for (int j = int(fy0); j < int(std::ceil(fy1)); ++j)
        for (int i = int(fx0); i < int(std::ceil(fx1)); ++i) {
          const float wx = std::min(fx1, float(i + 1)) - std::max(fx0, float(i));
          const float wy = std::min(fy1, float(j + 1)) - std::max(fy0, float(j));
          if (wx <= 0 || wy <= 0) continue;
          const Color c = src.get(std::min(i, src.width() - 1), std::min(j, src.height() - 1));
          const float w = wx * wy;
          sum[0] += c.r * c.a * w, sum[1] += c.g * c.a * w, sum[2] += c.b * c.a * w, sum[3] += c.a * w;
          wsum += w;
        }
      if (sum[3] <= 0 || wsum <= 0) continue;
      out.blend(x, y, Color{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3] / wsum}, 1.0f);
    }
  return out;
}

void in_parallel(size_t count, const std::function<void(size_t)>& job) {
  std::atomic<size_t> next{0};
  std::exception_ptr failed;
  std::mutex lock;
  auto worker = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!failed) failed = std::current_exception();
      }
    }
  };
  const size_t n = std::min<size_t>(count, std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
  std::vector<std::thread> threads;
  for (size_t t = 1; t < n; ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace art
