// The OpenGL implementation of the display layer's 3D interface.
#pragma once

#include "display/pk_dsp.h"

// The OpenGL operation table.
PK_DSP_3D_INTERFACE* gen_wrap_get_interface(void);
