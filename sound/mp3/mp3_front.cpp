// The decoder's public face: opening a file (streamed through the file layer
// or read whole into memory) with its tags, the pull interface with looping,
// volume and balance, and the conversion of each granule to the output
// format and rate.
#include <bit>
#include <cstring>

#include "core/pk_mem.h"
#include "sound/mp3/mp3_internal.h"

// ---- stream callbacks ----

int mp3_mem_read(MP3_DECODER* d, void* destination, uint32_t bytes) {
  MP3_MEMFILE* m = static_cast<MP3_MEMFILE*>(d->stream);
  const size_t left = size_t(m->end - m->cursor);
  if (bytes <= left) {
    std::memcpy(destination, m->cursor, bytes);
    m->cursor += bytes;
    return 0;
  }
  std::memcpy(destination, m->cursor, left);
  m->cursor = m->end;
  return MP3_ERR_END;
}

void mp3_mem_close(MP3_DECODER* d) {
  MP3_MEMFILE* m = static_cast<MP3_MEMFILE*>(d->stream);
  if (!m) return;
  pk_mem_free(m->start);
  pk_mem_free(m);
  d->stream = nullptr;
}

void mp3_mem_rewind(MP3_DECODER* d) {
  MP3_MEMFILE* m = static_cast<MP3_MEMFILE*>(d->stream);
  m->cursor = d->stream_start < m->end - m->start ? m->start + d->stream_start : m->end;
}

int mp3_file_read(MP3_DECODER* d, void* destination, uint32_t bytes) {
  PK_IO_FILE* f = static_cast<PK_IO_FILE*>(d->stream);
  if (pk_io_fread(destination, 1, bytes, f) == bytes) return 0;
  return pk_io_feof(f) ? MP3_ERR_END : MP3_ERR_READ;
}

void mp3_file_close(MP3_DECODER* d) {
  if (!d->stream) return;
  pk_io_fclose(static_cast<PK_IO_FILE*>(d->stream));
  d->stream = nullptr;
}

void mp3_file_rewind(MP3_DECODER* d) { pk_io_fseek(static_cast<PK_IO_FILE*>(d->stream), d->stream_start, 0); }

// ---- tags ----

// A tag field as a terminated text.
static void tag_text(char* out, const uint8_t* field, int size) {
  std::memcpy(out, field, size_t(size));
  out[size] = 0;
}

