// Bitmap fonts: loading font files (both text forms, pictures and animated
// characters, the faults of a file), measuring, and printing against the
// pixels each character's cell or box should give, with every alignment,
// the fitted modes and clipping at the edges.
#include <functional>
#include <map>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_anim.h"
#include "display/pk_font.h"
#include "display/tests/img_test_util.h"
#include "platform/pf_file.h"
#include "tools/lib/flc.h"
#include "tools/lib/picture.h"

using namespace imgtest;

namespace {

PK_ERROR_INIT g_font_init{0};
int g_font_id = -1;

// The module starts once for every test of the executable.
class FontModule : public ::testing::Environment {
 public:
  void SetUp() override {
    pk_font_init(&g_font_init);
    pk_font_load(nullptr, "", 0);  // error 0 names the module
    g_font_id = pk_error_module;
  }
  void TearDown() override { pk_font_deinit(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new FontModule);

std::string sys_name(const std::string& path) {
  char name[1024];
  pf_path_from_os(path.c_str(), name, sizeof name);
  return name;
}

// Text of code points as Latin-1 or UTF-8 bytes.
std::string encode(const std::u32string& text, bool utf8) {
  std::string out;
  for (char32_t c : text) {
    if (!utf8 || c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Each character's glyph: a block of its own colour, `width` columns from
// column 1 of its cell, rows 2 to height - 3 (so the tight boxes are known).
struct Glyphs {
  int cell_w, cell_h;
  std::function<int(char32_t)> width;
  bool full = false;  // the block fills the whole cell
};

uint8_t rc(char32_t c) { return static_cast<uint8_t>(40 + (c * 37) % 200); }
uint8_t gc(char32_t c) { return static_cast<uint8_t>(30 + (c * 91) % 210); }
uint8_t bc(char32_t c) { return static_cast<uint8_t>(20 + (c * 53) % 220); }

PK_RECT block(const Glyphs& g, char32_t c, int col, int row) {
  if (g.full) return PK_RECT{static_cast<int16_t>(col * g.cell_w), static_cast<int16_t>(row * g.cell_h),
                             static_cast<uint16_t>(g.cell_w), static_cast<uint16_t>(g.cell_h)};
  return PK_RECT{static_cast<int16_t>(col * g.cell_w + 1), static_cast<int16_t>(row * g.cell_h + 2),
                 static_cast<uint16_t>(g.width(c)), static_cast<uint16_t>(g.cell_h - 4)};
}

std::string glyph_picture(const std::vector<std::u32string>& lines, const Glyphs& g, int width = 0, int height = 0) {
  size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  picture::Canvas canvas(width ? width : static_cast<int>(longest) * g.cell_w,
                         height ? height : static_cast<int>(lines.size()) * g.cell_h, picture::Color{0, 0, 0, 0});
  for (size_t row = 0; row < lines.size(); ++row)
    for (size_t col = 0; col < lines[row].size(); ++col) {
      const char32_t c = lines[row][col];
      if (c == U' ') continue;
      const PK_RECT b = block(g, c, static_cast<int>(col), static_cast<int>(row));
      for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x) canvas.blend(x, y, picture::rgb(rc(c), gc(c), bc(c)), 1.0f);
    }
  return picture::png_encode(canvas, true);
}

// A font file of one picture grid; extra is appended as it is.
std::string font_text(int version, int cell_w, int cell_h, const std::string& picture,
                      const std::vector<std::u32string>& lines, const std::string& extra = "") {
  char section[32];
  std::snprintf(section, sizeof section, version == 2 ? "File%06d" : "File%03d", 1);
  std::string t = "[Font Properties]\r\nName=Test\r\nVersion=" + std::to_string(version) +
                  "\r\nWidth=" + std::to_string(cell_w) + "\r\nHeight=" + std::to_string(cell_h) +
                  "\r\nNumFiles=1\r\n[" + section + "]\r\nName=" + picture + "\r\nType=1\r\nNumLines=" +
                  std::to_string(lines.size()) + "\r\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "Line%03d=", static_cast<int>(i + 1));
    t += key + encode(lines[i], version == 2) + "\r\n";
  }
  return t + extra;
}

struct Font {
  PK_FONT f{};
  ~Font() { pk_font_free(&f); }
};

// A 32-bit bitmap of a background colour, and its pixels.
struct Canvas32 {
  PK_BITMAP b{};
  Canvas32(int w, int h) {
    PK_RECT r{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    EXPECT_EQ(pk_bit_alloc(&b, &r, 32), 1);
    for (int i = 0; i < w * h; ++i) {
      b.pixels[i * 4] = 9, b.pixels[i * 4 + 1] = 8, b.pixels[i * 4 + 2] = 7, b.pixels[i * 4 + 3] = 255;
    }
  }
  ~Canvas32() { pk_bit_free(&b); }
  Bytes bytes() const { return Bytes(b.pixels, b.pixels + static_cast<size_t>(b.width) * b.height * 4); }
};

// What a copy of the source rectangle to (x, y) gives, at most w x h of it,
// clipped to the bitmap; keyed copies leave alpha-0 pixels out.
void expect_copy(Bytes& out, int out_w, int out_h, const PK_BITMAP& src, PK_RECT s, long x, long y, long w, long h,
                 bool keyed) {
  for (int j = 0; j < s.height && j < h; ++j)
    for (int i = 0; i < s.width && i < w; ++i) {
      const long dx = x + i, dy = y + j;
      if (dx < 0 || dy < 0 || dx >= out_w || dy >= out_h) continue;
      const uint8_t* p = src.pixels + (static_cast<size_t>(s.y + j) * src.width + s.x + i) * 4;
      if (keyed && p[3] == 0) continue;
      std::copy(p, p + 4, out.begin() + (dy * out_w + dx) * 4);
    }
}

// The columns where each character's colour shows on row y: first and last.
std::vector<std::pair<int, int>> spans(const Canvas32& c, int y, const std::u32string& text) {
  std::vector<std::pair<int, int>> out;
  for (char32_t ch : text) {
    int first = -1, last = -1;
    for (int x = 0; x < c.b.width; ++x) {
      const uint8_t* p = c.b.pixels + (static_cast<size_t>(y) * c.b.width + x) * 4;
      if (p[0] == rc(ch) && p[1] == gc(ch) && p[2] == bc(ch)) {
        if (first < 0) first = x;
        last = x;
      }
    }
    out.emplace_back(first, last);
  }
  return out;
}

class FontTest : public ImgTest {
 protected:
  void TearDown() override {
    g_font_init.report_errors = 0;
    ImgTest::TearDown();
  }
  // Writes a font of one grid and its picture; the font file's name.
  std::string make_font(const std::string& base, int version, const std::vector<std::u32string>& lines,
                        const Glyphs& g, const std::string& extra = "") {
    write_bytes(path(base + ".png"), to_bytes(glyph_picture(lines, g)));
    write_text(base + ".fnt", font_text(version, g.cell_w, g.cell_h, base + ".png", lines, extra));
    return sys_name(path(base + ".fnt"));
  }
  void write_text(const std::string& name, const std::string& text) { write_bytes(path(name), to_bytes(text)); }
  static Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
  std::string name(const std::string& leaf) { return sys_name(path(leaf)); }
};

const Glyphs PLAIN{10, 12, [](char32_t c) { return 3 + static_cast<int>(c % 5); }};

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(FontTest, CellsFollowTheLinesOfThePicture) {
  const Glyphs g{16, 16, [](char32_t) { return 5; }};
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("abc", 1, {U"ABC", U"DEF"}, g).c_str(), PK_FONT_LOAD_CROP), 1);
  EXPECT_STREQ(font.f.name, "Test");
  EXPECT_EQ(font.f.cell_width, 16);
  struct Cell {
    char32_t c;
    int x, y;
  };
  PK_BITMAP* picture = nullptr;
  for (const Cell& k : {Cell{U'A', 0, 0}, Cell{U'B', 16, 0}, Cell{U'C', 32, 0}, Cell{U'E', 16, 16}}) {
    PK_RECT cell, across, down;
    PK_BITMAP* b = pk_font_char_frame_get(&font.f, k.c, 0, &cell, &across, &down);
    ASSERT_NE(b, nullptr);
    if (!picture) picture = b;
    EXPECT_EQ(b, picture);  // one picture for every character of it
    EXPECT_EQ(cell.x, k.x);
    EXPECT_EQ(cell.y, k.y);
    EXPECT_EQ(cell.width, 16);
    EXPECT_EQ(cell.height, 16);
    // Cropped: the block's columns over the cell's rows, and the cell's
    // columns over the block's rows.
    EXPECT_EQ(across.x, k.x + 1);
    EXPECT_EQ(across.width, 5);
    EXPECT_EQ(across.y, k.y);
    EXPECT_EQ(across.height, 16);
    EXPECT_EQ(down.x, k.x);
    EXPECT_EQ(down.width, 16);
    EXPECT_EQ(down.y, k.y + 2);
    EXPECT_EQ(down.height, 12);
  }
  // The font had no space: it has one now, blank, half a cell wide.
  PK_RECT cell, across;
  PK_BITMAP* space = pk_font_char_frame_get(&font.f, U' ', 0, &cell, &across, nullptr);
  ASSERT_NE(space, nullptr);
  EXPECT_NE(space, picture);
  EXPECT_EQ(space->bpp, 32);
  EXPECT_EQ(across.width, 8);
  PK_RECT size;
  EXPECT_EQ(pk_font_extent(&font.f, " ", &size, PK_FONT_PROPORTIONAL), 9);
  // A code point the font lacks is its space once loading is over.
  EXPECT_EQ(pk_font_char_get(&font.f, U'Z'), pk_font_char_get(&font.f, U' '));
  EXPECT_EQ(font.f.table[font.f.default_index - 1].code, 32u);
  EXPECT_EQ(pk_font_free(&font.f), 1);
  EXPECT_EQ(pk_font_free(&font.f), 0);
}

TEST_F(FontTest, BothTextFormsGiveTheSameFont) {
  const std::vector<std::u32string> lines = {U" D\u00e9j\u00e0vu", U":!\u00ff\u00c7a"};
  const std::u32string text = U"D\u00e9j\u00e0 vu: \u00c7a!\u00ff";
  Canvas32 latin(160, 14), utf(160, 14);
  for (int version : {1, 2}) {
    Font font;
    ASSERT_EQ(pk_font_load(&font.f, make_font("v" + std::to_string(version), version, lines, PLAIN).c_str(), 0), 1);
    EXPECT_EQ(font.f.version, version);
    const std::string bytes = encode(text, version == 2);
    EXPECT_EQ(pk_font_print(&font.f, version == 1 ? &latin.b : &utf.b, nullptr, PK_FONT_PROPORTIONAL, "%s",
                            bytes.c_str()),
              pk_font_extent(&font.f, bytes.c_str(), nullptr, PK_FONT_PROPORTIONAL));
  }
  EXPECT_EQ(latin.bytes(), utf.bytes());
  // Something was drawn: every character of the text shows.
  for (const auto& [first, last] : spans(latin, 5, U"D\u00e9j\u00e0vu:\u00c7a!\u00ff")) EXPECT_GE(first, 0);
}

TEST_F(FontTest, MappedCharactersDrawAsTheirTargets) {
  Font font;
  const std::string extra = "[Character Properties]\r\nMapSrc=\xe9\xe8\xea" "A\r\nMapDst=ee\xe8" "B\r\n";
  ASSERT_EQ(pk_font_load(&font.f, make_font("map", 1, {U" eAB"}, PLAIN, extra).c_str(), 0), 1);
  EXPECT_EQ(pk_font_char_get(&font.f, 0xE9), pk_font_char_get(&font.f, U'e'));
  EXPECT_EQ(pk_font_char_get(&font.f, 0xE8), pk_font_char_get(&font.f, U'e'));
  // An alias of an alias of the same pass, and a character the font has
  // keeps its own.
  EXPECT_EQ(pk_font_char_get(&font.f, 0xEA), pk_font_char_get(&font.f, U'e'));
  EXPECT_NE(pk_font_char_get(&font.f, U'A'), pk_font_char_get(&font.f, U'B'));
  Canvas32 a(60, 12), b(60, 12);
  pk_font_print(&font.f, &a.b, nullptr, 0, "\xe9\xe8");
  pk_font_print(&font.f, &b.b, nullptr, 0, "ee");
  EXPECT_EQ(a.bytes(), b.bytes());
  // Freed once each (the sanitizer would see a second time).
}

TEST_F(FontTest, AnErrorSkipsTheRestAndTheLoadStillSucceeds) {
  write_bytes(path("one.png"), to_bytes(glyph_picture({U"AB"}, PLAIN)));
  write_bytes(path("three.png"), to_bytes(glyph_picture({U"CD"}, PLAIN)));
  write_text("flag.fnt",
             "[Font Properties]\r\nName=Flag\r\nWidth=10\r\nHeight=12\r\nNbFiles=3\r\n"
             "[File001]\r\nName=one.png\r\nType=1\r\nNbLines=1\r\nLine001=AB\r\n"
             "[File002]\r\nType=1\r\nNumLines=1\r\nLine001=XY\r\n"
             "[File003]\r\nName=three.png\r\nType=1\r\nNumLines=1\r\nLine001=CD\r\n");
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, name("flag.fnt").c_str(), 0), 1);
  EXPECT_EQ(pk_error_module, g_font_id);
  EXPECT_EQ(pk_error_code, PK_FONT_MSG_MISSING_CHARS);
  EXPECT_EQ(font.f.version, 1);
  const PK_CHAR* space = pk_font_char_get(&font.f, U' ');
  EXPECT_NE(pk_font_char_get(&font.f, U'A'), space);
  EXPECT_NE(pk_font_char_get(&font.f, U'B'), space);
  EXPECT_EQ(pk_font_char_get(&font.f, U'C'), space);  // File003 was skipped
}

struct Refusal {
  const char* name;
  std::string fnt;  // the file, or empty for none
  int result, code;
};

std::ostream& operator<<(std::ostream& os, const Refusal& r) { return os << r.name; }

class FontRefusal : public FontTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(FontRefusal, ReportsTheFault) {
  const Refusal& r = GetParam();
  write_bytes(path("g.png"), to_bytes(glyph_picture({U"ABC"}, PLAIN)));
  if (!r.fnt.empty()) write_text("f.fnt", r.fnt);
  pk_error_code = -1;
  Font font;
  EXPECT_EQ(pk_font_load(&font.f, name("f.fnt").c_str(), 0), r.result);
  EXPECT_EQ(pk_error_module, g_font_id);
  EXPECT_EQ(pk_error_code, r.code);
  if (!r.result) {
    EXPECT_EQ(font.f.cell_width, 0);
  }
}

const std::string HEAD = "[Font Properties]\r\nName=F\r\nWidth=10\r\nHeight=12\r\nNumFiles=1\r\n";
const std::string GRID = "[File001]\r\nName=g.png\r\nType=1\r\nNumLines=1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, FontRefusal,
    ::testing::Values(
        Refusal{"no file", "", 0, PK_FONT_MSG_NO_FILE},
        Refusal{"no width", "[Font Properties]\r\nName=F\r\nHeight=12\r\nNumFiles=1\r\n", 0, PK_FONT_MSG_FORMAT},
        Refusal{"no name", "[Font Properties]\r\nWidth=10\r\nHeight=12\r\nNumFiles=1\r\n", 0, PK_FONT_MSG_FORMAT},
        Refusal{"a cell of no width", "[Font Properties]\r\nName=F\r\nWidth=0\r\nHeight=12\r\nNumFiles=1\r\n", 0,
                PK_FONT_MSG_FORMAT},
        Refusal{"a cell wider than any picture",
                "[Font Properties]\r\nName=F\r\nWidth=40000\r\nHeight=12\r\nNumFiles=1\r\n", 0, PK_FONT_MSG_FORMAT},
        Refusal{"a palette that does not load", HEAD + "Palette=none.pcx\r\n", 0, PK_FONT_MSG_PALETTE},
        // A character twice keeps its first cell.
        Refusal{"a character twice", HEAD + GRID + "Line001=AA\r\n", 1, PK_FONT_MSG_DUPLICATE},
        // Cells past the picture's right edge are left out.
        Refusal{"a line longer than its picture", HEAD + GRID + "Line001=ABCDEFGHIJ\r\n", 1,
                PK_FONT_MSG_MISSING_CHARS},
        Refusal{"a missing line", HEAD + "[File001]\r\nName=g.png\r\nType=1\r\nNumLines=2\r\nLine001=ABC\r\n", 1,
                PK_FONT_MSG_MISSING_CHARS},
        Refusal{"a picture that does not load", HEAD + "[File001]\r\nName=no.png\r\nType=1\r\nNumLines=1\r\nLine001=A\r\n",
                1, PK_FONT_MSG_MISSING_CHARS},
        Refusal{"an unknown type", HEAD + "[File001]\r\nName=g.png\r\nType=3\r\nNumLines=1\r\nLine001=A\r\n", 1,
                PK_FONT_MSG_MISSING_CHARS},
        Refusal{"more lines than its keys can number", HEAD + "[File001]\r\nName=g.png\r\nType=1\r\nNumLines=2000000000\r\n",
                1, PK_FONT_MSG_MISSING_CHARS},
        Refusal{"an animation of no lines", HEAD + "[File001]\r\nName=a.flc\r\nType=4\r\nNumLines=0\r\n", 1,
                PK_FONT_MSG_MISSING_CHARS},
        Refusal{"two billion file sections", "[Font Properties]\r\nName=F\r\nWidth=10\r\nHeight=12\r\nNumFiles=2000000000\r\n",
                1, PK_FONT_MSG_MISSING_CHARS}));

