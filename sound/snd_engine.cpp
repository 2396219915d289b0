// The sound layer's calls into the module engine and the MP3 decoder.
//
// NOT YET BUILT: the engine (its pool, host callbacks and counts, volume and
// output format) and the decoder's volume; until they come nothing is
// started and nothing is left to free.
#include "sound/snd_internal.h"

int snd_engine_start(void) { return 1; }
int snd_engine_end(void) { return 1; }
void snd_engine_volume(int) {}
void snd_engine_format(int) {}
void snd_mp3_volume(void*, int) {}
