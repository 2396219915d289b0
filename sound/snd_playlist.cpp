// The MP3 play list.
//
// NOT YET BUILT: no play list loads, so there is nothing to free.
#include "sound/snd_internal.h"

void snd_playlist_free(void) {}
