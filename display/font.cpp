// Bitmap fonts.
//
// NOT YET BUILT: font loading and drawing come with the font work; until
// then the module only starts and ends.
#include "display/pk_font.h"

int pk_font_init(const PK_ERROR_INIT*) { return 1; }
void pk_font_deinit(void) {}
