// MessageBoxA and the capture hook that lets tests (and headless runs) see
// every box without a person to answer it.
#pragma once

#include "platform/win_base.h"

// The box's caption and text also go to stderr, as "[caption] text".
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// A capture receives every box in place of the screen; its result is the
// box's answer. Null removes the capture.
typedef int (*pf_message_box_capture)(const char* text, const char* caption, unsigned type);
void pf_set_message_box_capture(pf_message_box_capture capture);
// The capture now installed, or null (safe inside a signal handler).
pf_message_box_capture pf_get_message_box_capture();
