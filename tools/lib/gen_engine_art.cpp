// The tile engine's data: data\transp.tab (five blend tables), data\font.dat
// (the editor's 5 x 7 font) and the level pictures drawn by code: floor
// tiles, a wall strip, sprites and the level backgrounds.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"
#include "tools/lib/picture.h"

namespace {

using picture::Canvas;
using picture::Color;
using picture::rgb;

// ---------------------------------------------------------------------------
// data\transp.tab: a count byte, then tables of 256 x 256 bytes; table k
// mixes the row value a with the column value b by (k + 1) / 6.

std::string transparency_tables() {
  const int count = 5;
  std::string bytes(1, char(count));
  bytes.reserve(1 + size_t(count) * 65536);
  for (int k = 0; k < count; k++) {
    const float t = float(k + 1) / 6.0f;
    for (int a = 0; a < 256; a++)
      for (int b = 0; b < 256; b++) bytes += char(int(std::lround(a * (1 - t) + b * t)));
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// data\font.dat: 224 glyphs of 7 rows, bits 4..0 the columns left to right.
// Glyphs 0..25 are the small letters, drawn here with the capitals' shapes
// one row lower where they fit; 83..223 stay blank.

// Each glyph as 7 rows of 5 characters, '#' for a set pixel.
const char* const CAPITALS[26] = {
    " ### #   ##   #######   ##   ##   #",  // A
    "#### #   ##   ##### #   ##   ##### ",  // B
    " ### #   ##    #    #    #   # ### ",  // C
    "#### #   ##   ##   ##   ##   ##### ",  // D
    "######    #    #### #    #    #####",  // E
    "######    #    #### #    #    #    ",  // F
    " ### #   ##    # ####   ##   # ####",  // G
    "#   ##   ##   #######   ##   ##   #",  // H
    " ###   #    #    #    #    #   ### ",  // I
    "  ###   #    #    #    ##   # ###  ",  // J
    "#   ##  # # #  ##   # #  #  # #   #",  // K
    "#    #    #    #    #    #    #####",  // L
    "#   ### ### # ## # ##   ##   ##   #",  // M
    "#   ###  ## # ##  ###   ##   ##   #",  // N
    " ### #   ##   ##   ##   ##   # ### ",  // O
    "#### #   ##   ##### #    #    #    ",  // P
    " ### #   ##   ##   ## # ##  #  ## #",  // Q
    "#### #   ##   ##### # #  #  # #   #",  // R
    " ####    #     ###     #    #####  ",  // S
    "#####  #    #    #    #    #    #  ",  // T
    "#   ##   ##   ##   ##   ##   # ### ",  // U
    "#   ##   ##   ##   ##   # # #   #  ",  // V
    "#   ##   ##   ## # ## # ## # # # # ",  // W
    "#   ##   # # #   #   # # #   ##   #",  // X
    "#   ##   # # #   #    #    #    #  ",  // Y
    "#####    #   #   #   #   #    #####",  // Z
};
const char* const DIGITS[10] = {
    " ### #   ##  ### # ###  ##   # ### ",  // 0
    "  #   ##    #    #    #    #   ### ",  // 1
    " ### #   #    #  ##  #   #    #####",  // 2
    " ### #   #    #  ##     ##   # ### ",  // 3
    "   #   ##  # # #  ######   #    #  ",  // 4
    "######    ####     #    ##   # ### ",  // 5
    "  ##  #   #    #### #   ##   # ### ",  // 6
    "#####    #   #   #   #    #    #   ",  // 7
    " ### #   ##   # ### #   ##   # ### ",  // 8
    " ### #   ##   # ####    #   #  ##  ",  // 9
};
// Glyphs 62..82 in order: . , ; : ¿ ? ¡ ! ( ) ñ Ñ á é í ó ú - $ % /
const char* const SIGNS[21] = {
    "                         ##   ##   ",  // .
    "                    ##   ##   #   #",  // ,
    "     ##   ##        ##   ##   #    ",  // ;
    "     ##   ##        ##   ##        ",  // :
    "  #         #   #   #    #   # ### ",  // ¿
    " ### #   #    #   #    #         # ",  // ?
    "  #         #    #    #    #    #  ",  // ¡
    "  #    #    #    #    #         #  ",  // !
    "   #   #   #    #    #     #     # ",  // (
    " #     #     #    #    #   #   #   ",  // )
    " # # # #       #### #   ##   ##   #",  // ñ
    " # # # # ##   ###  ## # ##  ###   #",  // Ñ
    "   #   #   ###     # #####   # ####",  // á
    "   #   #   ### #   ########    ### ",  // é
    "   #   #        ##    #    #   ### ",  // í
    "   #   #   ### #   ##   ##   # ### ",  // ó
    "   #   #  #   ##   ##   ##  ## ## #",  // ú
    "               ###                 ",  // -
    "  #   #####     ###     #####   #  ",  // $
    "##   ##  #   #   #   #   #  ##   ##",  // %
    "    #   #   #   #   #   #    #     ",  // /
};

void put_glyph(std::string& font, int glyph, const char* rows) {
  for (int i = 0; i < 7; i++) {
    uint8_t byte = 0;
    for (int j = 0; j < 5; j++) {
      char c = rows[i * 5 + j];
      if (!c) return;  // a short pattern leaves the rest blank
      if (c == '#') byte = uint8_t(byte | 1 << (4 - j));
    }
    font[size_t(glyph) * 7 + size_t(i)] = char(byte);
  }
}

std::string editor_font() {
  std::string font(224 * 7, '\0');
  for (int i = 0; i < 26; i++) {
    put_glyph(font, 26 + i, CAPITALS[i]);
    put_glyph(font, i, CAPITALS[i]);
  }
  for (int i = 0; i < 10; i++) put_glyph(font, 52 + i, DIGITS[i]);
  for (int i = 0; i < 21; i++) put_glyph(font, 62 + i, SIGNS[i]);
  return font;
}

// ---------------------------------------------------------------------------
// Pictures

// A floor tile: a mottled base with a soft bevel, seamless at its edges.
Canvas floor_tile(int size, Color base, Color spot, unsigned seed) {
  Canvas c(size, size, base);
  unsigned s = seed;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8 & 0xFFFF; };
  for (int i = 0; i < size * 2; i++) {
    float x = float(next() % unsigned(size)), y = float(next() % unsigned(size));
    float r = 1.0f + float(next() % 30) / 10.0f;
    c.ellipse(x, y, r, r * 0.8f, picture::mix(base, spot, float(next() % 100) / 100.0f));
  }
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      float edge = std::fmin(std::fmin(float(x), float(y)), std::fmin(float(size - 1 - x), float(size - 1 - y)));
      if (edge < 2) c.blend(x, y, rgb(0, 0, 0), 0.18f * (2 - edge) / 2);
    }
  return c;
}

// A wall strip: earth in layers with stones, darker toward the bottom.
Canvas wall_strip(int width, int height) {
  Canvas c(width, height);
  c.vertical_gradient(rgb(132, 96, 58), rgb(62, 42, 26));
  for (int y = 0; y < height; y += 16) c.line(0, float(y), float(width), float(y) + 2, 1.5f, rgb(90, 64, 40, 0.7f));
  for (int i = 0; i < height / 12; i++) {
    float x = float((i * 23) % width), y = float((i * 41) % height);
    c.ellipse(x, y, 3.5f, 2.5f, rgb(150, 140, 126));
  }
  return c;
}

// Sprites on a clear ground, lit from the upper left.
Canvas mushroom(int size) {
  Canvas c(size, size, Color{0, 0, 0, 0});
  const float s = float(size);
  c.polygon({{s * 0.38f, s * 0.95f}, {s * 0.62f, s * 0.95f}, {s * 0.6f, s * 0.5f}, {s * 0.4f, s * 0.5f}},
            rgb(236, 226, 200));
  c.ellipse(s * 0.5f, s * 0.45f, s * 0.46f, s * 0.3f, rgb(200, 40, 40));
  for (auto [x, y] : {std::pair{0.32f, 0.35f}, {0.6f, 0.3f}, {0.5f, 0.52f}, {0.75f, 0.45f}})
    c.ellipse(s * x, s * y, s * 0.06f, s * 0.05f, rgb(250, 246, 236));
  return c;
}

Canvas ball(int size, Color colour) {
  Canvas c(size, size, Color{0, 0, 0, 0});
  c.sphere(float(size) / 2, float(size) / 2, float(size) * 0.45f, colour);
  return c;
}

Canvas bug_head(int size) {
  Canvas c = ball(size, rgb(60, 170, 60));
  const float s = float(size);
  c.ellipse(s * 0.36f, s * 0.4f, s * 0.09f, s * 0.11f, rgb(255, 255, 255));
  c.ellipse(s * 0.64f, s * 0.4f, s * 0.09f, s * 0.11f, rgb(255, 255, 255));
  c.ellipse(s * 0.36f, s * 0.42f, s * 0.04f, s * 0.05f, rgb(0, 0, 0));
  c.ellipse(s * 0.64f, s * 0.42f, s * 0.04f, s * 0.05f, rgb(0, 0, 0));
  return c;
}

Canvas spider(int size) {
  Canvas c(size, size, Color{0, 0, 0, 0});
  const float s = float(size);
  for (int i = 0; i < 4; i++) {
    float y = s * (0.35f + 0.1f * float(i));
    c.line(s * 0.5f, s * 0.5f, s * 0.06f, y - s * 0.12f, s * 0.04f, rgb(40, 30, 30));
    c.line(s * 0.5f, s * 0.5f, s * 0.94f, y - s * 0.12f, s * 0.04f, rgb(40, 30, 30));
  }
  c.sphere(s * 0.5f, s * 0.55f, s * 0.22f, rgb(90, 50, 110));
  return c;
}

Canvas player(int size) {
  Canvas c(size, size, Color{0, 0, 0, 0});
  const float s = float(size);
  c.polygon({{s * 0.5f, s * 0.08f}, {s * 0.9f, s * 0.9f}, {s * 0.5f, s * 0.72f}, {s * 0.1f, s * 0.9f}},
            [s](float, float y) { return picture::mix(rgb(240, 240, 255), rgb(70, 90, 200), y / s); });
  return c;
}

Canvas shot(int width, int height) {
  Canvas c(width, height, Color{0, 0, 0, 0});
  c.line(float(width) / 2, 2, float(width) / 2, float(height) - 2, float(width) * 0.5f, rgb(255, 240, 120));
  return c;
}

// A level background: sky, far hills and a haze toward the horizon, in the
// level's own hue.
Canvas background(int n) {
  const int w = 640, h = 480;
  Canvas c(w, h);
  const Color tops[] = {rgb(40, 70, 150), rgb(90, 40, 110), rgb(20, 90, 110), rgb(120, 60, 40)};
  const Color top = tops[(n - 1) % 4];
  c.vertical_gradient(top, picture::mix(top, rgb(240, 200, 150), 0.7f), 0, h * 0.6f);
  for (int layer = 0; layer < 3; layer++) {
    const float base = h * (0.45f + 0.08f * float(layer));
    const Color hill = picture::mix(rgb(50, 80, 60), top, 0.5f - 0.15f * float(layer));
    std::vector<picture::Point> outline{{0, float(h)}};
    for (int x = 0; x <= w; x += 16)
      outline.push_back({float(x), base - 30 * std::sin(float(x) / (90.0f + 20 * layer) + float(n + layer))});
    outline.push_back({float(w), float(h)});
    c.polygon(outline, hill);
  }
  return c;
}

}  // namespace

