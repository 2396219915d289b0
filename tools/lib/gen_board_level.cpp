// The board level the game plays on: level\bug.def (CR LF text) with every
// sprite and tile the game names, the pictures it loads, and level\bug.map
// (binary, little-endian).
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"
#include "tools/lib/datagen.h"

namespace datagen {
namespace {

constexpr int WORLD = 20;       // cells per side: the board is rows and columns 2..16, the camera near row 17
constexpr int CELL = 12;        // world units per cell; the game needs c/2 and c/4 exact
constexpr int FLOOR_SETS = 10;  // floor values 1..10 use tiles 30(v-1)+1 .. 30(v-1)+26
constexpr int FLOOR_LOOKS = 8;  // letters 'A'..'H' each have a picture; later letters repeat them
constexpr int MAP_CURRENT_FORM = -1100;
constexpr int OBJECT_RECORD_BYTES = 59;

std::string num(int v) { return std::to_string(v); }
std::string two(int v) { return (v < 10 ? "0" : "") + num(v); }

// A picture of the level: its name in the definition, its file (as the game
// names it) and how it is drawn.
struct Picture {
  std::string name, file;
  std::function<picture::Canvas()> draw;
};

// A sprite line: &n=BITMAP,height,width,alpha,U1..U8.
struct Sprite {
  int n;
  std::string bitmap;
  int height, width;
  std::array<int, 8> user{};
};

struct Level {
  std::vector<Picture> floors, walls, sprite_pictures;
  std::vector<Sprite> sprites;

