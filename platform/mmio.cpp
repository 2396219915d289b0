#include "platform/mmio.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/pf_file.h"

struct pf_mmio {
  FILE* file = nullptr;
  int64_t file_size = 0;
  std::vector<char> buffer;
  int64_t buffer_offset = 0;  // file offset of buffer[0]
  int64_t buffer_bytes = 0;   // valid bytes in the buffer
  int64_t position = 0;       // the reader's position in the file
};

namespace {

std::atomic<int> g_open{0};

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Fills the buffer with the bytes from `offset` on; 0 bytes at the end.
void fill(pf_mmio* h, int64_t offset) {
  h->buffer_offset = offset;
  h->buffer_bytes = 0;
  if (offset >= h->file_size) return;
  if (std::fseek(h->file, static_cast<long>(offset), SEEK_SET) != 0) return;
  h->buffer_bytes =
      static_cast<int64_t>(std::fread(h->buffer.data(), 1, h->buffer.size(), h->file));
}

int64_t read_bytes(pf_mmio* h, char* out, int64_t bytes) {
  int64_t done = 0;
  while (done < bytes) {
    int64_t in_buffer = h->position - h->buffer_offset;
    if (in_buffer < 0 || in_buffer >= h->buffer_bytes) {
      fill(h, h->position);
      in_buffer = 0;
      if (h->buffer_bytes == 0) break;
    }
    int64_t n = std::min(bytes - done, h->buffer_bytes - in_buffer);
    std::memcpy(out + done, h->buffer.data() + in_buffer, static_cast<size_t>(n));
    done += n;
    h->position += n;
  }
  return done;
}

// A chunk header at the position: id and size, and the type of a RIFF or
// LIST chunk. False when the file ends first or the header would pass `end`.
bool read_header(pf_mmio* h, MMCKINFO* chunk, int64_t end) {
  unsigned char head[12];
  int64_t start = h->position;
  if (start + 8 > end || read_bytes(h, reinterpret_cast<char*>(head), 8) != 8) return false;
  chunk->ckid = le32(head);
  chunk->cksize = le32(head + 4);
  chunk->dwDataOffset = static_cast<DWORD>(start + 8);
  chunk->dwFlags = 0;
  chunk->fccType = 0;
  if (chunk->ckid == FOURCC_RIFF || chunk->ckid == FOURCC_LIST) {
    if (start + 12 > end || read_bytes(h, reinterpret_cast<char*>(head + 8), 4) != 4) return false;
    chunk->fccType = le32(head + 8);
  }
  return true;
}

// The end of a chunk's data with its pad byte, within the file.
int64_t chunk_end(const pf_mmio* h, const MMCKINFO* chunk) {
  int64_t end = int64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
  return std::min(end, h->file_size);
}

}  // namespace

HMMIO mmioOpen(LPSTR name, MMIOINFO* info, DWORD flags) {
  MMRESULT error = MMSYSERR_NOERROR;
  HMMIO h = nullptr;
  if (!name || (flags & (MMIO_WRITE | MMIO_READWRITE))) {
    error = MMIOERR_CANNOTOPEN;
  } else if (FILE* f = pf_fopen(name, "rb")) {
    h = new pf_mmio;
    h->file = f;
    if (std::fseek(f, 0, SEEK_END) == 0) h->file_size = std::max<long>(std::ftell(f), 0);
    std::fseek(f, 0, SEEK_SET);
    h->buffer.resize(MMIO_DEFAULTBUFFER);
    ++g_open;
  } else {
    error = MMIOERR_FILENOTFOUND;
  }
  if (info) info->wErrorRet = error;
  return h;
}

MMRESULT mmioClose(HMMIO h, UINT) {
  if (!h) return MMIOERR_CANNOTCLOSE;
  std::fclose(h->file);
  delete h;
  --g_open;
  return MMSYSERR_NOERROR;
}

