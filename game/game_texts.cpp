// Languages and game texts: the messages and credits of the current
// language, its help file name, and the first-run language screen.
#include <cstdio>
#include <cstring>

#include "game/game.h"

int32_t Messages_Count = 0;
int32_t Credits_Count = 0;

namespace {

const char k_texts_file[] = "data\\texts.txt";
// Without a current language (no list, or its position left out) the texts
// of the first language of the data are read.
const char k_fallback_abbreviation[] = "EN";
constexpr size_t TEXT_LINE_SIZE = 1000;
constexpr int TEXT_FILE_NAME_SIZE = 260;

char* game_messages[GAME_MESSAGES_MAX];
char* game_credits[GAME_CREDITS_MAX];

// The "#" lines of a text file, each into a block of its own, until the
// table is full. What the table held before must have been freed.
void load_lines(const char* file_name, char** table, int32_t* count, int limit, const char* buffer_label,
                const char* buffer_error, const char* open_error, const char* block_error,
                const char* full_error) {
  *count = 0;
  char* line = static_cast<char*>(Engine_Malloc(TEXT_LINE_SIZE, buffer_label));
  if (!line) {
    Engine_Error("%s", buffer_error);
    return;
  }
  PK_IO_FILE* file = pk_io_fopen(file_name, "rb");
  if (!file) {
    Engine_Error("%s", open_error);
    Engine_Free(line);
    return;
  }
  while (!Read_Line(file, line, TEXT_LINE_SIZE)) {
    if (line[0] != '#') continue;
    const char* text = line + 1;
    const size_t size = std::strlen(text) + 1;
    // The block carries the line as its name, so a memory report shows it.
    char* block = static_cast<char*>(Engine_Malloc(size, text));
    if (!block) {
      Engine_Error("%s", block_error);
      break;
    }
    std::memcpy(block, text, size);
    table[(*count)++] = block;
    if (*count >= limit) {
      Engine_Error("%s", full_error);
      break;
    }
  }
  pk_io_fclose(file);
  Engine_Free(line);
}

void free_lines(char** table, int32_t* count, int limit) {
  for (int n = *count - 1; n >= 0; n--) {
    if (n < limit && table[n]) Engine_Free(table[n]);
    if (n < limit) table[n] = nullptr;
  }
  *count = 0;
}

const char* current_abbreviation(void) {
  const PK_LANGUAGE* language = pk_dsp_language_current(Dsp_Init.languages);
  return language && language->abbreviation && *language->abbreviation ? language->abbreviation
                                                                        : k_fallback_abbreviation;
}

// The file named by the texts file's key "<base>_<abbreviation>" of the
// section, or 0 when the key is not there.
int language_file(const char* section, const char* base, char* file, int size) {
  char key[80];
  std::snprintf(key, sizeof key, "%s_%s", base, current_abbreviation());
  return pk_io_ini_get_string(section, key, file, size, k_texts_file) > 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Messages and credits

void Load_Game_Messages(const char* file_name) {
  load_lines(file_name, game_messages, &Messages_Count, GAME_MESSAGES_MAX, "aux buffer for load_game_messages",
             "Not enough memory for buffer in Load_Game_Messages()", "Cant open messages.txt file",
             "Cant allocate memory for game_messages", "Too many game messages !!");
}

void Free_Game_Messages(void) { free_lines(game_messages, &Messages_Count, GAME_MESSAGES_MAX); }

void Load_Credits(const char* file_name) {
  for (char*& entry : game_credits) entry = nullptr;
  load_lines(file_name, game_credits, &Credits_Count, GAME_CREDITS_MAX, "aux buffer for credits",
             "Not enough memory for buffer in Load_Credits()", "Cant open credits.txt file",
             "Cant allocate memory for game_credits", "Too many credits messages !!");
}

void Free_Credits(void) { free_lines(game_credits, &Credits_Count, GAME_CREDITS_MAX); }

const char* Game_Message(int n) {
  if (n < 0 || n >= Messages_Count || !game_messages[n]) return "";
  return game_messages[n];
}

const char* Game_Credit(int n) {
  if (n < 0 || n >= Credits_Count || !game_credits[n]) return "";
  return game_credits[n];
}

void Load_Language_Texts(void) {
  char file[TEXT_FILE_NAME_SIZE];
  if (language_file("Messages", "Messages", file, sizeof file)) {
    Free_Game_Messages();
    Load_Game_Messages(file);
  }
  if (language_file("Messages", "Credits", file, sizeof file)) {
    Free_Credits();
    Load_Credits(file);
  }
  if (language_file("Help", "Help", file, sizeof file)) {
    // The name is kept to the size the shell holds.
    std::snprintf(Help_File, sizeof Help_File, "%.*s", int(sizeof Help_File - 1), file);
    if (Help_Screen.open) Help_Screen_Reload(&Help_Screen, Help_File);
  }
}

int Open_Help_Screen(void) {
  Help_Screen.target = {0, 0, uint16_t(Screen_Bitmap.width), uint16_t(Screen_Bitmap.height)};
  return Help_Screen_Open(&Help_Screen, Help_File);
}