// Reads the ID3v1 tag of a file of `size` bytes (only a file that can hold
// one) and the size of an ID3v2 tag at its start, which the frame search
// would otherwise take for junk or for a Layer I header.
static void read_tags(MP3_DECODER* d, PK_IO_FILE* f, long size) {
  std::memset(d->tag, 0, sizeof d->tag);
  if (size >= 128 && pk_io_fseek(f, -128, 2) == 0 && pk_io_fread(d->tag, 1, 98, f) == 98) {
    if (std::memcmp(d->tag, "TAG", 3) != 0) std::memset(d->tag, 0, sizeof d->tag);
  } else {
    std::memset(d->tag, 0, sizeof d->tag);
  }
  tag_text(d->title, d->tag + 3, 30);
  tag_text(d->artist, d->tag + 33, 30);
  tag_text(d->album, d->tag + 63, 30);
  tag_text(d->year, d->tag + 93, 4);

  d->stream_start = 0;
  uint8_t id3[10];
  if (pk_io_fseek(f, 0, 0) == 0 && pk_io_fread(id3, 1, 10, f) == 10 && std::memcmp(id3, "ID3", 3) == 0 &&
      id3[3] != 0xFF && id3[4] != 0xFF && !((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)) {
    const long body = long(id3[6]) << 21 | long(id3[7]) << 14 | long(id3[8]) << 7 | id3[9];
    d->stream_start = 10 + body + ((id3[5] & 0x10) ? 10 : 0);
  }
  pk_io_fseek(f, 0, 0);
}

const char* mp3_get_title(MP3_DECODER* d) { return d->title; }
const char* mp3_get_artist(MP3_DECODER* d) { return d->artist; }
const char* mp3_get_album(MP3_DECODER* d) { return d->album; }
const char* mp3_get_year(MP3_DECODER* d) { return d->year; }

// ---- volume and balance ----

void mp3_update_gains(MP3_DECODER* d) {
  const int b = d->balance;
  if (b < 0) {
    d->left_gain = d->volume;
    d->right_gain = d->volume * float(b + 100) / 100.0f;
  } else {
    d->left_gain = d->volume * float(100 - b) / 100.0f;
    d->right_gain = d->volume;
  }
}

void mp3_set_volume(MP3_DECODER* d, int percent) {
  d->volume = float(percent) / 100.0f;
  mp3_update_gains(d);
}

void mp3_set_balance(MP3_DECODER* d, int balance) {
  d->balance = int8_t(balance < -100 ? -100 : balance > 100 ? 100 : balance);
  mp3_update_gains(d);
}

// ---- open and close ----

// Back to the start of the data with everything a frame leaves behind
// cleared, so that the first frames only fill the reservoir again.
static void restart(MP3_DECODER* d) {
  d->rewind(d);
  d->reservoir_read = 0;
  d->reservoir_write = 0;
  d->startup_bytes = 0;
  d->starting = 1;
  d->produced = 0;
  std::memset(d->overlap, 0, sizeof d->overlap);
  std::memset(d->time_samples, 0, sizeof d->time_samples);
  std::memset(d->synthesis, 0, sizeof d->synthesis);
  std::memset(d->synthesis_offset, 0, sizeof d->synthesis_offset);
  std::memset(d->synthesis_half, 0, sizeof d->synthesis_half);
}

static void release(MP3_DECODER* d) {
  if (d->stream) d->close(d);
  pk_mem_free(d->output);
  pk_mem_free(d->scratch);
  pk_mem_free(d);
}

MP3_DECODER* mp3_open(const char* path, int flags, const PK_SND_FORMAT* format) {
  if (!format || (format->bits != 8 && format->bits != 16) || (format->channels != 1 && format->channels != 2) ||
      format->highest_rate == 0 || format->highest_rate > 384000)
    return nullptr;
  PK_IO_FILE* f = pk_io_fopen(path, "rb");
  if (!f) return nullptr;
  mp3_tables_init();

  MP3_DECODER* d = static_cast<MP3_DECODER*>(pk_mem_malloc(sizeof(MP3_DECODER)));
  if (!d) {
    pk_io_fclose(f);
    return nullptr;
  }
  std::memset(d, 0, sizeof *d);
  d->volume = 1.0f;
  d->loop = (flags & MP3_OPEN_LOOP) != 0;
  d->starting = 1;
  d->output_bits = format->bits;
  d->output_channels = format->channels;
  d->output_rate = int32_t(format->highest_rate);
  mp3_update_gains(d);
  // Room for one frame's output at any stream rate: at most 36 ms of sound
  // (1152 samples at 32 kHz, 576 at 16 kHz), plus the frame the resampling
  // phase may carry.
  const uint32_t frames = uint32_t((uint64_t(d->output_rate) * 36 + 999) / 1000) + 2;
  d->output_size = frames * uint32_t(d->output_bits / 8 * d->output_channels);
  d->output = static_cast<uint8_t*>(pk_mem_malloc(d->output_size));
  d->scratch = static_cast<MP3_SCRATCH*>(pk_mem_malloc(sizeof(MP3_SCRATCH)));
  if (!d->output || !d->scratch) {
    pk_io_fclose(f);
    release(d);
    return nullptr;
  }
  std::memset(d->scratch, 0, sizeof(MP3_SCRATCH));

  long size = -1;
  if (pk_io_fseek(f, 0, 2) == 0) size = pk_io_ftell(f);
  read_tags(d, f, size);

  if (flags & MP3_OPEN_MEMORY) {
    MP3_MEMFILE* m = static_cast<MP3_MEMFILE*>(pk_mem_malloc(sizeof(MP3_MEMFILE)));
    uint8_t* block = size > 0 ? static_cast<uint8_t*>(pk_mem_malloc(size_t(size))) : nullptr;
    if (!m || !block || pk_io_fread(block, 1, size_t(size), f) != size_t(size)) {
      pk_mem_free(block);
      pk_mem_free(m);
      pk_io_fclose(f);
      release(d);
      return nullptr;
    }
    pk_io_fclose(f);
    m->start = m->cursor = block;
    m->end = block + size;
    d->stream = m;
    d->read = mp3_mem_read;
    d->close = mp3_mem_close;
    d->rewind = mp3_mem_rewind;
  } else {
    d->stream = f;
    d->read = mp3_file_read;
    d->close = mp3_file_close;
    d->rewind = mp3_file_rewind;
  }

  d->rewind(d);
  if (mp3_find_frame(d) != 0 || d->header.layer != 1) {
    release(d);
    return nullptr;
  }
  d->rewind(d);
  return d;
}

void mp3_close(MP3_DECODER* d) {
  if (!d) return;
  release(d);
}

// ---- reading ----

static void fill_silence(const MP3_DECODER* d, uint8_t* out, uint32_t bytes) {
  std::memset(out, d->output_bits == 8 ? 0x80 : 0, bytes);
}

// Finds, checks and decodes the next frame; 0, or why there is none.
static int next_frame(MP3_DECODER* d) {
  int rc = mp3_find_frame(d);
  if (rc) return rc;
  if (d->header.protection == 0) {
    rc = mp3_skip_crc(d);
    if (rc) return rc;
  }
  return mp3_decode_frame(d);
}

int mp3_read(MP3_DECODER* d, void* buffer, uint32_t bytes) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (bytes >= d->output_available) {
    std::memcpy(out, d->output + d->output_offset, d->output_available);
    out += d->output_available;
    bytes -= d->output_available;
    d->output_available = 0;
    d->output_offset = 0;
    if (next_frame(d) == 0) continue;
    // A pass that gave no sound at all would loop for ever: it ends.
    if (!d->loop || !d->produced) {
      fill_silence(d, out, bytes);
      return 0;
    }
    restart(d);
    if (next_frame(d) != 0) {
      fill_silence(d, out, bytes);
      return 0;
    }
  }
  std::memcpy(out, d->output + d->output_offset, bytes);
  d->output_offset += bytes;
  d->output_available -= bytes;
  return 1;
}

