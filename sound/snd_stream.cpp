// Players for sounds too long for a static buffer: a streamed sound the
// caller refills, a file streamed by a 50 ms timer, and a one-shot sound
// freed by a 200 ms watch once it has ended.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "platform/mmsystem.h"
#include "platform/win_kernel.h"
#include "sound/snd_internal.h"


// ---------------------------------------------------------------------------
// Streamed sound

PK_SOUND* pk_snd_create(const PK_SND_FORMAT* format, int milliseconds) {
  if (!snd.device) {
    pk_dsp_message_box("m_pDirectSoundObj is NULL in pk_snd_create()", "Terminating", 0);
    return nullptr;
  }
  if (!format || milliseconds <= 0 || !snd.effects) return nullptr;
  WAVEFORMATEX wave = pf_pcm_format(format->highest_rate, format->bits, format->channels);
  // Measured in the output format, cut to ten segments of whole frames of
  // the buffer's own format.
  uint64_t bytes = uint64_t(snd.format.bits / 8) * snd.format.channels * snd.format.highest_rate *
                   uint64_t(milliseconds) / 1000;
  uint64_t align = wave.nBlockAlign ? wave.nBlockAlign : 1;
  uint64_t segment = bytes / SND_SEGMENTS / align * align;
  bytes = std::min<uint64_t>(segment * SND_SEGMENTS, DSBSIZE_MAX / SND_SEGMENTS / align * align *
                                                         SND_SEGMENTS);
  auto* sound = static_cast<PK_SOUND*>(pk_mem_calloc(1, sizeof(PK_SOUND)));
  if (!sound) {
    snd_report(PK_SND_MSG_ALLOCATE);
    return nullptr;
  }
  sound->format = wave;
  sound->description = DSBUFFERDESC{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,
                                    DWORD(bytes), 0, &sound->format};
  if (FAILED(snd.device->CreateSoundBuffer(&sound->description, &sound->buffer, nullptr))) {
    snd_report(PK_SND_MSG_CREATE_BUFFER);
    pk_mem_free(sound);
    return nullptr;
  }
  sound->data = static_cast<uint8_t*>(pk_mem_malloc(size_t(bytes)));
  snd_name(sound->data, "pk_snd_create output buffer");
  if (!sound->data) {
    snd_report(PK_SND_MSG_ALLOCATE);
    sound->buffer->Release();
    pk_mem_free(sound);
    return nullptr;
  }
  snd_fill_silence(sound->data, size_t(bytes), wave.wBitsPerSample);
  snd_buffer_write(sound->buffer, DWORD(bytes), sound->data, 0, DWORD(bytes));
  sound->segment_bytes = uint32_t(bytes / SND_SEGMENTS);
  sound->next_segment = 0;
  if (FAILED(sound->buffer->SetVolume(snd_volume_mb(100)))) snd_report(PK_SND_MSG_LOAD_WAVE);
  if (!snd_effect_add(sound)) {
    sound->buffer->Release();
    pk_mem_free(sound->data);
    pk_mem_free(sound);
    return nullptr;
  }
  return sound;
}

// Reads up to `bytes` of the stream's file into its staging buffer at
// `offset`, silence after the data's end; the file closes after its last
// byte.
static void stream_read(PK_SOUND* sound, uint32_t offset, uint32_t bytes) {
  uint32_t wanted = std::min(bytes, sound->data_bytes);
  size_t got = wanted ? pk_io_fread(sound->data + offset, 1, wanted, sound->file) : 0;
  snd_fill_silence(sound->data + offset + got, bytes - got, sound->format.wBitsPerSample);
  sound->data_bytes = got < wanted ? 0 : sound->data_bytes - uint32_t(got);
  if (!sound->data_bytes) {
    pk_io_fclose(sound->file);
    sound->file = nullptr;
  }
}

