// Music streaming: the loaded musics, playing, stopping and pausing, and the
// timer thread's refill of the one-second looping music buffer, ten segments
// at a time at most. Every operation that touches the module engine, an MP3
// decoder, the mix buffer or the music buffer holds the sound semaphore, a
// mutex its owner may take again, so the refill never meets them half done.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "sound/mod/mod.h"
#include "sound/mp3/mp3.h"
#include "sound/snd_internal.h"

snd_music_lock::snd_music_lock(DWORD timeout_ms) {
  held = snd.semaphore && WaitForSingleObject(snd.semaphore, timeout_ms) != WAIT_TIMEOUT;
  // Without a semaphore (it could not be made) the music runs without it.
  timed_out = snd.semaphore && !held;
}

snd_music_lock::~snd_music_lock() {
  if (held) ReleaseMutex(snd.semaphore);
}

DWORD snd_refill_wait_ms = 5000;

namespace {

bool has_device() { return snd.ready != 0; }

// The entry of a music index, or null for 0, one outside the array or a free one.
SND_MUSIC_ENTRY* entry_of(int index) {
  if (!snd.musics || index < 1 || index > snd.music_size) return nullptr;
  SND_MUSIC_ENTRY* e = &snd.musics[index - 1];
  return e->type == SND_MUSIC_FREE ? nullptr : e;
}

bool playlist_playing() { return snd.playlist_count > 0 && !snd.ended.load(); }

void message(const char* format, const char* name) {
  char text[MAX_PATH + 40];
  std::snprintf(text, sizeof text, format, name);
  pk_dsp_message_box(text, nullptr, 0);
}

// The whole mix buffer into the music buffer, which plays it from the start.
void restart_buffer() {
  if (!snd.music_buffer) return;
  snd.music_buffer->Stop();
  pk_snd_music_write(0, snd.mix_bytes, snd.mix);
  snd.next_segment = 0;
  snd.music_buffer->SetCurrentPosition(0);
  snd.music_buffer->Play(0, 0, DSBPLAY_LOOPING);
}

// The segment of the music buffer where a list's track ran out, -1 while
// its decoder goes on. The track has ended once the play cursor has passed
// that segment: the next track would cut off what the buffer still holds.
int tail_segment = -1;

void fill(const SND_MUSIC_ENTRY* e, uint32_t offset, uint32_t bytes) {
  if (e->type == SND_MUSIC_MODULE) {
    mod_render(snd.mix + offset, bytes);
    return;
  }
  auto* decoder = static_cast<MP3_DECODER*>(e->pointer);
  for (uint32_t at = offset; at < offset + bytes; at += snd.segment_bytes)
    if (!mp3_read(decoder, snd.mix + at, snd.segment_bytes) && snd.playlist_count && tail_segment < 0)
      tail_segment = int(at / snd.segment_bytes);
}

// The whole mix buffer from an MP3, to be played from its start.
void fill_whole(const SND_MUSIC_ENTRY* e) {
  tail_segment = -1;
  fill(e, 0, snd.mix_bytes);
}

// Stops the current music: the buffer goes on playing silence.
int stop(int index) {
  snd_music_lock lock;
  snd.current_music = 0;
  if (snd.init && snd.init->music_running) *snd.init->music_running = 0;
  if (snd.mix) {
    snd_fill_silence(snd.mix, snd.mix_bytes, snd.format.bits);
    restart_buffer();
  }
  SND_MUSIC_ENTRY* e = entry_of(index);
  if (e && e->type == SND_MUSIC_MODULE) mod_song_stop();
  if (e && e->type == SND_MUSIC_MP3) pk_snd_stop_mp3();
  return e != nullptr;
}

}  // namespace

int pk_snd_music_add(void* pointer, int type) {
  snd_music_lock lock;
  if (!snd.musics) return 0;
  int free_entry = -1;
  for (int i = 0; i < snd.music_size && free_entry < 0; i++)
    if (snd.musics[i].type == SND_MUSIC_FREE) free_entry = i;
  if (free_entry < 0) return 0;
  snd.musics[free_entry] = SND_MUSIC_ENTRY{type, pointer};
  if (free_entry == snd.music_size - 1) {
    auto* grown = static_cast<SND_MUSIC_ENTRY*>(
        pk_mem_realloc(snd.musics, size_t(snd.music_size + 10) * sizeof(SND_MUSIC_ENTRY)));
    if (!grown) {
      pk_dsp_message_box("Modules buffer reallocation error", "Music Disabled", 0);
    } else {
      std::memset(grown + snd.music_size, 0, 10 * sizeof(SND_MUSIC_ENTRY));
      snd.musics = grown;
      snd.music_size += 10;
    }
  }
  return free_entry + 1;
}

