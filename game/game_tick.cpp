// The game tick: player, weapons, shots, enemies, collisions and level flow.
//
// NOT YET BUILT: the tick's work comes with the game-play work; until then a
// tick changes nothing.
#include "game/game.h"

void Game_Tick(void) {}
