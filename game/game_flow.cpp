// The level flow: a level's end and the next wave, the bonus stage on every
// third level, the bonus results laid out letter by letter, the change of
// world, the intro and outro zoom, and the camera that follows the player.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/game.h"

double Level_End_Timer = 0;
double Level_Caption_Timer = 0, Bonus_Caption_Timer = 0;
int32_t Bonus_Count = 0;
double Bonus_Results_Timer = 0;
BONUS_LETTER Bonus_Letters[BONUS_LETTERS];
int32_t Bonus_Letter_Slot = 0, Bonus_Text_Phase = 0, Bonus_Char_Index = 0;
double Bonus_Letter_Timer = 0;
int32_t World_Change = 0;
int32_t Intro_Sound_Pending = 0;
double Death_Timer = 0;
// Its start value until the credits first scroll.
double Credits_Scroll = 99999;
double Key_Cooldown = 0;

namespace {

constexpr int BONUS_MESSAGE_FIRST = 41;
constexpr int BONUS_MESSAGE_LAST = 42;
constexpr int BONUS_POINTS = 500;
// Text phase once every letter is laid out.
constexpr int LETTERS_LAID_OUT = 3;

// The text of a phase of the bonus results.
const char* bonus_text(int phase, char* buffer, size_t size) {
  if (phase == 0) return Game_Message(BONUS_MESSAGE_FIRST);
  if (phase == 2) return Game_Message(BONUS_MESSAGE_LAST);
  std::snprintf(buffer, size, "%iX500=%i", Bonus_Count, Bonus_Count * BONUS_POINTS);
  return buffer;
}

void end_layout(void) {
  Bonus_Text_Phase = LETTERS_LAID_OUT;
  if (Bonus_Count == 0) Bonus_Results_Timer = 100;
}

// The next character of the texts into the next letter slot; the layout
// ends after the last text, or when the slots run out.
void lay_out_letter(void) {
  char number[40];
  for (;;) {
    const char* text = bonus_text(Bonus_Text_Phase, number, sizeof number);
    const int length = int(std::strlen(text));
    if (Bonus_Char_Index < length) {
      if (Bonus_Letter_Slot >= BONUS_LETTERS) {
        end_layout();
        return;
      }
      BONUS_LETTER& letter = Bonus_Letters[Bonus_Letter_Slot++];
      letter.character = text[Bonus_Char_Index];
      letter.age = 85;
      letter.x = int16_t(14 * (Bonus_Char_Index + 1) - (14 * length) / 2 + 73);
      letter.y = int16_t(16 * Bonus_Text_Phase + 33);
      Bonus_Char_Index++;
      Play_Sample(27);
      return;
    }
    Bonus_Char_Index = 0;
    if (++Bonus_Text_Phase > 2) {
      end_layout();
      return;
    }
  }
}

void change_world(void) {
  Music_Number = Music_Number >= 6 ? 1 : Music_Number + 1;
  Bonus_Count = 0;
  Intro_Sound_Pending = 1;
  World_Change = 1;
  Play_Level_Music(Music_Number);
  if (++World >= World_Count) World = 1;
  Background_Number = World_Background[World_Slot(World)];
  Load_Background(Background_Number);
  Floor_Dirty = 1;
}

bool enemy_on_board(void) {
  for (int16_t n : Object_Pools.enemies)
    if (!Is_Parked(n)) return true;
  return false;
}

}  // namespace

int Is_Bonus_Level(int level) { return level % 3 == 0; }

// ---------------------------------------------------------------------------
// Bonus results and world change

void Run_Bonus_Results(void) {
  if (Bonus_Results_Timer <= 0) return;
  Bonus_Results_Timer -= Game_Step;
  if (Bonus_Results_Timer <= 0) change_world();
  for (BONUS_LETTER& letter : Bonus_Letters)
    if (letter.age != -1) letter.age = std::max(0.0, letter.age - 4 * Game_Step);
  Bonus_Letter_Timer -= Game_Step;
  if (Bonus_Letter_Timer > 0) return;
  Bonus_Letter_Timer = 6;
  if (Bonus_Text_Phase < LETTERS_LAID_OUT) {
    lay_out_letter();
  } else if (Bonus_Count > 0) {
    Bonus_Count--;
    Add_Score(BONUS_POINTS);
    Play_Sample(28);
    if (Bonus_Count == 0) Bonus_Results_Timer = 100;
  }
}

