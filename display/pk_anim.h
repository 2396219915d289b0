// Animations: FLI/FLC files (8-bit frames with a 256-entry palette, decoded
// from the whole file held in memory) and Ogg Theora video (32-bit RGBA
// frames, decoded through libogg and libtheora as the file is read).
//
// Frames are decoded one after another into one frame buffer, at the file's
// speed. A file is never trusted: counts, sizes and chunk lengths are checked
// against the data and the frame before anything is read or written.
#pragma once

#include <cstdint>

#include "core/pk_io.h"
#include "display/pk_bit.h"

// Kinds.
#define PK_ANIM_FLI 1
#define PK_ANIM_FLC 2
#define PK_ANIM_THEORA 3

struct PK_ANIM_OGG;  // the Ogg and Theora decoding state

// An animation, in a caller's record. It begins with its frame as a bitmap:
// position, size, bpp, the frame buffer where a bitmap keeps its pixels and
// the palette (256 RGB entries, FLI/FLC), so whatever reads a bitmap's size
// and pixels takes an animation's frame. The animation owns that bitmap's
// blocks: never pk_bit_free it.
struct PK_ANIM {
  PK_BITMAP frame;
  uint32_t frame_size;   // width x height
  uint16_t frame_count;
  uint16_t frame_number;  // 0 before the first frame
  uint16_t kind;
  uint16_t bits_per_pixel;  // 8 FLI/FLC, 32 Theora
  uint32_t delay;           // ms between frames
  uint32_t tick;            // last frame's tick (FLI/FLC), next frame due (Theora)
  int32_t palette_changed;  // set by a palette chunk; the reader of it clears it
  uint32_t rewind_pos;      // positions in data
  uint32_t chunk_pos;
  uint32_t first_frame_pos;
  uint8_t* data;          // the file after its header (FLI/FLC), owned
  uint32_t data_size;
  char* name;         // owned copy
  PK_IO_FILE* file;   // Theora: open while it plays
  PK_ANIM_OGG* ogg;   // Theora: decoding state, owned
};

// 1 or 0. Kinds 1 and 2 open an FLI or FLC file (the file's magic decides
// which); kind 3 an Ogg Theora file. An Ogg file without a Theora stream opens
// with no frames.
int pk_anim_open(PK_ANIM* anim, const char* name, int kind);
// 1 when a new frame is in the frame buffer; 0 when none came (the end of an
// Ogg file, a chunk that is no frame); -1 when the delay has not passed yet
// (FLI/FLC without force). Force decodes the next FLI/FLC frame at once.
// Theora returns 1 before the next frame is due (the last frame stays).
int pk_anim_next_frame(PK_ANIM* anim, int force);
// Back before the first frame (FLI/FLC).
void pk_anim_rewind(PK_ANIM* anim);
// Zeroes the frame buffer.
void pk_anim_clear(PK_ANIM* anim);
// Copies the current frame into the bitmap, centred, or scaled to it in mode
// 2 when the sizes differ.
void pk_anim_blit(PK_ANIM* anim, PK_BITMAP* dest, int mode);
void pk_anim_close(PK_ANIM* anim);

// The millisecond tick count the animations run by (null: the system's).
typedef uint32_t (*PK_ANIM_TICK_FN)(void);
void pk_anim_tick_source_set(PK_ANIM_TICK_FN tick);
