// The sound layer's calls into the module engine: its pool for the musics,
// the engine's host and counts, and the settings that reach a playing
// module. Each holds the sound semaphore, as the refill renders meanwhile.
#include "sound/mod/mod.h"
#include "sound/mp3/mp3.h"
#include "sound/snd_internal.h"

// The layer's own pool (songs are loaded into it), the engine's host
// callbacks and pool, and its counts.
int snd_engine_start(void) {
  snd.music_pool = mod_pool_create();
  if (!snd.music_pool || mod_host_install()) return 0;
  return mod_init(128, 1, 1, 0, 0, 8, 360) == 0;
}

// The engine's arrays first, so both pools can go empty.
int snd_engine_end(void) {
  snd_music_lock lock;
  mod_song_stop();
  mod_arrays_free();
  int engine = mod_remove_host();
  int layer = !snd.music_pool || mod_pool_destroy(snd.music_pool);
  if (layer) snd.music_pool = nullptr;
  return engine && layer;
}

// -1 in an argument's width keeps the engine's current value.
void snd_engine_volume(int volume) {
  snd_music_lock lock;
  mod_control(uint32_t(volume), 0xFFFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
}

void snd_engine_format(int format) {
  snd_music_lock lock;
  mod_control(0xFFFFFFFFu, 0xFFFF, uint8_t(format), 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
}

void snd_mp3_volume(void* decoder, int volume) {
  snd_music_lock lock;
  mp3_set_volume(static_cast<MP3_DECODER*>(decoder), volume);
}
