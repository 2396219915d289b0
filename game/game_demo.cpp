// Attract mode and demo recordings: the entries of data\demos.txt (recorded
// games, timed picture levels, unloads), the playback of a recording from
// its step bytes and random values, the game's random source, the demo step
// counter the tick keeps, and the writing of a recording.
//
// A .dem file (little-endian): the start level (also the world), the count
// of step bytes S, the count of random values R, S step bytes, R signed
// 32-bit values.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "platform/pf_file.h"
#include "platform/pf_rand.h"

int32_t Demo_Playback = 0;
int32_t Picture_Entry = 0;
int32_t Extra_Level_Loaded = 0;
int32_t Recording = 0;
int32_t Step_Count = 0;
int32_t Rand_Count = 0;
int32_t Demo_Step_Total = 0;
int32_t Demo_Rand_Total = 0;
int32_t Demo_End = 0;
int32_t Demo_Entry = 0;
int32_t Attract_Music_Armed = 1;

namespace {

const char k_demo_list[] = "data\\demos.txt";
const char k_attract_music[] = "snd\\demos.s3m";
constexpr size_t DEMO_BUFFER_SIZE = 1000;
constexpr int DEMO_HEADER_BYTES = 12;
constexpr int RECORDING_NUMBER = 10;

// Set once a recording has filled its random table.
bool g_rand_table_full = false;
// Set once a playback has used every value it recorded: the demo ends, and
// until then the values come from a fixed generator, so that no loop waits
// on a constant and the end is the same on every run.
bool g_rand_exhausted = false;
uint32_t g_fallback_seed = 1;

int32_t read_le32(const uint8_t* b) {
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void put_le32(uint8_t* b, int32_t v) {
  for (int i = 0; i < 4; i++) b[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// The name up to its first '.' followed by the extension.
void stem_with(const char* name, const char* extension, char* out, size_t size) {
  const char* dot = std::strchr(name, '.');
  const int length = int(dot ? dot - name : std::strlen(name));
  std::snprintf(out, size, "%.*s%s", length, name, extension);
}

// Nothing of a recording is left to play.
void forget_recording(void) {
  Demo_Step_Total = 0;
  Demo_Rand_Total = 0;
}

void damaged(const char* name, const char* what) {
  Engine_Error("The demo file %s is damaged: %s", name, what);
  forget_recording();
}

// The world a recording's start level names: itself when it is one of the
// worlds read, else the first.
int world_of(int level) { return level >= 1 && level < World_Count ? level : 1; }

// Step 1 of every entry.
void reset_for_entry(void) {
  Bonus_Results_Timer = 0;
  Game_Over_Countdown = 0;
  Picture_Entry = 0;
  Jumps = 5;
  Weapon = 0;
  Bonus_Count = 0;
  Demo_End = 0;
  Paused = 0;
  Demo_Playback = 1;
  g_rand_exhausted = false;
}

void free_picture_level(void) {
  Free_Extra_Level();
  Extra_Level_Loaded = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// data\demos.txt

int Parse_Demo_Line(const char* line, DEMO_ENTRY* entry, char* name, size_t size) {
  const char* text = nullptr;
  switch (line[0]) {
    case DEMO_RECORDING:
      entry->picture_time = 0;
      text = line + 1;
      break;
    case DEMO_PICTURE: {
      // "$", three digits, one separator, a name of at least one character.
      if (std::strlen(line) < 6) return 0;
      int time = 0;
      for (int i = 1; i <= 3; i++) {
        if (line[i] < '0' || line[i] > '9') return 0;
        time = time * 10 + (line[i] - '0');
      }
      entry->picture_time = time;
      text = line + 5;
      break;
    }
    case DEMO_UNLOAD:
      entry->picture_time = 1;
      text = "";
      break;
    default:
      return 0;
  }
  entry->kind = line[0];
  if (name && size) std::snprintf(name, size, "%s", text);
  return 1;
}

int Read_Demo_Entry(const char* list_name, int* index, char* line, char* name, size_t size, DEMO_ENTRY* entry) {
  PK_IO_FILE* file = pk_io_fopen(list_name, "rb");
  if (!file) return -1;
  // Entry 0 is kept until the one asked for replaces it, in case there is no
  // such entry.
  DEMO_ENTRY first{};
  int count = 0;
  bool found = false;
  while (!Read_Line(file, line, size)) {
    DEMO_ENTRY parsed;
    const bool keep = count == 0 || count == *index;
    if (!Parse_Demo_Line(line, &parsed, keep ? name : nullptr, size)) continue;
    if (count == 0) first = parsed;
    if (count++ == *index) {
      *entry = parsed;
      found = true;
      break;
    }
  }
  pk_io_fclose(file);
  if (!found && count > 0) {
    *index = 0;
    *entry = first;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Recordings

int Load_Demo_Recording(const char* name, int32_t* level) {
  forget_recording();
  *level = 1;
  // Without its tables (already reported) the game plays no recording.
  if (!Rand_Table || !Player_Movement_Table) return 0;
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) {
    Engine_Error("Cant open demo file");
    return 0;
  }
  uint8_t header[DEMO_HEADER_BYTES];
  const bool whole = pk_io_fread(header, 1, sizeof header, file) == sizeof header;
  const int32_t start = read_le32(header), steps = read_le32(header + 4), values = read_le32(header + 8);
  const char* fault = nullptr;
  if (!whole) {
    fault = "it has no header";
  } else if (start < 1 || start > DEMO_LEVEL_MAX) {
    fault = "its level is out of range";
  } else if (steps < 0 || steps > MOVEMENT_TABLE_SIZE) {
    fault = "its step count is out of range";
  } else if (values < 0 || values > RAND_TABLE_SIZE) {
    fault = "its random count is out of range";
  } else if (pk_io_fread(Player_Movement_Table, 1, size_t(steps), file) != size_t(steps)) {
    fault = "it ends before its steps";
  } else {
    for (int32_t i = 0; i < values && !fault; i++) {
      uint8_t value[4];
      if (pk_io_fread(value, 1, 4, file) != 4) {
        fault = "it ends before its random values";
      } else if ((Rand_Table[i] = read_le32(value)) < 0) {
        // A negative value would make the game's remainders negative.
        fault = "a random value is negative";
      }
    }
  }
  pk_io_fclose(file);
  if (fault) {
    damaged(name, fault);
    return 0;
  }
  *level = start;
  Demo_Step_Total = steps;
  Demo_Rand_Total = values;
  return 1;
}

void End_Recording(void) {
  Recording = 0;
  char leaf[32], folder[PK_IO_PATH_MAX], path[PK_IO_PATH_MAX + 32];
  std::snprintf(leaf, sizeof leaf, "level%2d.dem", RECORDING_NUMBER);
  // Written beside the settings and the scores: the program's own folder may
  // be read-only.
  pk_io_get_write_dir(leaf, folder, sizeof folder);
  std::snprintf(path, sizeof path, "%s%s", folder, leaf);
  FILE* file = pf_fopen(path, "wb");
  if (!file) {
    Engine_Error("Cant create demo save file!");
    return;
  }
  const int32_t steps = Step_Count < 0 ? 0 : Step_Count > MOVEMENT_TABLE_SIZE ? MOVEMENT_TABLE_SIZE : Step_Count;
  const int32_t values = Rand_Count < 0 ? 0 : Rand_Count > RAND_TABLE_SIZE ? RAND_TABLE_SIZE : Rand_Count;
  uint8_t header[DEMO_HEADER_BYTES];
  put_le32(header, 1);
  put_le32(header + 4, steps);
  put_le32(header + 8, values);
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                 std::fwrite(Player_Movement_Table, 1, size_t(steps), file) == size_t(steps);
  for (int32_t i = 0; i < values && written; i++) {
    uint8_t value[4];
    put_le32(value, Rand_Table[i]);
    written = std::fwrite(value, 1, 4, file) == 4;
  }
  written = std::fclose(file) == 0 && written;
  if (!written) Engine_Error("Cant write the demo save file %s", path);
}

// ---------------------------------------------------------------------------
// Attract mode

void Demo_Init(void) { Demo_Init_From(k_demo_list); }

void Demo_Init_From(const char* list_name) {
  // The first unload entry met in this call: meeting it again means the
  // list holds nothing else and would never start an entry.
  int first_unload = -1;
  for (;;) {
    // 1.
    reset_for_entry();
    // 2.
    char* line = static_cast<char*>(Engine_Malloc(DEMO_BUFFER_SIZE, "buffer for demo init"));
    if (!line) {
      Engine_Error("Not enough memory for buffer in Demo_Init()");
      return;
    }
    char* name = static_cast<char*>(Engine_Malloc(DEMO_BUFFER_SIZE, "filename in demo init"));
    if (!name) {
      Engine_Error("Not enough memory for filename in Demo_Init()");
      Engine_Free(line);
      return;
    }
    // 3., 4.
    DEMO_ENTRY entry{};
    int index = Demo_Entry;
    const int count = Read_Demo_Entry(list_name, &index, line, name, DEMO_BUFFER_SIZE, &entry);
    const char* fault = nullptr;
    if (count < 0) {
      fault = "Cant open demo file";
    } else if (count == 0 || (entry.kind == DEMO_UNLOAD && index == first_unload)) {
      fault = "There should be at least 1 demo is demos.txt!";
    }
    if (fault) {
      Engine_Error("%s", fault);
      Engine_Free(name);
      Engine_Free(line);
      forget_recording();
      return;
    }
    if (entry.kind == DEMO_UNLOAD && first_unload < 0) first_unload = index;
    Demo_Entry = index + 1;
    // 5.
    if (entry.kind != DEMO_UNLOAD) {
      stem_with(name, ".def", Level_Def_Name, sizeof Level_Def_Name);
      stem_with(name, ".map", Level_Map_Name, sizeof Level_Map_Name);
    }
    // 6.
    if (entry.kind == DEMO_RECORDING) {
      int32_t level = 1;
      Load_Demo_Recording(name, &level);
      Level = level;
      World = world_of(level);
      // As the recording began: a new game's score, no shot pending.
      Score = 0;
      Fire_Delay = 0;
    } else {
      forget_recording();
    }
    // 7.
    Engine_Free(name);
    Engine_Free(line);
    if (Attract_Music_Armed) {
      Play_Music(k_attract_music);
      Attract_Music_Armed = 0;
    }
    Rand_Count = 0;
    Step_Count = 0;
    // 8.
    if (entry.kind != DEMO_UNLOAD) {
      if (entry.kind == DEMO_RECORDING) {
        if (Extra_Level_Loaded) free_picture_level();
      } else {
        Free_Extra_Level();
        Picture_Entry = 1;
        Load_Level_Files(Level_Def_Name, Level_Map_Name);
        Extra_Level_Loaded = 1;
      }
      Start_Level();
      Picture_Timer = entry.picture_time;
      Pending_Ticks.store(0);
      return;
    }
    // 9.
    if (!Menu_Open) free_picture_level();
  }
}

// ---------------------------------------------------------------------------
// Random values and steps

int Game_Random(void) {
  if (Demo_Playback) {
    if (Rand_Table && Rand_Count >= 0 && Rand_Count < Demo_Rand_Total && Rand_Count < RAND_TABLE_SIZE)
      return Rand_Table[Rand_Count++];
    if (!g_rand_exhausted) {
      g_rand_exhausted = true;
      g_fallback_seed = 1;
    }
    g_fallback_seed = g_fallback_seed * 214013u + 2531011u;
    return int(g_fallback_seed >> 16 & 0x7FFF);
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
  if (Demo_Playback && (Step_Count >= Demo_Step_Total || g_rand_exhausted)) Demo_End = 1;
  if (Step_Count < MOVEMENT_TABLE_SIZE - 1) {
    Step_Count++;
  } else if (Step_Count == MOVEMENT_TABLE_SIZE - 1) {
    Engine_Error("Too many demo steps...");
    // The table is full: the count stays past it, so no step is stored.
    Step_Count = MOVEMENT_TABLE_SIZE;
  }
}