TEST_F(FontTest, CellsOutsideThePictureAreLeftOut) {
  // A picture of two cells for a line of five, and a second line below it:
  // the characters outside are missing, the ones cut by the edge are kept
  // to what is inside.
  write_bytes(path("small.png"), to_bytes(glyph_picture({U"AB"}, PLAIN, 15, 12)));
  write_text("small.fnt", HEAD + "[File001]\r\nName=small.png\r\nType=1\r\nNumLines=2\r\nLine001=ABCDE\r\nLine002=FG\r\n");
  g_font_init.report_errors = 1;  // the size check runs while errors are shown
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, name("small.fnt").c_str(), 0), 1);
  EXPECT_EQ(pk_error_code, PK_FONT_MSG_MISSING_CHARS);
  bool reported_size = false;
  for (const std::string& box : boxes()) reported_size |= box.find("is 15x12, and characters \"ABCDE\" are 50x12") != std::string::npos;
  EXPECT_TRUE(reported_size);
  PK_RECT cell;
  ASSERT_NE(pk_font_char_frame_get(&font.f, U'B', 0, &cell, nullptr, nullptr), nullptr);
  EXPECT_EQ(cell.x, 10);
  EXPECT_EQ(cell.width, 5);
  for (char32_t c : {U'C', U'D', U'E', U'F', U'G'}) EXPECT_EQ(pk_font_char_get(&font.f, c), pk_font_char_get(&font.f, U' '));
}

