// libFuzzer target: the input is a level map file, loaded under a fixed small
// definition (a 20 x 20 world, tiles 1..3, sprites 1..4, a moving cell and an
// animated object), advanced a few ticks, its objects moved, and unloaded.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fuzz/harness.h"
#include "render3d/engine.h"

namespace {

const char def_text[] =
    "@a 20\r\n@b 20\r\n@c 12\r\n@d 64\r\n@e 32\r\n@f 256\r\n;\r\n#GRASS=g.png\r\n$SIDE=s.png\r\n^SHIP=p.png\r\n"
    "%1=GRASS,NULL,SIDE,SIDE,SIDE,SIDE\r\n%2=GRASS,GRASS,NULL,NULL,NULL,NULL\r\n%3=NULL,NULL,SIDE,SIDE!,SIDE,SIDE\r\n"
    "&1=SHIP,10,10,0,0,0,0,0,0,0,0,0\r\n&2=SHIP,-50,-50,1,1,2,3,4,5,6,7,8\r\n&3=SHIP,30,4,2,0,0,0,0,0,0,0,0\r\n"
    "&4=SHIP,2,40,0,0,0,0,0,0,0,0,0\r\n*5,6=1,-20,-25,0,-10,10,45,-20,10,45\r\n+2=60,-20,60,2,0,120,-20,60,2,90\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static const std::string def =
      fuzz::write_scratch("fuzz.def", reinterpret_cast<const uint8_t*>(def_text), std::strlen(def_text));
  const char* map = fuzz::write_scratch("fuzz.map", data, size);
  Engine_Settings = Engine_Settings_Initial;
  Last_Object = 0;
  fuzz::run(
      [&] {
        if (Load_Level(def.c_str(), map, 1) != 0) return;
        for (int tick = 0; tick < 20; tick++) {
          Update_Moving_Cells(0.9);
          Update_Animated_Objects(0.9);
          for (int n = 1; n <= Last_Object && n < 8; n++)
            Move_Object(n, objects[n].x + 3.0 - n, objects[n].y + 0.5, objects[n].z - 2.0 * n);
        }
      },
      Unload_Level);
  return 0;
}
