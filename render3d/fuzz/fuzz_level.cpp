// libFuzzer target: the input is a level definition file, loaded with
// make-objects, advanced a few ticks and unloaded, over the stand-ins of
// fuzz_standins.h.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include "render3d/fuzz/fuzz_standins.h"

namespace {

std::string def_text;

// The .def is the input; every other name is missing.
const std::string* file_named(const char* name) { return std::strcmp(name, "fuzz.def") == 0 ? &def_text : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  def_text.assign(reinterpret_cast<const char*>(data), size);
  fuzz::file_named = &file_named;
  Engine_Settings = Engine_Settings_Initial;
  Last_Object = 0;
  bool fatal = true;
  if (setjmp(fuzz::fatal_exit) == 0) {
    if (Load_Level("fuzz.def", nullptr, 1) == 0) {
      for (int tick = 0; tick < 50; tick++) {
        Update_Animated_Bitmaps(0.9);
        Update_Moving_Cells(0.9);
        Update_Animated_Objects(0.9);
      }
      for (int i = 0; i < Animation_Count && i < 4; i++)
        if (Last_Object >= 1 && animated_bitmap_index[i].kind == 1) asign_animation_to_object(1, i, 2, 0);
      Update_Animated_Bitmaps(100);
    }
    fatal = false;
  }
  Unload_Level();
  fuzz::check_and_release(fatal);
  return 0;
}
