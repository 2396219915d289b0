// Languages and game texts: the first-run language screen, messages,
// credits and the help file name.
//
// NOT YET BUILT: the texts and the language screen come with the game-texts
// work; until then no text loads, every message is empty, the help file is
// [Application] HLPFile and the language screen only confirms the current
// language.
#include "game/game.h"

int32_t Credits_Count = 0;

void Load_Language_Texts(void) {}
void read_languages(void) {}
void Language_Screen(void) { Language_Chosen = 1; }
int Open_Help_Screen(void) {
  Help_Screen.target = {0, 0, uint16_t(Screen_Bitmap.width), uint16_t(Screen_Bitmap.height)};
  return Help_Screen_Open(&Help_Screen, Help_File);
}
const char* Game_Message(int) { return ""; }
void Free_Game_Messages(void) {}
void Free_Credits(void) {}
