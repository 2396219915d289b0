// libFuzzer target: attract mode's list and a recording. The input up to its
// first zero byte is the list, the rest the recording "fuzz.dem", beside it
// in the current folder. The recording is read alone, then the list's first
// entries are started in turn; each is played past its end: more random
// values and steps than it holds are asked for. No level exists, so every
// level load fails as a missing file does.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/fuzz/harness.h"
#include "game/game.h"
#include "platform/pf_file.h"

namespace {

int32_t g_rand_table[RAND_TABLE_SIZE];
uint8_t g_step_table[MOVEMENT_TABLE_SIZE];

// A little more than the playback holds of each.
void play_past_the_end(void) {
  Demo_Playback = 1;
  Rand_Count = 0;
  for (int32_t i = 0; i < Demo_Rand_Total + 3; i++) (void)Game_Random();
  Step_Count = 0;
  for (int32_t i = 0; i < Demo_Step_Total + 3 && i < MOVEMENT_TABLE_SIZE + 3; i++) {
    if (uint8_t* step = Current_Step()) (void)*step;
    Count_Demo_Step();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static std::string list, folder;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t list_size = zero ? size_t(zero - data) : size;
  const uint8_t* recording = zero ? zero + 1 : data + size;
  const std::string dem = fuzz::write_scratch("fuzz.dem", recording, size_t(data + size - recording));
  list = fuzz::write_scratch("list.txt", data, list_size);
  // The list names the recording as "fuzz.dem".
  if (folder.empty()) {
    folder = dem.substr(0, dem.rfind('\\'));
    pk_io_set_cwd(folder.c_str());
  }
  Rand_Table = g_rand_table;
  Player_Movement_Table = g_step_table;
  Attract_Music_Armed = 0;
  fuzz::run(
      [&] {
        int32_t level = 0;
        if (Load_Demo_Recording("fuzz.dem", &level)) play_past_the_end();
        Demo_Entry = 0;
        for (int entry = 0; entry < 4; entry++) {
          Demo_Init_From(list.c_str());
          play_past_the_end();
        }
      },
      [] {
        Demo_Playback = Recording = 0;
        Picture_Timer = 0;
      });
  return 0;
}
