// libFuzzer target: the input is an S3M file. It is imported and, when it
// loads, two seconds of it are rendered (16-bit stereo, the interpolation
// taken from the input's length), then measured and sought into.
#include <cstdint>
#include <vector>

#include "core/fuzz/harness.h"
#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static bool engine = false;
  if (!engine) {
    mod_host_install();
    mod_init(32, 1, 1, 0, 0, 8, 360);
    // A song that loops for ever is sought through for a while only.
    mod_subtick_cap = 200000;
    engine = true;
  }
  MOD_POOL* pool = mod_pool_create();
  if (!pool) return 0;
  MOD_SONG* song = mod_convert_s3m(data, size, 2, pool);
  if (song && mod_song_set(0, song) == 0 && mod_song_select(0) == 0) {
    mod_song_reset();
    const uint8_t interpolation = uint8_t((size % 3) * 4);
    mod_control(0x20000, 22050, uint8_t(0x13 | interpolation), MOD_PLAY_ON | MOD_PLAY_LOOP, 0, 0, 256, 128);
    static std::vector<uint8_t> out(22050 * 4 / 10);
    for (int k = 0; k < 20; k++) mod_render(out.data(), uint32_t(out.size()));
    mod_control(0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0, 5, 0xFFFF, 0xFFFF);
    uint32_t at;
    mod_seek(0, &at);
    mod_song_stop();
  }
  if (song) mod_song_free(0, pool);
  mod_pool_destroy(pool);
  return 0;
}
