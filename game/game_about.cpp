// The About box.
//
// NOT YET BUILT: the About box's texts come with the About-box work; until
// then the dialog closes at once.
#include "game/game.h"

INT_PTR About_Box_Proc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    EndDialog(dialog, 1);
    return 1;
  }
  return 0;
}
