// The user calls of the input layer beside DirectInput: the mouse-button
// swap setting and the text clipboard.
#pragma once

#include "platform/win_base.h"

// Sets the mouse-button swap setting (TRUE: left-handed) and returns whether
// the buttons were swapped before. The setting belongs to this process.
BOOL SwapMouseButton(BOOL swap);

#define CF_TEXT 1u

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// The clipboard's text in the ANSI (Latin-1) character set while the
// clipboard is open, or null; the handle stays valid until CloseClipboard.
HANDLE GetClipboardData(UINT format);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
