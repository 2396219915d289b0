// Players. Bodies come with the player code.
#include "input/pk_play.h"

int pk_play_init(PK_PLAYER_INIT* init) { return init ? 1 : 0; }
void pk_play_deinit() {}
int pk_play_register(PK_PLAYER_INPUT*) { return 0; }
int pk_play_remove(PK_PLAYER_INPUT*) { return 0; }
int pk_play_setup(PK_PLAYER_INPUT*, int, ...) { return 0; }
int pk_play_setup_table(PK_PLAYER_INPUT*, const int16_t*, int) { return 0; }
const BYTE* pk_play_get_control(int, int) { return nullptr; }
int pk_play_get_control_type(int) { return 0; }
void pk_play_update() {}
