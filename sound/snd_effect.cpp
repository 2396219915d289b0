// Sound effects: WAV files in static buffers, played, stopped, given their
// own volume and pan, and freed; the effect arrays.
#include <algorithm>
#include <cstring>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "sound/snd_internal.h"

int snd_effect_slot(const PK_SOUND* sound) {
  std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
  if (!snd.effects || !sound) return -1;
  for (int i = 0; i < snd.effect_size; ++i)
    if (snd.effects[i] == sound) return i;
  return -1;
}

// Both arrays 10 entries longer; on a failure the arrays keep their size.
static bool grow_effects() {
  int size = snd.effect_size + 10;
  auto* effects = static_cast<PK_SOUND**>(pk_mem_realloc(snd.effects, size * sizeof(PK_SOUND*)));
  if (!effects) {
    pk_dsp_message_box("Sound effect buffer reallocation error", "Sound Effects Disabled", 0);
    return false;
  }
  snd.effects = effects;
  snd_name(effects, "Sound Effect Array");
  auto* volumes = static_cast<int32_t*>(pk_mem_realloc(snd.effect_volumes, size * sizeof(int32_t)));
  if (!volumes) {
    pk_dsp_message_box("Sound effect volume buffer reallocation error", "Sound Effects Disabled",
                       0);
    return false;
  }
  snd.effect_volumes = volumes;
  snd_name(volumes, "Sound Effect Volume Array");
  for (int i = snd.effect_size; i < size; ++i) {
    effects[i] = nullptr;
    volumes[i] = 0;
  }
  snd.effect_size = size;
  return true;
}

int snd_effect_add(PK_SOUND* sound) {
  std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
  if (!snd.effects) return 0;
  // A growth that failed before is tried again before the arrays are full.
  if (snd.effect_count >= snd.effect_size && !grow_effects()) return 0;
  for (int i = 0; i < snd.effect_size; ++i) {
    if (snd.effects[i]) continue;
    snd.effects[i] = sound;
    snd.effect_volumes[i] = 100;
    if (++snd.effect_count == snd.effect_size) grow_effects();
    return 1;
  }
  return 0;
}

