// WAV readers: the canonical layout through the file layer (the resource
// pack too), and any chunk order through mmio for plain files. Every size a
// file states is held against what the file holds.
#include <algorithm>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "sound/snd_internal.h"

static uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
static uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The 16 bytes every format chunk starts with.
static void read_format(const uint8_t* p, WAVEFORMATEX* f) {
  f->wFormatTag = WORD(le16(p));
  f->nChannels = WORD(le16(p + 2));
  f->nSamplesPerSec = le32(p + 4);
  f->nAvgBytesPerSec = le32(p + 8);
  f->nBlockAlign = WORD(le16(p + 12));
  f->wBitsPerSample = WORD(le16(p + 14));
  f->cbSize = 0;
}

// A PCM format whose frames can be counted: whole bytes per sample and a
// block of one sample per channel.
static bool pcm_frames_valid(const WAVEFORMATEX& f) {
  return f.nChannels > 0 && f.nSamplesPerSec > 0 && f.wBitsPerSample > 0 &&
         f.wBitsPerSample % 8 == 0 &&
         f.nBlockAlign == uint32_t(f.nChannels) * f.wBitsPerSample / 8;
}

PK_IO_FILE* snd_wave_open(const char* name, WAVEFORMATEX* format, uint32_t* data_bytes) {
  PK_IO_FILE* file = name ? pk_io_fopen(name, "rb") : nullptr;
  if (!file) {
    snd_report(PK_SND_MSG_OPEN_WAVE, name ? name : "");
    return nullptr;
  }
  int failure = -1;
  uint8_t head[36];
  long file_bytes = -1;
  if (pk_io_fseek(file, 0, SEEK_END) == 0) file_bytes = pk_io_ftell(file);
  pk_io_fseek(file, 0, SEEK_SET);
  size_t got = pk_io_fread(head, 1, sizeof(head), file);
  uint32_t n = got >= 20 ? le32(head + 16) : 0;
  if (got < 4 || std::memcmp(head, "RIFF", 4) != 0) {
    failure = PK_SND_MSG_NOT_RIFF;
  } else if (got < 20 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
             std::memcmp(head + 12, "fmt ", 4) != 0 || n < PF_WAVE_FORMAT_CHUNK_SIZE ||
             got < 36) {
    failure = PK_SND_MSG_NOT_WAVE;
  } else {
    read_format(head + 20, format);
    if (format->wFormatTag != WAVE_FORMAT_PCM || !pcm_frames_valid(*format)) {
      failure = PK_SND_MSG_NOT_PCM;
    } else {
      // The data chunk's header directly after the format chunk, inside the
      // file; the samples are what the file holds of them, in whole frames.
      uint8_t data_head[8];
      int64_t data_start = 28 + int64_t(n);
      if (data_start > file_bytes || pk_io_fseek(file, long(20 + int64_t(n)), SEEK_SET) != 0 ||
          pk_io_fread(data_head, 1, 8, file) != 8 || std::memcmp(data_head, "data", 4) != 0) {
        failure = PK_SND_MSG_BAD_DATA;
      } else {
        uint64_t bytes = std::min<uint64_t>(le32(data_head + 4), uint64_t(file_bytes - data_start));
        bytes -= bytes % format->nBlockAlign;
        if (bytes == 0) failure = PK_SND_MSG_BAD_DATA;
        *data_bytes = uint32_t(bytes);
      }
    }
  }
  if (failure >= 0) {
    pk_io_fclose(file);
    snd_report(failure, name);
    return nullptr;
  }
  return file;
}

int pk_snd_read_wave(PK_SOUND* sound) {
  if (!sound) {
    snd_report(PK_SND_MSG_NULL_SOUND);
    return 0;
  }
  uint32_t bytes = 0;
  PK_IO_FILE* file = snd_wave_open(sound->name, &sound->format, &bytes);
  if (!file) return 0;
  auto* data = static_cast<uint8_t*>(pk_mem_malloc(bytes));
  if (!data || pk_io_fread(data, 1, bytes, file) != bytes) {
    pk_mem_free(data);
    pk_io_fclose(file);
    snd_report(data ? PK_SND_MSG_BAD_DATA : PK_SND_MSG_ALLOCATE, sound->name);
    return 0;
  }
  pk_io_fclose(file);
  sound->data = data;
  sound->data_bytes = bytes;
  return 1;
}

// ---------------------------------------------------------------------------
// mmio reader

