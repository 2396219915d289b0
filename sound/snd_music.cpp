// Music streaming: the loaded musics, playing, stopping and pausing, and the
// timer thread's refill of the music buffer.
//
// NOT YET BUILT: no music loads until the module engine and the MP3 decoder
// come; the music buffer plays silence.
#include "sound/snd_internal.h"

int pk_snd_music_load(const char*) { return 0; }
int pk_snd_music_play(int) { return 0; }
int pk_snd_music_stop(int) { return 0; }
int pk_snd_music_pause(int, int) { return 0; }
int pk_snd_music_free(int) { return 0; }
int pk_snd_music_update(int) { return 0; }
