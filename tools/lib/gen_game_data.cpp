// The game's own data files: the board rows of every world (data\levels.txt)
// and the high-score table a first run starts from (data\highscor.ori).
//
// World w shows background w and lays its floor from the tiles of floor
// value w; its rows use the letters 'A' to 'H' of that floor's tile set, 'A'
// and 'B' the two tones of the board's checker, 'C' to 'H' the marks laid
// over it.
#include <cstdint>
#include <string>

#include "tools/lib/datagen.h"

namespace datagen {
namespace {

constexpr int WORLDS = 10;
constexpr int SIDE = 15;

using Rows = std::string[SIDE];

// The checker every world starts from.
void checker(Rows& rows) {
  for (int r = 0; r < SIDE; r++) {
    rows[r].assign(SIDE, 'A');
    for (int c = 0; c < SIDE; c++)
      if ((r + c) % 2) rows[r][c] = 'B';
  }
}

int distance(int a, int b) { return a > b ? a - b : b - a; }

// One motif per world, laid over the checker with the letters of that
// world's tile set.
void motif(int world, Rows& rows) {
  const int mid = SIDE / 2;
  for (int r = 0; r < SIDE; r++) {
    for (int c = 0; c < SIDE; c++) {
      char& cell = rows[r][c];
      const int dr = distance(r, mid), dc = distance(c, mid);
      switch (world) {
        case 1:  // a meadow: a path down the middle, flowers beside it
          if (dc == 0) cell = 'C';
          else if ((r * 7 + c * 3) % 11 == 0) cell = 'D';
          break;
        case 2:  // a ring around the centre
          if (dr + dc == 5) cell = 'C';
          else if (dr + dc < 2) cell = 'E';
          break;
        case 3:  // diagonal furrows
          if ((r + 2 * c) % 5 == 0) cell = 'C';
          else if ((r + 2 * c) % 5 == 1) cell = 'D';
          break;
        case 4:  // a frame of stones
          if (dr == 6 || dc == 6) cell = 'F';
          else if (dr == 3 && dc == 3) cell = 'G';
          break;
        case 5:  // crossing paths
          if (dr == 0 || dc == 0) cell = 'C';
          else if (dr == dc) cell = 'H';
          break;
        case 6:  // terraces across the board
          if (r % 4 == 0) cell = 'E';
          else if (r % 4 == 1) cell = 'F';
          break;
        case 7:  // scattered rocks
          if ((r * r + 3 * c) % 13 == 0) cell = 'G';
          else if ((r + c * c) % 17 == 0) cell = 'H';
          break;
        case 8:  // a diamond of flagstones
          if (dr + dc <= 4) cell = (dr + dc) % 2 ? 'C' : 'F';
          break;
        case 9:  // two streams
          if (distance(c, (r / 2 + 2) % SIDE) == 0 || distance(c, SIDE - 1 - (r / 2 + 2) % SIDE) == 0) cell = 'D';
          break;
        default:  // rings within rings
          if ((dr > dc ? dr : dc) % 3 == 0) cell = 'E';
          else if ((r + c) % 7 == 0) cell = 'H';
          break;
      }
    }
  }
}

std::string levels_text() {
  std::string text = "; the worlds of the board: !background, @floor value, #rows\r\n";
  for (int w = 1; w <= WORLDS; w++) {
    Rows rows;
    checker(rows);
    motif(w, rows);
    text += "!" + std::to_string(w) + "\r\n";
    text += "@" + std::to_string(w) + "\r\n";
    for (const std::string& row : rows) text += "#" + row + "\r\n";
  }
  return text;
}

// Ten entries, best first: a little-endian score and three letters.
std::string high_scores() {
  struct Entry {
    int32_t score;
    const char* name;
  };
  const Entry entries[10] = {{50000, "ACE"}, {40000, "BUG"}, {30000, "ANT"}, {25000, "ZAP"},
                             {20000, "FLY"}, {15000, "WEB"}, {10000, "SAM"}, {7500, "JOY"},
                             {5000, "KIM"},  {2500, "LEO"}};
  std::string out;
  for (const Entry& e : entries) {
    for (int k = 0; k < 4; k++) out += char(uint32_t(e.score) >> (8 * k) & 0xFF);
    out += std::string(e.name, 3);
    out += '\0';
  }
  return out;
}

}  // namespace

void gen_game_data(const std::string& out) {
  write_file(out, "data/levels.txt", levels_text());
  write_file(out, "data/highscor.ori", high_scores());
}

}  // namespace datagen
