// Attract mode and demo recordings.
//
// NOT YET BUILT: demo playback and recording come with the attract-mode work;
// until then no demo plays.
#include "game/game.h"

int32_t Demo_Playback = 0;

void Demo_Init(void) {}