PK_SOUND* pk_snd_stream_wave(PK_SOUND* sound, const char* file_name) {
  if (!sound) {
    if (!snd.ready) return nullptr;
    WAVEFORMATEX wave;
    uint32_t data_bytes = 0;
    PK_IO_FILE* file = snd_wave_open(file_name, &wave, &data_bytes);
    if (!file) return nullptr;
    PK_SND_FORMAT format{uint8_t(wave.wBitsPerSample), uint8_t(wave.nChannels), {0, 0},
                         wave.nSamplesPerSec, wave.nSamplesPerSec};
    sound = pk_snd_create(&format, 1000);
    char* name = sound ? snd_copy_text(file_name) : nullptr;
    if (!name) {
      pk_io_fclose(file);
      if (sound) pk_snd_free(sound);
      return nullptr;
    }
    sound->name = name;
    sound->file = file;
    sound->data_bytes = data_bytes;
    DWORD size = sound->description.dwBufferBytes;
    stream_read(sound, 0, size);
    snd_buffer_write(sound->buffer, size, sound->data, 0, size);
    sound->buffer->Play(0, 0, DSBPLAY_LOOPING);
    // In 64 bits and by the whole frame, so no rate divides by zero.
    uint64_t length_ms = uint64_t(data_bytes) * 1000 / (uint64_t(wave.nSamplesPerSec) * wave.nBlockAlign);
    sound->end_time = GetTickCount() + DWORD(length_ms) - 150;
    return sound;
  }
  if (sound->file && sound->buffer) {
    DWORD play = 0;
    sound->buffer->GetCurrentPosition(&play, nullptr);
    uint32_t count = snd_segments_due(play, sound->segment_bytes, sound->next_segment);
    if (count) {
      uint32_t offset = sound->next_segment * sound->segment_bytes;
      uint32_t bytes = count * sound->segment_bytes;
      stream_read(sound, offset, bytes);
      snd_buffer_write(sound->buffer, sound->description.dwBufferBytes, sound->data + offset,
                       offset, bytes);
      sound->next_segment = (sound->next_segment + count) % SND_SEGMENTS;
    }
  }
  if (!sound->file && int32_t(GetTickCount() - sound->end_time) >= 0) {
    pk_snd_stop(sound);
    pk_snd_free(sound);
    return nullptr;
  }
  return sound;
}

// ---------------------------------------------------------------------------
// Timer-streamed file: six segments of a fifth of a second, refilled one at
// a time behind the play cursor by a 50 ms timer.
//
// At the data's end the stream counts the segments that still hold data not
// yet played; each one the cursor leaves is silenced, so the loop does not
// play it again, and when none is left the stream stops and lets go of its
// timer, buffer and file.

SND_STREAM snd_stream;

namespace {

constexpr int k_stream_segments = 6;
constexpr UINT k_stream_period = 50;
SND_STREAM& stream = snd_stream;
std::mutex stream_release_lock;

// Fills [offset, offset + bytes) of the stream buffer from the data, silence
// after its end; returns the unlock result.
HRESULT stream_fill(uint32_t offset, uint32_t bytes, bool at_open) {
  void *first, *second;
  DWORD first_bytes, second_bytes;
  HRESULT result =
      stream.buffer->Lock(offset, bytes, &first, &first_bytes, &second, &second_bytes, 0);
  if (FAILED(result)) return result;
  uint32_t read = 0;
  BYTE* parts[2] = {static_cast<BYTE*>(first), static_cast<BYTE*>(second)};
  DWORD sizes[2] = {first_bytes, second ? second_bytes : 0};
  for (int p = 0; p < 2; ++p) {
    UINT got = 0;
    if (!stream.end && sizes[p] &&
        pk_snd_mmio_read(stream.mmio, sizes[p], parts[p], &stream.data, &got) != MMSYSERR_NOERROR)
      got = 0;
    if (got < sizes[p]) {
      snd_fill_silence(parts[p] + got, sizes[p] - got, stream.format->wBitsPerSample);
      if (!stream.end) {
        stream.end = 1;
        read += got;
        // At the open every data segment lies ahead of the cursor; later the
        // whole buffer does, less this segment when it got nothing.
        stream.segments_left = at_open ? int((read + stream.segment - 1) / stream.segment)
                                       : (read ? k_stream_segments : k_stream_segments - 1);
      }
    } else {
      read += got;
    }
  }
  return stream.buffer->Unlock(first, first_bytes, second, second_bytes);
}

}  // namespace

