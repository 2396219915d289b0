// The help screen.
//
// NOT YET BUILT: the help-text screen comes with the help-screen work; until
// then it never opens.
#include "game/game.h"

HELP_SCREEN Help_Screen;

void Help_Screen_Draw(HELP_SCREEN*, PK_BITMAP*) {}
void Help_Screen_Close(HELP_SCREEN* help) {
  if (help) help->open = 0;
}
