// Writes the platform's built-in dialog font: the printable Latin-1 letters
// of DejaVu Sans (Debian's fonts-dejavu-core) rendered by FreeType at 12
// pixels, as a C++ table of 16 grey levels a pixel.
//
//   dialog_font <output .inc file>
//
// Run by hand when the table is to change; its output is kept in the source
// tree as platform/pf_dialog_font.inc.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const k_face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int k_pixels = 12;

struct Glyph {
  int code, width, height, left, top, advance;
  std::string levels;  // one hex digit a pixel, rows from the top
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_font <output .inc file>\n");
    return 2;
  }
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, k_face, 0, &face)) {
    std::fprintf(stderr, "dialog_font: cannot open %s\n", k_face);
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, k_pixels);
  std::vector<Glyph> glyphs;
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F || (code >= 0x80 && code < 0xA0)) continue;
    if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) continue;
    const FT_GlyphSlot g = face->glyph;
    Glyph out{code, int(g->bitmap.width), int(g->bitmap.rows), g->bitmap_left, g->bitmap_top,
              int((g->advance.x + 32) >> 6), {}};
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const int level = (g->bitmap.buffer[y * g->bitmap.pitch + x] * 15 + 127) / 255;
        out.levels += "0123456789abcdef"[level];
      }
    glyphs.push_back(out);
  }
  const int ascent = int((face->size->metrics.ascender + 63) >> 6);
  const int height = int((face->size->metrics.height + 63) >> 6);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "dialog_font: cannot write %s\n", argv[1]);
    return 1;
  }
  std::fprintf(f,
               "// The dialog font: DejaVu Sans (Bitstream Vera licence) at %d pixels, written\n"
               "// by tools/dialog_font.cpp. Each glyph: code, width, height, left and top of\n"
               "// its picture from the pen on the baseline, advance, and the first of its\n"
               "// pixels in k_levels (one hex digit a pixel, 0 clear to f solid).\n",
               k_pixels);
  std::fprintf(f, "constexpr int k_font_ascent = %d;\nconstexpr int k_font_line = %d;\n", ascent, height);
  std::fprintf(f, "constexpr PF_FONT_GLYPH k_glyphs[] = {\n");
  size_t offset = 0;
  for (const Glyph& g : glyphs) {
    std::fprintf(f, "    {0x%02X, %d, %d, %d, %d, %d, %zu},\n", g.code, g.width, g.height, g.left, g.top,
                 g.advance, offset);
    offset += g.levels.size();
  }
  std::fprintf(f, "};\nconstexpr const char k_levels[] =\n");
  for (const Glyph& g : glyphs) {
    if (g.levels.empty()) continue;
    for (size_t i = 0; i < g.levels.size(); i += 96)
      std::fprintf(f, "    \"%s\"\n", g.levels.substr(i, 96).c_str());
  }
  std::fprintf(f, "    ;\n");
  std::fclose(f);
  return 0;
}
