// libFuzzer target: the input is a WAV file, read through the file layer by
// the reader every sound effect is loaded with.
#include <cstdint>

#include "core/fuzz/harness.h"
#include "core/pk_mem.h"
#include "sound/pk_snd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  char* name = const_cast<char*>(fuzz::write_scratch("fuzz.wav", data, size));
  PK_SOUND sound{};
  sound.name = name;
  if (pk_snd_read_wave(&sound)) {
    // Every byte the reader hands over is read.
    volatile uint32_t sum = sound.format.nChannels + sound.format.nBlockAlign;
    for (uint32_t i = 0; i < sound.data_bytes; ++i) sum = sum + sound.data[i];
    pk_mem_free(sound.data);
  }
  return 0;
}
