// libFuzzer target: the input is an FLI or FLC file, opened as the font
// loader opens animations, played through more frames than it claims (forced,
// then by the clock), rewound, cleared and copied into a bitmap.
#include <cstdint>
#include <string>

#include "core/fuzz/harness.h"
#include "display/pk_anim.h"

namespace {

uint32_t now = 0;
uint32_t tick() { return now += 7; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  pk_anim_tick_source_set(tick);
  static std::string file;
  file = fuzz::write_scratch("fuzz.flc", data, size);
  PK_ANIM anim;
  if (!pk_anim_open(&anim, file.c_str(), PK_ANIM_FLC)) return 0;
  volatile int sum = 0;
  for (int i = 0; i < 40; ++i) sum = sum + pk_anim_next_frame(&anim, i < 30);
  pk_anim_rewind(&anim);
  sum = sum + pk_anim_next_frame(&anim, 0);
  PK_BITMAP dest;
  const PK_RECT size_rect{0, 0, 40, 30};
  if (pk_bit_alloc(&dest, &size_rect, 8)) {
    pk_anim_blit(&anim, &dest, 0);
    pk_anim_blit(&anim, &dest, 2);
    pk_bit_free(&dest);
  }
  pk_anim_clear(&anim);
  pk_anim_close(&anim);
  return 0;
}
