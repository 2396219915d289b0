// Message boxes.
//
// NOT YET BUILT: the full-screen handling, the input pause and Warning.txt
// come with the display start-up; until then a box goes straight to the
// platform's MessageBoxA.
#include "display/pk_dsp.h"
#include "platform/win_msgbox.h"

int pk_dsp_message_box(const char* text, const char* caption, UINT style) {
  return MessageBoxA(nullptr, text, caption, style);
}
