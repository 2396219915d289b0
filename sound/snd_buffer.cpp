// Buffer writes shared by effects, streamed sounds and music, the segment
// refill rule, and the looping music buffer.
#include <algorithm>
#include <cstring>

#include "display/pk_dsp.h"
#include "sound/snd_internal.h"

void snd_fill_silence(void* data, size_t bytes, int bits) {
  if (data) std::memset(data, bits == 8 ? 0x80 : 0, bytes);
}

DWORD snd_buffer_write(IDirectSoundBuffer* buffer, DWORD buffer_bytes, const void* data,
                       DWORD offset, DWORD bytes) {
  if (!buffer || !data || offset >= buffer_bytes || bytes == 0) return offset;
  // A range may wrap round the end once, never more.
  bytes = std::min(bytes, buffer_bytes);
  void *first, *second;
  DWORD first_bytes, second_bytes;
  HRESULT result = buffer->Lock(offset, bytes, &first, &first_bytes, &second, &second_bytes, 0);
  if (result == DSERR_BUFFERLOST) {
    buffer->Restore();
    result = buffer->Lock(offset, bytes, &first, &first_bytes, &second, &second_bytes, 0);
  }
  if (FAILED(result)) return offset;
  const auto* bytes_in = static_cast<const uint8_t*>(data);
  std::memcpy(first, bytes_in, first_bytes);
  if (second) std::memcpy(second, bytes_in + first_bytes, second_bytes);
  buffer->Unlock(first, first_bytes, second, second_bytes);
  return offset + first_bytes + (second ? second_bytes : 0);
}

uint32_t snd_segments_due(DWORD play_cursor, uint32_t segment_bytes, uint32_t next) {
  if (!segment_bytes) return 0;
  uint32_t cursor_segment = std::min<uint32_t>(play_cursor / segment_bytes, SND_SEGMENTS - 1);
  if (cursor_segment == next) return 0;
  return cursor_segment > next ? cursor_segment - next : SND_SEGMENTS - next;
}

int create_buffer(IDirectSoundBuffer** out) {
  *out = nullptr;
  if (!snd.device) {
    pk_dsp_message_box("m_pDirectSoundObj is NULL in create_buffer()", "Terminating", 0);
    return 0;
  }
  WAVEFORMATEX format = pf_pcm_format(snd.format.highest_rate, snd.format.bits, snd.format.channels);
  DSBUFFERDESC description{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,
                           snd.mix_bytes, 0, &format};
  if (FAILED(snd.device->CreateSoundBuffer(&description, out, nullptr))) {
    *out = nullptr;
    pk_dsp_message_box("CreateSoundBuffer failed", "Terminating", 0);
    return 0;
  }
  return 1;
}

DWORD pk_snd_music_write(DWORD offset, DWORD bytes, const void* data) {
  return snd_buffer_write(snd.music_buffer, snd.mix_bytes, data, offset, bytes);
}
