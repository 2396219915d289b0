// Bitmap fonts.
#pragma once

#include "core/pk_error.h"

// 1, or 0 when already started.
int pk_font_init(const PK_ERROR_INIT* init);
void pk_font_deinit(void);
