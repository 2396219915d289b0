// Display layer: main window, video modes, 3D interface, splash screen and
// message boxes.
#pragma once

#include "platform/win_base.h"

// The message box of the whole program. Returns the box's result, or 1 when
// no box was shown.
int pk_dsp_message_box(const char* text, const char* caption, UINT style);