int pk_snd_mmio_open(const char* file_name, HMMIO* handle, WAVEFORMATEX** format,
                     MMCKINFO* riff) {
  *handle = nullptr;
  *format = nullptr;
  HMMIO h = mmioOpen(const_cast<LPSTR>(file_name), nullptr, MMIO_ALLOCBUF | MMIO_READ);
  if (!h) return MMIOERR_CANNOTOPEN;
  WAVEFORMATEX* f = nullptr;
  MMCKINFO chunk{};
  uint8_t pcm[PF_WAVE_FORMAT_CHUNK_SIZE];
  uint8_t count[2];
  int error = MMSYSERR_NOERROR;
  riff->fccType = mmioFOURCC('W', 'A', 'V', 'E');
  chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
  if (mmioDescend(h, riff, nullptr, MMIO_FINDRIFF) || mmioDescend(h, &chunk, riff, MMIO_FINDCHUNK)) {
    error = MMIOERR_CHUNKNOTFOUND;
  } else if (chunk.cksize < PF_WAVE_FORMAT_CHUNK_SIZE) {
    error = MMIOERR_INVALIDFILE;
  } else if (mmioRead(h, reinterpret_cast<HPSTR>(pcm), sizeof(pcm)) != LONG(sizeof(pcm))) {
    error = MMIOERR_CANNOTREAD;
  } else {
    WAVEFORMATEX head;
    read_format(pcm, &head);
    // Extra format bytes follow a count, both inside the chunk.
    uint32_t extra = 0;
    if (head.wFormatTag != WAVE_FORMAT_PCM && chunk.cksize >= PF_WAVE_FORMAT_CHUNK_SIZE + 2) {
      if (mmioRead(h, reinterpret_cast<HPSTR>(count), 2) != 2) error = MMIOERR_CANNOTREAD;
      extra = le16(count);
      if (extra > chunk.cksize - PF_WAVE_FORMAT_CHUNK_SIZE - 2) error = MMIOERR_INVALIDFILE;
    }
    if (!error) {
      f = static_cast<WAVEFORMATEX*>(pk_mem_calloc(1, sizeof(WAVEFORMATEX) + extra));
      if (!f) error = MMIOERR_OUTOFMEMORY;
    }
    if (!error) {
      *f = head;
      f->cbSize = WORD(extra);
      if (extra && mmioRead(h, reinterpret_cast<HPSTR>(f + 1), LONG(extra)) != LONG(extra))
        error = MMIOERR_CANNOTREAD;
    }
    if (!error && mmioAscend(h, &chunk, 0)) error = MMIOERR_CANNOTSEEK;
  }
  if (error) {
    pk_mem_free(f);
    mmioClose(h, 0);
    return error;
  }
  *handle = h;
  *format = f;
  return MMSYSERR_NOERROR;
}

int pk_snd_mmio_find_data(HMMIO handle, MMCKINFO* data, MMCKINFO* riff) {
  if (mmioSeek(handle, LONG(riff->dwDataOffset + 4), SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
  data->ckid = mmioFOURCC('d', 'a', 't', 'a');
  if (mmioDescend(handle, data, riff, MMIO_FINDCHUNK)) return MMIOERR_CHUNKNOTFOUND;
  // The chunk is as long as the file holds of it.
  LONG here = mmioSeek(handle, 0, SEEK_CUR);
  LONG end = mmioSeek(handle, 0, SEEK_END);
  mmioSeek(handle, here, SEEK_SET);
  if (here < 0 || end < here) return MMIOERR_CANNOTSEEK;
  data->cksize = std::min<DWORD>(data->cksize, DWORD(end - here));
  return MMSYSERR_NOERROR;
}

int pk_snd_mmio_read(HMMIO handle, UINT bytes, BYTE* buffer, MMCKINFO* data, UINT* count) {
  *count = 0;
  MMIOINFO info;
  if (mmioGetInfo(handle, &info, 0)) return MMIOERR_CANNOTREAD;
  UINT wanted = std::min<UINT>(bytes, data->cksize);
  data->cksize -= wanted;
  UINT done = 0;
  while (done < wanted) {
    if (info.pchNext == info.pchEndRead) {
      // A buffer that stays empty means the file ends inside the chunk.
      if (mmioAdvance(handle, &info, MMIO_READ) || info.pchNext == info.pchEndRead)
        return MMIOERR_CANNOTREAD;
    }
    UINT n = std::min<UINT>(wanted - done, UINT(info.pchEndRead - info.pchNext));
    std::memcpy(buffer + done, info.pchNext, n);
    info.pchNext += n;
    done += n;
  }
  if (mmioSetInfo(handle, &info, 0)) return MMIOERR_CANNOTREAD;
  *count = done;
  return MMSYSERR_NOERROR;
}

int pk_snd_mmio_close(HMMIO handle, WAVEFORMATEX* format) {
  pk_mem_free(format);
  return handle ? int(mmioClose(handle, 0)) : MMSYSERR_NOERROR;
}

int pk_snd_mmio_load(const char* file_name, UINT* size, WAVEFORMATEX** format, BYTE** data) {
  *size = 0;
  *data = nullptr;
  HMMIO handle;
  MMCKINFO riff{}, chunk{};
  int error = pk_snd_mmio_open(file_name, &handle, format, &riff);
  if (error) return error;
  error = pk_snd_mmio_find_data(handle, &chunk, &riff);
  BYTE* bytes = nullptr;
  UINT read = 0;
  if (!error) {
    bytes = static_cast<BYTE*>(pk_mem_malloc(chunk.cksize ? chunk.cksize : 1));
    if (!bytes) error = MMIOERR_OUTOFMEMORY;
  }
  if (!error) error = pk_snd_mmio_read(handle, chunk.cksize, bytes, &chunk, &read);
  if (error) {
    pk_mem_free(bytes);
    pk_snd_mmio_close(handle, *format);
    *format = nullptr;
    return error;
  }
  mmioClose(handle, 0);
  *size = read;
  *data = bytes;
  return MMSYSERR_NOERROR;
}