// ---- output conversion ----

static inline uint8_t* put_sample(uint8_t* o, int16_t s, int bits) {
  if (bits == 8) {
    *o++ = uint8_t(((int32_t(s) + 0x8000) & 0xFFFF) >> 8);
  } else {
    *o++ = uint8_t(uint16_t(s) & 0xFF);
    *o++ = uint8_t(uint16_t(s) >> 8);
  }
  return o;
}

void mp3_output(MP3_DECODER* d, const int16_t* pcm) {
  const int channels = d->output_channels, bits = d->output_bits;
  const uint32_t frame_bytes = uint32_t(channels * bits / 8);
  uint8_t* o = d->output + d->output_available;
  uint8_t* const limit = d->output + d->output_size;
  if (d->stream_rate == d->output_rate) {
    const uint32_t bytes = 576 * frame_bytes;
    if (bits == 16 && std::endian::native == std::endian::little && o + bytes <= limit) {
      std::memcpy(o, pcm, bytes);
      o += bytes;
    } else {
      for (int i = 0; i < 576 && o + frame_bytes <= limit; i++)
        for (int c = 0; c < channels; c++) o = put_sample(o, pcm[i * channels + c], bits);
    }
    d->phase = 0;
  } else {
    const uint32_t step = uint32_t(uint64_t(d->stream_rate) * 65536 / uint32_t(d->output_rate));
    const uint32_t span = 576u << 16;
    uint32_t phase = d->phase;
    for (; phase < span; phase += step) {
      if (o + frame_bytes > limit) continue;
      const int i = int(phase >> 16);
      for (int c = 0; c < channels; c++) o = put_sample(o, pcm[i * channels + c], bits);
    }
    d->phase = phase - span;
  }
  const uint32_t added = uint32_t(o - (d->output + d->output_available));
  if (added) d->produced = 1;
  d->output_available += added;
}