TEST_F(FontTest, AnimatedCharactersTakeEveryFrame) {
  // Three frames of a 4 x 12 column holding two cells (A over B) and,
  // right of it, a mark that only the frame box of type 5 finds. Frames not
  // taken are freed, their palettes with them, whichever frames share them.
  const int w = 12, h = 12;
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) palette[i * 3] = static_cast<uint8_t>(i), palette[i * 3 + 1] = 100;
  flc::Writer writer(w, h, false, 30);
  std::vector<std::vector<uint8_t>> frames;
  for (int f = 0; f < 3; ++f) {
    std::vector<uint8_t> px(w * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 4; ++x) px[y * w + x] = static_cast<uint8_t>(10 * (f + 1) + (y < 6 ? 1 : 2));
    px[3 * w + 9] = 200;
    frames.push_back(px);
    writer.begin_frame();
    if (f < 2) writer.palette(palette.data(), false);  // the second frame changes it again
    writer.byte_run(px.data());
    writer.end_frame();
  }
  write_bytes(path("chars.flc"), to_bytes(writer.finish()));
  const std::string head = "[Font Properties]\r\nName=Anim\r\nWidth=4\r\nHeight=6\r\nNumFiles=1\r\n[File001]\r\nName=chars.flc\r\n";
  write_text("column.fnt", head + "Type=4\r\nNumLines=2\r\nLine001=A\r\nLine002=B\r\n");
  write_text("boxed.fnt", head + "Type=5\r\nNumLines=1\r\nX=0\r\nY=0\r\nWidth=0\r\nHeight=0\r\nLine001=C\r\n");
  {
    Font font;
    ASSERT_EQ(pk_font_load(&font.f, name("column.fnt").c_str(), PK_FONT_LOAD_FRAMES), 1);
    ASSERT_EQ(pk_font_char_frame_count(&font.f, U'A'), 3);
    ASSERT_EQ(pk_font_char_frame_count(&font.f, U'B'), 3);
    for (int frame = 0; frame <= 7; ++frame) {
      PK_RECT cell;
      PK_BITMAP* b = pk_font_char_frame_get(&font.f, U'B', frame, &cell, nullptr, nullptr);
      ASSERT_NE(b, nullptr);
      const int shown = frame <= 0 ? 1 : (frame - 1) % 3 + 1;
      EXPECT_EQ(cell.y, 6);
      EXPECT_EQ(b->bpp, 8);
      EXPECT_EQ(b->pixels[cell.y * b->width + cell.x], 10 * shown + 2) << "frame " << frame;
      ASSERT_NE(b->palette, nullptr);
      EXPECT_EQ(b->palette->entries[(10 * shown + 2) * 3], 10 * shown + 2);
    }
  }
  {
    // Without option 4 a character met again is an error: one frame each.
    Font font;
    ASSERT_EQ(pk_font_load(&font.f, name("column.fnt").c_str(), 0), 1);
    EXPECT_EQ(pk_error_code, PK_FONT_MSG_DUPLICATE);
    EXPECT_EQ(pk_font_char_frame_count(&font.f, U'A'), 1);
  }
  {
    Font font;
    ASSERT_EQ(pk_font_load(&font.f, name("boxed.fnt").c_str(), PK_FONT_LOAD_FRAMES), 1);
    PK_RECT cell;
    PK_BITMAP* b = pk_font_char_frame_get(&font.f, U'C', 2, &cell, nullptr, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 10);  // columns 0 to 9 hold pixels
    EXPECT_EQ(b->height, 12);
    EXPECT_EQ(b->pixels[3 * b->width + 9], 200);
  }
}

