// The dialog box's own calls: what a test needs to see a running dialog and
// to answer it with injected input.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_user.h"

// Called on each pass of a running dialog's loop once nothing waits in the
// queue (so the dialog is shown and drawn). With a watch set, a dialog runs
// in its window even while message boxes are captured. Null removes it.
typedef void (*pf_dialog_watch)(HWND dialog, void* user);
void pf_dialog_set_watch(pf_dialog_watch watch, void* user);

// An item's place in the dialog's client area; FALSE for an item the
// dialog does not have.
BOOL pf_dialog_item_rect(HWND dialog, int id, RECT* rect);

// The dialog as last drawn: width x height pixels 0xAARRGGBB, rows from the
// top. False before its first drawing.
bool pf_dialog_picture(HWND dialog, std::vector<uint32_t>* pixels, int* width, int* height);
