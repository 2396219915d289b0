// State the bitmap module's source files share; not for other modules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/pk_bit.h"

namespace bit {

// The module's text buffer: the debug copies leave their caller's file and
// line here, and a failed conversion shows it.
constexpr size_t TEXT_SIZE = 256;
char* text_buffer();

// Names a block for the memory manager's reports while the start-up record's
// debug switch is set (open: the display-open record's switch instead).
void name_block(void* block, const char* label);
void name_block_open(void* block, const char* label);
int init_debug();

// A message box with no caption and no flags.
void message(const char* text);

PK_BITMAP* screen_bitmap();
int screen_depth();

// Bytes a pixel block of this size and code takes (4 bits: rows of
// (width + 1) / 2 bytes; codes without a pixel size: one byte a pixel).
size_t pixel_bytes(int width, int height, int bpp);

// The screen palette with its entries read by type; entry i of a palette that
// has fewer entries reads black.
void palette_rgb(const PK_PALETTE* palette, int index, uint8_t* rgb);

}  // namespace bit
