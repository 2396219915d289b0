// The bitmap fonts: glyph outlines of DejaVu Sans Mono Bold and DejaVu Sans
// (Debian's fonts-dejavu-core, under the Bitstream Vera licence) rendered
// with FreeType, then painted: the language screen's glossy gold letters like
// the splash's title (monospaced and widened, as the screen prints them a
// cell each), their highlighted form, and plain cream letters for help text.
// Each font is a grid picture (RGBA PNG, transparent around the letters) and
// a font file listing its rows in Latin-1.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"
#include "tools/lib/picture.h"

namespace {

using picture::Canvas;
using picture::Color;
using picture::rgb;

const char* const FONT_DIR = "/usr/share/fonts/truetype/dejavu/";

// The grid's rows: printable Latin-1, 16 characters a row (no-break space
// becomes the space through the font's map).
std::vector<std::string> rows() {
  std::vector<std::string> out;
  std::string row;
  for (int c = 0x20; c <= 0xFF; ++c) {
    if (c == 0x7F || (c >= 0x80 && c <= 0xA0)) continue;
    row += static_cast<char>(c);
    if (row.size() == 16 || c == 0x7E || c == 0xFF) {
      out.push_back(row);
      row.clear();
    }
  }
  return out;
}

// A coverage mask, 0..1 per pixel.
struct Mask {
  int w, h;
  std::vector<float> v;
  Mask(int w_, int h_) : w(w_), h(h_), v(static_cast<size_t>(w_) * h_, 0.0f) {}
  float at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : v[static_cast<size_t>(y) * w + x]; }
  float& ref(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
};

// Grown by a disk of radius r (the soft maximum over it), spread from each
// covered pixel.
Mask dilate(const Mask& m, float r) {
  struct Offset {
    int dx, dy;
    float weight;
  };
  std::vector<Offset> disk;
  const int k = static_cast<int>(std::ceil(r));
  for (int dy = -k; dy <= k; ++dy)
    for (int dx = -k; dx <= k; ++dx) {
      const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      if (d <= r + 0.5f) disk.push_back({dx, dy, std::clamp(r + 0.5f - d, 0.0f, 1.0f)});
    }
  Mask out(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      const float v = m.at(x, y);
      if (v <= 0) continue;
      for (const Offset& o : disk) {
        const int px = x + o.dx, py = y + o.dy;
        if (px < 0 || py < 0 || px >= m.w || py >= m.h) continue;
        float& t = out.ref(px, py);
        t = std::max(t, v * o.weight);
      }
    }
  return out;
}

struct Style {
  int cell_w, cell_h;
  const char* face;   // file under FONT_DIR
  float outline;      // dark edge, pixels
  float shadow;       // offset of a soft shadow down-right, 0 for none
  bool glossy;        // gradient fill and a highlight along the top-left edges
  Color top, middle, bottom;  // fill from the cap line down
  Color edge;
  Color glow;  // an outer halo (alpha 0 for none)
  float stretch = 1.0f;  // letters widened by this, as far as the cell allows
};

class Face {
 public:
  explicit Face(const std::string& file) {
    if (FT_Init_FreeType(&lib_)) throw std::runtime_error("fonts: FreeType did not start");
    const std::string path = FONT_DIR + file;
    if (FT_New_Face(lib_, path.c_str(), 0, &face_))
      throw std::runtime_error("fonts: cannot open " + path + " (Debian package fonts-dejavu-core)");
  }
  ~Face() {
    FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  FT_Face get() const { return face_; }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// Renders one character centred in a cell's mask, the baseline at
// `baseline`; glyphs too wide for the room are narrowed.
void render(FT_Face face, unsigned code, Mask& mask, int room_w, float baseline, int em, float stretch) {
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
  FT_Set_Transform(face, nullptr, nullptr);
  if (FT_Load_Char(face, code, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING)) return;
  const float width = face->glyph->metrics.width / 64.0f;
  const float wide = std::min(stretch, width > 0 ? room_w / width : stretch);
  if (wide != 1.0f) {
    FT_Matrix widen{static_cast<FT_Fixed>(0x10000 * wide), 0, 0, 0x10000};
    FT_Set_Transform(face, &widen, nullptr);
    if (FT_Load_Char(face, code, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING)) return;
  }
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return;
  const FT_Bitmap& b = face->glyph->bitmap;
  const int left = (mask.w - static_cast<int>(b.width)) / 2;
  const int top = static_cast<int>(std::lround(baseline)) - face->glyph->bitmap_top;
  for (unsigned y = 0; y < b.rows; ++y)
    for (unsigned x = 0; x < b.width; ++x) {
      const int px = left + static_cast<int>(x), py = top + static_cast<int>(y);
      if (px < 0 || py < 0 || px >= mask.w || py >= mask.h) continue;
      mask.ref(px, py) = std::max(mask.at(px, py), b.buffer[y * b.pitch + x] / 255.0f);
    }
}

// One painted cell: halo, shadow, edge, fill, gloss, in that order.
void paint(Canvas& c, int ox, int oy, const Mask& m, const Style& s, float cap_top, float baseline) {
  const Mask edge = s.outline > 0 ? dilate(m, s.outline) : m;
  const Mask halo = s.glow.a > 0 ? dilate(m, s.outline * 2.5f) : Mask(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      if (s.glow.a > 0) c.blend(ox + x, oy + y, s.glow, halo.at(x, y) * 0.6f);
      if (s.shadow > 0) {
        const int sx = static_cast<int>(s.shadow), sy = static_cast<int>(s.shadow);
        c.blend(ox + x, oy + y, rgb(10, 4, 20, 0.55f), edge.at(x - sx, y - sy));
      }
      if (s.outline > 0) c.blend(ox + x, oy + y, s.edge, edge.at(x, y));
      const float cover = m.at(x, y);
      if (cover <= 0) continue;
      const float t = std::clamp((y + 0.5f - cap_top) / std::max(1.0f, baseline - cap_top), 0.0f, 1.2f);
      Color fill = t < 0.45f ? picture::mix(s.top, s.middle, t / 0.45f)
                             : picture::mix(s.middle, s.bottom, std::min(1.0f, (t - 0.45f) / 0.55f));
      c.blend(ox + x, oy + y, fill, cover);
      if (s.glossy) {
        // Light from the upper left: the letter's own edge facing it shines.
        const float d = std::max(1.0f, s.outline * 0.6f);
        const int k = static_cast<int>(std::lround(d));
        const float lit = cover * (1.0f - m.at(x - k, y - k));
        const float upper = t < 0.55f ? 1.0f : 0.35f;
        c.blend(ox + x, oy + y, rgb(255, 250, 225), std::clamp(lit * 0.85f * upper, 0.0f, 1.0f));
      }
    }
}

struct Made {
  std::string picture;
  int columns, lines;
};

Made grid(const Style& s) {
  const std::vector<std::string> lines = rows();
  Face face(s.face);
  FT_Face f = face.get();
  // The em size that fits ascender to descender, with the edge, in the cell.
  const float pad = s.outline * (s.glow.a > 0 ? 2.5f : 1.0f) + s.shadow;
  const float extent = (f->ascender - f->descender) / static_cast<float>(f->units_per_EM);
  const int em = static_cast<int>((s.cell_h - 2 * pad) / extent);
  const float baseline = pad + em * f->ascender / static_cast<float>(f->units_per_EM);
  const float cap_top = baseline - em * 0.73f;
  const int room = s.cell_w - static_cast<int>(std::ceil(2 * pad)) - 1;
  Canvas c(16 * s.cell_w, static_cast<int>(lines.size()) * s.cell_h, Color{0, 0, 0, 0});
  for (size_t row = 0; row < lines.size(); ++row)
    for (size_t col = 0; col < lines[row].size(); ++col) {
      const unsigned code = static_cast<unsigned char>(lines[row][col]);
      if (code == ' ') continue;
      Mask m(s.cell_w, s.cell_h);
      render(f, code, m, room, baseline, em, s.stretch);
      paint(c, static_cast<int>(col) * s.cell_w, static_cast<int>(row) * s.cell_h, m, s, cap_top, baseline);
    }
  return {picture::png_encode(c, true), 16, static_cast<int>(lines.size())};
}

std::string font_file(const std::string& name, const Style& s, const std::string& picture, int lines) {
  std::string t = "[Font Properties]\r\nName=" + name + "\r\nVersion=1\r\nWidth=" + std::to_string(s.cell_w) +
                  "\r\nHeight=" + std::to_string(s.cell_h) + "\r\nNumFiles=1\r\n[File001]\r\nName=" + picture +
                  "\r\nType=1\r\nNumLines=" + std::to_string(lines) + "\r\n";
  const std::vector<std::string> r = rows();
  for (size_t i = 0; i < r.size(); ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Line%03d=", static_cast<int>(i + 1));
    t += key + r[i] + "\r\n";
  }
  t += "[Character Properties]\r\nMapSrc=\xA0\r\nMapDst= \r\n";
  return t;
}

void write_font(const std::string& out, const std::string& base, const std::string& name, const Style& s) {
  const Made m = grid(s);
  datagen::write_file(out, "font/" + base + ".png", m.picture);
  datagen::write_file(out, "font/" + base + ".fnt", font_file(name, s, base + ".png", m.lines));
}

}  // namespace

namespace datagen {

void gen_fonts(const std::string& out) {
  // The title's gold: light at the top, deep amber below, a dark violet edge.
  const Style gold32{32, 32, "DejaVuSansMono-Bold.ttf", 2.0f, 1.0f, true, rgb(255, 236, 150), rgb(230, 179, 59),
                     rgb(160, 100, 20), rgb(40, 14, 46), Color{0, 0, 0, 0}, 1.8f};
  Style gold64 = gold32;
  gold64.cell_w = gold64.cell_h = 64;
  gold64.outline = 3.5f;
  gold64.shadow = 2.0f;
  // Selected: a brighter, whiter gold inside an orange glow.
  Style lit64 = gold64;
  lit64.top = rgb(255, 255, 240);
  lit64.middle = rgb(255, 232, 120);
  lit64.bottom = rgb(250, 160, 40);
  lit64.edge = rgb(150, 50, 10);
  lit64.glow = rgb(255, 150, 40, 1.0f);
  lit64.outline = 2.5f;
  // Help text: plain cream letters over a soft shadow, legible on any
  // background.
  const Style help{22, 22, "DejaVuSans.ttf", 0.0f, 1.0f, false, rgb(255, 252, 240), rgb(250, 244, 226),
                   rgb(238, 228, 204), rgb(20, 12, 30), Color{0, 0, 0, 0}};
  write_font(out, "langfont32", "LangFont32", gold32);
  write_font(out, "langfont64", "LangFont64", gold64);
  write_font(out, "langfont_highlighted", "LangFontHighlighted", lit64);
  write_font(out, "helpfont", "HelpFont", help);
}

}  // namespace datagen