int pk_snd_load_s3m(const char* file_name) {
  MOD_SONG* song = mod_load_s3m(file_name, 2, snd.music_pool);
  if (!song) {
    message("Could not load %s", file_name);
    return 0;
  }
  int index;
  {
    snd_music_lock lock;
    mod_song_set(0, song);
    index = pk_snd_music_add(song, SND_MUSIC_MODULE);
  }
  if (!index) {
    snd_music_lock lock;
    pk_snd_free_s3m(song);
  }
  return index;
}

int pk_snd_load_mp3(const char* file_name) {
  MP3_DECODER* decoder =
      mp3_open(file_name, snd.playlist_count ? MP3_OPEN_MEMORY : MP3_OPEN_MEMORY | MP3_OPEN_LOOP, &snd.format);
  if (!decoder) {
    message("Could not load %s", file_name);
    return 0;
  }
  const int index = pk_snd_music_add(decoder, SND_MUSIC_MP3);
  if (!index) pk_snd_free_mp3(decoder);
  return index;
}

void pk_snd_free_s3m(void* song) {
  snd_music_lock lock;
  // Slot 0 holds the last module loaded: this one goes from it.
  mod_song_set(0, static_cast<MOD_SONG*>(song));
  mod_song_free(0, snd.music_pool);
}

void pk_snd_free_mp3(void* decoder) {
  snd_music_lock lock;
  mp3_close(static_cast<MP3_DECODER*>(decoder));
}

int pk_snd_stop_mp3(void) { return 1; }

int pk_snd_music_load(const char* file_name) {
  if (!has_device() || !file_name) return 0;
  if (snd.playlist_count) {
    if (!snd.ended.load()) return 1;
    const char* name = nullptr;
    for (int taken = 0; taken < snd.playlist_count; taken++) {
      name = pk_snd_mp3_next();
      if (!name) return 0;
      if (taken + 1 < snd.playlist_count && !pk_io_exists(name, 2)) continue;
      const int index = pk_snd_load_mp3(name);
      if (index || taken + 1 == snd.playlist_count) return index;
    }
    return 0;
  }
  if (!pk_io_exists(file_name, 3)) {
    message("File not found %s", file_name);
    return 0;
  }
  char upper[MAX_PATH];
  std::snprintf(upper, sizeof upper, "%s", file_name);
  for (char* p = upper; *p; p++) *p = char(std::toupper(static_cast<unsigned char>(*p)));
  if (std::strstr(upper, ".S3M")) return pk_snd_load_s3m(file_name);
  if (std::strstr(upper, ".MP3")) return pk_snd_load_mp3(file_name);
  return 0;
}

int pk_snd_music_play(int index) {
  if (!has_device()) return 0;
  snd.remembered_music = index;
  if (!snd.music_on || !index || snd.current_music.load()) return 0;
  if (playlist_playing()) return 1;
  snd_music_lock lock;
  SND_MUSIC_ENTRY* e = entry_of(index);
  if (!e || !snd.mix) return 0;
  if (e->type == SND_MUSIC_MODULE) {
    // The song of this entry, whichever module was loaded last.
    mod_song_set(0, static_cast<MOD_SONG*>(e->pointer));
    if (mod_song_select(0) || mod_song_reset()) return 0;
    mod_control(uint32_t(snd.music_volume) * 131072 / 100, uint16_t(snd.format.highest_rate),
                uint8_t(snd_output_format_byte()), MOD_PLAY_ON | MOD_PLAY_LOOP, 0, 0, 256, 128);
    mod_render(snd.mix, snd.mix_bytes);
  } else {
    mp3_set_volume(static_cast<MP3_DECODER*>(e->pointer), snd.music_volume);
    fill_whole(e);
  }
  restart_buffer();
  if (snd.init && snd.init->music_running) *snd.init->music_running = snd.active.load();
  snd.current_music = index;
  if (snd.playlist_count) snd.ended = 0;
  return 1;
}

