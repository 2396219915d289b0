// Sound layer: device, settings, window hook, sound effects, WAV readers,
// streamed players and music.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/pk_io.h"
#include "platform/dsound.h"
#include "platform/mmio.h"
#include "platform/win_base.h"

// The host's variables the layer reads and writes; the timer thread reads
// them too.
typedef std::atomic<int32_t> PK_SND_FLAG;

// The host's start-up record; the layer keeps its address and writes through
// its pointers. A volume reads 0 to 100 while its channel is on, -2 while it
// is switched off and -1 when it is unavailable.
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

// The layer's output format (the primary buffer's).
struct PK_SND_FORMAT {
  uint8_t bits;      // 16 with 16-bit primary support, else 8
  uint8_t channels;  // 2 with stereo support, else 1
  uint8_t unused[2];
  uint32_t lowest_rate;   // lowest of 44100, 22050, 11025 the device took
  uint32_t highest_rate;  // the highest: the rate of music and streamed sounds
};

// One loaded sound: an effect in a static buffer, or a streamed sound.
struct PK_SOUND {
  char* name;          // the file name the reader opens
  PK_IO_FILE* file;    // a streamed sound's open file, else null
  DSBUFFERDESC description;
  IDirectSoundBuffer* buffer;
  WAVEFORMATEX format;  // PCM, cbSize 0
  uint8_t* data;        // the samples until a static buffer holds them; a stream's staging buffer
  uint32_t data_bytes;  // for a streamed sound: the bytes still to read
  UINT timer;           // the one-shot player's timer
  uint32_t next_segment, segment_bytes;  // a streamed sound's refill state
  DWORD end_time;                        // tick count at which a streamed sound ends
};

// Messages of the layer ("Sound").
enum {
  PK_SND_MSG_CREATE = 0,
  PK_SND_MSG_COOPERATIVE = 1,
  PK_SND_MSG_RELEASE_OBJECT = 2,
  PK_SND_MSG_NULL_SOUND = 3,
  PK_SND_MSG_POSITION = 4,
  PK_SND_MSG_PLAY = 5,
  PK_SND_MSG_STOP = 6,
  PK_SND_MSG_NO_BUFFER = 7,
  PK_SND_MSG_RELEASE_BUFFER = 8,
  PK_SND_MSG_VOLUME = 9,
  PK_SND_MSG_ALLOCATE = 10,
  PK_SND_MSG_LOAD_WAVE = 11,
  PK_SND_MSG_UNLOCK = 12,
  PK_SND_MSG_LOCK = 13,
  PK_SND_MSG_CREATE_BUFFER = 14,
  PK_SND_MSG_STREAM_BUFFER = 15,
  PK_SND_MSG_NULL_OBJECT = 16,
  PK_SND_MSG_STACK_OVERFLOW = 17,
  PK_SND_MSG_STACK_UNDERFLOW = 18,
  PK_SND_MSG_OPEN_WAVE = 19,
  PK_SND_MSG_NOT_RIFF = 20,
  PK_SND_MSG_NOT_WAVE = 21,
  PK_SND_MSG_NOT_PCM = 22,
  PK_SND_MSG_BAD_DATA = 23,
  PK_SND_MSG_STATUS = 24,
  PK_SND_MSG_NO_LIST = 25,
  PK_SND_MSG_EMPTY_LIST = 26,
  PK_SND_MSG_PAN = 27,
};

// Commands of the Sound menu.
#define PK_SND_CMD_MUSIC 51001
#define PK_SND_CMD_EFFECTS 51002
#define PK_SND_CMD_QUALITY_0 51003
#define PK_SND_CMD_QUALITY_4 51004
#define PK_SND_CMD_QUALITY_8 51005

