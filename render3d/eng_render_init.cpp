// The renderer's start for a level: the engine's defaults, the sprite font,
// the polygon buffer and the row table.
#include "render3d/engine.h"

void Init_3D_Engine(void) {
  Cell_Lighting = 0;
  Object_Lighting = 0;
  Fade_Rate = 1.0;
  Horizon_Percent = 0;
  Fade_Distance = 8;
  Init_Sprite_Font();
  // A second start without Deinit_3D_Engine keeps no second pair of blocks.
  Deinit_3D_Engine();
  cua = static_cast<int32_t*>(Engine_Malloc(CUA_SIZE, "cua in init 3d engine"));
  row_lenght_table =
      static_cast<uint8_t*>(Engine_Malloc(ROW_LENGHT_TABLE_SIZE, "row lenght table in init 3d engine"));
  if (!cua || !row_lenght_table) Engine_Fatal("Not enough memory!");
  Fill_Row_Lenght_Table(row_lenght_table);
}

void Deinit_3D_Engine(void) {
  if (cua) Engine_Free(cua);
  cua = nullptr;
  if (row_lenght_table) Engine_Free(row_lenght_table);
  row_lenght_table = nullptr;
}
