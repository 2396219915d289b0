// A drawing canvas for the data generator: anti-aliased shapes, gradients and
// shading on RGBA pixels, and the PNG, TGA and PCX encoders that turn a canvas
// into the files the game reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picture {

struct Color {
  float r = 0, g = 0, b = 0, a = 1;  // 0..1, straight (not premultiplied)
};
Color rgb(int r, int g, int b, float a = 1.0f);
Color mix(const Color& x, const Color& y, float t);
Color scale(const Color& c, float k);  // colour times k, alpha kept

struct Point {
  float x, y;
};

class Canvas {
 public:
  Canvas(int width, int height, Color background = {0, 0, 0, 1});
  int width() const { return width_; }
  int height() const { return height_; }
  Color get(int x, int y) const;
  // Blends a colour over a pixel with the given coverage (0..1).
  void blend(int x, int y, const Color& c, float coverage);

  // A top-to-bottom gradient over rows y0..y1 (clamped outside them).
  void vertical_gradient(const Color& top, const Color& bottom, float y0 = 0, float y1 = -1);
  // Any shape: inside(x, y) decides, sampled 4 x 4 per pixel for smooth
  // edges, over the box x0..x1, y0..y1; shade(x, y) gives the colour.
  void shape(float x0, float y0, float x1, float y1, const std::function<bool(float, float)>& inside,
             const std::function<Color(float, float)>& shade);
  void polygon(const std::vector<Point>& points, const std::function<Color(float, float)>& shade);
  void polygon(const std::vector<Point>& points, const Color& c);
  void ellipse(float cx, float cy, float rx, float ry, const std::function<Color(float, float)>& shade);
  void ellipse(float cx, float cy, float rx, float ry, const Color& c);
  // A ball lit from the upper left: diffuse shading and a highlight.
  void sphere(float cx, float cy, float r, const Color& base, float highlight = 0.6f);
  // A stroke with round ends.
  void line(float x0, float y0, float x1, float y1, float width, const Color& c);
  // A soft shadow: a dark ellipse whose alpha fades out toward its rim.
  void shadow(float cx, float cy, float rx, float ry, float strength);

  // Pixels as 8-bit R, G, B (and A), rows top to bottom.
  std::vector<uint8_t> rgb8() const;
  std::vector<uint8_t> rgba8() const;

 private:
  int width_, height_;
  std::vector<Color> px_;
};

// Row filters of the PNG encoder: the one that codes each row smallest, or
// filters 0 to 4 taken in turn row after row.
enum class PngFilters { best, cycle };
// PNG: colour type 2 (RGB) or 6 (RGBA), 8 bits, compressed with zlib.
std::string png_encode(const Canvas& canvas, bool alpha, PngFilters filters = PngFilters::best);
// The same at zlib's default level: a few percent larger, several times
// faster on pictures full of texture.
std::string png_encode_quick(const Canvas& canvas, bool alpha);
// Grey (colour type 0, 8 bits) from a buffer of width x height bytes.
std::string png_encode_grey(const std::vector<uint8_t>& grey, int width, int height);
// TGA type 2, 24 bits (or 32 with alpha), rows bottom to top.
std::string tga_encode(const Canvas& canvas, bool alpha);
// PCX version 5, three planes of 8 bits, run-length coded.
std::string pcx_encode(const Canvas& canvas);

}  // namespace picture
