// Program entry.
//
// NOT YET BUILT: the start-up, main loop and shutdown of the game shell come
// with the program-start work; until then the program starts nothing.
#include "game/game.h"

#include <cstdio>

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::fprintf(stderr, "vermora: the game shell is not built yet\n");
  return 0;
}
