#include "platform/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

constexpr int64_t k_unity = int64_t(1) << 24;  // gain 1 in 8.24 fixed point

struct pf_dsound_buffer {
  IDirectSoundBuffer* iface = nullptr;
  ULONG refs = 1;
  bool primary = false;
  DWORD flags = 0;
  WAVEFORMATEX format{};
  std::vector<uint8_t> bytes;
  DWORD size = 0;
  uint32_t frames = 0;
  uint32_t align = 1;

  // Mixer state, under g_mix.
  pf_dsound_buffer* prev = nullptr;
  pf_dsound_buffer* next = nullptr;
  bool attached = false;
  bool playing = false;
  bool looping = false;
  bool lost = false;
  uint64_t position = 0;  // frames, 32.32 fixed point
  uint64_t step = 0;      // buffer frames per output frame, 32.32
  LONG volume = 0;
  LONG pan = 0;
  DWORD frequency = 0;
  int64_t gain_left = k_unity;  // 8.24
  int64_t gain_right = k_unity;
};

namespace {

// The mixer's lock: the list of buffers, their positions and gains, the
// output format and the capture. Every holder keeps it for a few
// operations at most, so the audio callback never waits long.
std::mutex g_mix;

struct Device {
  IDirectSound* object = nullptr;
  SDL_AudioDeviceID id = 0;
  WAVEFORMATEX format{};
  uint32_t chunk_frames = 0;  // frames the callback is asked for at a time
};
Device g_device;
pf_dsound_buffer* g_first = nullptr;  // the secondary buffers that mix

// Mixing space, sized when the device opens (never in the callback).
constexpr uint32_t k_mix_frames = 4096;
std::vector<int32_t> g_sum(k_mix_frames * 2);
std::vector<uint8_t> g_out(k_mix_frames * 4);

bool g_manual = false;
std::vector<uint8_t> g_capture;
size_t g_capture_used = 0;

std::atomic<int> g_buffer_count{0};

std::mutex g_hook_lock;
std::map<std::string, int> g_failures;
int g_caps_override = -1;
std::vector<DWORD> g_refused_rates;

bool fail(const char* entry) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  auto it = g_failures.find(entry);
  if (it == g_failures.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

bool pcm_format_valid(const WAVEFORMATEX* f) {
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->nChannels < 1 || f->nChannels > 2) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
  return f->nSamplesPerSec >= DSBFREQUENCY_MIN && f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

int64_t gain(LONG mb) {
  if (mb <= DSBVOLUME_MIN) return 0;
  return std::llround(double(k_unity) * std::pow(10.0, mb / 2000.0));
}

// Pan attenuates one side only, on top of the volume.
void update_gains(pf_dsound_buffer* b) {
  b->gain_left = gain(b->volume - (b->pan > 0 ? b->pan : 0));
  b->gain_right = gain(b->volume + (b->pan < 0 ? b->pan : 0));
}

void update_step(pf_dsound_buffer* b) {
  DWORD rate = g_device.format.nSamplesPerSec;
  b->step = rate ? (uint64_t(b->frequency) << 32) / rate : 0;
}

void attach(pf_dsound_buffer* b) {
  b->prev = nullptr;
  b->next = g_first;
  if (g_first) g_first->prev = b;
  g_first = b;
  b->attached = true;
}

void detach(pf_dsound_buffer* b) {
  if (!b->attached) return;
  if (b->prev) b->prev->next = b->next;
  else g_first = b->next;
  if (b->next) b->next->prev = b->prev;
  b->prev = b->next = nullptr;
  b->attached = false;
}

void frame_at(const pf_dsound_buffer* b, uint32_t i, int32_t* left, int32_t* right) {
  const uint8_t* p = b->bytes.data() + size_t(i) * b->align;
  if (b->format.wBitsPerSample == 8) {
    *left = (int32_t(p[0]) - 128) * 256;
    *right = b->format.nChannels == 2 ? (int32_t(p[1]) - 128) * 256 : *left;
  } else {
    *left = int16_t(uint16_t(p[0] | p[1] << 8));
    *right = b->format.nChannels == 2 ? int16_t(uint16_t(p[2] | p[3] << 8)) : *left;
  }
}

// Adds `frames` output frames of one playing buffer to the sum.
void mix_buffer(pf_dsound_buffer* b, int32_t* sum, uint32_t frames) {
  uint64_t pos = b->position;
  const uint64_t end = uint64_t(b->frames) << 32;
  for (uint32_t o = 0; o < frames; ++o) {
    uint32_t i = uint32_t(pos >> 32);
    uint32_t fraction = uint32_t(pos);
    int32_t left, right;
    frame_at(b, i, &left, &right);
    if (fraction) {
      uint32_t j = i + 1 < b->frames ? i + 1 : (b->looping ? 0 : i);
      int32_t left2, right2;
      frame_at(b, j, &left2, &right2);
      int64_t t = fraction >> 16;
      left += int32_t((int64_t(left2 - left) * t) >> 16);
      right += int32_t((int64_t(right2 - right) * t) >> 16);
    }
    // Rounded, so full volume passes the samples unchanged.
    sum[2 * o] += int32_t((left * b->gain_left + k_unity / 2) >> 24);
    sum[2 * o + 1] += int32_t((right * b->gain_right + k_unity / 2) >> 24);
    pos += b->step;
    if (pos >= end) {
      if (!b->looping) {
        b->playing = false;
        pos = 0;
        break;
      }
      pos %= end;
    }
  }
  b->position = pos;
}

// Mixes into `out` (may be null) in the output format; g_mix is held.
void mix_locked(uint8_t* out, uint32_t frames) {
  const WAVEFORMATEX& f = g_device.format;
  const uint32_t align = f.nBlockAlign;
  while (frames > 0) {
    uint32_t n = std::min(frames, k_mix_frames);
    std::fill(g_sum.begin(), g_sum.begin() + 2 * n, 0);
    for (pf_dsound_buffer* b = g_first; b; b = b->next)
      if (b->playing && b->frames) mix_buffer(b, g_sum.data(), n);
    uint8_t* o = g_out.data();
    for (uint32_t i = 0; i < n; ++i) {
      int32_t left = g_sum[2 * i], right = g_sum[2 * i + 1];
      int32_t v[2] = {left, right};
      if (f.nChannels == 1) v[0] = (left + right) >> 1;
      for (int c = 0; c < f.nChannels; ++c) {
        int32_t s = std::clamp(v[c], -32768, 32767);
        if (f.wBitsPerSample == 8) {
          *o++ = uint8_t((s >> 8) + 128);
        } else {
          *o++ = uint8_t(s & 0xFF);
          *o++ = uint8_t((s >> 8) & 0xFF);
        }
      }
    }
    size_t bytes = size_t(n) * align;
    if (out) {
      std::memcpy(out, g_out.data(), bytes);
      out += bytes;
    }
    size_t keep = std::min(g_capture.size() - g_capture_used, bytes);
    if (keep) {
      std::memcpy(g_capture.data() + g_capture_used, g_out.data(), keep);
      g_capture_used += keep;
    }
    frames -= n;
  }
}

void audio_callback(void*, Uint8* stream, int len) {
  std::lock_guard<std::mutex> guard(g_mix);
  uint32_t align = g_device.format.nBlockAlign;
  if (g_manual || !align) {
    std::memset(stream, g_device.format.wBitsPerSample == 8 ? 0x80 : 0, size_t(len));
    return;
  }
  mix_locked(stream, uint32_t(len) / align);
}

// Opens SDL's device in a format; the callback then asks for about a
// hundredth of a second at a time, much less than any refill segment.
bool open_device(const WAVEFORMATEX& f) {
  SDL_AudioSpec want{}, have{};
  want.freq = int(f.nSamplesPerSec);
  want.format = f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = Uint8(f.nChannels);
  Uint16 chunk = 64;
  while (chunk < 4096 && chunk * 2u <= f.nSamplesPerSec / 80u) chunk = Uint16(chunk * 2);
  want.samples = chunk;
  want.callback = audio_callback;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!id) return false;
  {
    std::lock_guard<std::mutex> guard(g_mix);
    g_device.id = id;
    g_device.format = f;
    g_device.chunk_frames = have.samples ? have.samples : chunk;
    for (pf_dsound_buffer* b = g_first; b; b = b->next) update_step(b);
  }
  SDL_PauseAudioDevice(id, g_manual ? 1 : 0);
  return true;
}

void close_device() {
  SDL_AudioDeviceID id;
  {
    std::lock_guard<std::mutex> guard(g_mix);
    id = g_device.id;
    g_device.id = 0;
  }
  if (id) SDL_CloseAudioDevice(id);
}


}  // namespace

