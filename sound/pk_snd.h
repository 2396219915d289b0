// Sound layer: device, settings, window hook, sound effects and music.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win_base.h"

// The host's variables the layer reads and writes; the timer thread reads
// them too.
typedef std::atomic<int32_t> PK_SND_FLAG;

// The host's start-up record; the layer keeps its address and writes through
// its pointers.
struct PK_SND_INIT {
  int32_t report_errors;
  PK_SND_FLAG* music_running;
  PK_SND_FLAG* music_on;
  PK_SND_FLAG* effects_on;
  PK_SND_FLAG* music_volume;
  PK_SND_FLAG* sound_volume;
  PK_SND_FLAG* interpolation;
  int32_t sound_menu;       // position of the Sound menu, 0 for none
  int32_t quality_submenu;  // position of the quality submenu, 0 for none
};

struct PK_SOUND;

int pk_snd_init(PK_SND_INIT* init);
int pk_snd_deinit(void);
LRESULT pk_snd_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
PK_SOUND* pk_snd_load(const char* file_name);
int pk_snd_play(PK_SOUND* sound, int loop);
int pk_snd_free(PK_SOUND* sound);

int pk_snd_music_load(const char* file_name);
int pk_snd_music_play(int index);
int pk_snd_music_stop(int index);
int pk_snd_music_free(int index);
int pk_snd_music_update(int index);