int pk_snd_stream_open(void) {
  if (stream.buffer || stream.mmio) snd_stream_stop();
  if (!snd.device) return 0;
  if (pk_snd_mmio_open(stream.name, &stream.mmio, &stream.format, &stream.riff)) return 0;
  const WAVEFORMATEX* f = stream.format;
  uint32_t align = f->nBlockAlign;
  if (f->wFormatTag != WAVE_FORMAT_PCM || !align || !f->nSamplesPerSec ||
      pk_snd_mmio_find_data(stream.mmio, &stream.data, &stream.riff)) {
    pk_snd_mmio_close(stream.mmio, stream.format);
    stream.mmio = nullptr;
    stream.format = nullptr;
    return 0;
  }
  // A fifth of a second of the file's own frames.
  uint64_t segment = uint64_t(f->nSamplesPerSec) * align * 120 / 600 / align * align;
  segment = std::clamp<uint64_t>(segment, align, DSBSIZE_MAX / k_stream_segments / align * align);
  stream.segment = uint32_t(segment);
  stream.size = stream.segment * k_stream_segments;
  WAVEFORMATEX wave = *f;
  wave.cbSize = 0;
  DSBUFFERDESC description{sizeof(DSBUFFERDESC),
                           DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,
                           stream.size, 0, &wave};
  if (FAILED(snd.device->CreateSoundBuffer(&description, &stream.buffer, nullptr))) {
    stream.buffer = nullptr;
    pk_snd_mmio_close(stream.mmio, stream.format);
    stream.mmio = nullptr;
    stream.format = nullptr;
    return 0;
  }
  stream.end = 0;
  stream.segments_left = 0;
  stream_fill(0, stream.size, true);
  stream.write = 0;
  stream.last_cursor = 0;
  stream.total = 0;
  stream.finished = 0;
  return 0;
}

int pk_snd_stream_rewind(void) {
  while (stream.busy.exchange(1)) Sleep(1);
  HRESULT result = DSERR_GENERIC;
  if (stream.buffer && !pk_snd_mmio_find_data(stream.mmio, &stream.data, &stream.riff)) {
    stream.end = 0;
    stream.segments_left = 0;
    stream.buffer->SetCurrentPosition(0);
    result = stream_fill(0, stream.size, true);
    stream.write = 0;
    stream.last_cursor = 0;
    stream.total = 0;
    stream.finished = 0;
  }
  stream.busy = 0;
  return int(result);
}

int pk_snd_stream_play(const char* file_name) {
  snd_stream_stop();
  if (!file_name) return 0;
  std::snprintf(stream.name, sizeof(stream.name), "%s", file_name);
  pk_snd_stream_open();
  if (!stream.buffer) return 0;
  stream.buffer->SetCurrentPosition(0);
  stream.buffer->Play(0, 0, DSBPLAY_LOOPING);
  if (timeBeginPeriod(k_stream_period) != TIMERR_NOERROR) {
    snd_stream_stop();
    return 0;
  }
  stream.period = 1;
  stream.timer = timeSetEvent(k_stream_period, 10, pk_snd_stream_timer, 0, TIME_PERIODIC);
  if (!stream.timer) snd_stream_stop();
  return 0;
}

