// The sound layer's own state and helpers, shared by its files (device and
// settings, effects, WAV readers, streamed players, music).
#pragma once

#include <atomic>
#include <mutex>

#include "sound/pk_snd.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

// Music array entry types.
enum { SND_MUSIC_FREE = 0, SND_MUSIC_MODULE = 1, SND_MUSIC_MP3 = 2 };
#define SND_SEGMENTS 10  // refill segments of the music buffer and of a streamed sound

struct MOD_POOL;

struct SND_MUSIC_ENTRY {
  int32_t type;
  void* pointer;  // the module song or the MP3 decoder
};

struct SND_STATE {
  PK_SND_INIT* init;
  int module;  // error module id
  int ready;   // the device is open
  // While the settings are read before the device exists: the setters
  // store their values and touch nothing else.
  int settings_only;
  IDirectSound* device;
  IDirectSoundBuffer* primary;
  PK_SND_FORMAT format;
  int music_on, effects_on;
  int music_volume, sound_volume;  // 0 to 100, whatever the switches
  int interpolation;
  std::atomic<int> active;  // the last WM_ACTIVATE state
  HMENU sound_menu, quality_menu;

  // Effects: both arrays grow 10 entries at a time.
  PK_SOUND** effects;
  int32_t* effect_volumes;
  int effect_size, effect_count;

  // Music: the looping one-second buffer, its mix buffer in memory, the
  // loaded musics and the refill state.
  IDirectSoundBuffer* music_buffer;
  uint8_t* mix;
  uint32_t mix_bytes, segment_bytes;
  SND_MUSIC_ENTRY* musics;
  int music_size;
  MOD_POOL* music_pool;  // the module engine's pool the layer loads songs into
  std::atomic<int> current_music, remembered_music, next_segment, busy, ended;
  int playlist_count;
  HANDLE semaphore;  // the sound semaphore, null when it could not be made
};
extern SND_STATE snd;

// Guards the effect arrays: the one-shot player frees its sounds on a timer
// thread.
extern std::recursive_mutex snd_effect_lock;

// The report rule with the layer's record and module; `name` goes into
// pk_error_text first when given.
void snd_report(int code, const char* name = nullptr);
// Names a block when the report flag is set.
void snd_name(void* block, const char* name);
// A tracked copy of a text, or null.
char* snd_copy_text(const char* text);

// DirectSound's units for an effect of own volume `own` (0 to 100) at the
// layer's sound volume, and for a pan of -100 to 100.
LONG snd_volume_mb(int own);
LONG snd_pan_mb(int pan);
// Sets every loaded sound's buffer volume again from its own volume.
void snd_apply_volumes(void);
// The slot of a sound in the effect array, or -1.
int snd_effect_slot(const PK_SOUND* sound);
// Enters a sound with own volume 100; 0 when there is no room.
int snd_effect_add(PK_SOUND* sound);

// Silence in a buffer's sample format: 128 for 8-bit samples, else 0.
void snd_fill_silence(void* data, size_t bytes, int bits);
// Locks a range of a buffer (restoring a lost buffer once), copies both
// pieces of a range that wraps and unlocks; returns offset + bytes written,
// or the offset when nothing could be written. The range is cut to the
// buffer's size.
DWORD snd_buffer_write(IDirectSoundBuffer* buffer, DWORD buffer_bytes, const void* data,
                       DWORD offset, DWORD bytes);
// Round-robin segment refill shared by the music buffer and streamed
// sounds: the segments the play cursor has passed since `next`, up to the
// buffer's end (the rest comes at the next call). Returns the count.
uint32_t snd_segments_due(DWORD play_cursor, uint32_t segment_bytes, uint32_t next);

// Opens a WAV file through the file layer and checks its canonical layout:
// the file is left at the samples, with the PCM format and the bytes of
// whole frames the file holds of them. Null (reported with the name) when it
// is refused.
PK_IO_FILE* snd_wave_open(const char* name, WAVEFORMATEX* format, uint32_t* data_bytes);

// The music buffer (one second of the output format, ten whole-frame
// segments) and its mix buffer.
int create_buffer(IDirectSoundBuffer** out);
// The type of the music of an index (SND_MUSIC_FREE when none).
int snd_music_type(int index);

// The file streamed by the 50 ms timer (one at a time).
struct SND_STREAM {
  char name[MAX_PATH];
  HMMIO mmio;
  WAVEFORMATEX* format;
  MMCKINFO riff, data;
  IDirectSoundBuffer* buffer;
  uint32_t size, segment;  // six segments of a fifth of a second
  uint32_t write;          // offset of the segment refilled next
  DWORD last_cursor;
  uint64_t total;     // bytes played
  int end;            // the data has been read to its end
  int segments_left;  // segments the cursor must still leave before the end
  int finished;
  std::atomic<UINT> timer;
  std::atomic<int> busy;
  int period;  // the timer resolution is held
};
extern SND_STREAM snd_stream;

// The streamed players' end: the timer stream stopped and released, the
// one-shot sounds still waiting freed.
void snd_stream_stop(void);
void snd_once_end_all(void);
// A sound freed by its owner leaves the one-shot table (its watch ends).
void snd_once_forget(const PK_SOUND* sound);

// ---- the module engine and the MP3 decoder, as the layer calls them ----
int snd_engine_start(void);  // pools, host callbacks and counts; 1 or 0
int snd_engine_end(void);    // arrays, host and pools gone: 1; 0 when a pool kept blocks
void snd_engine_volume(int volume);  // 131072 is full volume
void snd_engine_format(int format);  // the output format byte
void snd_mp3_volume(void* decoder, int volume);
// The MP3 play list's names and array freed.
void snd_playlist_free(void);

// ---- music streaming ----
// The sound semaphore for a scope: main-thread operations wait for it
// without limit, the refill for at most snd_refill_wait_ms. Without a
// semaphore (it could not be made) the music runs without it.
struct snd_music_lock {
  explicit snd_music_lock(DWORD timeout_ms = INFINITE);
  ~snd_music_lock();
  snd_music_lock(const snd_music_lock&) = delete;
  snd_music_lock& operator=(const snd_music_lock&) = delete;
  bool held;
  bool timed_out;
};
extern DWORD snd_refill_wait_ms;  // 5000
// The module engine's output format byte for the device's format and the
// interpolation setting.
int snd_output_format_byte(void);
int pk_snd_music_add(void* pointer, int type);  // the music index, 0 when there is no room
int pk_snd_load_s3m(const char* file_name);
int pk_snd_load_mp3(const char* file_name);
void pk_snd_free_s3m(void* song);
void pk_snd_free_mp3(void* decoder);