// ---------------------------------------------------------------------------
// Level end

void Next_Level_Cheat(void) {
  if (mapa_teclado[KEY_NEXT_LEVEL] != 1 || Demo_Playback || Level >= 100) return;
  for (int16_t n : Object_Pools.enemies) Park_Object(n);
  // The parked segments are gone from the count too, or the next wave could
  // never be shot down.
  Bug_Segments = 0;
  Level++;
  Outro = 1;
}

void Run_Level_End(void) {
  if (Level_End_Timer <= 0 || Player_Dead || Jump_Height != 0) return;
  Level_End_Timer -= Game_Step;
  if (Is_Bonus_Level(Level)) {
    if (Level_End_Timer > 0) return;
    // The stage waits for its last enemies.
    if (enemy_on_board()) Level_End_Timer = 5;
  }
  if (Level_End_Timer > 0) return;
  if (Is_Bonus_Level(Level)) {
    Outro = 1;
    Play_Sample(26);
  } else {
    Level_Caption_Timer = 80;
  }
  Level++;
  if (!Outro) Start_Bug_Wave(Level);
}

void Wave_Cleared(void) {
  if (Is_Bonus_Level(Level)) {
    Bonus_Count = 0;
    Bonus_Caption_Timer = 80;
    Bonus_Spawns_Due = 10;
    Bonus_Spawn_Interval = 10;
    Level_End_Timer = 250;
    Scorpion_Timer = 10;
    Play_Sample(25);
  } else {
    Play_Sample(7);
    Level_End_Timer = 10;
  }
}

// ---------------------------------------------------------------------------
// Intro and outro

void Run_Zoom(void) {
  if (Intro) {
    if (Bonus_Results_Timer > 0) return;
    if (Intro_Sound_Pending) {
      Play_Sample(6);
      Intro_Sound_Pending = 0;
    }
    Zoom_Near -= Zoom_Near_Rate;
    Zoom_Lift -= Zoom_Lift_Rate;
    if (Zoom_Near > 0) return;
    Kill_Mushrooms_Of_Sprite(66);
    Zoom_Near = Zoom_Lift = 0;
    Intro = 0;
    if (World_Change) {
      World_Change = 0;
    } else {
      Rand_Count = 0;
      Step_Count = 0;
    }
    if (Place_Mushrooms_Pending) {
      Place_Mushrooms_Pending = 0;
      Place_Mushrooms(50);
    }
    Start_Bug_Wave(Level);
  } else if (Outro) {
    Zoom_Near += Zoom_Near_Rate;
    Zoom_Lift += Zoom_Lift_Rate;
    if (Zoom_Near < Zoom_Near_Max) return;
    Zoom_Near = Zoom_Near_Max;
    Zoom_Lift = Zoom_Lift_Max;
    Outro = 0;
    Intro = 1;
    for (BONUS_LETTER& letter : Bonus_Letters) letter.age = -1;
    Bonus_Results_Timer = 99999;
    Bonus_Letter_Timer = 10;
    Bonus_Letter_Slot = Bonus_Text_Phase = Bonus_Char_Index = 0;
  }
}

// ---------------------------------------------------------------------------
// Camera

void Place_Camera(void) {
  const double c = Engine_Settings.Cell_Size;
  if (!Player_Dead) {
    if (Zoom_Near_Max > 0) {
      const double k = Zoom_Near_Max - Zoom_Near, t = 1 - k / Zoom_Near_Max;
      Camera_X = Player_X * t + (Camera_Home_X - (Camera_Home_X - Player_X) / 1.3) * k / Zoom_Near_Max;
      Camera_Y = 38 - Zoom_Lift;
      const double z = Player_Z + 4.1 * c - Zoom_Near;
      Camera_Z = z * t + (Camera_Home_Z - (Camera_Home_Z - z) * 0.25) * k / Zoom_Near_Max;
    }
    Place_Player_Sprite();
  } else {
    Death_Timer -= Game_Step;
    if (Death_Timer <= 0) Life_Lost = 1;
  }
  Shade_Z = 93 * c;
}
