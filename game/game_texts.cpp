// Languages and game texts: the first-run language screen, messages,
// credits and the help file name.
//
// NOT YET BUILT: the texts and the language screen come with the game-texts
// work; until then no text loads and the language screen only confirms the
// current language.
#include "game/game.h"

void Load_Language_Texts(void) {}
void read_languages(void) {}
void Language_Screen(void) { Language_Chosen = 1; }
int Open_Help_Screen(void) { return 0; }
