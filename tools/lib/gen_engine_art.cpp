// The tile engine's data: data\transp.tab (five blend tables), data\font.dat
// (the editor's 5 x 7 font) and the backgrounds of the worlds.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"
#include "tools/lib/datagen.h"
#include "tools/lib/picture.h"

namespace {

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

}  // namespace

namespace datagen {

void gen_engine_art(const std::string& out) {
  write_file(out, "data/transp.tab", transparency_tables());
  write_file(out, "data/font.dat", editor_font());

  // One sky per world; the board's own pictures come with the board level.
  std::vector<std::string> skies(10);
  art::in_parallel(skies.size(), [&](size_t i) { skies[i] = picture::png_encode_quick(art::sky(int(i) + 1), false); });
  for (size_t i = 0; i < skies.size(); i++) write_file(out, "gfx/backgrou/" + std::to_string(i + 1) + ".png", skies[i]);
}

}  // namespace datagen
