// The board level the game plays on: level\bug.def (CR LF text) and
// level\bug.map (binary, little-endian), over the pictures gen_engine_art draws.
#include <cstdint>
#include <string>

#include "tools/lib/datagen.h"

namespace datagen {
namespace {

constexpr int WORLD = 20;      // cells per side: the board is rows and columns 2..16, the camera near row 17
constexpr int CELL = 12;       // world units per cell; the game needs c/2 and c/4 exact
constexpr int FLOOR_SETS = 10; // floor values 1..10 use tiles 30(v-1)+1 .. 30(v-1)+26
constexpr int MAP_CURRENT_FORM = -1100;
constexpr int OBJECT_RECORD_BYTES = 59;

struct Def {
  std::string text;
  void line(const std::string& s) { text += s + "\r\n"; }
};

std::string num(int v) { return std::to_string(v); }

// &n=BITMAP,height,width,alpha,U1..U8
void sprite(Def& d, int n, const char* bitmap, int height, int width, const int (&user)[8] = {}) {
  std::string s = "&" + num(n) + "=" + bitmap + "," + num(height) + "," + num(width) + ",0";
  for (int u : user) s += "," + num(u);
  d.line(s);
}

void sprites(Def& d, int first, int last, const char* bitmap, int height, int width) {
  for (int n = first; n <= last; n++) sprite(d, n, bitmap, height, width);
}

std::string board_def() {
  Def d;
  d.line("; the board level");
  for (const char* s : {"@a 20", "@b 20", "@c 12", "@d 64", "@e 32", "@f 256"}) d.line(s);
  d.line("@j gfx\\backgrou\\1.png,150,150");
  d.line("#GRASS1=gfx\\tiles\\grass1.png");
  d.line("#GRASS2=gfx\\tiles\\grass2.png");
  d.line("#DIRT=gfx\\tiles\\dirt.png");
  d.line("#STONE=gfx\\tiles\\stone.png");
  d.line("$SIDE=gfx\\tiles\\side.png");
  d.line("^PLAYER=gfx\\sprites\\player.png");
  d.line("^SHOT=gfx\\sprites\\shot.png");
  d.line("^MUSHROOM=gfx\\sprites\\mushroom.png");
  d.line("^BUGHEAD=gfx\\sprites\\bug_head.png");
  d.line("^BUGBODY=gfx\\sprites\\bug_body.png");
  d.line("^SPIDER=gfx\\sprites\\spider.png");
  // Board letters A..Z of every floor value; the letter picks the picture.
  const char* floors[] = {"GRASS1", "GRASS2", "DIRT", "STONE"};
  for (int v = 1; v <= FLOOR_SETS; v++)
    for (int k = 1; k <= 26; k++)
      d.line("%" + num(30 * (v - 1) + k) + "=" + floors[(v - 1 + k - 1) % 4] + ",NULL,SIDE,SIDE,SIDE,SIDE");

  sprites(d, 1, 12, "PLAYER", 10, 10);      // player at rest, moving, jumping
  sprites(d, 20, 24, "SHOT", 6, 2);         // shots: no kind, no sideways speed
  sprites(d, 25, 29, "SHOT", 8, 4);         // weapon icons and pick-ups
  sprite(d, 30, "BUGHEAD", 10, 10);
  sprites(d, 31, 35, "BUGBODY", 10, 10);    // segments by heading
  sprites(d, 40, 67, "MUSHROOM", 10, 10);   // mushroom kinds and stages
  sprites(d, 68, 81, "SPIDER", 10, 12);     // spiders, scorpions, ladybug, ant
  sprite(d, 100, "PLAYER", 14, 14);         // menu cursor
  sprites(d, 110, 119, "MUSHROOM", 10, 10); // ant mushrooms
  sprite(d, 120, "BUGBODY", 12, 12);        // explosion; pool sprite
  sprites(d, 125, 129, "BUGBODY", 6, 6);    // flame trail
  sprites(d, 130, 139, "BUGBODY", 20, 20);  // kill effects: the height is the size
  sprites(d, 200, 265, "BUGBODY", 8, 8);    // the sprite font
  // The HUD, laid out on the 160-unit-wide screen.
  sprite(d, 294, "SHOT", 8, 4, {140, 4, 146, 4, 4, 6});
  sprite(d, 295, "PLAYER", 6, 6);
  sprite(d, 296, "SHOT", 6, 24, {60, 4, 86, 4, 6, 6, 8});
  sprite(d, 297, "SHOT", 6, 24, {100, 4, 128, 12, 4, 6, 5});
  sprite(d, 298, "SHOT", 6, 24, {4, 4, 30, 4, 4, 6, 5});
  return d.text;
}

struct Bytes {
  std::string b;
  void u8(int v) { b += char(v & 0xFF); }
  void i16(int v) { u8(v), u8(v >> 8); }
  void i32(int32_t v) { i16(v & 0xFFFF), i16(v >> 16 & 0xFFFF); }
};

// Current form: the header, object 0 (a dummy, no objects of its own), then
// every cell as the game's floor lays the default board out, row 0 first.
std::string board_map() {
  Bytes m;
  m.i16(MAP_CURRENT_FORM);
  m.i32(CELL);
  m.i16(0);  // last object
  Bytes dummy;
  for (int i = 0; i < OBJECT_RECORD_BYTES; i++) dummy.u8(0);
  m.b += dummy.b;
  m.i16(WORLD);  // depth, then width
  m.i16(WORLD);
  const std::string row = "AAAAAAABCCCCCCC";
  for (int i = 0; i < WORLD; i++)
    for (int j = 0; j < WORLD; j++) {
      int tile = 0, up = -11;
      if (i >= 2 && i <= 16 && j >= 2 && j <= 16) {
        up = -20;
        tile = row[j - 2] - 64;
        if (j == 2 || j == 16) tile = 0, up = -15;
      }
      m.i16(tile);
      m.i16(0);  // reserved
      for (int k = 0; k < 4; k++) m.i16(up);
      for (int k = 0; k < 4; k++) m.i16(up - 5);
      m.u8(0);  // tint
      m.u8(i + 5 < 15 ? i + 5 : 15);
    }
  return m.b;
}

}  // namespace

void gen_board_level(const std::string& out) {
  write_file(out, "level/bug.def", board_def());
  write_file(out, "level/bug.map", board_map());
}

}  // namespace datagen