// ---------------------------------------------------------------------------
// Measuring and printing
// ---------------------------------------------------------------------------

TEST_F(FontTest, Extents) {
  const Glyphs g{10, 12, [](char32_t c) { return c == U'A' ? 6 : 7; }};
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("ext", 1, {U"AB"}, g).c_str(), PK_FONT_LOAD_CROP), 1);
  PK_RECT size;
  EXPECT_EQ(pk_font_extent(&font.f, "AB", &size, 0), 21);
  EXPECT_EQ(size.height, 12);
  EXPECT_EQ(pk_font_extent(&font.f, "AB", nullptr, PK_FONT_NO_SPACING), 20);
  EXPECT_EQ(pk_font_extent(&font.f, "AB", &size, PK_FONT_PROPORTIONAL), 15);
  EXPECT_EQ(size.width, 15);
  EXPECT_EQ(pk_font_extent(&font.f, "", &size, 0), 0);
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(pk_font_extent(nullptr, "AB", nullptr, 0), 0);
}

// A print of a text, and where its characters should land.
struct Print {
  const char* name;
  int flags;
  PK_RECT area;    // width 0: the whole bitmap's width, one cell high
  bool right;      // the area is placed to end at the right edge
  const char32_t* text;
};

std::ostream& operator<<(std::ostream& os, const Print& p) { return os << p.name; }