  // A sprite with a picture of its own.
  void own(int n, const std::string& name, int height, int width, std::function<picture::Canvas()> draw,
           std::array<int, 8> user = {}) {
    std::string file = name;
    for (char& c : file) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    sprite_pictures.push_back({name, "gfx\\sprites\\" + file + ".png", std::move(draw)});
    sprites.push_back({n, name, height, width, user});
  }
};

// Every sprite the game's code, overlay and HUD name, at the size it is
// seen: world units on the board (a cell is 12), or the 160-unit-wide
// screen layout for the HUD. Effect sprites' heights are the effects' sizes.
Level board_level() {
  Level l;
  // The shooter: 8 units across (its width sets the board's side limits);
  // the jump's frames grow toward the top of the jump.
  const int jump_size[8] = {8, 9, 10, 11, 11, 10, 9, 8};
  for (int f = 1; f <= 12; f++) {
    const int size = f <= 4 ? 8 : jump_size[f - 5];
    l.own(f, "PLAYER" + two(f), size, size, [f] { return art::player(f); });
  }
  // Shots of weapons 0..4: kind and sideways speed (U1, U7) stay 0, the
  // weapons set them themselves.
  const int shot_size[5][2] = {{4, 1}, {4, 1}, {2, 2}, {2, 1}, {3, 3}};
  for (int w = 0; w < 5; w++)
    l.own(20 + w, "SHOT" + num(w), shot_size[w][0], shot_size[w][1], [w] { return art::shot(w); });
  // 25: no weapon (the HUD only); 26..29 weapons 1..4, also the pick-ups.
  for (int w = 0; w < 5; w++) l.own(25 + w, "WEAPON" + num(w), 6, 6, [w] { return art::weapon_icon(w); });
  // Bug segments, a little wider than the half cell between them:
  // 30 up, 31/34 left (up/down), 32/35 right (up/down), 33 down.
  for (int s = 30; s <= 35; s++) l.own(s, "SEGMENT" + num(s), 7, 7, [s] { return art::bug_segment(s); });
  // Mushrooms, one picture per kind and stage, each filling its half cell.
  for (int s = 40; s <= 67; s++) l.own(s, "MUSHROOM" + num(s), 7, 7, [s] { return art::mushroom(s); });
  for (int s = 110; s <= 119; s++) l.own(s, "MUSHROOM" + num(s), 7, 7, [s] { return art::mushroom(s); });
  // Spiders grow with their points; scorpions 77 and 78 are the fast ones.
  const int spider_height[3] = {5, 6, 7};
  for (int s = 70; s <= 72; s++)
    l.own(s, "SPIDER" + num(s), spider_height[s - 70], 2 * spider_height[s - 70], [s] { return art::spider(s); });
  for (int s = 75; s <= 78; s++) {
    const int size = s < 77 ? 7 : 8;
    l.own(s, "SCORPION" + num(s), size, size, [s] { return art::scorpion(s); });
  }
  l.own(80, "LADYBUG", 6, 6, [] { return art::ladybug(); });
  l.own(81, "ANT", 5, 10, [] { return art::ant(); });
  l.own(100, "CURSOR", 14, 14, [] { return art::cursor(); });
  // Effects: 120 the explosion (also the pool sprite of effects, mushrooms
  // and enemies), 125..129 flame trails, then the creatures' explosions.
  l.own(120, "BURST120", 17, 17, [] { return art::explosion(120); });
  for (int s = 125; s <= 129; s++) l.own(s, "FLAME" + num(s), 3, 3, [s] { return art::flame(s); });
  const int burst_size[10] = {12, 13, 14, 10, 10, 11, 11, 10, 9, 11};  // 130..139
  for (int s = 130; s <= 139; s++)
    l.own(s, "BURST" + num(s), burst_size[s - 130], burst_size[s - 130], [s] { return art::explosion(s); });
  // The sprite font; its callers give the size.
  for (int s = 200; s <= 265; s++) l.own(s, "GLYPH" + num(s), 8, 8, [s] { return art::glyph(s); });
  // The HUD along the top of the 160 x 120 screen layout: score, jumps,
  // lives, weapon.
  l.own(294, "HUD294", 10, 10, [] { return art::hud(294); }, {136, 2, 147, 4, 6, 6});
  l.own(295, "HUD295", 7, 7, [] { return art::hud(295); });
  l.own(296, "HUD296", 10, 20, [] { return art::hud(296); }, {114, 2, 115, 3, 7, 7, 7});
  l.own(297, "HUD297", 10, 20, [] { return art::hud(297); }, {92, 2, 106, 4, 6, 6, 4});
  l.own(298, "HUD298", 10, 40, [] { return art::hud(298); }, {2, 2, 12, 4, 6, 6, 4});

  for (int v = 1; v <= FLOOR_SETS; v++) {
    for (int k = 0; k < FLOOR_LOOKS; k++) {
      const char letter = char('A' + k);
      l.floors.push_back({"FLOOR" + two(v) + letter, "gfx\\tiles\\w" + two(v) + "_" + char(letter + 32) + ".png",
                          [v, letter] { return art::floor_tile(v, letter); }});
    }
    l.walls.push_back({"WALL" + two(v), "gfx\\tiles\\w" + two(v) + "_wall.png", [v] { return art::wall(v); }});
  }
  return l;
}

std::string sprite_line(const Sprite& s) {
  std::string t = "&" + num(s.n) + "=" + s.bitmap + "," + num(s.height) + "," + num(s.width) + ",0";
  for (int u : s.user) t += "," + num(u);
  return t;
}

struct Def {
  std::string text;
  void line(const std::string& s) { text += s + "\r\n"; }
};

std::string board_def(const Level& l) {
  Def d;
  d.line("; the board level");
  for (const char* s : {"@a 20", "@b 20", "@c 12", "@d 128", "@e 32", "@f 256"}) d.line(s);
  d.line("@j gfx\\backgrou\\1.png,150,150");
  for (const Picture& p : l.floors) d.line("#" + p.name + "=" + p.file);
  for (const Picture& p : l.walls) d.line("$" + p.name + "=" + p.file);
  for (const Picture& p : l.sprite_pictures) d.line("^" + p.name + "=" + p.file);
  // Letters A..Z of every floor value; the letter picks the picture.
  for (int v = 1; v <= FLOOR_SETS; v++) {
    const std::string wall = l.walls[size_t(v - 1)].name;
    for (int k = 1; k <= 26; k++) {
      const std::string& floor = l.floors[size_t((v - 1) * FLOOR_LOOKS + (k - 1) % FLOOR_LOOKS)].name;
      d.line("%" + num(30 * (v - 1) + k) + "=" + floor + ",NULL," + wall + "," + wall + "," + wall + "," + wall);
    }
  }
  for (const Sprite& s : l.sprites) d.line(sprite_line(s));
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
        tile = row[size_t(j - 2)] - 64;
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

std::string file_of(const std::string& game_name) {
  std::string f = game_name;
  for (char& c : f)
    if (c == '\\') c = '/';
  return f;
}

}  // namespace

std::string board_sprite_lines(const std::vector<int>& numbers) {
  const Level l = board_level();
  std::string pictures, lines;
  for (size_t i = 0; i < l.sprites.size(); i++) {
    const Sprite& s = l.sprites[i];
    if (std::find(numbers.begin(), numbers.end(), s.n) == numbers.end()) continue;
    // Every sprite of the board has a picture of its own, in the same order.
    pictures += "^" + l.sprite_pictures[i].name + "=" + l.sprite_pictures[i].file + "\r\n";
    lines += sprite_line(s) + "\r\n";
  }
  return pictures + lines;
}

void gen_board_level(const std::string& out) {
  const Level l = board_level();
  std::vector<const Picture*> all;
  std::vector<bool> alpha;
  for (const auto* group : {&l.floors, &l.walls, &l.sprite_pictures})
    for (const Picture& p : *group) all.push_back(&p), alpha.push_back(group == &l.sprite_pictures);
  std::vector<std::string> png(all.size());
  art::in_parallel(all.size(), [&](size_t i) { png[i] = picture::png_encode_quick(all[i]->draw(), alpha[i]); });
  for (size_t i = 0; i < all.size(); i++) write_file(out, file_of(all[i]->file), png[i]);
  write_file(out, "level/bug.def", board_def(l));
  write_file(out, "level/bug.map", board_map());
}

}  // namespace datagen