namespace datagen {

void gen_engine_art(const std::string& out) {
  write_file(out, "data/transp.tab", transparency_tables());
  write_file(out, "data/font.dat", editor_font());

  write_file(out, "gfx/tiles/grass1.png", picture::png_encode(floor_tile(64, rgb(72, 140, 56), rgb(104, 170, 70), 1), false));
  write_file(out, "gfx/tiles/grass2.png", picture::png_encode(floor_tile(64, rgb(56, 118, 46), rgb(84, 150, 60), 2), false));
  write_file(out, "gfx/tiles/dirt.png", picture::png_encode(floor_tile(64, rgb(130, 96, 60), rgb(160, 124, 84), 3), false));
  write_file(out, "gfx/tiles/stone.png", picture::png_encode(floor_tile(64, rgb(120, 124, 130), rgb(160, 160, 168), 4), false));
  write_file(out, "gfx/tiles/side.png", picture::png_encode(wall_strip(32, 256), false));

  write_file(out, "gfx/sprites/mushroom.png", picture::png_encode(mushroom(32), true));
  write_file(out, "gfx/sprites/bug_head.png", picture::png_encode(bug_head(32), true));
  write_file(out, "gfx/sprites/bug_body.png", picture::png_encode(ball(32, rgb(80, 190, 70)), true));
  write_file(out, "gfx/sprites/spider.png", picture::png_encode(spider(32), true));
  write_file(out, "gfx/sprites/player.png", picture::png_encode(player(32), true));
  write_file(out, "gfx/sprites/shot.png", picture::png_encode(shot(8, 32), true));

  for (int n = 1; n <= 4; n++)
    write_file(out, "gfx/backgrou/" + std::to_string(n) + ".png", picture::png_encode(background(n), false));
}

}  // namespace datagen
