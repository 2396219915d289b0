// libFuzzer target: the input is a level definition file, loaded with
// make-objects, advanced a few ticks and unloaded. No picture it names
// exists, so every texture load fails as a missing file does.
#include <cstdint>

#include "core/fuzz/harness.h"
#include "render3d/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  const char* def = fuzz::write_scratch("fuzz.def", data, size);
  Engine_Settings = Engine_Settings_Initial;
  Last_Object = 0;
  fuzz::run(
      [&] {
        if (Load_Level(def, nullptr, 1) != 0) return;
        for (int tick = 0; tick < 50; tick++) {
          Update_Animated_Bitmaps(0.9);
          Update_Moving_Cells(0.9);
          Update_Animated_Objects(0.9);
        }
        for (int i = 0; i < Animation_Count && i < 4; i++)
          if (Last_Object >= 1 && animated_bitmap_index[i].kind == 1) asign_animation_to_object(1, i, 2, 0);
        Update_Animated_Bitmaps(100);
      },
      Unload_Level);
  return 0;
}
