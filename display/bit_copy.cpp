// Placeholder bodies while the module is written.
#include "display/pk_bit.h"

void pk_bit_copy(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_debug(const char* /*file*/, int /*line*/, PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_debug(const char* /*file*/, int /*line*/, PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_soft_bitmap(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_soft_bitmap(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_soft_8(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_soft_8(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_soft_16(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_soft_16(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_soft_24(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_soft_24(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_soft_32(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_soft_32(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_3d(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
void pk_bit_copy_transp_3d(PK_BITMAP* /*dest*/, PK_BITMAP* /*source*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/, int /*flags*/) {}
int pk_bit_resize(PK_BITMAP* /*bitmap*/, const PK_RECT* /*dest_rect*/, const PK_RECT* /*source_rect*/) { return 0; }
void pk_bit_copy_hooks_set(int /*mode_active*/, PK_BIT_COPY_FN /*plain*/, PK_BIT_COPY_FN /*keyed*/) {}
int pk_bit_line_buffer_init(size_t /*size*/) { return 0; }
void pk_bit_line_buffer_free(void) {}
