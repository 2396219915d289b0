// Image files: the reader dispatch, the PCX, TGA, PNG and JPEG readers, the
// PCX and TGA writer, and screen snapshots.
//
// Every reader clears the caller's record first, then fills it with the
// picture (rows top to bottom, no padding) and, when asked, a palette. Files
// are read through the file layer, so resource-pack entries come first. A file
// is never trusted: a picture a reader does not take is refused, and data that
// ends early leaves the rest of the picture zero.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/pk_bit.h"

// Load option: 4- and 8-bit pictures keep the file's palette (PNG grey
// pictures get the shared grey palette).
#define PK_LOAD_PALETTE 1

// Save flag: write the file here even in 3D mode (the bit of PK_COPY_SOFTWARE).
#define PK_SAVE_SOFTWARE PK_COPY_SOFTWARE

// Picks the reader by the name's extension (".PCX"/".PCC", ".PNG", ".TGA",
// ".JPG"/".JPE"/".JPEG", searched in that order anywhere in the name, any
// letter case). 1 on success; 0 for a name with none of them (record left
// untouched) or when the reader fails.
int pk_bit_load(PK_BITMAP* bitmap, const char* name, int options);
int pk_bit_load_debug(const char* file, int line, PK_BITMAP* bitmap, const char* name, int options);

int pk_bit_load_pcx(PK_BITMAP* bitmap, const char* name, int options);
int pk_bit_load_tga(PK_BITMAP* bitmap, const char* name, int options);
int pk_bit_load_png(PK_BITMAP* bitmap, const char* name, int options);
int pk_bit_load_jpeg(PK_BITMAP* bitmap, const char* name, int options);

// The same readers over a file already in memory; the name only goes into the
// messages and the block names. The readers above read the file whole and
// hand it to these.
int pk_bit_decode_pcx(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                      int options);
int pk_bit_decode_tga(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                      int options);
int pk_bit_decode_png(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                      int options);
int pk_bit_decode_jpeg(PK_BITMAP* bitmap, const uint8_t* data, size_t size, const char* name,
                       int options);

// Writes the bitmap, or the area of it, under the name as given: 4 and 8 bits
// as PCX, 16, 24 and 32 bits as TGA. In 3D mode, without PK_SAVE_SOFTWARE, the
// file is only created and the 3D interface's save writes it after the next
// frame. 1 on success.
int pk_bit_save(PK_BITMAP* bitmap, const char* name, const PK_RECT* area, int flags);

// Saves the display's screen bitmap under the first free name Snap0000 to
// Snap9999 (".tga" in 3D mode or on screens deeper than 8 bits, else ".pcx").
// The result of the save, or 0 when refused.
int pk_dsp_snapshot(void);