// ---------------------------------------------------------------------------
// The device object

HRESULT DirectSoundCreate(GUID*, IDirectSound** out, void*) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (fail("create")) return DSERR_NODRIVER;
  if (g_device.object) return DSERR_ALLOCATED;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  // The primary format until the owner sets one.
  if (!open_device(pf_pcm_format(22050, 8, 2))) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_NODRIVER;
  }
  g_device.object = new IDirectSound;
  *out = g_device.object;
  return DS_OK;
}

ULONG IDirectSound::AddRef() { return ++refs; }

ULONG IDirectSound::Release() {
  if (--refs > 0) return refs;
  close_device();
  {
    // Buffers still held stay valid objects but no longer sound.
    std::lock_guard<std::mutex> guard(g_mix);
    while (g_first) detach(g_first);
    g_device.format = WAVEFORMATEX{};
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_device.object = nullptr;
  delete this;
  return 0;
}

HRESULT IDirectSound::SetCooperativeLevel(HWND, DWORD new_level) {
  if (fail("cooperative")) return DSERR_ALLOCATED;
  if (new_level < DSSCL_NORMAL || new_level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  level = new_level;
  return DS_OK;
}

HRESULT IDirectSound::GetCaps(DSCAPS* caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  if (fail("caps")) return DSERR_GENERIC;
  int forced;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    forced = g_caps_override;
  }
  caps->dwFlags = forced >= 0 ? DWORD(forced)
                              : DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT |
                                    DSCAPS_PRIMARY16BIT | DSCAPS_CONTINUOUSRATE;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC* d, IDirectSoundBuffer** out, void*) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (!d || d->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if (!level) return DSERR_INVALIDCALL;
  auto* b = new pf_dsound_buffer;
  b->flags = d->dwFlags;
  if (d->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    if (d->dwBufferBytes || d->lpwfxFormat) {
      delete b;
      return DSERR_INVALIDPARAM;
    }
    if (fail("primary")) {
      delete b;
      return DSERR_GENERIC;
    }
    b->primary = true;
  } else {
    const WAVEFORMATEX* f = d->lpwfxFormat;
    if (!pcm_format_valid(f)) {
      delete b;
      return DSERR_BADFORMAT;
    }
    if (d->dwBufferBytes < DSBSIZE_MIN || d->dwBufferBytes > DSBSIZE_MAX ||
        d->dwBufferBytes < f->nBlockAlign) {
      delete b;
      return DSERR_INVALIDPARAM;
    }
    if (fail("buffer")) {
      delete b;
      return DSERR_OUTOFMEMORY;
    }
    b->format = *f;
    b->format.cbSize = 0;
    b->format.nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
    b->size = d->dwBufferBytes;
    b->align = f->nBlockAlign;
    b->frames = b->size / b->align;
    b->frequency = f->nSamplesPerSec;
    b->bytes.assign(b->size, f->wBitsPerSample == 8 ? 0x80 : 0);
    std::lock_guard<std::mutex> guard(g_mix);
    update_step(b);
    attach(b);
    ++g_buffer_count;
  }
  b->iface = new IDirectSoundBuffer;
  b->iface->data = b;
  *out = b->iface;
  return DS_OK;
}

// ---------------------------------------------------------------------------
// Buffers

ULONG IDirectSoundBuffer::AddRef() { return ++data->refs; }

ULONG IDirectSoundBuffer::Release() {
  if (--data->refs > 0) return data->refs;
  if (!data->primary) {
    {
      std::lock_guard<std::mutex> guard(g_mix);
      detach(data);
    }
    --g_buffer_count;
  }
  delete data;
  delete this;
  return 0;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
  std::lock_guard<std::mutex> guard(g_mix);
  pf_dsound_buffer* b = data;
  if (b->primary) {
    if (play) *play = 0;
    if (write) *write = 0;
    return DS_OK;
  }
  uint32_t frame = uint32_t(b->position >> 32);
  if (play) *play = frame * b->align;
  if (write) {
    // The callback may already have read this far ahead of the play cursor.
    uint64_t lead = b->playing ? ((uint64_t(g_device.chunk_frames) * b->step) >> 32) + 1 : 0;
    *write = uint32_t((frame + lead) % b->frames) * b->align;
  }
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) {
  std::lock_guard<std::mutex> guard(g_mix);
  const WAVEFORMATEX& f = data->primary ? g_device.format : data->format;
  DWORD n = std::min<DWORD>(size, sizeof(WAVEFORMATEX));
  if (format) std::memcpy(format, &f, n);
  if (written) *written = format ? n : sizeof(WAVEFORMATEX);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetStatus(DWORD* status) {
  if (!status) return DSERR_INVALIDPARAM;
  if (fail("status")) return DSERR_GENERIC;
  std::lock_guard<std::mutex> guard(g_mix);
  *status = (data->playing ? DSBSTATUS_PLAYING : 0) |
            (data->playing && data->looping ? DSBSTATUS_LOOPING : 0) |
            (data->lost ? DSBSTATUS_BUFFERLOST : 0);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetVolume(LONG* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(data->flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(g_mix);
  *volume = data->volume;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetPan(LONG* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(data->flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(g_mix);
  *pan = data->pan;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFrequency(DWORD* frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (!(data->flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> guard(g_mix);
  *frequency = data->frequency;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* first, DWORD* first_bytes,
                                 LPVOID* second, DWORD* second_bytes, DWORD flags) {
  if (!first || !first_bytes) return DSERR_INVALIDPARAM;
  *first = nullptr;
  *first_bytes = 0;
  if (second) *second = nullptr;
  if (second_bytes) *second_bytes = 0;
  pf_dsound_buffer* b = data;
  if (b->primary) return DSERR_PRIOLEVELNEEDED;
  {
    std::lock_guard<std::mutex> guard(g_mix);
    if (b->lost) return DSERR_BUFFERLOST;
  }
  if (fail("lock")) return DSERR_GENERIC;
  if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = b->size;
  if (offset >= b->size || bytes == 0 || bytes > b->size) return DSERR_INVALIDPARAM;
  DWORD n1 = std::min(bytes, b->size - offset);
  *first = b->bytes.data() + offset;
  *first_bytes = n1;
  if (n1 < bytes && second && second_bytes) {
    *second = b->bytes.data();
    *second_bytes = bytes - n1;
  }
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Unlock(LPVOID first, DWORD first_bytes, LPVOID second,
                                   DWORD second_bytes) {
  pf_dsound_buffer* b = data;
  if (b->primary) return DSERR_PRIOLEVELNEEDED;
  const uint8_t* start = b->bytes.data();
  const uint8_t* p = static_cast<const uint8_t*>(first);
  if (!p || p < start || p >= start + b->size || first_bytes > size_t(start + b->size - p))
    return DSERR_INVALIDPARAM;
  if (second && (second != start || second_bytes > b->size)) return DSERR_INVALIDPARAM;
  if (fail("unlock")) return DSERR_GENERIC;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD, DWORD, DWORD flags) {
  if (fail("play")) return DSERR_GENERIC;
  if (data->primary) return DS_OK;
  std::lock_guard<std::mutex> guard(g_mix);
  if (data->lost) return DSERR_BUFFERLOST;
  data->playing = true;
  data->looping = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
  if (fail("stop")) return DSERR_GENERIC;
  std::lock_guard<std::mutex> guard(g_mix);
  data->playing = false;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD offset) {
  if (fail("position")) return DSERR_GENERIC;
  if (data->primary) return DSERR_INVALIDCALL;
  if (offset >= data->size) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(g_mix);
  data->position = uint64_t(offset / data->align) << 32;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format) {
  if (!data->primary) return DSERR_INVALIDCALL;
  if (!g_device.object || g_device.object->level < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  if (!pcm_format_valid(format)) return DSERR_BADFORMAT;
  if (fail("setformat")) return DSERR_GENERIC;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    if (std::find(g_refused_rates.begin(), g_refused_rates.end(), format->nSamplesPerSec) !=
        g_refused_rates.end())
      return DSERR_BADFORMAT;
  }
  WAVEFORMATEX wanted = pf_pcm_format(format->nSamplesPerSec, format->wBitsPerSample, format->nChannels);
  WAVEFORMATEX old;
  {
    std::lock_guard<std::mutex> guard(g_mix);
    old = g_device.format;
  }
  if (std::memcmp(&old, &wanted, sizeof(old)) == 0) return DS_OK;
  close_device();
  if (open_device(wanted)) return DS_OK;
  open_device(old);
  return DSERR_BADFORMAT;
}

HRESULT IDirectSoundBuffer::SetVolume(LONG volume) {
  if (!(data->flags & DSBCAPS_CTRLVOLUME) || data->primary) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  if (fail("volume")) return DSERR_GENERIC;
  std::lock_guard<std::mutex> guard(g_mix);
  data->volume = volume;
  update_gains(data);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetPan(LONG pan) {
  if (!(data->flags & DSBCAPS_CTRLPAN) || data->primary) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  if (fail("pan")) return DSERR_GENERIC;
  std::lock_guard<std::mutex> guard(g_mix);
  data->pan = pan;
  update_gains(data);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFrequency(DWORD frequency) {
  if (!(data->flags & DSBCAPS_CTRLFREQUENCY) || data->primary) return DSERR_CONTROLUNAVAIL;
  if (frequency == DSBFREQUENCY_ORIGINAL) frequency = data->format.nSamplesPerSec;
  if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  if (fail("frequency")) return DSERR_GENERIC;
  std::lock_guard<std::mutex> guard(g_mix);
  data->frequency = frequency;
  update_step(data);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Restore() {
  if (fail("restore")) return DSERR_GENERIC;
  std::lock_guard<std::mutex> guard(g_mix);
  data->lost = false;
  return DS_OK;
}

// ---------------------------------------------------------------------------
// Test hooks

void pf_dsound_fail_next(const char* entry, int count) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  if (count > 0) g_failures[entry] = count;
  else g_failures.erase(entry);
}

void pf_dsound_caps(int flags) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_caps_override = flags;
}

void pf_dsound_refuse_rates(const std::vector<DWORD>& rates) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_refused_rates = rates;
}

void pf_dsound_lose(IDirectSoundBuffer* buffer) {
  if (!buffer || buffer->data->primary) return;
  std::lock_guard<std::mutex> guard(g_mix);
  buffer->data->lost = true;
}

void pf_dsound_reset_hooks() {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  g_failures.clear();
  g_caps_override = -1;
  g_refused_rates.clear();
}

void pf_dsound_manual(bool on) {
  SDL_AudioDeviceID id;
  {
    std::lock_guard<std::mutex> guard(g_mix);
    g_manual = on;
    id = g_device.id;
  }
  // Pausing waits for a callback under way, so none mixes after this.
  if (id) SDL_PauseAudioDevice(id, on ? 1 : 0);
}

DWORD pf_dsound_mix(void* out, DWORD frames) {
  std::lock_guard<std::mutex> guard(g_mix);
  if (!g_device.id || !g_device.format.nBlockAlign) return 0;
  mix_locked(static_cast<uint8_t*>(out), frames);
  return frames * g_device.format.nBlockAlign;
}

void pf_dsound_capture_begin(size_t max_bytes) {
  std::vector<uint8_t> room(max_bytes);
  std::lock_guard<std::mutex> guard(g_mix);
  g_capture.swap(room);
  g_capture_used = 0;
}

std::vector<uint8_t> pf_dsound_capture_end() {
  std::vector<uint8_t> taken;
  size_t used;
  {
    std::lock_guard<std::mutex> guard(g_mix);
    taken.swap(g_capture);
    used = g_capture_used;
    g_capture_used = 0;
  }
  taken.resize(used);
  return taken;
}

bool pf_dsound_output(WAVEFORMATEX* format) {
  std::lock_guard<std::mutex> guard(g_mix);
  if (!g_device.id) return false;
  if (format) *format = g_device.format;
  return true;
}

int pf_dsound_buffer_count() { return g_buffer_count.load(); }
