// Attract mode and demo recordings: the game's random source, the demo step
// counter the tick keeps.
//
// NOT YET BUILT: the attract-mode entries of data\demos.txt, the loading of
// .dem recordings and the writing of level\level10.dem come with the
// attract-mode work; until then no demo plays: Demo_Init puts the game back
// into attract mode over the board as it stands, as a recording of still
// steps, and a recording ends unwritten.
#include "game/game.h"
#include "platform/pf_rand.h"

int32_t Demo_Playback = 0;
int32_t Picture_Entry = 0;
int32_t Extra_Level_Loaded = 0;
int32_t Recording = 0;
int32_t Step_Count = 0;
int32_t Rand_Count = 0;
int32_t Demo_Step_Total = 0;
int32_t Demo_End = 0;
int32_t Attract_Music_Armed = 1;

namespace {
// Set once a recording has filled its random table.
bool g_rand_table_full = false;
}  // namespace

void Demo_Init(void) {
  Bonus_Results_Timer = 0;
  Game_Over_Countdown = 0;
  Picture_Entry = 0;
  Jumps = 5;
  Weapon = 0;
  Bonus_Count = 0;
  Demo_End = 0;
  Paused = 0;
  Demo_Playback = 1;
  Step_Count = Rand_Count = 0;
  Demo_Step_Total = MOVEMENT_TABLE_SIZE - 1;
}

void End_Recording(void) { Recording = 0; }

int Game_Random(void) {
  if (Demo_Playback) {
    // A recording that has run out of values goes on with zeros.
    if (!Rand_Table || Rand_Count < 0 || Rand_Count >= RAND_TABLE_SIZE) return 0;
    return Rand_Table[Rand_Count++];
  }
  const int value = pf_rand();
  if (Recording && Rand_Table) {
    if (Rand_Count == 0) g_rand_table_full = false;
    if (Rand_Count >= 0 && Rand_Count < RAND_TABLE_SIZE) {
      Rand_Table[Rand_Count++] = value;
    } else if (!g_rand_table_full) {
      Engine_Error("Too many rand steps...");
      g_rand_table_full = true;
    }
  }
  return value;
}

uint8_t* Current_Step(void) {
  if (!Player_Movement_Table || Step_Count < 0 || Step_Count >= MOVEMENT_TABLE_SIZE) return nullptr;
  // A recording played to its end gives no more steps.
  if (Demo_Playback && Step_Count >= Demo_Step_Total) return nullptr;
  return &Player_Movement_Table[Step_Count];
}

void Count_Demo_Step(void) {
  Demo_End = 0;
  if (!Recording && !Demo_Playback) return;
  if (Demo_Playback && Step_Count >= Demo_Step_Total) Demo_End = 1;
  if (Step_Count < MOVEMENT_TABLE_SIZE - 1) {
    Step_Count++;
  } else if (Step_Count == MOVEMENT_TABLE_SIZE - 1) {
    Engine_Error("Too many demo steps...");
    // The table is full: the count stays past it, so no step is stored.
    Step_Count = MOVEMENT_TABLE_SIZE;
  }
}
