// Drawing canvas and picture encoders of the data generator.
#include "tools/lib/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace picture {

Color rgb(int r, int g, int b, float a) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

Color mix(const Color& x, const Color& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Color scale(const Color& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

Canvas::Canvas(int width, int height, Color background)
    : width_(width), height_(height), px_(static_cast<size_t>(width) * height, background) {}

Color Canvas::get(int x, int y) const { return px_[static_cast<size_t>(y) * width_ + x]; }

void Canvas::blend(int x, int y, const Color& c, float coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const float a = std::clamp(c.a * coverage, 0.0f, 1.0f);
  if (a <= 0) return;
  Color& d = px_[static_cast<size_t>(y) * width_ + x];
  const float out_a = a + d.a * (1 - a);
  auto ch = [&](float s, float t) { return out_a > 0 ? (s * a + t * d.a * (1 - a)) / out_a : 0.0f; };
  d = {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), out_a};
}

void Canvas::vertical_gradient(const Color& top, const Color& bottom, float y0, float y1) {
  if (y1 < 0) y1 = static_cast<float>(height_);
  for (int y = 0; y < height_; ++y) {
    const float t = std::clamp((y + 0.5f - y0) / std::max(1.0f, y1 - y0), 0.0f, 1.0f);
    const Color c = mix(top, bottom, t);
    for (int x = 0; x < width_; ++x) px_[static_cast<size_t>(y) * width_ + x] = c;
  }
}

void Canvas::shape(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside,
                   const std::function<Color(float, float)>& shade) {
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int ix1 = std::min(width_ - 1, static_cast<int>(std::ceil(x1)));
  const int iy1 = std::min(height_ - 1, static_cast<int>(std::ceil(y1)));
  for (int y = iy0; y <= iy1; ++y)
    for (int x = ix0; x <= ix1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) ++hits;
      if (hits) blend(x, y, shade(x + 0.5f, y + 0.5f), hits / 16.0f);
    }
}

void Canvas::polygon(const std::vector<Point>& pts, const std::function<Color(float, float)>& shade) {
  if (pts.size() < 3) return;
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (const Point& p : pts) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // Even-odd rule.
  auto inside = [&pts](float x, float y) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const Point &a = pts[i], &b = pts[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  shape(x0, y0, x1, y1, inside, shade);
}

void Canvas::polygon(const std::vector<Point>& pts, const Color& c) {
  polygon(pts, [c](float, float) { return c; });
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, const std::function<Color(float, float)>& shade) {
  auto inside = [=](float x, float y) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
  };
  shape(cx - rx, cy - ry, cx + rx, cy + ry, inside, shade);
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, const Color& c) {
  ellipse(cx, cy, rx, ry, [c](float, float) { return c; });
}

void Canvas::sphere(float cx, float cy, float r, const Color& base, float highlight) {
  ellipse(cx, cy, r, r, [=](float x, float y) {
    const float nx = (x - cx) / r, ny = (y - cy) / r;
    const float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
    // Light from the upper left, in front.
    const float lx = -0.5f, ly = -0.6f, lz = 0.62f;
    const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
    const float spec = std::pow(std::max(0.0f, 2 * diffuse * nz - lz), 24.0f) * highlight;
    Color c = scale(base, 0.25f + 0.85f * diffuse);
    c = mix(c, {1, 1, 1, 1}, std::min(1.0f, spec));
    c.r = std::min(c.r, 1.0f), c.g = std::min(c.g, 1.0f), c.b = std::min(c.b, 1.0f);
    c.a = base.a;
    return c;
  });
}

void Canvas::line(float x0, float y0, float x1, float y1, float width, const Color& c) {
  const float r = width / 2;
  auto inside = [=](float x, float y) {
    const float vx = x1 - x0, vy = y1 - y0;
    const float len2 = vx * vx + vy * vy;
    float t = len2 > 0 ? ((x - x0) * vx + (y - y0) * vy) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = x - (x0 + t * vx), dy = y - (y0 + t * vy);
    return dx * dx + dy * dy <= r * r;
  };
  shape(std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r, inside,
        [c](float, float) { return c; });
}

void Canvas::shadow(float cx, float cy, float rx, float ry, float strength) {
  ellipse(cx, cy, rx, ry, [=](float x, float y) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    const float d = std::sqrt(dx * dx + dy * dy);
    return Color{0, 0, 0, strength * (1 - d) * (1 - d)};
  });
}