void pk_snd_stream_timer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (stream.busy.exchange(1)) return;
  if (!stream.buffer || stream.finished) {
    stream.busy = 0;
    return;
  }
  DWORD play = 0;
  stream.buffer->GetCurrentPosition(&play, nullptr);
  // The segment at the write offset is still being played.
  if (stream.write <= play && play < stream.write + stream.segment) {
    stream.busy = 0;
    return;
  }
  stream.total += play >= stream.last_cursor ? play - stream.last_cursor
                                             : stream.size - stream.last_cursor + play;
  stream.last_cursor = play;
  if (stream.end) {
    void *first, *second;
    DWORD first_bytes, second_bytes;
    if (SUCCEEDED(stream.buffer->Lock(stream.write, stream.segment, &first, &first_bytes, &second,
                                      &second_bytes, 0))) {
      snd_fill_silence(first, first_bytes, stream.format->wBitsPerSample);
      stream.buffer->Unlock(first, first_bytes, second, second_bytes);
    }
    if (--stream.segments_left <= 0) {
      stream.finished = 1;
      snd_stream_stop();
      stream.busy = 0;
      return;
    }
  } else {
    stream_fill(stream.write, stream.segment, false);
  }
  stream.write = (stream.write + stream.segment) % stream.size;
  stream.busy = 0;
}

void snd_stream_stop(void) {
  // From the main thread the kill waits for a refill under way; from the
  // stream's own timer it only ends the timer.
  UINT timer = stream.timer.exchange(0);
  if (timer) timeKillEvent(timer);
  std::lock_guard<std::mutex> guard(stream_release_lock);
  if (stream.period) timeEndPeriod(k_stream_period);
  stream.period = 0;
  if (stream.buffer) {
    stream.buffer->Stop();
    stream.buffer->Release();
    stream.buffer = nullptr;
  }
  if (stream.mmio || stream.format) pk_snd_mmio_close(stream.mmio, stream.format);
  stream.mmio = nullptr;
  stream.format = nullptr;
}

// ---------------------------------------------------------------------------
// One-shot sounds

namespace {

constexpr int k_once_slots = 10;
constexpr UINT k_once_period = 200;
PK_SOUND* once_table[k_once_slots];

// Ends one watch: the slot was emptied under the lock by the caller.
void once_end(PK_SOUND* sound, bool free_sound) {
  UINT timer = sound->timer;
  sound->timer = 0;
  if (timer) {
    timeKillEvent(timer);
    timeEndPeriod(k_once_period);
  }
  if (free_sound) {
    pk_snd_stop(sound);
    pk_snd_free(sound);
  }
}

}  // namespace

int pk_snd_play_once(const char* file_name) {
  PK_SOUND* sound = pk_snd_load(file_name);
  if (!sound) return 1;
  pk_snd_set_volume(sound, 1);
  pk_snd_play(sound, 0);
  std::unique_lock<std::recursive_mutex> guard(snd_effect_lock);
  int slot = 0;
  while (slot < k_once_slots && once_table[slot]) ++slot;
  // With every slot taken it plays on unwatched.
  if (slot == k_once_slots) return 1;
  if (timeBeginPeriod(k_once_period) != TIMERR_NOERROR) {
    guard.unlock();
    pk_snd_free(sound);
    return 1;
  }
  once_table[slot] = sound;
  sound->timer = timeSetEvent(k_once_period, 10, pk_snd_once_timer, 0, TIME_PERIODIC);
  if (!sound->timer) {
    once_table[slot] = nullptr;
    timeEndPeriod(k_once_period);
    guard.unlock();
    pk_snd_free(sound);
    return 1;
  }
  return 0;
}

void pk_snd_once_timer(UINT timer_id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  PK_SOUND* ended = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
    for (PK_SOUND*& slot : once_table) {
      if (slot && slot->timer == timer_id) {
        if (pk_snd_is_playing(slot)) return;
        ended = slot;
        slot = nullptr;
        break;
      }
    }
  }
  // Outside the lock: killing a timer waits for its callback, which may be
  // waiting for the lock.
  if (ended) once_end(ended, true);
}

void snd_once_forget(const PK_SOUND* sound) {
  PK_SOUND* watched = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
    for (PK_SOUND*& slot : once_table) {
      if (slot == sound) {
        watched = slot;
        slot = nullptr;
      }
    }
  }
  if (watched) once_end(watched, false);
}

void snd_once_end_all(void) {
  for (;;) {
    PK_SOUND* sound = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
      for (PK_SOUND*& slot : once_table) {
        if (slot) {
          sound = slot;
          slot = nullptr;
          break;
        }
      }
    }
    if (!sound) return;
    once_end(sound, true);
  }
}