class FontPrint : public FontTest, public ::testing::WithParamInterface<Print> {};

TEST_P(FontPrint, CharactersLandWhereTheirCellsSay) {
  const Print& p = GetParam();
  Font font;
  const std::vector<std::u32string> lines = {U" ABCDEFG", U"abcdefg0", U"12345-.,"};
  ASSERT_EQ(pk_font_load(&font.f, make_font("print", 1, lines, PLAIN).c_str(), PK_FONT_LOAD_CROP), 1);
  const int W = 70, H = 20;
  Canvas32 c(W, H);
  const std::string text = encode(p.text, false);
  const bool proportional = p.flags & PK_FONT_PROPORTIONAL;
  PK_RECT area = p.area;
  const int extent = pk_font_extent(&font.f, text.c_str(), nullptr, p.flags);
  if (p.right) area.x = static_cast<int16_t>(W - extent);
  const int drawn = pk_font_print(&font.f, &c.b, area.width ? &area : nullptr, p.flags, "%s", text.c_str());

  // The expected pixels: each character's cell (fixed pitch) or box across
  // (proportional), one after the other, cut at the area's right edge.
  Bytes want = c.bytes();
  Canvas32 clean(W, H);
  want = clean.bytes();
  long x = area.width ? area.x : 0, right = area.width ? area.x + area.width : W;
  const long y = area.width ? area.y : 0, height = area.width ? area.height : font.f.cell_height;
  if (proportional && (p.flags & PK_FONT_CENTER) && extent < right - x) {
    x += (right - x - extent) / 2;
    right = x + extent;
  }
  const long start = x;
  for (char32_t ch : std::u32string(p.text)) {
    if (x >= right) break;
    PK_RECT cell, across;
    const PK_BITMAP* b = pk_font_char_frame_get(&font.f, ch, 0, &cell, &across, nullptr);
    ASSERT_NE(b, nullptr);
    const PK_RECT s = proportional ? across : cell;
    expect_copy(want, W, H, *b, s, x, y, right - x, height, p.flags & PK_FONT_KEYED);
    x += s.width + 1;
  }
  EXPECT_EQ(c.bytes(), want);
  EXPECT_EQ(drawn, x - start);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FontPrint,
    ::testing::Values(Print{"fixed, the top left", 0, {}, false, U"ABC a"},
                      Print{"fixed and keyed", PK_FONT_KEYED, {2, 3, 60, 12}, false, U"Gag"},
                      Print{"proportional", PK_FONT_PROPORTIONAL, {1, 1, 68, 12}, false, U"Bad cafe"},
                      Print{"proportional, centred", PK_FONT_PROPORTIONAL | PK_FONT_CENTER, {0, 4, 70, 12}, false,
                            U"fed"},
                      Print{"proportional, right-aligned by its extent", PK_FONT_PROPORTIONAL | PK_FONT_KEYED,
                            {0, 2, 70, 12}, true, U"1-2.5"},
                      Print{"cut at the area's right edge", 0, {5, 0, 37, 12}, false, U"ABCDEFG"},
                      Print{"cut at the bitmap's right edge", PK_FONT_PROPORTIONAL, {40, 0, 200, 12}, false,
                            U"gfedcba"},
                      Print{"off the left edge", 0, {-14, 0, 80, 12}, false, U"ABCD"},
                      Print{"off the top", PK_FONT_KEYED, {3, -5, 60, 12}, false, U"BEG"},
                      Print{"off the bottom, the area lower than a cell", 0, {3, 12, 60, 7}, false, U"a1b2"}));