static uint8_t to8(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

std::vector<uint8_t> Canvas::rgb8() const {
  std::vector<uint8_t> out;
  out.reserve(px_.size() * 3);
  for (const Color& c : px_) out.insert(out.end(), {to8(c.r), to8(c.g), to8(c.b)});
  return out;
}

std::vector<uint8_t> Canvas::rgba8() const {
  std::vector<uint8_t> out;
  out.reserve(px_.size() * 4);
  for (const Color& c : px_) out.insert(out.end(), {to8(c.r), to8(c.g), to8(c.b), to8(c.a)});
  return out;
}

// ---------------------------------------------------------------------------
// Encoders
// ---------------------------------------------------------------------------

static void put_be32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
}
static void put_le16(std::string& s, int v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

static void png_chunk(std::string& out, const char* type, const std::string& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// Rows of `channels` bytes per pixel, each with the filter of the smallest
// sum of absolute values (the usual heuristic), or the filters in turn.
static std::string png_from_rows(const std::vector<uint8_t>& pixels, int width, int height, int channels,
                                 int color_type, PngFilters filters = PngFilters::best, int level = 9) {
  const size_t row_bytes = static_cast<size_t>(width) * channels;
  std::vector<uint8_t> filtered;
  filtered.reserve((row_bytes + 1) * height);
  std::vector<uint8_t> zero(row_bytes, 0), cand(row_bytes);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &pixels[y * row_bytes];
    const uint8_t* up = y ? &pixels[(y - 1) * row_bytes] : zero.data();
    int best_filter = 0;
    long best_sum = -1;
    std::vector<uint8_t> best;
    for (int f = 0; f <= 4; ++f) {
      long sum = 0;
      for (size_t i = 0; i < row_bytes; ++i) {
        const int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
        const int b = up[i];
        const int c = i >= static_cast<size_t>(channels) ? up[i - channels] : 0;
        int pred = 0;
        switch (f) {
          case 1: pred = a; break;
          case 2: pred = b; break;
          case 3: pred = (a + b) / 2; break;
          case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
          }
        }
        cand[i] = static_cast<uint8_t>(row[i] - pred);
        sum += cand[i] < 128 ? cand[i] : 256 - cand[i];
      }
      const bool take = filters == PngFilters::cycle ? f == y % 5 : best_sum < 0 || sum < best_sum;
      if (take) best_sum = sum, best_filter = f, best = cand;
    }
    filtered.push_back(static_cast<uint8_t>(best_filter));
    filtered.insert(filtered.end(), best.begin(), best.end());
  }
  uLongf size = compressBound(static_cast<uLong>(filtered.size()));
  std::string z(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &size, filtered.data(), static_cast<uLong>(filtered.size()), level) != Z_OK)
    throw std::runtime_error("png: deflate failed");
  z.resize(size);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, static_cast<uint32_t>(width));
  put_be32(ihdr, static_cast<uint32_t>(height));
  ihdr += {8, static_cast<char>(color_type), 0, 0, 0};
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", "");
  return out;
}

std::string png_encode(const Canvas& canvas, bool alpha, PngFilters filters) {
  return png_from_rows(alpha ? canvas.rgba8() : canvas.rgb8(), canvas.width(), canvas.height(), alpha ? 4 : 3,
                       alpha ? 6 : 2, filters);
}

std::string png_encode_quick(const Canvas& canvas, bool alpha) {
  return png_from_rows(alpha ? canvas.rgba8() : canvas.rgb8(), canvas.width(), canvas.height(), alpha ? 4 : 3,
                       alpha ? 6 : 2, PngFilters::best, Z_DEFAULT_COMPRESSION);
}

std::string png_encode_grey(const std::vector<uint8_t>& grey, int width, int height) {
  return png_from_rows(grey, width, height, 1, 0);
}

std::string tga_encode(const Canvas& canvas, bool alpha) {
  const int w = canvas.width(), h = canvas.height(), n = alpha ? 4 : 3;
  std::string out(18, '\0');
  out[2] = 2;
  out[12] = static_cast<char>(w & 0xFF), out[13] = static_cast<char>(w >> 8);
  out[14] = static_cast<char>(h & 0xFF), out[15] = static_cast<char>(h >> 8);
  out[16] = static_cast<char>(8 * n);
  out[17] = alpha ? 8 : 0;
  const std::vector<uint8_t> px = alpha ? canvas.rgba8() : canvas.rgb8();
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * n];
      out += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
      if (alpha) out.push_back(static_cast<char>(p[3]));
    }
  return out;
}

std::string pcx_encode(const Canvas& canvas) {
  const int w = canvas.width(), h = canvas.height();
  const int bpl = w + (w & 1);  // bytes per plane line, even
  std::string out(128, '\0');
  out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
  out[8] = static_cast<char>((w - 1) & 0xFF), out[9] = static_cast<char>((w - 1) >> 8);
  out[10] = static_cast<char>((h - 1) & 0xFF), out[11] = static_cast<char>((h - 1) >> 8);
  out[65] = 3;
  out[66] = static_cast<char>(bpl & 0xFF), out[67] = static_cast<char>(bpl >> 8);
  out[68] = 1;
  std::string res;
  put_le16(res, w);
  put_le16(res, h);
  out.replace(12, 4, res);
  const std::vector<uint8_t> px = canvas.rgb8();
  std::vector<uint8_t> line(3 * static_cast<size_t>(bpl));
  for (int y = 0; y < h; ++y) {
    std::fill(line.begin(), line.end(), 0);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) line[c * bpl + x] = px[(static_cast<size_t>(y) * w + x) * 3 + c];
    // Each plane coded by itself, so no run crosses a plane.
    for (int c = 0; c < 3; ++c) {
      const uint8_t* p = &line[c * bpl];
      for (int i = 0; i < bpl;) {
        int run = 1;
        while (run < 63 && i + run < bpl && p[i + run] == p[i]) ++run;
        if (run > 1 || p[i] >= 0xC0) out.push_back(static_cast<char>(0xC0 | run));
        out.push_back(static_cast<char>(p[i]));
        i += run;
      }
    }
  }
  return out;
}

}  // namespace picture
