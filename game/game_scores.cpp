// Scores: the HUD laid out by the level's sprites 294 to 298, the letters of
// the bonus results, and the high-score table with its file highscor.dat.
#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "platform/pf_file.h"

HI_SCORE_ENTRY Hi_Score_Table[HI_SCORE_ENTRIES];
int32_t Hi_Scores_Loaded = 0;

namespace {

const char k_score_name[] = "highscor.dat";
const char k_default_scores[] = "data\\highscor.ori";
const char k_default_name[] = "AAA";
constexpr int32_t DEFAULT_SCORE = 100;
constexpr int NAME_LENGTH = 3;  // letters of a name in the file
// The confirm mark's letters keep the proportions of the table's own (15
// wide at an advance of 9): wider ones would run into each other.
constexpr int HINT_WIDTH = 7;

// ---------------------------------------------------------------------------
// HUD

void draw_number(int value, double x, double y, double width, double height, double advance) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  Layers.Draw_Sprite_Text(digits, x, y, 0, 15, 0, height, width, 0, 0, advance);
}

int digit_count(int value) {
  char digits[16];
  return std::snprintf(digits, sizeof digits, "%d", value);
}

// The HUD sprite s, drawn at its first two user values with its own size;
// null (after the message) when the level does not define it.
const Sprite_Record* hud_sprite(int s, const char* what) {
  const Sprite_Record& sprite = sprites[s];
  if (!sprite.defined) {
    Engine_Error("you must define sprite number %d (%s)", s, what);
    return nullptr;
  }
  return &sprite;
}

// ---------------------------------------------------------------------------
// highscor.dat

// Where the table is read and written: the writable folder, never the
// resource pack (which only ever holds read-only data).
void score_path(char* path, size_t size) {
  char folder[PK_IO_PATH_MAX];
  pk_io_get_write_dir(k_score_name, folder, sizeof folder);
  if (std::snprintf(path, size, "%s%s", folder, k_score_name) >= int(size)) std::snprintf(path, size, "%s", k_score_name);
}

// The file written beside the table and renamed over it once it is whole
// on the disk, so that the table is always the old one or the new one.
int write_whole(const char* path, const uint8_t* bytes, size_t size) {
  char temp[PK_IO_PATH_MAX + 8];
  std::snprintf(temp, sizeof temp, "%s.new", path);
  PK_IO_FILE* file = pk_io_fopen(temp, "wb");
  if (!file) return 0;
  bool ok = pk_io_fwrite(bytes, 1, size, file) == long(size);
  if (pk_io_fclose(file) != 0) ok = false;
  if (ok) ok = pf_sync_file(temp) == 0;
  if (ok) ok = pf_rename(temp, path) == 0;
  if (!ok) {
    pf_remove(temp);
    return 0;
  }
  char folder[PK_IO_PATH_MAX];
  const int length = pk_io_fgetdir(path, folder, sizeof folder);
  pf_sync_dir(length > 0 ? folder : nullptr);
  return 1;
}