TEST_F(FontTest, AreasThatShowNothing) {
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("none", 1, {U" AB"}, PLAIN).c_str(), 0), 1);
  Canvas32 c(30, 20);
  const Bytes before = c.bytes();
  for (PK_RECT area : {PK_RECT{0, 0, 0, 12}, PK_RECT{0, 0, 10, 0}, PK_RECT{30, 0, 10, 12}, PK_RECT{0, 20, 10, 12},
                       PK_RECT{-10, 0, 10, 12}, PK_RECT{0, -12, 10, 12}})
    EXPECT_EQ(pk_font_print(&font.f, &c.b, &area, 0, "AB"), 0);
  EXPECT_EQ(pk_font_print(&font.f, &c.b, nullptr, 0, "%s", ""), 0);
  EXPECT_EQ(pk_font_print(&font.f, nullptr, nullptr, 0, "AB"), 0);
  Font empty;
  EXPECT_EQ(pk_font_print(&empty.f, &c.b, nullptr, 0, "AB"), 0);
  EXPECT_EQ(c.bytes(), before);
}

TEST_F(FontTest, FormattedNumbersPrintAsTheirText) {
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("num", 1, {U" 0123456789", U"-+.|f"}, PLAIN).c_str(), PK_FONT_LOAD_CROP),
            1);
  Canvas32 formatted(120, 12), literal(120, 12);
  const int a = pk_font_print(&font.f, &formatted.b, nullptr, PK_FONT_PROPORTIONAL, "%d|%+.2f|%05x", -42, 3.14159, 255);
  const int b = pk_font_print(&font.f, &literal.b, nullptr, PK_FONT_PROPORTIONAL, "%s", "-42|+3.14|000ff");
  EXPECT_GT(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(formatted.bytes(), literal.bytes());
}

TEST_F(FontTest, TextIsCutAt255Characters) {
  const Glyphs g{4, 6, [](char32_t) { return 2; }};
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("long", 1, {U" A"}, g).c_str(), 0), 1);
  Canvas32 c(1400, 6);
  pk_error_code = -1;
  EXPECT_EQ(pk_font_print(&font.f, &c.b, nullptr, 0, "%s", std::string(300, 'A').c_str()), 255 * 5);
  EXPECT_EQ(pk_error_module, g_font_id);
  EXPECT_EQ(pk_error_code, PK_FONT_MSG_TEXT_CUT);
  const auto s = spans(c, 3, U"A");
  EXPECT_EQ(s[0].second, 254 * 5 + 2);  // the last block drawn is the 255th
}

