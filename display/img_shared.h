// Image files: what the readers and the writer of the module share. Only the
// module's own files include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/pk_bit.h"

// The whole file in one tracked block, read through the file layer; null when
// it does not open. *size is the number of bytes read.
uint8_t* img_file_read(const char* name, size_t* size);

// Shows a refusal ("... (File %s)") with the file name, no caption, style 0.
void img_refuse(const char* format, const char* name);

// Gives the bitmap its size, bpp code and a zeroed pixel block of that size
// (rows of (width * bpp + 7) / 8 bytes below 8 bits). Null when memory fails.
uint8_t* img_pixels_alloc(PK_BITMAP* bitmap, int width, int height, int bpp);

// Releases what a reader put into the bitmap and clears the record.
void img_fail(PK_BITMAP* bitmap);

// Names the pixel block and the palette after the file (debug switch only).
void img_name_blocks(const PK_BITMAP* bitmap, const char* name);

// Largest width or height the record's 16-bit fields hold.
constexpr int IMG_MAX_SIDE = 32767;

inline uint16_t img_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t img_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
