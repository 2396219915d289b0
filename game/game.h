// The game: start-up shell, main loop and game tick.
#pragma once

#include "platform/win_base.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
