// The OpenGL layer's texture manager (texture slots with reference counts and
// a bind cache), tiled textures for bitmap sizes OpenGL 1.1 cannot take, and
// per-depth pixel readers and writers that also work on tiled bitmaps.
#pragma once

#include <cstdint>

#include "display/pk_bit.h"

// One texture slot.
struct gen_tex_slot {
  uint8_t used;        // 1 while the slot holds a texture
  uint32_t name;       // the OpenGL texture name
  void* extra;         // freed when the slot is released
  struct gen_tex_levels* levels;  // shared record of extra levels, or null
  int16_t height;      // of the last upload
  int32_t width;
  uint8_t bpp;
  void* extra2;        // freed when the slot is released
  int32_t references;  // 1 when taken
};

// Extra levels for gen_tex_upload: bit 0 of flags asks for level 0 only;
// count further levels (0 to 3) follow as bitmaps. The record has a reference
// count of its own.
struct gen_tex_levels {
  int32_t flags;
  int32_t count;
  PK_BITMAP* level[3];
  int32_t references;
};

// Starts the manager (later calls do nothing until gen_tex_deinit).
void gen_tex_init(void);
// A new slot holding a new texture name, -1 without a context, before
// gen_tex_init or when the table cannot grow.
int gen_tex_alloc(void);
// Uploads a 24- or 32-bit bitmap into the slot; 0 without a context or for a
// slot that is not in use.
int gen_tex_upload(int slot, const PK_BITMAP* bitmap, const gen_tex_levels* levels);
// Binds the slot's texture unless it is bound already.
void gen_tex_bind(const char* file, int line, unsigned target, int slot);
// Forgets the cached binding (for code that binds textures itself).
void gen_tex_bind_reset(void);
void gen_tex_release(int slot);
void gen_tex_release_all(void);
void gen_tex_deinit(void);
// True when the index is out of range or the slot is free.
bool gen_tex_slot_free(int slot);
int gen_tex_slot_count(void);
const gen_tex_slot* gen_tex_slot_get(int slot);

// Sides of single textures and tiled pieces: at most this many pixels (256;
// tests may lower it to a power of two from 8 on).
int gen_tex_size_max(void);
void gen_tex_size_max_set(int size);
bool gen_tex_single_size(int width, int height);

// A tiled texture: power-of-two pieces drawn one after the other.
struct gen_tiled_piece {
  PK_BITMAP bitmap;
  PK_RECT rect;  // the part of the source it holds
};
struct gen_tiled_texture {
  void (*draw)(gen_tiled_texture* tiled, PK_BITMAP* dest, const PK_RECT* dest_rect,
               const PK_RECT* source_rect, int flags);
  void (*free)(gen_tiled_texture* tiled);
  PK_BITMAP* (*get_piece)(gen_tiled_texture* tiled, int index);
  int32_t count;
  PK_RECT full;  // 0, 0, source width and height
  gen_tiled_piece pieces[1];  // count of them
};

// A tiled texture of the bitmap (translucent 0 or 1): the bitmap gets
// PK_BIT_TILED and its pixel pointer the sentinel; null (with the bitmap's
// buffers freed) when it cannot be made.
gen_tiled_texture* gen_tiled_create(PK_BITMAP* bitmap, int translucent);
gen_tiled_texture* gen_tiled_create_opaque(PK_BITMAP* bitmap);
gen_tiled_texture* gen_tiled_create_translucent(PK_BITMAP* bitmap);
extern gen_tiled_texture* (*const gen_tiled_create_table[2])(PK_BITMAP* bitmap);
// Frees the object and clears the handle.
void gen_tiled_free(gen_tiled_texture** tiled);
// The multi-piece form (pieces cut greedily from the largest size down).
gen_tiled_texture* gen_tiled_split(PK_BITMAP* bitmap);
// The piece lengths of one side; their number (at most max).
int gen_tiled_lengths(int length, int16_t* out, int max);

// The pixel pointer of a bitmap whose pixels live elsewhere.
#define GEN_PIXELS_ELSEWHERE PK_BIT_PIXELS_ELSEWHERE

// Per-depth members (index bpp / 8) and the readers and writers that pick
// them, also on tiled bitmaps (through their pieces).
typedef uint32_t (*gen_get_pixel_fn)(PK_BITMAP* bitmap, int x, int y);
typedef void (*gen_draw_pixel_fn)(PK_BITMAP* bitmap, int x, int y, uint32_t color);
extern const gen_get_pixel_fn gen_get_pixel_table[5];
extern const gen_draw_pixel_fn gen_draw_pixel_table[5];
// The member for the bitmap's depth; 15 bits read as 16.
gen_get_pixel_fn gen_get_pixel_member(const PK_BITMAP* bitmap);
gen_draw_pixel_fn gen_draw_pixel_member(const PK_BITMAP* bitmap);
// The piece of a tiled bitmap holding (x, y), with (x, y) made relative to it.
PK_BITMAP* gen_tiled_piece_at(PK_BITMAP* bitmap, int* x, int* y);
uint32_t gen_tiled_get_pixel(PK_BITMAP* bitmap, int x, int y);
// 1, 0 outside the bitmap; the changed bitmap or piece is flagged dirty.
int gen_tiled_put_pixel(PK_BITMAP* bitmap, int x, int y, uint32_t color);
// Copies the source area one to one between two bitmaps of the same pixel
// depth of which at most one is tiled; what changed is flagged dirty. 1 when
// something was copied.
int gen_tiled_copy(PK_BITMAP* dest, PK_BITMAP* source, const PK_RECT* dest_rect, const PK_RECT* source_rect);
