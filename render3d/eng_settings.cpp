// The tile engine's data model and settings.
//
// NOT YET BUILT: the engine's tables and the rest of its settings come with
// the tile-engine work; until then only the screen maxima exist.
#include "render3d/engine.h"

ENGINE_SETTINGS Engine_Settings = {319, 199};
