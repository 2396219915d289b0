// The OpenGL implementation of the display layer's 3D interface.
//
// NOT YET BUILT: the OpenGL table comes with the OpenGL work; until then
// there is no table and the display layer keeps its defaults.
#include "render3d/gen_wrap.h"

PK_DSP_3D_INTERFACE* gen_wrap_get_interface(void) { return nullptr; }
