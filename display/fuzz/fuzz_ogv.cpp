// libFuzzer target: the input is an Ogg file, opened as Theora video and
// played to its end by a clock that runs a second per frame asked for (so
// every frame is due, and late ones are shown too), then copied and closed.
// The pages' checksums are made right first, so that changed pages reach the
// demultiplexer and the decoder instead of being dropped as damaged.
#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/fuzz/harness.h"
#include "display/pk_anim.h"

namespace {

uint32_t now = 0;
uint32_t tick() { return now += 1000; }

void fix_checksums(std::vector<uint8_t>& d) {
  for (size_t at = 0; at + 27 <= d.size(); ++at) {
    if (std::memcmp(&d[at], "OggS", 4) != 0) continue;
    const size_t segments = d[at + 26];
    if (at + 27 + segments > d.size()) return;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += d[at + 27 + i];
    const size_t header = 27 + segments;
    if (at + header + body > d.size()) return;
    ogg_page page{&d[at], static_cast<long>(header), &d[at + header], static_cast<long>(body)};
    ogg_page_checksum_set(&page);
    at += header + body - 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  pk_anim_tick_source_set(tick);
  static std::string file;
  std::vector<uint8_t> bytes(data, data + size);
  fix_checksums(bytes);
  file = fuzz::write_scratch("fuzz.ogv", bytes.data(), bytes.size());
  PK_ANIM anim;
  if (!pk_anim_open(&anim, file.c_str(), PK_ANIM_THEORA)) return 0;
  volatile int sum = 0;
  for (int i = 0; i < 200 && pk_anim_next_frame(&anim, 0) != 0; ++i) sum = sum + anim.frame_number;
  PK_BITMAP dest;
  const PK_RECT size_rect{0, 0, 40, 30};
  if (pk_bit_alloc(&dest, &size_rect, 32)) {
    pk_anim_blit(&anim, &dest, 2);
    pk_bit_free(&dest);
  }
  pk_anim_close(&anim);
  return 0;
}
