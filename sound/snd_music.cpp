// Music streaming.
//
// NOT YET BUILT: music loading and the streamed refill come with the sound
// work; until then no music loads.
#include "sound/pk_snd.h"

int pk_snd_music_load(const char*) { return 0; }
int pk_snd_music_play(int) { return 0; }
int pk_snd_music_stop(int) { return 0; }
int pk_snd_music_free(int) { return 0; }
int pk_snd_music_update(int) { return 0; }
