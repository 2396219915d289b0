// Scores, the HUD and the high-score table.
//
// NOT YET BUILT: the HUD and the high-score table come with the scores work;
// until then nothing is loaded, so nothing is freed.
#include "game/game.h"

void Free_High_Scores(void) {}