// ---- start, end and settings ----
int pk_snd_init(PK_SND_INIT* init);  // 1 with a device, 0 without
int pk_snd_deinit(void);
void pk_snd_load_settings(void);
void pk_snd_save_settings(void);
void pk_snd_set_music_volume(int volume);
void pk_snd_set_sound_volume(int volume);
void pk_snd_set_interpolation(int interpolation);
int pk_snd_toggle_music(void);    // the new state
int pk_snd_toggle_effects(void);  // the new state
void pk_snd_update_menu(void);
LRESULT pk_snd_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---- sound effects ----
PK_SOUND* pk_snd_load(const char* file_name);
int pk_snd_create_static(PK_SOUND* sound);
int pk_snd_play(PK_SOUND* sound, int loop);
int pk_snd_play_volume(PK_SOUND* sound, int ignored, int loop, int volume);
int pk_snd_stop(PK_SOUND* sound);
int pk_snd_set_volume(PK_SOUND* sound, int volume);
int pk_snd_set_pan(PK_SOUND* sound, int pan);
int pk_snd_is_playing(PK_SOUND* sound);
int pk_snd_free(PK_SOUND* sound);
DWORD pk_snd_get_position(PK_SOUND* sound);
// Writes into the sound's buffer; returns offset + the bytes written.
DWORD pk_snd_write(PK_SOUND* sound, const void* data, DWORD offset, DWORD bytes);

// ---- WAV readers ----
// Through the file layer (the resource pack too): the canonical layout.
int pk_snd_read_wave(PK_SOUND* sound);
// Through mmio (plain files): any chunk order. Each returns 0 or an mmio
// error code.
int pk_snd_mmio_open(const char* file_name, HMMIO* handle, WAVEFORMATEX** format, MMCKINFO* riff);
int pk_snd_mmio_find_data(HMMIO handle, MMCKINFO* data, MMCKINFO* riff);
int pk_snd_mmio_read(HMMIO handle, UINT bytes, BYTE* buffer, MMCKINFO* data, UINT* count);
int pk_snd_mmio_close(HMMIO handle, WAVEFORMATEX* format);
int pk_snd_mmio_load(const char* file_name, UINT* size, WAVEFORMATEX** format, BYTE** data);

// ---- streamed players ----
// A sound whose buffer holds `milliseconds` of the output format, in the
// sample format given (bits, channels, highest rate).
PK_SOUND* pk_snd_create(const PK_SND_FORMAT* format, int milliseconds);
// Null sound: opens and starts the stream. With the sound: refills it; the
// result is null once it has ended and been freed.
PK_SOUND* pk_snd_stream_wave(PK_SOUND* sound, const char* file_name);
int pk_snd_stream_play(const char* file_name);
int pk_snd_stream_open(void);
int pk_snd_stream_rewind(void);
void pk_snd_stream_timer(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                         DWORD_PTR reserved2);
int pk_snd_play_once(const char* file_name);
void pk_snd_once_timer(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                       DWORD_PTR reserved2);

// ---- music ----
int pk_snd_music_load(const char* file_name);
int pk_snd_music_play(int index);
int pk_snd_music_stop(int index);
int pk_snd_music_pause(int index, int pause);
int pk_snd_music_free(int index);
int pk_snd_music_update(int index);
int pk_snd_music_pan(int index, int pan);  // -100 left .. 100 right
int pk_snd_stop_mp3(void);
// Mutes (1) or lets sound (0) a module channel, 0 to 255, or all for 256.
void pk_snd_music_channel_mute(int channel, int mute);
// Writes into the music buffer; returns offset + the bytes written.
DWORD pk_snd_music_write(DWORD offset, DWORD bytes, const void* data);

// ---- the MP3 play list ----
// Appends the tracks a list file names; the number of tracks then in the
// list, or 0.
int pk_snd_mp3_load_list(const char* file_name);
// The next track in order is `first` (1 to count - 1; else the first);
// shuffle 1 shuffles, anything else keeps the list's order.
int pk_snd_mp3_set_order(int first, int shuffle);
// The next track's name (null for an empty list); its play count grows.
const char* pk_snd_mp3_next(void);
