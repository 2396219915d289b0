// Placeholder bodies while the module is written.
#include "display/pk_bit.h"

int pk_bit_convert(PK_BITMAP* /*bitmap*/, int /*target*/) { return 0; }
int pk_bit_convert_debug(const char* /*file*/, int /*line*/, PK_BITMAP* /*bitmap*/, int /*target*/) { return 0; }
uint16_t pk_dsp_rgb_to_pixel16(int /*red*/, int /*green*/, int /*blue*/) { return 0; }
void pk_bit_screen_format_set(uint32_t /*red_mask*/, uint32_t /*green_mask*/, uint32_t /*blue_mask*/) {}
const PK_PIXEL16_FORMAT* pk_bit_screen_format_get(void) { return nullptr; }
int pk_bit_screen_format_known(void) { return 0; }
uint16_t pk_bit_key16_get(void) { return 0; }