TEST_F(FontTest, FittedTextFillsItsArea) {
  // Blocks that fill their cells, so each character's drawn width shows.
  const Glyphs full{10, 12, nullptr, true};
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("fit", 1, {U" ABCD"}, full).c_str(), PK_FONT_LOAD_CROP), 1);
  auto widths = [&](const PK_RECT& area, int flags, const std::u32string& text, int* drawn) {
    Canvas32 c(200, 30);
    *drawn = pk_font_print(&font.f, &c.b, &area, flags | PK_FONT_FIT, "%s", encode(text, false).c_str());
    std::vector<int> w;
    for (auto [first, last] : spans(c, area.y + 1, text)) w.push_back(first < 0 ? 0 : last - first + 1);
    return w;
  };
  int drawn;
  // 42 pixels over four characters and their spacing: 10 each, and the
  // two pixels missing taken from the second and the fourth.
  EXPECT_EQ(widths({0, 0, 42, 12}, 0, U"ABCD", &drawn), (std::vector<int>{10, 9, 10, 9}));
  EXPECT_EQ(drawn, 42);
  // Wider than the text: the spare pixels are handed out evenly.
  EXPECT_EQ(widths({0, 0, 47, 12}, 0, U"ABCD", &drawn), (std::vector<int>{11, 11, 11, 10}));
  // Proportional, three times the text's width (more pixels to hand out
  // than characters): each character grows by two, the one left over goes
  // to the last, and the characters fill the area to its last column.
  EXPECT_EQ(widths({0, 0, 132, 24}, PK_FONT_PROPORTIONAL, U"ABCD", &drawn), (std::vector<int>{32, 32, 32, 33}));
  EXPECT_EQ(drawn, 133);
  // Keeping the aspect and centred: scaled by the height, in the middle.
  Canvas32 c(200, 30);
  const PK_RECT area{0, 0, 200, 24};
  pk_font_print(&font.f, &c.b, &area, PK_FONT_FIT | PK_FONT_PROPORTIONAL | PK_FONT_KEEP_ASPECT | PK_FONT_CENTER, "AB");
  const auto s = spans(c, 5, U"AB");
  EXPECT_EQ(s[0].second - s[0].first + 1, 20);
  EXPECT_EQ(s[0].first, (200 - 44) / 2);  // two characters of 20 and their spacing
}

TEST_F(FontTest, PrintsGoThroughTheCopyTheFlagsAsk) {
  struct Call {
    bool keyed;
    int flags;
  };
  static std::vector<Call> calls;
  auto plain = [](PK_BITMAP*, PK_BITMAP*, const PK_RECT*, const PK_RECT*, int f) { calls.push_back({false, f}); };
  auto keyed = [](PK_BITMAP*, PK_BITMAP*, const PK_RECT*, const PK_RECT*, int f) { calls.push_back({true, f}); };
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("hook", 1, {U" AB"}, PLAIN).c_str(), PK_FONT_LOAD_CROP), 1);
  Canvas32 c(100, 20);
  pk_bit_copy_hooks_set(1, plain, keyed);
  struct Case {
    int print_flags;
    bool keyed;
    int copy_flags;
  };
  for (const Case& k : {Case{PK_FONT_PROPORTIONAL | PK_FONT_KEYED, true, PK_COPY_TRANSLUCENT},
                        Case{PK_FONT_FIT, false, PK_COPY_SCALE},
                        Case{PK_FONT_FIT | PK_FONT_KEEP_ASPECT | PK_FONT_SCANLINES, false,
                             PK_COPY_SCALE | PK_COPY_KEEP_ASPECT | PK_COPY_SCANLINES},
                        Case{0, false, 0}}) {
    calls.clear();
    const PK_RECT area{0, 0, 100, 12};
    pk_font_print(&font.f, &c.b, &area, k.print_flags, "AB");
    ASSERT_EQ(calls.size(), 2u) << k.print_flags;
    for (const Call& call : calls) {
      EXPECT_EQ(call.keyed, k.keyed) << k.print_flags;
      EXPECT_EQ(call.flags, k.copy_flags) << k.print_flags;
    }
  }
  calls.clear();
  pk_font_char_draw(&font.f, U'A', 0, &c.b, nullptr, 0);
  pk_bit_copy_hooks_set(0, nullptr, nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].keyed);  // one character is always drawn keyed
}

TEST_F(FontTest, DrawingOneCharacter) {
  Font font;
  ASSERT_EQ(pk_font_load(&font.f, make_font("one", 1, {U" AB"}, PLAIN).c_str(), PK_FONT_LOAD_CROP), 1);
  Canvas32 c(40, 30);
  const PK_RECT wide{2, 3, 30, 12};
  EXPECT_EQ(pk_font_char_draw(&font.f, U'A', 0, &c.b, &wide, 0), 10);  // a cell wide
  EXPECT_EQ(pk_font_char_draw(&font.f, U'A', 0, &c.b, &wide, PK_FONT_PROPORTIONAL), PLAIN.width(U'A'));
  const PK_RECT tall{0, 0, 40, 24};
  EXPECT_EQ(pk_font_char_draw(&font.f, U'B', 0, &c.b, &tall, PK_FONT_FIT | PK_FONT_KEEP_ASPECT), 20);
  EXPECT_EQ(pk_font_char_draw(&font.f, U'B', 0, &c.b, &tall, PK_FONT_FIT), 40);
  EXPECT_EQ(pk_font_char_draw(&font.f, U'B', 3, &c.b, &tall, PK_FONT_FIT), 40);  // frames wrap
  Font empty;
  EXPECT_EQ(pk_font_char_draw(&empty.f, U'A', 0, &c.b, nullptr, 0), 0);
}