char* snd_copy_text(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(pk_mem_malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

PK_SOUND* pk_snd_load(const char* file_name) {
  // Without the effect arrays there is nowhere to keep a sound.
  if (!snd.ready || !snd.effects || !file_name) return nullptr;
  auto* sound = static_cast<PK_SOUND*>(pk_mem_calloc(1, sizeof(PK_SOUND)));
  char* name = sound ? snd_copy_text(file_name) : nullptr;
  if (!name) {
    pk_mem_free(sound);
    snd_report(PK_SND_MSG_ALLOCATE, file_name);
    return nullptr;
  }
  sound->name = name;
  if (!pk_snd_create_static(sound) || !snd_effect_add(sound)) {
    if (sound->buffer) sound->buffer->Release();
    pk_mem_free(sound->name);
    pk_mem_free(sound);
    return nullptr;
  }
  return sound;
}

int pk_snd_create_static(PK_SOUND* sound) {
  if (!sound) {
    snd_report(PK_SND_MSG_NULL_SOUND);
    return 0;
  }
  if (!pk_snd_read_wave(sound)) {
    snd_report(PK_SND_MSG_LOAD_WAVE, sound->name);
    return 0;
  }
  sound->description = DSBUFFERDESC{sizeof(DSBUFFERDESC),
                                    DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,
                                    sound->data_bytes, 0, &sound->format};
  int failure = -1;
  void *first = nullptr, *second = nullptr;
  DWORD first_bytes = 0, second_bytes = 0;
  if (!snd.device ||
      FAILED(snd.device->CreateSoundBuffer(&sound->description, &sound->buffer, nullptr))) {
    sound->buffer = nullptr;
    failure = PK_SND_MSG_CREATE_BUFFER;
  } else if (FAILED(sound->buffer->Lock(0, sound->data_bytes, &first, &first_bytes, &second,
                                        &second_bytes, 0))) {
    failure = PK_SND_MSG_LOCK;
  } else {
    std::memcpy(first, sound->data, first_bytes);
    if (second) std::memcpy(second, sound->data + first_bytes, second_bytes);
    if (FAILED(sound->buffer->Unlock(first, first_bytes, second, second_bytes)))
      failure = PK_SND_MSG_UNLOCK;
  }
  pk_mem_free(sound->data);
  sound->data = nullptr;
  if (failure >= 0) {
    snd_report(failure, sound->name);
    if (sound->buffer) sound->buffer->Release();
    sound->buffer = nullptr;
    return 0;
  }
  sound->buffer->SetVolume(snd_volume_mb(100));
  return 1;
}

// The checks every call on one sound starts with.
static bool usable(PK_SOUND* sound) {
  if (!sound) {
    snd_report(PK_SND_MSG_NULL_SOUND);
    return false;
  }
  if (!sound->buffer) {
    snd_report(PK_SND_MSG_NO_BUFFER, sound->name);
    return false;
  }
  return true;
}

int pk_snd_play(PK_SOUND* sound, int loop) {
  if (!snd.ready || !usable(sound)) return 0;
  if (FAILED(sound->buffer->SetCurrentPosition(0))) {
    snd_report(PK_SND_MSG_POSITION, sound->name);
    return 0;
  }
  if (FAILED(sound->buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0))) {
    snd_report(PK_SND_MSG_PLAY, sound->name);
    return 0;
  }
  return 1;
}

int pk_snd_play_volume(PK_SOUND* sound, int, int loop, int volume) {
  if (!snd.ready) return 0;
  pk_snd_set_volume(sound, volume);
  return pk_snd_play(sound, loop);
}

int pk_snd_stop(PK_SOUND* sound) {
  if (!usable(sound)) return 0;
  if (FAILED(sound->buffer->Stop())) {
    snd_report(PK_SND_MSG_STOP, sound->name);
    return 0;
  }
  return 1;
}

int pk_snd_set_volume(PK_SOUND* sound, int volume) {
  if (!usable(sound)) return 0;
  volume = std::clamp(volume, 0, 100);
  {
    std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
    int slot = snd_effect_slot(sound);
    if (slot >= 0) snd.effect_volumes[slot] = volume;
  }
  if (FAILED(sound->buffer->SetVolume(snd_volume_mb(volume)))) {
    snd_report(PK_SND_MSG_VOLUME, sound->name);
    return 0;
  }
  return 1;
}

int pk_snd_set_pan(PK_SOUND* sound, int pan) {
  if (!usable(sound)) return 0;
  if (FAILED(sound->buffer->SetPan(snd_pan_mb(pan)))) {
    snd_report(PK_SND_MSG_PAN, sound->name);
    return 0;
  }
  return 1;
}

int pk_snd_is_playing(PK_SOUND* sound) {
  if (!usable(sound)) return 0;
  DWORD status = 0;
  if (FAILED(sound->buffer->GetStatus(&status))) {
    snd_report(PK_SND_MSG_STATUS, sound->name);
    return 0;
  }
  return (status & (DSBSTATUS_PLAYING | DSBSTATUS_LOOPING)) ? 1 : 0;
}

int pk_snd_free(PK_SOUND* sound) {
  if (!usable(sound)) return 0;
  snd_once_forget(sound);
  // Out of the array first: the volume setters walk it from other callers.
  {
    std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
    int slot = snd_effect_slot(sound);
    if (slot >= 0) {
      snd.effects[slot] = nullptr;
      --snd.effect_count;
    }
  }
  if (pk_snd_is_playing(sound)) sound->buffer->Stop();
  pk_mem_free(sound->data);
  pk_mem_free(sound->name);
  if (sound->file) pk_io_fclose(sound->file);
  if (sound->buffer->Release() != 0) snd_report(PK_SND_MSG_RELEASE_BUFFER);
  pk_mem_free(sound);
  return 1;
}

DWORD pk_snd_get_position(PK_SOUND* sound) {
  DWORD play = 0;
  if (sound && sound->buffer) sound->buffer->GetCurrentPosition(&play, nullptr);
  return play;
}

DWORD pk_snd_write(PK_SOUND* sound, const void* data, DWORD offset, DWORD bytes) {
  if (!sound || !sound->buffer) return offset;
  return snd_buffer_write(sound->buffer, sound->description.dwBufferBytes, data, offset, bytes);
}
