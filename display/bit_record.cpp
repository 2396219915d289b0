// Placeholder bodies while the module is written.
#include "display/pk_bit.h"

int pk_bit_alloc(PK_BITMAP* /*bitmap*/, const PK_RECT* /*rect*/, int /*bpp*/) { return 0; }
int pk_bit_alloc_debug(const char* /*file*/, int /*line*/, PK_BITMAP* /*bitmap*/, const PK_RECT* /*rect*/, int /*bpp*/) { return 0; }
void pk_bit_free(PK_BITMAP* /*bitmap*/) {}
void pk_bit_fill(PK_BITMAP* /*bitmap*/, const PK_RECT* /*rect*/, int /*color*/) {}
int pk_bit_box_get(const PK_BITMAP* /*bitmap*/, PK_RECT* /*box*/, const PK_RECT* /*area*/) { return 0; }
int pk_bit_box_set(PK_BITMAP* /*bitmap*/, const PK_RECT* /*area*/) { return 0; }
void pk_bit_transparency_set(int /*level*/) {}
int pk_bit_transparency_get(void) { return 0; }
PK_PALETTE* pk_pal_alloc(const PK_PALETTE* /*source*/, int /*count*/, int /*options*/) { return nullptr; }
PK_PALETTE* pk_pal_alloc_debug(const char* /*file*/, int /*line*/, const PK_PALETTE* /*source*/, int /*count*/, int /*options*/) { return nullptr; }
int pk_pal_free(PK_PALETTE* /*palette*/) { return 0; }
PK_PALETTE* pk_pal_grayscale_get(int /*count*/) { return nullptr; }
void pk_pal_grayscale_free(void) {}
void pk_pal_entry_set(int /*index*/, int /*red*/, int /*green*/, int /*blue*/) {}
int pk_pal_fade_to_color(PK_PALETTE* /*palette*/, int /*first*/, int /*count*/, const uint8_t* /*color*/, int /*step*/) { return 0; }
int pk_pal_fade_to_palette(PK_PALETTE* /*palette*/, int /*first*/, int /*count*/, const PK_PALETTE* /*target*/, int8_t /*step*/) { return 0; }
void pk_pal_fill(PK_PALETTE* /*palette*/, const PK_PAL_RANGE* /*range*/) {}
void pk_pal_copy(PK_PALETTE* /*dest*/, const PK_PALETTE* /*source*/, const PK_PAL_RANGE* /*range*/) {}
PK_PALETTE* pk_pal_load(const char* /*name*/) { return nullptr; }
PK_PALETTE* pk_pal_load_debug(const char* /*file*/, int /*line*/, const char* /*name*/) { return nullptr; }
void pk_pal_set(const PK_PALETTE* /*palette*/) {}
void pk_bit_3d_ops_set(PK_BIT_3D_PUT_FN /*put*/, PK_BIT_3D_FREE_FN /*free_texture*/) {}
int pk_bit_3d_put(PK_BITMAP* /*bitmap*/, PK_RECT* /*dest_rect*/, PK_RECT* /*source_rect*/, int16_t /*flags*/) { return 0; }
int pk_bit_3d_free(PK_BITMAP* /*bitmap*/) { return 0; }
void pk_bit_screen_set(PK_BITMAP* /*screen*/, int /*depth*/) {}
int pk_pal_screen_init(void) { return 0; }
void pk_pal_screen_free(void) {}
PK_PALETTE* pk_pal_screen_get(void) { return nullptr; }
int pk_pal_set_flag_get(void) { return 0; }
void pk_pal_set_flag_clear(void) {}
uint16_t* pk_pal_lookup16(void) { return nullptr; }
uint32_t* pk_pal_lookup32(void) { return nullptr; }
void pk_pal_driver_set(PK_PAL_APPLY_FN /*apply*/, PK_PAL_ENTRY_FN /*entry*/) {}
void pk_bit_debug_set(int /*init_debug*/, int /*open_debug*/) {}