// The ten records of a table file, when it is one: exactly the table's size,
// each name ending within its four bytes.
bool read_table(const char* name) {
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) return false;
  uint8_t bytes[HI_SCORE_FILE_BYTES + 1];
  const size_t got = pk_io_fread(bytes, 1, sizeof bytes, file);
  pk_io_fclose(file);
  if (got != HI_SCORE_FILE_BYTES) return false;
  for (int r = 0; r < HI_SCORE_ENTRIES; r++)
    if (!std::memchr(bytes + r * HI_SCORE_RECORD_BYTES + 4, 0, 4)) return false;
  for (int r = 0; r < HI_SCORE_ENTRIES; r++) {
    const uint8_t* record = bytes + r * HI_SCORE_RECORD_BYTES;
    HI_SCORE_ENTRY& e = Hi_Score_Table[r];
    e.score = int32_t(uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                      uint32_t(record[3]) << 24);
    if (e.name) std::snprintf(e.name, HI_SCORE_NAME_SIZE, "%.*s", NAME_LENGTH, reinterpret_cast<const char*>(record + 4));
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// HUD and bonus letters

void Draw_HUD(void) {
  if (!sprites) return;
  if (const Sprite_Record* s = hud_sprite(298, "score word")) {
    const int16_t* u = s->user;
    Layers.Draw_Sprite(298, u[0], u[1], 0, 15, 0, s->height, s->width, 0, 0);
    draw_number(Score, u[2], u[3], u[4], u[5], u[6]);
  }
  if (const Sprite_Record* s = hud_sprite(297, "jumps")) {
    const int16_t* u = s->user;
    Layers.Draw_Sprite(297, u[0], u[1], 0, 15, 0, s->height, s->width, 0, 0);
    draw_number(Jumps, u[2] - digit_count(Jumps) * u[6] / 2, u[3], u[4], u[5], u[6]);
  }
  if (const Sprite_Record* s = hud_sprite(296, "lives word")) {
    const int16_t* u = s->user;
    Layers.Draw_Sprite(296, u[0], u[1], 0, 15, 0, s->height, s->width, 0, 0);
    if (Lives > 0) {
      Layers.Draw_Sprite(295, u[2], u[3], 0, 15, 0, u[4], u[4], 0, 0);
      draw_number(Lives, u[6] + u[2], u[3], u[4], u[5], u[6]);
    }
  }
  if (const Sprite_Record* s = hud_sprite(294, "weapon icon")) {
    const int16_t* u = s->user;
    Layers.Draw_Sprite(25 + Weapon, u[0], u[1], 0, 15, 0, s->height, s->width, 0, 0);
    if (Weapon != 0) draw_number(Ammo, u[2], u[3], u[4], u[5], u[5] - 1);
  }
}

void Draw_Bonus_Letters(void) {
  if (Bonus_Results_Timer <= 15) return;
  for (const BONUS_LETTER& letter : Bonus_Letters) {
    if (letter.age == -1) continue;
    // A new letter (age 85) is drawn large and shrinks to 14 at age 0.
    const double shrink = 10 - letter.age / 10;
    if (shrink <= 0) continue;
    const double size = 140 / shrink;
    Layers.Draw_Sprite_Char(static_cast<unsigned char>(letter.character), letter.x - size / 2, letter.y - size / 2, 0,
                            15, 0, size, size, 0, 0);
  }
}

// ---------------------------------------------------------------------------
// The high-score table

int Load_High_Scores(void) {
  // A table loaded twice keeps one set of names.
  Free_High_Scores();
  Hi_Scores_Loaded = 1;
  for (HI_SCORE_ENTRY& e : Hi_Score_Table) {
    e.score = DEFAULT_SCORE;
    e.name = static_cast<char*>(Engine_Malloc(HI_SCORE_NAME_SIZE, "hi score name"));
    if (!e.name) {
      Engine_Error("Not enough memory for hi_score_name");
      continue;
    }
    std::snprintf(e.name, HI_SCORE_NAME_SIZE, "%s", k_default_name);
  }
  char path[PK_IO_PATH_MAX];
  score_path(path, sizeof path);
  if (!pk_io_exists(path, 2)) {
    size_t size = 0;
    if (void* bytes = pk_io_load_file(k_default_scores, &size)) {
      write_whole(path, static_cast<const uint8_t*>(bytes), size);
      pk_mem_free(bytes);
    }
  }
  // A table that is short or broken gives way to the default one.
  if (read_table(path) || read_table(k_default_scores)) return 1;
  for (HI_SCORE_ENTRY& e : Hi_Score_Table) {
    e.score = DEFAULT_SCORE;
    if (e.name) std::snprintf(e.name, HI_SCORE_NAME_SIZE, "%s", k_default_name);
  }
  return 0;
}

void Save_High_Scores(void) {
  if (!Hi_Scores_Loaded) return;
  uint8_t bytes[HI_SCORE_FILE_BYTES] = {};
  for (int r = 0; r < HI_SCORE_ENTRIES; r++) {
    uint8_t* record = bytes + r * HI_SCORE_RECORD_BYTES;
    const uint32_t score = uint32_t(Hi_Score_Table[r].score);
    for (int k = 0; k < 4; k++) record[k] = uint8_t(score >> (8 * k));
    if (const char* name = Hi_Score_Table[r].name)
      for (int k = 0; k < NAME_LENGTH && name[k]; k++) record[4 + k] = uint8_t(name[k]);
  }
  char path[PK_IO_PATH_MAX];
  score_path(path, sizeof path);
  if (!write_whole(path, bytes, sizeof bytes)) Engine_Error("Cant create hi_score file");
}

void Free_High_Scores(void) {
  if (!Hi_Scores_Loaded) return;
  Hi_Scores_Loaded = 0;
  for (HI_SCORE_ENTRY& e : Hi_Score_Table) {
    if (e.name) Engine_Free(e.name);
    e.name = nullptr;
  }
}

int High_Score_Rank(int32_t score) {
  for (int r = 0; r < HI_SCORES_SHOWN; r++)
    if (Hi_Score_Table[r].score < score) return r;
  return -1;
}

void Insert_High_Score(int rank, int32_t score) {
  if (rank < 0 || rank >= HI_SCORE_ENTRIES) return;
  // Texts move from block to block, each row keeping its own.
  for (int r = HI_SCORE_ENTRIES - 1; r > rank; r--) {
    HI_SCORE_ENTRY& to = Hi_Score_Table[r];
    const HI_SCORE_ENTRY& from = Hi_Score_Table[r - 1];
    to.score = from.score;
    if (to.name) std::snprintf(to.name, HI_SCORE_NAME_SIZE, "%s", from.name ? from.name : "");
  }
  Hi_Score_Table[rank].score = score;
  if (char* name = Hi_Score_Table[rank].name) std::snprintf(name, HI_SCORE_NAME_SIZE, "%s", k_default_name);
}

void Draw_High_Scores(void) {
  // 1.
  const char* title = Game_Message(17);
  const int length = int(std::strlen(title));
  const int size = length > 0 && 12 * length >= 128 ? 125 / length + 2 : 14;
  const int advance = size - 2;
  Layers.Draw_Sprite_Text(title, 81 - length * advance / 2, 2, 0, 15, 0, size, 14, 0, 0, advance);
  // 2.
  for (int row = 0; row < HI_SCORES_SHOWN; row++) {
    const HI_SCORE_ENTRY& e = Hi_Score_Table[row];
    const double y = 23 + 19 * row;
    const int tint = (HS_Entry ? row == HS_Rank : row == 0) ? 0 : 7;
    char text[16];
    std::snprintf(text, sizeof text, "%d", row + 1);
    Layers.Draw_Sprite_Text(text, 10, y, tint, 15, 0, 11, 15, 0, 0, 9);
    const int digits = std::snprintf(text, sizeof text, "%d", e.score);
    Layers.Draw_Sprite_Text(text, 151 - 9 * digits, y, tint, 15, 0, 11, 15, 0, 0, 9);
    if (e.name) Layers.Draw_Sprite_Text(e.name, 38, y, tint, 15, 0, 11, 15, 0, 0, 9);
    // 3.
    if (HS_Entry && row == HS_Rank) {
      const bool on_letter = HS_Cursor < NAME_LENGTH;
      if (on_letter || HS_Blink)
        Layers.Draw_Sprite_Text(Game_Message(33), 66, y, on_letter ? 7 : 0, 15, 0, 5, HINT_WIDTH, 0, 0, 4);
    }
  }
}