LONG mmioRead(HMMIO h, HPSTR buffer, LONG bytes) {
  if (!h || bytes < 0 || (!buffer && bytes > 0)) return -1;
  return static_cast<LONG>(read_bytes(h, buffer, bytes));
}

LONG mmioSeek(HMMIO h, LONG offset, int origin) {
  if (!h) return -1;
  int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? h->position
               : origin == SEEK_END ? h->file_size : -1;
  if (base < 0) return -1;
  int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return -1;
  h->position = target;
  return static_cast<LONG>(target);
}

MMRESULT mmioDescend(HMMIO h, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags) {
  if (!h || !chunk) return MMIOERR_CHUNKNOTFOUND;
  int64_t end = parent ? chunk_end(h, parent) : h->file_size;
  FOURCC want_id = chunk->ckid;
  FOURCC want_type = chunk->fccType;
  if (flags & MMIO_FINDRIFF) want_id = FOURCC_RIFF;
  if (flags & MMIO_FINDLIST) want_id = FOURCC_LIST;
  bool search = (flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
  bool typed = (flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) != 0;
  for (;;) {
    int64_t start = h->position;
    MMCKINFO found;
    if (!read_header(h, &found, end)) {
      h->position = start;
      return MMIOERR_CHUNKNOTFOUND;
    }
    if (!search || (found.ckid == want_id && (!typed || found.fccType == want_type))) {
      *chunk = found;
      return MMSYSERR_NOERROR;
    }
    int64_t next = int64_t(found.dwDataOffset) + found.cksize + (found.cksize & 1);
    if (next >= end) {
      h->position = start;
      return MMIOERR_CHUNKNOTFOUND;
    }
    h->position = next;
  }
}

MMRESULT mmioAscend(HMMIO h, MMCKINFO* chunk, UINT) {
  if (!h || !chunk) return MMIOERR_CANNOTSEEK;
  h->position = chunk_end(h, chunk);
  return MMSYSERR_NOERROR;
}

MMRESULT mmioGetInfo(HMMIO h, MMIOINFO* info, UINT) {
  if (!h || !info) return MMIOERR_UNBUFFERED;
  int64_t in_buffer = h->position - h->buffer_offset;
  if (in_buffer < 0 || in_buffer > h->buffer_bytes) {
    h->buffer_offset = h->position;
    h->buffer_bytes = 0;
    in_buffer = 0;
  }
  std::memset(info, 0, sizeof(*info));
  info->dwFlags = MMIO_ALLOCBUF;
  info->cchBuffer = static_cast<LONG>(h->buffer.size());
  info->pchBuffer = h->buffer.data();
  info->pchNext = h->buffer.data() + in_buffer;
  info->pchEndRead = h->buffer.data() + h->buffer_bytes;
  info->pchEndWrite = info->pchEndRead;
  info->lBufOffset = static_cast<LONG>(h->buffer_offset);
  info->lDiskOffset = static_cast<LONG>(h->buffer_offset + h->buffer_bytes);
  return MMSYSERR_NOERROR;
}

// The reader's position after the bytes the caller used from the buffer.
static bool take_position(HMMIO h, const MMIOINFO* info) {
  if (info->pchBuffer != h->buffer.data()) return false;
  int64_t used = info->pchNext - info->pchBuffer;
  if (used < 0 || used > h->buffer_bytes) return false;
  h->position = h->buffer_offset + used;
  return true;
}

MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, UINT) {
  if (!h || !info || !take_position(h, info)) return MMIOERR_UNBUFFERED;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO h, MMIOINFO* info, UINT flags) {
  if (!h || !info || (flags & MMIO_WRITE)) return MMIOERR_CANNOTWRITE;
  if (!take_position(h, info)) return MMIOERR_UNBUFFERED;
  fill(h, h->position);
  return mmioGetInfo(h, info, 0);
}

int pf_mmio_open_count() { return g_open.load(); }
