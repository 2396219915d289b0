// Wave formats and the multimedia-file (mmio) calls over plain files: a
// buffered read-only RIFF walker. Chunk searches stay inside the parent
// chunk and the file; a size a chunk header claims is reported as it stands,
// so a reader can compare it with what the file holds.
#pragma once

#include "platform/win_base.h"

typedef UINT MMRESULT;
typedef DWORD FOURCC;
typedef char* HPSTR;

#define mmioFOURCC(a, b, c, d)                                                          \
  ((FOURCC)(BYTE)(a) | ((FOURCC)(BYTE)(b) << 8) | ((FOURCC)(BYTE)(c) << 16) | \
   ((FOURCC)(BYTE)(d) << 24))
#define FOURCC_RIFF mmioFOURCC('R', 'I', 'F', 'F')
#define FOURCC_LIST mmioFOURCC('L', 'I', 'S', 'T')

#define WAVE_FORMAT_PCM 1

// The wave format of a PCM file and of a sound buffer; cbSize extra bytes
// follow it in memory for formats other than PCM.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
typedef WAVEFORMATEX* LPWAVEFORMATEX;

// The PCM format of a rate, sample size and channel count, its block and
// byte rate worked out.
inline WAVEFORMATEX pf_pcm_format(DWORD rate, int bits, int channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = WORD(bits);
  f.nBlockAlign = WORD(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// The 16 bytes every wave format chunk starts with.
struct WAVEFORMAT {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
  WAVEFORMAT wf;
  WORD wBitsPerSample;
};
#define PF_WAVE_FORMAT_CHUNK_SIZE 16u  // bytes of a PCMWAVEFORMAT in a file

// Results.
#define MMSYSERR_NOERROR 0u
#define MMIOERR_BASE 256u
#define MMIOERR_FILENOTFOUND (MMIOERR_BASE + 1)
#define MMIOERR_OUTOFMEMORY (MMIOERR_BASE + 2)
#define MMIOERR_CANNOTOPEN (MMIOERR_BASE + 3)
#define MMIOERR_CANNOTCLOSE (MMIOERR_BASE + 4)
#define MMIOERR_CANNOTREAD (MMIOERR_BASE + 5)
#define MMIOERR_CANNOTWRITE (MMIOERR_BASE + 6)
#define MMIOERR_CANNOTSEEK (MMIOERR_BASE + 7)
#define MMIOERR_CANNOTEXPAND (MMIOERR_BASE + 8)
#define MMIOERR_CHUNKNOTFOUND (MMIOERR_BASE + 9)
#define MMIOERR_UNBUFFERED (MMIOERR_BASE + 10)
#define MMIOERR_INVALIDFILE (MMIOERR_BASE + 16)

// Open flags (only reading is offered).
#define MMIO_READ 0x00000000u
#define MMIO_WRITE 0x00000001u
#define MMIO_READWRITE 0x00000002u
#define MMIO_ALLOCBUF 0x00010000u

// Descend flags.
#define MMIO_FINDCHUNK 0x0010u
#define MMIO_FINDRIFF 0x0020u
#define MMIO_FINDLIST 0x0040u

#define MMIO_DEFAULTBUFFER 8192

struct pf_mmio;
typedef pf_mmio* HMMIO;

struct MMCKINFO {
  FOURCC ckid;
  DWORD cksize;
  FOURCC fccType;       // form or list type of a RIFF or LIST chunk
  DWORD dwDataOffset;   // file offset of the chunk's data
  DWORD dwFlags;
};
typedef MMCKINFO* LPMMCKINFO;

// The buffer state handed out by mmioGetInfo: bytes from pchNext up to
// pchEndRead may be read directly; mmioAdvance refills the buffer.
struct MMIOINFO {
  DWORD dwFlags;
  MMRESULT wErrorRet;
  LONG cchBuffer;
  HPSTR pchBuffer;
  HPSTR pchNext;
  HPSTR pchEndRead;
  HPSTR pchEndWrite;
  LONG lBufOffset;  // file offset of pchBuffer
  LONG lDiskOffset;
};
typedef MMIOINFO* LPMMIOINFO;

// Opens a file for reading (a Windows-form name); null when it cannot be
// opened. The info record, when given, receives the error in wErrorRet.
HMMIO mmioOpen(LPSTR name, MMIOINFO* info, DWORD flags);
MMRESULT mmioClose(HMMIO handle, UINT flags);
// Bytes read (fewer at the file's end), or -1 on an error.
LONG mmioRead(HMMIO handle, HPSTR buffer, LONG bytes);
// The new position, or -1.
LONG mmioSeek(HMMIO handle, LONG offset, int origin);
// Reads a chunk header at the current position (flags 0), or searches from
// there for a chunk of ckid (MMIO_FINDCHUNK), a RIFF form of fccType
// (MMIO_FINDRIFF) or a LIST of fccType (MMIO_FINDLIST), skipping other
// chunks with their pad byte, within the parent (when given) and the file.
// The position is left at the chunk's data (after the type of a RIFF or LIST).
MMRESULT mmioDescend(HMMIO handle, MMCKINFO* chunk, const MMCKINFO* parent, UINT flags);
// Moves to the end of a chunk that was descended into, past its pad byte.
MMRESULT mmioAscend(HMMIO handle, MMCKINFO* chunk, UINT flags);
MMRESULT mmioGetInfo(HMMIO handle, MMIOINFO* info, UINT flags);
MMRESULT mmioSetInfo(HMMIO handle, const MMIOINFO* info, UINT flags);
// Refills the buffer from the position after the bytes used; at the file's
// end the buffer is left empty (pchNext == pchEndRead).
MMRESULT mmioAdvance(HMMIO handle, MMIOINFO* info, UINT flags);

// Tests: mmio handles now open.
int pf_mmio_open_count();
