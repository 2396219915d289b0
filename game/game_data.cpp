// Game data files, preferences and level set-up.
//
// NOT YET BUILT: the extra-life table, preferences, demo buffers, the board
// level and data\levels.txt come with the game-data work; until then the game
// set-up makes only the key array.
#include "game/game.h"
#include "render3d/gen_wrap.h"

int Game_Init(int, int, int) {
  if (!mapa_teclado) {
    mapa_teclado = static_cast<int8_t*>(pk_mem_calloc(256, 1));
    if (!mapa_teclado) return 0;
    pk_mem_name(mapa_teclado, "mapa_teclado");
  }
  Keys_Ready = 1;
  return 1;
}

void Game_Exit(void) {
  Keys_Ready = 0;
  pk_mem_free(mapa_teclado);
  mapa_teclado = nullptr;
  gen_deinit();
}
