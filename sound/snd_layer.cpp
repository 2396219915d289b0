// Sound layer: device, settings, window hook and effects.
//
// NOT YET BUILT: the sound device, the [Sound] settings and the effects come
// with the sound work; until then there is no device and nothing plays.
#include "sound/pk_snd.h"

int pk_snd_init(PK_SND_INIT*) { return 1; }
int pk_snd_deinit(void) { return 1; }
LRESULT pk_snd_wnd_proc(HWND, UINT, WPARAM, LPARAM) { return 1; }
PK_SOUND* pk_snd_load(const char*) { return nullptr; }
int pk_snd_play(PK_SOUND*, int) { return 0; }
int pk_snd_free(PK_SOUND*) { return 0; }
