// libFuzzer target: the input is a font file. Beside it in the scratch folder
// lie a 32-bit picture (g.tga, cells of 6 x 8 in four columns and two rows),
// an 8-bit one with its palette (g.pcx, the same grid) and an FLC of three
// frames (a.flc, 8 x 16), as the seeds name them. The font loads with a few
// sets of options, then measures and prints the input's first bytes as text
// in every mode, and draws single characters.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fuzz/harness.h"
#include "display/pk_font.h"
#include "display/pk_img.h"

namespace {

// A grid picture of blocks of their own colour, transparent around them.
void write_picture(const char* leaf, int bpp) {
  PK_BITMAP b;
  const PK_RECT size{0, 0, 24, 16};
  if (!pk_bit_alloc(&b, &size, bpp)) return;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const int cell = y / 8 * 4 + x / 6;
      const bool in = x % 6 >= 1 && x % 6 <= 1 + cell % 4 && y % 8 >= 2 && y % 8 < 7;
      if (bpp == 8) {
        b.pixels[y * 24 + x] = static_cast<uint8_t>(in ? cell + 1 : 0);
      } else {
        uint8_t* p = b.pixels + (y * 24 + x) * 4;
        p[0] = static_cast<uint8_t>(cell * 30);
        p[1] = static_cast<uint8_t>(200 - cell * 20);
        p[2] = 90;
        p[3] = in ? 255 : 0;
      }
    }
  if (bpp == 8) {
    b.palette = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
    if (b.palette)
      for (int i = 0; i < 256 * 3; ++i) b.palette->entries[i] = static_cast<uint8_t>(i * 7);
  }
  const std::string name = fuzz::write_scratch(leaf, nullptr, 0);
  pk_bit_save(&b, name.c_str(), nullptr, PK_SAVE_SOFTWARE);
  pk_bit_free(&b);
}

void put16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<int>(v & 0xFFFF));
  put16(s, static_cast<int>(v >> 16));
}

// Three frames of 8 x 16: a palette of four colours, then each frame one run
// per line.
void write_animation() {
  std::string body;
  for (int f = 0; f < 3; ++f) {
    std::string subs;
    int count = 0;
    if (f == 0) {
      std::string pal;
      put16(pal, 1);
      pal += '\0';
      pal += '\4';
      for (int i = 0; i < 12; ++i) pal += static_cast<char>(i * 20);
      put32(subs, static_cast<uint32_t>(pal.size() + 6));
      put16(subs, 4);
      subs += pal;
      count++;
    }
    std::string run;
    for (int y = 0; y < 16; ++y) {
      run += '\1';
      run += '\x08';
      run += static_cast<char>(y < 8 ? f + 1 : (y + f) % 4);
    }
    put32(subs, static_cast<uint32_t>(run.size() + 6));
    put16(subs, 15);
    subs += run;
    count++;
    put32(body, static_cast<uint32_t>(subs.size() + 16));
    put16(body, 0xF1FA);
    put16(body, count);
    body.append(8, '\0');
    body += subs;
  }
  std::string file(128, '\0');
  file.replace(0, 4, std::string(4, '\0'));
  std::string head;
  put32(head, static_cast<uint32_t>(128 + body.size()));
  put16(head, 0xAF12);
  put16(head, 3);
  put16(head, 8);
  put16(head, 16);
  put16(head, 8);
  file.replace(0, head.size(), head);
  file += body;
  fuzz::write_scratch("a.flc", reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

PK_ERROR_INIT font_init{0};

void print_all(PK_FONT& font, const char* text) {
  PK_BITMAP deep, flat;
  const PK_RECT size{0, 0, 64, 20};
  if (!pk_bit_alloc(&deep, &size, 32)) return;
  if (!pk_bit_alloc(&flat, &size, 8)) {
    pk_bit_free(&deep);
    return;
  }
  const int modes[] = {0,
                       PK_FONT_PROPORTIONAL | PK_FONT_KEYED,
                       PK_FONT_PROPORTIONAL | PK_FONT_CENTER,
                       PK_FONT_FIT,
                       PK_FONT_FIT | PK_FONT_KEEP_ASPECT,
                       PK_FONT_FIT | PK_FONT_PROPORTIONAL | PK_FONT_NO_SPACING,
                       PK_FONT_FIT | PK_FONT_PROPORTIONAL | PK_FONT_KEEP_ASPECT | PK_FONT_CENTER | PK_FONT_SCANLINES};
  const PK_RECT areas[] = {{-3, 2, 70, 12}, {5, -4, 20, 30}, {1, 1, 300, 9}};
  volatile int sum = 0;
  for (int flags : modes) {
    PK_RECT out;
    sum = sum + pk_font_extent(&font, text, &out, flags);
    for (const PK_RECT& area : areas) {
      sum = sum + pk_font_print(&font, &deep, &area, flags, "%s", text);
      sum = sum + pk_font_print(&font, &flat, &area, flags, "%s", text);
    }
    sum = sum + pk_font_print(&font, &deep, nullptr, flags, "%s", text);
  }
  for (int i = 0; text[i] && i < 4; ++i) {
    const uint32_t code = static_cast<unsigned char>(text[i]);
    const PK_RECT at{static_cast<int16_t>(i * 9 - 4), 0, 30, 22};
    sum = sum + pk_font_char_draw(&font, code, i * 3 - 1, &deep, &at, i % 2 ? PK_FONT_FIT : PK_FONT_KEEP_ASPECT);
    sum = sum + pk_font_char_frame_count(&font, code);
  }
  pk_bit_free(&flat);
  pk_bit_free(&deep);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static bool ready = false;
  if (!ready) {
    ready = true;
    pk_font_init(&font_init);
    write_picture("g.tga", 32);
    write_picture("g.pcx", 8);
    write_animation();
  }
  static std::string file;
  file = fuzz::write_scratch("fuzz.fnt", data, size);
  char text[48] = {};
  std::memcpy(text, data, size < sizeof text - 1 ? size : sizeof text - 1);
  for (int options : {0, PK_FONT_LOAD_PALETTE | PK_FONT_LOAD_CROP, 7}) {
    PK_FONT font;
    fuzz::run(
        [&] {
          if (pk_font_load(&font, file.c_str(), options)) print_all(font, text);
        },
        [&] { pk_font_free(&font); });
  }
  return 0;
}