// ---------------------------------------------------------------------------
// Code points
// ---------------------------------------------------------------------------

struct Decode {
  const char* name;
  std::string text;
  int flags;
  std::vector<uint32_t> codes;
  bool invalid;  // error 9 while errors are shown
};

std::ostream& operator<<(std::ostream& os, const Decode& d) { return os << d.name; }

class FontDecode : public FontTest, public ::testing::WithParamInterface<Decode> {};

TEST_P(FontDecode, CodePoints) {
  const Decode& d = GetParam();
  g_font_init.report_errors = 1;
  pk_error_code = -1;
  uint32_t* codes = nullptr;
  int capacity = 0;
  const int n = pk_font_utf_8_to_unicode(&codes, &capacity, d.text.c_str(), d.flags | PK_FONT_UTF_GROW);
  ASSERT_EQ(n, static_cast<int>(d.codes.size()));
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + n), d.codes);
  EXPECT_EQ(codes[n], 0u);
  EXPECT_EQ(pk_error_code == PK_FONT_MSG_UTF_8, d.invalid);
  pk_mem_free(codes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FontDecode,
    ::testing::Values(Decode{"two bytes", "\xC3\xA9", PK_FONT_UTF_8, {0xE9}, false},
                      Decode{"three and four bytes", "\xE2\x82\xAC" "\xF0\x9F\x98\x80", PK_FONT_UTF_8, {0x20AC, 0x1F600},
                             false},
                      Decode{"Latin-1 takes each byte", "\xC3\xA9z", 0, {0xC3, 0xA9, 'z'}, false},
                      Decode{"a sequence cut by the end", "A\xE2\x82", PK_FONT_UTF_8, {'A'}, true},
                      Decode{"a lead byte at the end", "AB\xC3", PK_FONT_UTF_8, {'A', 'B'}, true},
                      Decode{"bytes that start nothing stand for themselves", "\x80" "A\xFF", PK_FONT_UTF_8,
                             {0x80, 'A', 0xFF}, false},
                      Decode{"a following byte that is not one", "\xC3" "AB", PK_FONT_UTF_8, {0xC1, 'B'}, true}));

TEST_F(FontTest, AFullArrayEndsTheConversion) {
  uint32_t codes[3] = {7, 7, 7};
  uint32_t* array = codes;
  int capacity = 3;
  EXPECT_EQ(pk_font_utf_8_to_unicode(&array, &capacity, "ABCDE", 0), 2);
  EXPECT_EQ(array, codes);
  EXPECT_EQ(codes[0], 'A');
  EXPECT_EQ(codes[1], 'B');
  EXPECT_EQ(codes[2], 0u);
  capacity = 0;
  EXPECT_EQ(pk_font_utf_8_to_unicode(&array, &capacity, "A", 0), 0);
}

// ---------------------------------------------------------------------------
// The game's fonts
// ---------------------------------------------------------------------------

// Everything the language screen and the help screen print comes from the
// fonts' own glyphs: printable Latin-1, the six languages' names and the
// screen's title.
TEST_F(FontTest, TheGamesFontsCoverLatin1) {
  struct GameFont {
    const char* file;
    int options;
    int cell;
  };
  std::string printable;
  for (int c = 0x21; c <= 0xFF; ++c)
    if (c != 0x7F && (c < 0x80 || c > 0xA0)) printable += static_cast<char>(c);
  for (const GameFont& g : {GameFont{"langfont32.fnt", 0, 32}, GameFont{"langfont64.fnt", 0, 64},
                            GameFont{"langfont_highlighted.fnt", 0, 64}, GameFont{"helpfont.fnt", 3, 22}}) {
    pk_error_code = -1;
    Font font;
    ASSERT_EQ(pk_font_load(&font.f, sys_name(std::string(PK_RUN_DIR) + "/font/" + g.file).c_str(), g.options), 1)
        << g.file;
    EXPECT_EQ(pk_error_code, -1) << g.file;
    EXPECT_EQ(font.f.cell_height, g.cell);
    const PK_CHAR* space = pk_font_char_get(&font.f, U' ');
    for (unsigned char c : printable) EXPECT_NE(pk_font_char_get(&font.f, c), space) << g.file << " " << int(c);
    EXPECT_EQ(pk_font_char_get(&font.f, 0xA0), space);
    for (const char* text : {"Select a Language:", "English", "Fran\xe7" "ais", "Espa\xf1ol", "Deutsch", "Italiano",
                             "Portugu\xeas"}) {
      PK_RECT size;
      EXPECT_GT(pk_font_extent(&font.f, text, &size, PK_FONT_PROPORTIONAL), 0);
    }
    // The glyph pictures are RGBA: they draw without a palette.
    EXPECT_EQ(pk_font_char_frame_get(&font.f, U'A', 0, nullptr, nullptr, nullptr)->bpp, 32);
  }
}

}  // namespace
