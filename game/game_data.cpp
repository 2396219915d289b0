// Game data files, preferences and level set-up: the board rows of every
// world (data\levels.txt), the extra-life table, the key array and the demo
// buffers, the [Preferences] keys, and the loading of a tile-engine level
// with the settings and pools the game wants.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "render3d/gen_info.h"
#include "render3d/gen_wrap.h"

namespace {

const char k_levels_file[] = "data\\levels.txt";
const char k_board_def[] = "level\\bug.def";
const char k_board_map[] = "level\\bug.map";
// Lines of data\levels.txt are read into a buffer of this size.
constexpr size_t LEVELS_LINE_SIZE = 1000;

// Every row starts as this one; the rows read replace it.
char Default_Row[] = "AAAAAAABCCCCCCC";

void free_block(void* block) {
  if (block) Engine_Free(block);
}

}  // namespace

char* Board_Rows[WORLDS_MAX * WORLD_ROWS];
int32_t World_Row_Count[WORLDS_MAX];
int32_t World_Background[WORLDS_MAX];
int32_t World_Floor_Value[WORLDS_MAX];
int32_t World_Count = 1;
int32_t Extra_Life_Table[EXTRA_LIFE_THRESHOLDS];
int32_t* Rand_Table = nullptr;
uint8_t* Player_Movement_Table = nullptr;
char Level_Def_Name[LEVEL_NAME_SIZE];
char Level_Map_Name[LEVEL_NAME_SIZE];
int32_t Floor_Preference = 1;
int32_t Background_Preference = 1;
int32_t Level_Loaded = 0;

