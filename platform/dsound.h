// DirectSound as the sound layer uses it, over SDL2 audio: the device object
// with its cooperative level and capabilities, the primary buffer whose
// format is the device's output format, and secondary buffers (static or
// streamed) with volume, pan, frequency, play and loop, stop, status, play
// and write cursors, and Lock/Unlock in two pieces across the buffer's end.
//
// One mixer, run by SDL's audio callback, sums every playing secondary
// buffer into the primary format: each buffer at its own rate (linear
// interpolation between frames, exact when the rates match), its volume and
// pan applied as gains of 10^(mB / 2000) (-10000 is silence), the sum clipped
// to the output's range. A buffer's bytes are mixed straight from its memory,
// so a region that is away from the play cursor (behind it, or past the write
// cursor) may be rewritten while the buffer plays. The callback allocates
// nothing and shares one short lock with the buffer calls.
#pragma once

#include "platform/mmio.h"
#include "platform/win_base.h"

#include <cstdint>
#include <vector>

typedef unsigned long ULONG;
struct GUID;

// Results: success is 0, failures are negative.
#define DS_OK ((HRESULT)0)
#define DSERR_GENERIC ((HRESULT)-1)
#define DSERR_INVALIDPARAM ((HRESULT)-2)
#define DSERR_INVALIDCALL ((HRESULT)-3)
#define DSERR_OUTOFMEMORY ((HRESULT)-4)
#define DSERR_BADFORMAT ((HRESULT)-5)
#define DSERR_CONTROLUNAVAIL ((HRESULT)-6)
#define DSERR_PRIOLEVELNEEDED ((HRESULT)-7)
#define DSERR_ALLOCATED ((HRESULT)-8)
#define DSERR_NODRIVER ((HRESULT)-9)
#define DSERR_BUFFERLOST ((HRESULT)-10)
#define DSERR_UNSUPPORTED ((HRESULT)-11)
#ifndef SUCCEEDED
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

// Cooperative levels.
#define DSSCL_NORMAL 1u
#define DSSCL_PRIORITY 2u
#define DSSCL_EXCLUSIVE 3u
#define DSSCL_WRITEPRIMARY 4u

// Device capabilities (DSCAPS dwFlags).
#define DSCAPS_PRIMARYMONO 0x00000001u
#define DSCAPS_PRIMARYSTEREO 0x00000002u
#define DSCAPS_PRIMARY8BIT 0x00000004u
#define DSCAPS_PRIMARY16BIT 0x00000008u
#define DSCAPS_CONTINUOUSRATE 0x00000010u
#define DSCAPS_EMULDRIVER 0x00000020u

// Buffer description flags.
#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_STATIC 0x00000002u
#define DSBCAPS_LOCHARDWARE 0x00000004u
#define DSBCAPS_LOCSOFTWARE 0x00000008u
#define DSBCAPS_CTRLFREQUENCY 0x00000020u
#define DSBCAPS_CTRLPAN 0x00000040u
#define DSBCAPS_CTRLVOLUME 0x00000080u
#define DSBCAPS_STICKYFOCUS 0x00004000u
#define DSBCAPS_GLOBALFOCUS 0x00008000u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u

#define DSBPLAY_LOOPING 0x00000001u

#define DSBSTATUS_PLAYING 0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u
#define DSBSTATUS_LOOPING 0x00000004u

#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER 0x00000002u

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBFREQUENCY_ORIGINAL 0u
#define DSBFREQUENCY_MIN 100u
#define DSBFREQUENCY_MAX 100000u
#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
};
typedef DSCAPS* LPDSCAPS;

// dwSize is sizeof(DSBUFFERDESC). A primary buffer has no bytes and no
// format; a secondary buffer has both.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
};
typedef DSBUFFERDESC* LPDSBUFFERDESC;

struct pf_dsound_buffer;

struct IDirectSoundBuffer {
  ULONG AddRef();
  ULONG Release();
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write);
  HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written);
  HRESULT GetStatus(DWORD* status);
  HRESULT GetVolume(LONG* volume);
  HRESULT GetPan(LONG* pan);
  HRESULT GetFrequency(DWORD* frequency);
  // Gives the range [offset, offset + bytes) in one or two pieces: the
  // second starts at the buffer's beginning when the range passes its end
  // (else it is null with 0 bytes).
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* first, DWORD* first_bytes, LPVOID* second,
               DWORD* second_bytes, DWORD flags);
  HRESULT Unlock(LPVOID first, DWORD first_bytes, LPVOID second, DWORD second_bytes);
  // From the current position; a buffer that is playing keeps its place and
  // only takes the new looping flag.
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
  HRESULT Stop();  // keeps the position
  HRESULT SetCurrentPosition(DWORD offset);
  // The primary buffer only: the device's output format.
  HRESULT SetFormat(const WAVEFORMATEX* format);
  HRESULT SetVolume(LONG volume);       // DSBVOLUME_MIN .. DSBVOLUME_MAX
  HRESULT SetPan(LONG pan);             // < 0 quietens the right side, > 0 the left
  HRESULT SetFrequency(DWORD frequency);  // DSBFREQUENCY_ORIGINAL: the format's rate
  HRESULT Restore();

  pf_dsound_buffer* data = nullptr;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSound {
  ULONG AddRef();
  ULONG Release();
  HRESULT SetCooperativeLevel(HWND window, DWORD level);
  HRESULT GetCaps(DSCAPS* caps);
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** out,
                            void* outer);

  ULONG refs = 1;
  DWORD level = 0;
};
typedef IDirectSound* LPDIRECTSOUND;

// Opens the default sound device; DSERR_NODRIVER when there is none. One
// device object at a time.
HRESULT DirectSoundCreate(GUID* device, IDirectSound** out, void* outer);

// ---------------------------------------------------------------------------
// Test hooks: the platform's own words, not system calls.

// The next `count` calls of the named entry fail ("create", "cooperative",
// "caps", "primary", "buffer", "setformat", "lock", "unlock", "play", "stop",
// "position", "volume", "pan", "frequency", "status", "restore"); count 0
// clears that entry.
void pf_dsound_fail_next(const char* entry, int count);
// The capability flags GetCaps reports from now on (-1: the usual ones).
void pf_dsound_caps(int flags);
// Output rates SetFormat refuses (empty: none).
void pf_dsound_refuse_rates(const std::vector<DWORD>& rates);
// Marks a buffer lost: Lock and Play fail with DSERR_BUFFERLOST until Restore.
void pf_dsound_lose(IDirectSoundBuffer* buffer);
// Every hook above back to its usual state.
void pf_dsound_reset_hooks();

// Manual mixing: while on, the device's own callback mixes nothing and the
// buffers move only by pf_dsound_mix, which mixes `frames` output frames
// into `out` (null: only the capture sees them) and returns the bytes mixed.
void pf_dsound_manual(bool on);
DWORD pf_dsound_mix(void* out, DWORD frames);

// Records every byte the mixer produces (up to `max_bytes`) until the end
// call hands them over.
void pf_dsound_capture_begin(size_t max_bytes);
std::vector<uint8_t> pf_dsound_capture_end();

// The output format (false while no device is open).
bool pf_dsound_output(WAVEFORMATEX* format);
// Secondary buffers not yet released.
int pf_dsound_buffer_count();