int pk_snd_music_stop(int index) {
  if (!has_device() || !index || !snd.current_music.load()) return 0;
  if (playlist_playing() && snd.music_on) return 1;
  return stop(index);
}

int pk_snd_music_pause(int index, int pause) {
  if (!has_device() || !index || !snd.current_music.load()) return 0;
  snd_music_lock lock;
  SND_MUSIC_ENTRY* e = entry_of(index);
  if (!e || !snd.mix) return 0;
  if (e->type == SND_MUSIC_MODULE)
    mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, pause ? MOD_PLAY_LOOP : MOD_PLAY_ON | MOD_PLAY_LOOP, 0xFFFF, 0xFFFF,
                0xFFFF, 0xFFFF);
  if (snd.music_buffer) snd.music_buffer->Stop();
  if (pause) snd_fill_silence(snd.mix, snd.mix_bytes, snd.format.bits);
  else if (e->type == SND_MUSIC_MODULE) mod_render(snd.mix, snd.mix_bytes);
  else fill_whole(e);
  restart_buffer();
  return 1;
}

int pk_snd_music_pan(int index, int pan) {
  if (!has_device()) return 0;
  snd_music_lock lock;
  SND_MUSIC_ENTRY* e = entry_of(index);
  if (!e) return 0;
  pan = pan < -100 ? -100 : pan > 100 ? 100 : pan;
  if (e->type == SND_MUSIC_MODULE)
    mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF, uint16_t((pan + 100) * 256 / 200));
  else mp3_set_balance(static_cast<MP3_DECODER*>(e->pointer), pan);
  return 1;
}

int pk_snd_music_free(int index) {
  if (!snd.musics) return 0;
  if (index < 1 || index > snd.music_size) return 0;
  if (playlist_playing()) return 1;
  snd_music_lock lock(INFINITE);
  SND_MUSIC_ENTRY* e = entry_of(index);
  if (!e) return 1;
  if (snd.current_music.load() == index) stop(index);
  if (e->type == SND_MUSIC_MODULE) pk_snd_free_s3m(e->pointer);
  else pk_snd_free_mp3(e->pointer);
  *e = SND_MUSIC_ENTRY{SND_MUSIC_FREE, nullptr};
  return 1;
}

int pk_snd_music_update(int index) {
  if (!has_device() || !index || !snd.current_music.load() || !entry_of(index)) return 0;
  snd_music_lock lock(snd_refill_wait_ms);
  if (lock.timed_out) return 0;
  // The music may have been stopped or freed while the lock was awaited.
  SND_MUSIC_ENTRY* e = entry_of(index);
  if (!e || snd.current_music.load() != index || !snd.music_buffer || !snd.mix) return 0;
  snd.busy = 1;
  DWORD play = 0;
  if (SUCCEEDED(snd.music_buffer->GetCurrentPosition(&play, nullptr))) {
    const uint32_t next = uint32_t(snd.next_segment.load());
    const uint32_t count = snd_segments_due(play, snd.segment_bytes, next);
    if (count) {
      const uint32_t offset = next * snd.segment_bytes, bytes = count * snd.segment_bytes;
      const int tail = tail_segment;
      fill(e, offset, bytes);
      pk_snd_music_write(offset, bytes, snd.mix + offset);
      snd.next_segment = int((next + count) % SND_SEGMENTS);
      // The segments due are those the play cursor has passed.
      if (tail >= int(next) && tail < int(next + count)) {
        tail_segment = -1;
        snd.ended = 1;
      }
    }
  }
  if (snd.playlist_count && snd.ended.load()) {
    // The next entry of the play list: this refill holds the lock, which
    // stopping and freeing take again.
    stop(index);
    pk_snd_music_free(index);
    pk_snd_music_play(pk_snd_music_load("NoName.mp3"));
  }
  snd.busy = 0;
  return 1;
}

void pk_snd_music_channel_mute(int channel, int mute) {
  if (channel < 0 || channel > 256) return;
  snd_music_lock lock;
  mod_channel_enable(uint32_t(channel), mute ? 0 : 1);
}