int World_Slot(int w) {
  if (w >= 1 && w < World_Count && w < WORLDS_MAX) return w;
  return World_Count > 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// data\levels.txt

static void set_default_rows(void) {
  for (char*& row : Board_Rows) row = Default_Row;
  for (int w = 0; w < WORLDS_MAX; w++) {
    World_Row_Count[w] = 0;
    World_Background[w] = 1;
    World_Floor_Value[w] = 1;
  }
}

void Levels_Init(void) {
  Levels_Free();
  set_default_rows();
  World_Count = 1;
  char* line = static_cast<char*>(Engine_Malloc(LEVELS_LINE_SIZE, "aux buffer for load levels information"));
  if (!line) {
    Engine_Error("Not enough memory for buffer in Levels_Init()");
    return;
  }
  PK_IO_FILE* file = pk_io_fopen(k_levels_file, "rb");
  if (!file) {
    Engine_Error("Cant open levels.txt file");
    Engine_Free(line);
    return;
  }
  int w = 0, r = 0;
  while (!Read_Line(file, line, LEVELS_LINE_SIZE)) {
    switch (line[0]) {
      case '!':
        if (w + 1 > WORLDS_MAX - 2) gen_error("too many levels in levels.txt, max %i", WORLDS_MAX);
        World_Row_Count[w] = 0;  // world w + 1, indexed w
        World_Background[w + 1] = std::atoi(line + 1);
        r = 0;
        w++;
        break;
      case '#': {
        // Rows before the first world would land in world 0, which keeps the
        // default rows.
        if (w == 0) break;
        if (r > WORLD_ROWS - 1) gen_error("levels.txt : too many rows for world %i", w);
        if (std::strlen(line + 1) != WORLD_ROW_LENGTH)
          gen_error("levels.txt , world %i , row %i is not 15 characters lenght", w, r + 1);
        char* row = static_cast<char*>(Engine_Malloc(WORLD_ROW_LENGTH + 1, "board row"));
        if (!row) gen_error("levels.txt , world %i , row %i : not enough memory", w, r + 1);
        std::memcpy(row, line + 1, WORLD_ROW_LENGTH + 1);
        Board_Rows[w * WORLD_ROWS + r] = row;
        World_Row_Count[w - 1]++;
        r++;
        break;
      }
      case '@':
        if (w > 0) World_Floor_Value[w] = std::atoi(line + 1);
        break;
      default:
        break;
    }
  }
  pk_io_fclose(file);
  Engine_Free(line);
  World_Count = w + 1;
}

void Levels_Free(void) {
  for (int w = 1; w < World_Count && w < WORLDS_MAX; w++) {
    for (int r = 0; r < World_Row_Count[w - 1] && r < WORLD_ROWS; r++) {
      char*& row = Board_Rows[w * WORLD_ROWS + r];
      if (row != Default_Row) Engine_Free(row);
      row = Default_Row;
    }
    World_Row_Count[w - 1] = 0;
  }
}

// ---------------------------------------------------------------------------
// Preferences

static int read_preference(const char* key) {
  int value = 1;
  const char* settings = pk_io_ini_get_path();
  if (!settings || pk_io_ini_get_int("Preferences", key, &value, settings) <= 0) return 1;
  return value;
}

void Load_Preferences(void) {
  Floor_Preference = read_preference("Floor");
  Background_Preference = read_preference("Background");
}

void Save_Preferences(void) {
  const char* settings = pk_io_ini_get_path();
  if (!settings) return;
  pk_io_ini_set_int("Preferences", "Floor", Floor_Preference, settings);
  pk_io_ini_set_int("Preferences", "Background", Background_Preference, settings);
}

// ---------------------------------------------------------------------------
// Levels

// Everything a loaded level holds goes, its transparency tables too (the
// next load reads them again).
static void unload_level(void) {
  Deinit_3D_Engine();
  Unload_Background();
  Unload_Level();
  Free_Transparency_Tables();
  Level_Loaded = 0;
}

int Load_Level_Files(const char* def_name, const char* map_name) {
  if (Level_Loaded) unload_level();
  if (def_name != Level_Def_Name) std::snprintf(Level_Def_Name, sizeof Level_Def_Name, "%s", def_name);
  if (map_name != Level_Map_Name) std::snprintf(Level_Map_Name, sizeof Level_Map_Name, "%s", map_name);
  if (Load_Level(Level_Def_Name, Level_Map_Name, 1)) {
    // Without its definition no table exists: nothing may go on to the pools.
    Engine_Error("Error opening the level file : %s", Level_Def_Name);
    return 0;
  }
  // The pools must fit the object table beside the level's own objects.
  if (Last_Object + POOL_OBJECTS > OBJECT_CREATE_LIMIT) {
    Engine_Error("The level %s has %i objects: the game needs %i more and the table holds %i",
                 Level_Def_Name, Last_Object, POOL_OBJECTS, OBJECT_CREATE_LIMIT);
    Unload_Background();
    Unload_Level();
    return 0;
  }
  Load_Transparency_Tables("data\\transp.tab");
  Init_3D_Engine();
  // Set after Init_3D_Engine, which puts the engine's own defaults in.
  Fade_Rate = 1.0;
  Cell_Lighting = 1;
  Object_Lighting = 1;
  Fade_Distance = 50;
  Create_Object_Pools();
  // A picture level only shows; a level played on needs every enemy's sprite.
  if (!Picture_Entry) Check_Enemy_Sprites();
  Set_Viewport(Engine_Settings.Screen_Max_Y, Engine_Settings.Screen_Max_X);
  Level_Loaded = 1;
  return 1;
}

void Free_Extra_Level(void) {
  if (!Level_Loaded) return;
  Show_Wait_Text();
  unload_level();
}

// ---------------------------------------------------------------------------
// Start-up and exit

int Game_Init(int, int max_x, int max_y) {
  static const int32_t thresholds[EXTRA_LIFE_THRESHOLDS] = {
      10000, 30000, 50000, 75000, 100000, 200000, 300000, 400000, 500000, 1000000, 5000000};
  std::memcpy(Extra_Life_Table, thresholds, sizeof thresholds);
  Load_Editor_Font("data\\font.dat");
  if (!mapa_teclado) {
    mapa_teclado = static_cast<int8_t*>(Engine_Malloc(256, "mapa_teclado"));
    if (!mapa_teclado) Engine_Error("Not enough memory for 'MAPA_TECLADO'");
  }
  if (mapa_teclado) {
    std::memset(mapa_teclado, 0, 256);
    Keys_Ready = 1;
  }
  Load_Preferences();
  if (!Rand_Table) {
    Rand_Table = static_cast<int32_t*>(Engine_Malloc(RAND_TABLE_SIZE * sizeof(int32_t), "rand table"));
    if (!Rand_Table) Engine_Error("Not enough memory for Rand Table");
  }
  if (!Player_Movement_Table) {
    Player_Movement_Table = static_cast<uint8_t*>(Engine_Malloc(MOVEMENT_TABLE_SIZE, "player movement table"));
    if (!Player_Movement_Table) Engine_Error("Not enough memory for Player_Movement_Table");
  }
  Set_Video_Mode(19);
  Load_Level_Files(k_board_def, k_board_map);
  Engine_Startup_Hook();
  Picture_Timer = 0;
  Set_Viewport(max_y, max_x);
  Levels_Init();
  return 1;
}

void Free_Game_Data(void) {
  Levels_Free();
  Free_Extra_Level();
  Free_Game_Messages();
  Keys_Ready = 0;
  free_block(mapa_teclado);
  mapa_teclado = nullptr;
  free_block(Rand_Table);
  Rand_Table = nullptr;
  free_block(Player_Movement_Table);
  Player_Movement_Table = nullptr;
  Free_Editor_Font();
  gen_deinit();
}

void Game_Exit(void) {
  Save_Preferences();
  Engine_Shutdown_Hook();
  Clear_Level_Started();
  Free_Game_Data();
  Free_High_Scores();
  Free_Credits();
  Free_Game_Messages();
  Free_Language_Screen();
}
